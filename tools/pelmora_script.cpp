// pelmora-script FILE.c: compiles one C file with the script interpreter and
// its C library, runs its `main` and exits with main's value. This is the
// runner program (pelmora-script-runner); the launcher pelmora-script holds
// the stop signals back until its handlers are in place and becomes it.
//
// `main` may take no parameters, (argc) or (argc, argv): argc is 1 and argv
// holds the file name and a null pointer. A main that returns void exits
// with 0.
//
// The program's printf, puts and putchar write to standard output (game
// scripts have no console; these three are the runner's own). Compile
// errors, warnings and run-time messages go to standard error. Exit codes:
// main's value; 1 when the file cannot be read or does not compile, or has
// no main; 2 when the run was stopped by a run-time fault; 5 when memory
// runs out, at the start too ("Not Enough Memory to execute the game").
// Script files are opened in the current directory. SIGTERM and SIGINT stop
// the program at its next jump back, call or return, or in its next long
// library step, as a run-time fault (2); one that comes before the run ends
// the reading or the compile of the file (1); the runner then ends as after
// these. At its end the program's open files are put in place, and what the
// compile made goes with the process, never freed piece by piece.
#include "interpreter/compiler/declarators.h"
#include "interpreter/compiler/operands.h"
#include "interpreter/compiler/symbol_table.h"
#include "foundation/ProcessLimits.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/console_library.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/stack_room.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

// Keeps stdout and stderr in the order the program wrote them.
void to_stderr(const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
}

// Read in pieces with a look at the stop request between them, into
// storage of the file's size: a large file is no reason to outlast a stop
// signal, and is never copied as it grows. The piece's buffer is static:
// on the stack it would take a small stack's whole room.
bool read_file(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return false;
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && status.st_size > 0)
    text.reserve(size_t(status.st_size));
  constexpr size_t kPiece = size_t(1) << 20;
  static char piece[1 << 16];
  for (size_t got = 0; !vm_stop_requested(); got = 0) {
    while (got < kPiece) {
      size_t n = std::fread(piece, 1, sizeof piece, file);
      text.append(piece, n);
      got += n;
      if (n < sizeof piece)
        break;
    }
    if (got < kPiece)
      break;
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

bool declare_runtime() {
  bool declared = runner_library_declare() == 0;
  interpreter_checkpoint();
  return declared;
}

// The file name as the body of a C string literal: quotes, backslashes and
// bytes outside the printable range as octal escapes.
std::string c_literal_body(const char* text) {
  std::string body;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
    if (*c >= ' ' && *c <= '~' && *c != '"' && *c != '\\') {
      body += char(*c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\%03o", *c);
      body += escape;
    }
  }
  return body;
}

// The statement that calls main with as many of (argc, argv) as it takes;
// empty when main takes more.
std::string main_call(Symbol* main_symbol, const char* path) {
  TypeNode* function = function_node_of(main_symbol->type);
  const FunctionInfo* info = function ? function->function_info : nullptr;
  int parameters = info ? info->parameter_count : 0;
  // (void) is listed as one parameter of type void.
  if (parameters == 1 && head_code(info->parameters[0].type) == TYPE_VOID)
    parameters = 0;
  switch (parameters) {
  case 0:
    return "main();";
  case 1:
    return "main(1);";
  case 2:
    return "char *__pelmora_argv[2]; __pelmora_argv[0] = \"" + c_literal_body(path) +
           "\"; main(1, __pelmora_argv);";
  default:
    return "";
  }
}

// Before any library's constructor: a write past the file size limit fails
// as on a full disk, and a stack too small for the runner ends it with a
// message rather than a fault (ProcessLimits.h).
void meet_the_limits(int, char**, char**) {
  IgnoreFileSizeSignal();
  SecureStackLimit(STACK_ROOM_NEEDED, "pelmora-script");
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kMeetTheLimits)(int, char**, char**) = meet_the_limits;

void request_stop(int) { vm_request_stop(); }

// The launcher held the signals back while the runner's libraries loaded:
// one that came meanwhile arrives here, once the handlers are in place.
// (SIGXFSZ is ignored from the program's start, meet_the_limits.)
void install_stop_handlers() {
  struct sigaction action = {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int run(const char* path) {
  std::string text;
  if (!read_file(path, text)) {
    std::fprintf(stderr, "pelmora-script: cannot read %s\n", path);
    return 1;
  }
  if (vm_stop_requested()) {
    std::fprintf(stderr, "pelmora-script: stopped before the compile\n");
    return 1;
  }
  // All the interpreter's start asks for is memory (its script region, its
  // tables): a start refused is memory that ran out, as in the player.
  if (interpreter_init() == nullptr) {
    std::fputs("Not Enough Memory to execute the game\n", stderr);
    return 5;
  }
  script_set_message_callback(to_stderr);
  // A stop ends the runner: a compile it cuts short is left to the exit.
  script_set_stop_ends_process(true);
  // A program run from the command line may take as long as it needs; the
  // time limit is the player's guard against game scripts.
  vm_set_time_limit(0);
  if (!declare_runtime()) {
    std::fprintf(stderr, "pelmora-script: the C library could not be declared\n");
    interpreter_shutdown();
    return 1;
  }
  script_execute_flag = 1;
  int status;
  if (!script_compile_named(text.c_str(), path)) {
    status = 1;
  } else if (Symbol* main_symbol = symbol_lookup(NAME_SPACE_ORDINARY, "main"); main_symbol == nullptr) {
    std::fprintf(stderr, "pelmora-script: %s has no function main\n", path);
    status = 1;
  } else if (std::string call = main_call(main_symbol, path); call.empty()) {
    std::fprintf(stderr, "pelmora-script: main takes more parameters than argc and argv\n");
    status = 1;
  } else {
    // Decided from main's declaration: the type the call's halt carried goes
    // with the text's code once it ran.
    TypeNode* function = function_node_of(main_symbol->type);
    bool returns_void = function != nullptr && head_code(function->next) == TYPE_VOID;
    if (!script_parse_formatted("%s", call.c_str()))
      status = 1;
    else if (vm_last_status() != VM_DONE)
      status = 2;
    else
      status = returns_void ? 0 : vm_result().i[0];
  }
  std::fflush(stdout);
  // The program's files are put in place; what the compile made goes with
  // the process.
  interpreter_end_with_process();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelmora-script FILE.c\n");
    return 1;
  }
  install_stop_handlers();
  return run(argv[1]);
}
