// The script runner on whole programs: each program of the corpus
// (interpreter/driver/programs/*.c) is run by pelmora-script and built with
// `gcc -m32 -fwrapv` (the C library's headers included by the compiler, as
// the programs name none) and run as a 32-bit program, each in a folder of
// its own.
// Standard output, the exit code and the files the program left must be
// equal, and the runner must report nothing. Also the runner's own exit
// codes: a compile error, a program without main, a run-time fault, no room
// for the script region; the forms of main it calls; what the scripting
// reference tells a newcomer of the dialect; and a long switch that leaves no leak report. A stop signal ends a program of every hostile
// shape, and a long compile of any shape at any point, at once, and one as
// soon as the runner begins ends it with its exit code.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "support/ChildProcess.h"
#include "support/HostileScripts.h"
#include "support/ProcessorTime.h"
#include "support/Run32.h"
#include "support/SanitizedBuild.h"
#include "support/TextCount.h"
#include "support/ThreadRefusal.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace runner_process;

std::vector<std::string> programs() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(PEL_RUNNER_PROGRAMS_DIR))
    if (entry.path().extension() == ".c")
      names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}


class RunnerCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(RunnerCorpus, PrintsAndLeavesWhatTheGccBuildDoes) {
  if (!gcc_available())
    GTEST_SKIP() << "gcc -m32 is not available";
  fs::path program = fs::path(PEL_RUNNER_PROGRAMS_DIR) / (GetParam() + ".c");
  Folder script("script"), native("native"), build("build");
  RunOutcome built = run_in(build.path(), std::string(kGcc) + " '" + program.string() + "' -o program -lm");
  ASSERT_EQ(built.status, 0) << built.err;
  RunOutcome expected = run_in(native.path(), *Run32Prefix() + "'" + (build.path() / "program").string() + "'");
  RunOutcome got = run_script(script.path(), program);
  EXPECT_EQ(got.err, "") << GetParam();
  EXPECT_EQ(got.status, expected.status) << GetParam();
  EXPECT_EQ(got.out, expected.out) << GetParam();
  EXPECT_EQ(files_in(script.path()), files_in(native.path())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Programs, RunnerCorpus, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(ScriptRunner, ExitCodesTellWhatHappened) {
  Folder folder("codes");
  struct Case {
    const char* name;
    const char* text;
    int status;
    const char* out;
    const char* err;  // a part of stderr
  };
  const Case cases[] = {
      {"value.c", "int main(void) { printf(\"hi\\n\"); return 42; }", 42, "hi\n", ""},
      {"syntax.c", "int main(void) {\n  return 1 +;\n}\n", 1, "", "Error line 2: "},
      {"preprocessor.c", "#error no\nint main(void) { return 0; }\n", 1, "", "Error: line 1: no"},
      {"no_main.c", "int helper(void) { return 0; }\n", 1, "", "has no function main"},
      {"fault.c", "int main(void) { int *p = (int *)0; printf(\"before\\n\"); *p = 1; return 0; }", 2, "before\n",
       ""},
      {"command.c", ":rm printf\nint main(void) { return 0; }\n", 1, "",
       "Error line 1: Interpreter commands are not allowed in game scripts"},
      // main takes (), (argc) or (argc, argv): one argument, the file name.
      {"args.c",
       "int main(int argc, char **argv) { int n = strlen(argv[0]);\n"
       "  printf(\"%d %d %s\\n\", argc, argv[1] == 0, argv[0] + n - 6); return 3; }",
       3, "1 1 args.c\n", ""},
      {"argc.c", "int main(int argc) { return argc + 6; }", 7, "", ""},
      {"empty_list.c", "int main() { return 5; }", 5, "", ""},
      {"void_main.c", "void main(void) { printf(\"v\\n\"); }", 0, "v\n", ""},
      {"envp.c", "int main(int c, char **v, char **e) { return 0; }", 1, "", "main takes more parameters"},
  };
  for (const Case& c : cases) {
    std::ofstream(folder.path() / c.name) << c.text;
    RunOutcome run = run_script(folder.path(), folder.path() / c.name);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
  }
  RunOutcome missing = run_script(folder.path(), folder.path() / "not-there.c");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
}

// What the scripting reference tells a newcomer of the dialect holds, in the
// words the runner says it: no #include, the C library built in; a block's
// declarations before its statements.
TEST(ScriptRunner, TheReferenceTellsANewcomerWhatTheRunnerSays)
{
  const std::string reference = read_file(PEL_SCRIPTING_DOC);
  Folder folder("newcomer");
  struct Case {
    const char* name;
    const char* text;
    int status;
    const char* err;  // quoted by the reference
  };
  const Case cases[] = {
      {"include.c", "#include <stdio.h>\nint main(void) { printf(\"hi\\n\"); return 0; }\n", 1,
       "failed to open include file"},
      {"late.c", "int main(void) {\n  int a = 1;\n  a++;\n  int b = a;\n  return b;\n}\n", 1, "Unexpected declaration"},
      {"for.c", "int main(void) {\n  for (int i = 0; i < 2; i++)\n    ;\n  return 0;\n}\n", 1, ""},
      // As the reference would have it: the library with nothing included,
      // declarations first.
      {"library.c",
       "int main(void) {\n  char *p = malloc(8);\n  FILE *f;\n  strcpy(p, \"ab\");\n  f = fopen(\"x.txt\", \"w\");\n"
       "  fclose(f);\n  printf(\"%d %g\\n\", strlen(p), sin(0.0));\n  return 0;\n}\n",
       0, ""},
  };
  for (const Case& c : cases) {
    std::ofstream(folder.path() / c.name) << c.text;
    RunOutcome run = run_script(folder.path(), folder.path() / c.name);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    if (*c.err != 0) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
      EXPECT_NE(reference.find(std::string("\"") + c.err + "\""), std::string::npos) << c.name;
    }
  }
  EXPECT_NE(reference.find("`#include <stdio.h>`"), std::string::npos);
}

// An address space too small for the script region: memory ran out, with
// its exit code and message, as in the player. (The sanitizers' shadow
// needs far more address space than that to start at all.)
TEST(ScriptRunner, NoRoomForTheScriptRegionIsMemoryThatRanOut) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "a sanitized program cannot start under an address-space limit";
  Folder folder("no_room");
  std::ofstream(folder.path() / "small.c") << "int main(void) { return 3; }\n";
  RunOutcome run = run_in(folder.path(), "ulimit -v 300000 && " + std::string(PEL_SCRIPT_RUNNER) + " small.c");
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(run.err.find("Not Enough Memory to execute the game"), std::string::npos) << run.err;
}

// The runner starts no thread of its own (a program's time is not limited):
// a system that refuses it every thread still runs a program, files and a
// loop of calls included, to its end.
TEST(ScriptRunner, RunsAProgramWhereTheSystemRefusesEveryThread) {
  Folder folder("no_threads");
  std::ofstream(folder.path() / "count.c")
      << "int twice(int n) { return 2 * n; }\n"
         "int main(void) { int i, s = 0; FILE *f = fopen(\"out.txt\", \"w\");\n"
         "  for (i = 0; i < 100000; i++) s += twice(i) & 7;\n"
         "  fprintf(f, \"%d\\n\", s); fclose(f); printf(\"%d\\n\", s); return 7; }\n";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(folder.path().c_str()) != 0 || !RefuseNewThreads())
      _exit(99);
    int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execl(PEL_SCRIPT_RUNNER, PEL_SCRIPT_RUNNER, "count.c", static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7) << read_file(folder.path() / ".stderr");
  EXPECT_EQ(read_file(folder.path() / ".stdout"), "300000\n");
  EXPECT_EQ(read_file(folder.path() / "out.txt"), "300000\n");
  EXPECT_EQ(read_file(folder.path() / ".stderr"), "");
}

// A long function's code lives in pages of its own; the switch tables its
// instructions point to are still held, not leaked, when the runner ends
// (the sanitizer build checks for leaks at exit). 2,000 cases fit in a
// malloc'd array; 5,000 and 20,000 do not.
TEST(ScriptRunner, ALongSwitchEndsWithNoLeakReport) {
  Folder folder("switch");
  for (int cases : {2000, 5000, 20000}) {
    std::string name = "switch" + std::to_string(cases) + ".c";
    std::ofstream program(folder.path() / name);
    program << "int pick(int x) {\n  int y = 0;\n  switch (x) {\n";
    for (int i = 0; i < cases; i++)
      program << "  case " << i << ": y = " << 3 * i << "; break;\n";
    program << "  default: y = -1;\n  }\n  return y;\n}\n"
            << "int main(void) { return pick(7) + pick(" << cases - 1 << ") - " << 3 * (cases - 1) << " + pick("
            << cases << "); }\n";
    program.close();
    RunOutcome run = run_script(folder.path(), folder.path() / name);
    EXPECT_EQ(run.status, 20) << cases << " cases: " << run.err;
    EXPECT_EQ(run.err, "") << cases << " cases";
  }
}

// A nest of 2^20 small expansions (#define X1 X0 X0 ... X20, X0 +1) compiles
// and prints what the gcc -m32 build prints: 1048576 (gcc takes seconds to
// build that one; the nest of 2^12 is built by gcc here and compared).
TEST(ScriptRunner, ANestOfAMillionSmallExpansionsCompilesAsGccCompilesIt) {
  Folder folder("doubling");
  auto nest = [](int levels) {
    std::string text = "#define X0 +1\n";
    for (int i = 1; i <= levels; ++i)
      text += "#define X" + std::to_string(i) + " X" + std::to_string(i - 1) + " X" + std::to_string(i - 1) + "\n";
    return text + "int main(void) { int v = 0 X" + std::to_string(levels) + "; printf(\"%d\\n\", v); return 0; }\n";
  };
  std::ofstream(folder.path() / "x20.c") << nest(20);
  std::ofstream(folder.path() / "x12.c") << nest(12);
  RunOutcome run = run_script(folder.path(), folder.path() / "x20.c");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1048576\n");
  if (!gcc_available())
    return;
  RunOutcome built = run_in(folder.path(), std::string(kGcc) + " x12.c -o x12");
  ASSERT_EQ(built.status, 0) << built.err;
  RunOutcome expected = run_in(folder.path(), *Run32Prefix() + "./x12");
  EXPECT_EQ(run_script(folder.path(), folder.path() / "x12.c").out, expected.out);
}

// A refused access stops the program with the run-time message and the
// exit code of a fault, whatever the pointer's bounds: through the runner's
// own printf and puts as through the C library. A null text prints nothing.
TEST(ScriptRunner, RefusedAccessesStopTheProgram) {
  Folder folder("refused");
  const char* const calls[] = {
      "printf($c);",      "printf(\"%s\", $c);", "printf(\"ab%n\", $i);",     "puts($c);",
      "strcpy($c, \"abc\");", "sprintf($c, \"%d\", 5);", "sscanf(\"12\", \"%d\", $c);", "memset($c, 0, 16);",
      "strlen($c);",      "atoi($c);",
  };
  // A constant cast on pages no block holds, an integer past a block's end
  // with the block's bounds, and an address above the region.
  const char* const addresses[] = {"0x30000000", "((long)block + 64)", "0x60000000"};
  int index = 0;
  for (const char* address : addresses) {
    for (std::string call : calls) {
      for (auto [mark, type] : {std::pair{"$c", "char"}, std::pair{"$i", "int"}})
        for (size_t at; (at = call.find(mark)) != std::string::npos;)
          call.replace(at, 2, std::string("((") + type + " *)" + address + ")");
      std::string name = "refused" + std::to_string(index++) + ".c";
      std::ofstream(folder.path() / name) << "int main(void) { char *block = malloc(16); " << call
                                          << " printf(\"after\\n\"); return 0; }\n";
      RunOutcome run = run_script(folder.path(), folder.path() / name);
      EXPECT_EQ(run.status, 2) << call << ": " << run.err;
      EXPECT_EQ(run.out.find("after"), std::string::npos) << call;
      EXPECT_NE(run.err.find("Illegal memory access"), std::string::npos) << call << ": " << run.err;
    }
  }
  std::ofstream(folder.path() / "null.c") << "int main(void) { printf(\"[%s]\", (char *)0); puts((char *)0); "
                                             "printf(\"after\\n\"); return 0; }\n";
  RunOutcome run = run_script(folder.path(), folder.path() / "null.c");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[]\nafter\n");
  EXPECT_EQ(run.err, "");
}

// Every message a run sends, and the run goes on after, ends its line: what
// the program prints next begins a line of its own, with standard output and
// standard error in one file in the order they came. The last, a refused
// access, ends the run.
TEST(ScriptRunner, RunTimeMessagesEndTheirLine) {
  Folder folder("message_lines");
  std::ofstream(folder.path() / "lines.c")
      << "int main(void) {\n"
         "  char s[8]; char big[300]; int z = 0; double dz = 0.0; int *null = (int *)0; div_t d;\n"
         "  char *p = malloc(8); union { char *p; long w[3]; } u;\n"
         "  strcpy(s, \"old\"); sprintf(s, \"%s\", \"\"); printf(\"[%s]\\n\", s);\n"
         "  printf(\"%d\\n\", 5 / z);\n"
         "  printf(\"%g\\n\", 2.5 / dz);\n"
         "  d = div(7, z); printf(\"%d\\n\", d.quot);\n"
         "  memset(big, 'x', 299); big[299] = 0; u.p = malloc(400);\n"
         "  u.w[1] = u.w[2] = 0;  /* a pointer without bounds */\n"
         "  strcpy(u.p, big); printf(\"cpy\\n\");\n"
         "  strcat(u.p, \"y\"); printf(\"cat\\n\"); strncat(u.p, \"y\", 1); printf(\"ncat\\n\");\n"
         "  free(p + 1); printf(\"free\\n\");\n"
         "  p = malloc(4000000000u); printf(\"%d\\n\", p == 0);\n"
         "  *null = 1; printf(\"not reached\\n\");\n"
         "  return 0;\n"
         "}\n";
  RunOutcome run = run_in(folder.path(), "{ " + std::string(PEL_SCRIPT_RUNNER) + " lines.c 2>&1; }");
  EXPECT_EQ(run.status, 2);
  std::vector<std::string> lines;
  std::istringstream text(run.out);
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  const std::vector<std::string> expected = {
      "sprintf creating an empty string",
      "[old]",
      "Illegal division by zero",
      "5",
      "Illegal division by zero",
      "2.5",
      "Illegal division by zero",
      "7",
      "Too big string in strcpy. Max string length is 255.",
      "cpy",
      "Too big string in strcat. Max string length is 255.",
      "cat",
      "Too big string in strncat. Max string length is 255.",
      "ncat",
  };
  ASSERT_GE(lines.size(), expected.size() + 5) << run.out;
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_EQ(lines[i], expected[i]) << run.out;
  size_t at = expected.size();
  EXPECT_NE(lines[at].find("Free of memory that is not an allocated block"), std::string::npos) << run.out;
  EXPECT_EQ(lines[at + 1], "free") << run.out;
  EXPECT_EQ(lines[at + 2], "Not enough script memory for 4000000000 bytes") << run.out;
  EXPECT_EQ(lines[at + 3], "1") << run.out;
  EXPECT_EQ(lines.back().rfind("Illegal memory access", 0), 0u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
}

// The runner composes the call of main itself: a program's macro named main
// must not turn that text into one that binds an address or runs a command.
TEST(ScriptRunner, HostileMacroNamedMainLeavesTheCallOfMainAlone) {
  Folder folder("macro_main");
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"binding.c",
       "int keep = 5;\nint main(void) { return keep; }\n"
       "#define main long evil @ 268439552; (int)(evil * 0) + 7 + 0 * main\n"},
      {"command.c", "int keep = 5;\nint main(void) { return keep; }\n#define main 0; :rm keep\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(folder.path() / c.name) << c.text;
    RunOutcome run = run_script(folder.path(), folder.path() / c.name);
    EXPECT_EQ(run.status, 5) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

}  // namespace

namespace {

// The shared libraries an ELF program names as needed.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::string image = read_file(path);
  std::vector<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, 4, ELFMAG) != 0)
    return names;
  auto header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (header->e_shoff + uint64_t(header->e_shnum) * sizeof(Elf64_Shdr) > image.size())
    return names;
  auto sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; i++) {
    const Elf64_Shdr& dynamic = sections[i];
    if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= header->e_shnum)
      continue;
    const Elf64_Shdr& strings = sections[dynamic.sh_link];
    for (uint64_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
         at += sizeof(Elf64_Dyn)) {
      auto entry = reinterpret_cast<const Elf64_Dyn*>(image.data() + at);
      if (entry->d_tag == DT_NEEDED && strings.sh_offset + entry->d_un.d_val < image.size())
        names.emplace_back(image.c_str() + strings.sh_offset + entry->d_un.d_val);
    }
  }
  return names;
}

}  // namespace

// The runner maps only what it calls: no media library of the player, which
// the foundation's link line names. The program the user starts, which
// becomes the runner, is static: nothing is loaded before it holds the stop
// signals back.
TEST(ScriptRunner, StartsWithoutTheMediaLibraries) {
  std::vector<std::string> needed = needed_libraries(PEL_SCRIPT_RUNNER_PROGRAM);
  ASSERT_FALSE(needed.empty());
  for (const std::string& name : needed)
    EXPECT_EQ(name.find("SDL"), std::string::npos) << name;
  EXPECT_LE(needed.size(), 8u);
  EXPECT_TRUE(needed_libraries(PEL_SCRIPT_RUNNER).empty());
}

namespace {

using Clock = std::chrono::steady_clock;

// A runner started on a program, its standard error read as it comes.
struct RunnerProcess {
  pid_t pid = -1;
  int err = -1;
  std::string text;
  ProcessorTime used{-1};  // in all, once done
  int status = -1;
  bool done = false;

  explicit RunnerProcess(const fs::path& program) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, program.parent_path().c_str());
    std::string runner = PEL_SCRIPT_RUNNER, file = program.string();
    char* argv[] = {runner.data(), file.data(), nullptr};
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err = fds[0];
  }
  ~RunnerProcess() {
    if (pid > 0 && !done) {
      kill(pid, SIGKILL);
      finish();
    }
  }
  // Reads what is there, waiting up to `ms`; false when the runner ended.
  void pump(int ms) {
    if (done)
      return;
    pollfd p{err, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
      return;
    char buffer[4096];
    ssize_t n = read(err, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
      return;
    }
    finish();
  }
  void finish() {
    close(err);
    int wait_status = 0;
    WaitForChild(pid, &wait_status, &used);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    done = true;
  }
  // Whether it catches SIGTERM yet.
  bool catches_sigterm() const { return CatchesSignal(pid, SIGTERM); }
};

long Ms(ProcessorTime d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// The processor time a stopped runner may use to end (a sanitizer build
// looks for leaks at exit).
constexpr auto kExitWork = std::chrono::milliseconds(kSanitizedBuild ? 1500 : 500);

}  // namespace

// Each program is sent SIGTERM once it has begun; the runner ends as after
// a run-time fault.
TEST(ScriptRunner, AStopSignalEndsEveryHostileProgramAtOnce) {
  Folder folder("hostile");
  std::vector<HostileScript> scripts = HostileScripts("int zero = 0, begun = 1 / zero;", "body", "depth");
  std::vector<std::unique_ptr<RunnerProcess>> runners;
  for (size_t i = 0; i < scripts.size(); i++) {
    fs::path program = folder.path() / ("hostile" + std::to_string(i) + ".c");
    std::ofstream(program) << "int depth = 0;\nvoid body(void) {\n" << scripts[i].text
                           << "\n}\nint main(void) { body(); return 0; }\n";
    runners.push_back(std::make_unique<RunnerProcess>(program));
    ASSERT_GT(runners.back()->pid, 0);
  }
  std::vector<ProcessorTime> used_before(scripts.size());
  std::vector<bool> signalled(scripts.size(), false);
  Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  for (bool all_done = false; !all_done && Clock::now() < give_up;) {
    all_done = true;
    for (size_t i = 0; i < scripts.size(); i++) {
      RunnerProcess& r = *runners[i];
      r.pump(5);
      if (!signalled[i] && !r.done && r.text.find("Illegal division by zero") != std::string::npos) {
        used_before[i] = SignalHeldStill(r.pid, SIGTERM);
        signalled[i] = true;
      }
      all_done = all_done && r.done;
    }
  }
  for (size_t i = 0; i < scripts.size(); i++) {
    const RunnerProcess& r = *runners[i];
    ASSERT_TRUE(signalled[i] && r.done) << scripts[i].name << ": " << r.text;
    EXPECT_EQ(r.status, 2) << scripts[i].name << ": " << r.text;
    EXPECT_NE(r.text.find("Script stopped: a stop was requested"), std::string::npos)
        << scripts[i].name << ": " << r.text;
    // The work from the signal to the end.
    ASSERT_GE(used_before[i].count(), 0) << scripts[i].name;
    ProcessorTime ending = r.used - used_before[i];
    EXPECT_LE(ending, kExitWork) << scripts[i].name << ": " << Ms(ending) << " ms of processor time";
    RecordProperty("exit_ms_" + std::to_string(i), int(Ms(ending)));
  }
}

TEST(ScriptRunner, AStopSignalEndsALongCompileAtOnce) {
  Folder folder("long");
  fs::path program = folder.path() / "long.c";
  std::ofstream(program) << "int main(void) {\n" << LongCompileText("int zero = 0;", 200000, 100) << "return 0; }\n";
  RunnerProcess runner(program);
  ASSERT_GT(runner.pid, 0);
  ProcessorTime used_before{-1};
  bool signalled = false;
  Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  while (!runner.done && Clock::now() < give_up) {
    if (!signalled && runner.catches_sigterm()) {
      used_before = SignalHeldStill(runner.pid, SIGTERM);
      signalled = true;
    }
    runner.pump(5);
  }
  ASSERT_TRUE(signalled && runner.done) << runner.text;
  EXPECT_EQ(runner.status, 1) << runner.text;
  // The signal may come while the file is read, or in the compile.
  EXPECT_TRUE(runner.text.find("compilation stopped: a stop was requested") != std::string::npos ||
              runner.text == "pelmora-script: stopped before the compile\n")
      << runner.text;
  ASSERT_GE(used_before.count(), 0);
  ProcessorTime ending = runner.used - used_before;
  EXPECT_LE(ending, kExitWork) << Ms(ending) << " ms of processor time";
  RecordProperty("exit_ms", int(Ms(ending)));
}

namespace {

// How long a stopped runner may take to end at all before it counts as hung.
// Two minutes: a stopped sanitizer runner ends within a fraction of a second
// of processor time, yet was seen to take more than 20 s of wall time on a
// machine whose every core was busy.
constexpr auto kStopBackstop = std::chrono::seconds(120);

}  // namespace

// A stop signal as soon as the runner has begun (it holds the signal back
// or catches it, or its loader maps shared objects; before a program's first
// instruction, nothing it does can keep a signal's default action away) ends
// it with the exit code of where it came: 1 before the compile or in it, 2
// in the run. Thirty times: before the runner's start held the signals back,
// the default action ended it in most runs.
TEST(ScriptRunner, AStopSignalAsSoonAsItBeginsEndsItWithItsExitCode) {
  Folder folder("at_once");
  fs::path program = folder.path() / "at_once.c";
  std::ofstream(program) << "int main(void) { for (;;) ; return 0; }\n";
  int before_compile = 0;
  for (int run = 0; run < 30; run++) {
    WatchedChild runner({PEL_SCRIPT_RUNNER, program.string()}, folder.path().string());
    ASSERT_GT(runner.Pid(), 0);
    const pid_t pid = runner.Pid();
    const Clock::time_point backstop = Clock::now() + kStopBackstop;
    while (!BlocksSignal(pid, SIGTERM) && !CatchesSignal(pid, SIGTERM) && !MapsSharedObjects(pid)) {
      ASSERT_LT(Clock::now(), backstop) << "run " << run << ": the runner did not begin";
      usleep(100);
    }
    kill(pid, SIGTERM);
    runner.Until([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(kStopBackstop));
    const bool ended = runner.Reaped();
    if (!ended)
      kill(pid, SIGKILL);
    ASSERT_TRUE(ended) << "run " << run << ": the runner did not end: " << runner.Text();
    const int code = runner.Wait();
    const std::string& text = runner.Text();
    if (text == "pelmora-script: stopped before the compile\n") {
      before_compile++;
      EXPECT_EQ(code, 1) << "run " << run;
    } else if (text.find("Script stopped: a stop was requested") != std::string::npos) {
      EXPECT_EQ(code, 2) << "run " << run << ": " << text;
    } else {
      EXPECT_EQ(code, 1) << "run " << run << ": " << text;
      EXPECT_NE(text.find("compilation stopped: a stop was requested"), std::string::npos) << "run " << run;
    }
  }
  RecordProperty("before_compile", before_compile);
}

// Compiles of every long shape, each sent SIGTERM at points spread over the
// processor time the compile takes: each compile ends with its one message
// and the runner exits as after a compile error, using little processor time
// after the signal. The points are counted in each runner from a warning at
// the text's first line, not from the process's start: the reading of the
// file before the compile takes a share of the processor time that varies
// most with the machine's load. The compile's own processor time varies too
// (a core whose twin is busy does the same work in up to twice the time), so
// a point that came after the compile is tried again in a new runner, its
// share taken of the shortest compile seen so far; the last point is at
// three quarters of it.
//
// The shapes fall in groups, each group a test of its own and so a process of
// its own under CTest: one process for every shape took minutes on busy
// cores.
constexpr int kShapeGroups = 3;
class ScriptRunnerShapes : public ::testing::TestWithParam<int> {};

TEST_P(ScriptRunnerShapes, AStopSignalEndsACompileOfEveryShapeAtAnyPoint) {
  constexpr int kPoints = 6, kTries = 6;
  Folder folder("shapes");
  const std::vector<HostileScript> shapes = LongCompileShapes(kSanitizedBuild ? 0.15 : 1.0);
  for (size_t shape_index = size_t(GetParam()); shape_index < shapes.size(); shape_index += kShapeGroups) {
    const HostileScript& shape = shapes[shape_index];
    fs::path program = folder.path() / ("shape" + std::to_string(shape_index) + ".c");
    // The directives say (with a warning each) that the compile has begun
    // the text, and that it has come through it.
    const std::string begun = "Unrecognised pragma (begun)", compiled = "Unrecognised pragma (compiled)";
    std::ofstream(program) << "#pragma begun\n" << shape.text << "#pragma compiled\nint main(void) { return 0; }\n";
    // The processor time from the one warning to the other; and from the
    // second to the runner's end, which main's return leaves to the exit:
    // what the compile made goes with the process, not piece by piece. A
    // shape whose compile would hold more than the runner's cap of the
    // game's memory (a function of 400,000 statements takes 190 MB of code)
    // is refused instead: its compile ends with the refusal, and the runner
    // with exit code 1.
    const std::string too_large = "Text too large for the game's memory";
    bool refused = false;
    auto came_through = [&](const std::string& text) {
      return text.find(refused ? too_large : compiled) != std::string::npos;
    };
    ProcessorTime whole{-1};
    {
      RunnerProcess runner(program);
      ASSERT_GT(runner.pid, 0);
      ProcessorTime from{-1}, to{-1};
      for (Clock::time_point give_up = Clock::now() + std::chrono::minutes(5); !runner.done && Clock::now() < give_up;) {
        runner.pump(1);
        if (from.count() < 0 && runner.text.find(begun) != std::string::npos)
          from = ProcessorTimeOf(runner.pid);
        if (to.count() < 0 && runner.text.find(compiled) != std::string::npos)
          to = ProcessorTimeOf(runner.pid);
      }
      ASSERT_TRUE(runner.done) << shape.name;
      refused = runner.text.find(too_large) != std::string::npos;
      if (refused)
        to = runner.used;
      ASSERT_EQ(runner.status, refused ? 1 : 0) << shape.name << ": " << runner.text.substr(0, 400);
      ASSERT_TRUE(from.count() >= 0 && to > from) << shape.name << ": " << runner.text.substr(0, 400);
      whole = to - from;
      ProcessorTime ending = runner.used - to;
      EXPECT_LE(ending, kExitWork) << shape.name << ": " << Ms(ending) << " ms of processor time after the compile";
      RecordProperty("exit_cpu_ms_" + std::to_string(shape_index), int(Ms(ending)));
    }
    // One runner an attempt.
    struct Attempt {
      std::unique_ptr<RunnerProcess> runner;
      int point = 0;
      ProcessorTime from{-1}, target{-1}, at_signal{-1};
      Clock::time_point sent;
      bool hung = false, judged = false;
    };
    // Per point, each attempt's signal from the first warning, and what it
    // was counted against.
    std::vector<std::string> tried(kPoints);
    std::vector<Attempt> attempts;
    std::vector<int> tries(kPoints, 0);
    std::vector<bool> stopped(kPoints, false);
    auto start = [&](int point) {
      attempts.emplace_back();
      attempts.back().runner = std::make_unique<RunnerProcess>(program);
      attempts.back().point = point;
      tries[size_t(point)]++;
      return attempts.back().runner->pid > 0;
    };
    for (int i = 0; i < kPoints; i++)
      ASSERT_TRUE(start(i));
    for (bool all_done = false; !all_done;) {
      all_done = true;
      // One wait a round, so that no runner goes long unlooked at.
      bool waited = false;
      for (size_t a = 0; a < attempts.size(); a++) {
        Attempt& t = attempts[a];
        RunnerProcess& r = *t.runner;
        r.pump(waited ? 0 : 1);
        waited = waited || !r.done;
        if (r.done) {
          if (t.judged)
            continue;
          t.judged = true;
          stopped[size_t(t.point)] = Occurrences(r.text, "compilation stopped: a stop was requested") > 0;
          tried[size_t(t.point)] += " " + std::to_string(Ms(t.at_signal - t.from)) + " of " +
                                    std::to_string(Ms(whole)) + (stopped[size_t(t.point)] ? " ms;" : " ms, after;");
          if (!stopped[size_t(t.point)] && t.from.count() >= 0) {
            // The compile came through before the signal (or before the
            // runner ended unsignalled).
            whole = std::min(whole, (t.at_signal.count() >= 0 ? t.at_signal : r.used) - t.from);
            if (int point = t.point; tries[size_t(point)] < kTries) {
              ASSERT_TRUE(start(point));  // which moves t
              all_done = false;
            }
          }
          continue;
        }
        all_done = false;
        if (t.target.count() < 0 && r.text.find(begun) != std::string::npos) {
          t.from = ProcessorTimeOf(r.pid);
          t.target = t.from + std::chrono::duration_cast<ProcessorTime>(whole * (0.05 + 0.7 * t.point / (kPoints - 1)));
        }
        if (t.target.count() >= 0 && t.at_signal.count() < 0) {
          ProcessorTime cpu = ProcessorTimeOf(r.pid);
          if ((cpu.count() >= 0 && cpu >= t.target) || came_through(r.text)) {
            t.sent = Clock::now();
            t.at_signal = SignalHeldStill(r.pid, SIGTERM);
          }
        } else if (t.at_signal.count() >= 0 && !t.hung && Clock::now() - t.sent > kStopBackstop) {
          ADD_FAILURE() << shape.name << " at " << Ms(t.at_signal) << " ms: the runner did not end: " << r.text;
          t.hung = true;
          kill(r.pid, SIGKILL);
        }
      }
    }
    for (const Attempt& t : attempts) {
      const RunnerProcess& r = *t.runner;
      std::string where = std::string(shape.name) + " at " + std::to_string(Ms(t.at_signal - t.from)) +
                          " ms from the first warning (point " + std::to_string(t.point) + ")";
      if (t.at_signal.count() < 0) {
        // The compile and the run ended before the signal went.
        EXPECT_EQ(r.status, refused ? 1 : 0) << where << ": " << r.text;
        EXPECT_TRUE(came_through(r.text)) << where << ": " << r.text;
        continue;
      }
      // The signal may come in the compile or (when the compile took less
      // than the one measured) after it, in the run or the shutdown.
      if (Occurrences(r.text, "compilation stopped: a stop was requested") == 0) {
        EXPECT_TRUE(came_through(r.text)) << where << ": " << r.text;
        EXPECT_LE(Occurrences(r.text, "Error"), 1u) << where << ": " << r.text;
      } else {
        EXPECT_EQ(r.status, 1) << where << ": " << r.text;
        EXPECT_EQ(Occurrences(r.text, "compilation stopped: a stop was requested"), 1u) << where << ": " << r.text;
        EXPECT_EQ(Occurrences(r.text, "Error"), 1u) << where << ": " << r.text;
      }
      ProcessorTime ending = r.used - t.at_signal;
      EXPECT_LE(ending, kExitWork) << where << ": " << Ms(ending) << " ms of processor time";
      RecordProperty("stop_cpu_ms_" + std::to_string(shape_index) + "_" + std::to_string(&t - attempts.data()),
                     int(Ms(ending)));
    }
    // Every point comes while the text compiles.
    for (int i = 0; i < kPoints; i++)
      EXPECT_TRUE(stopped[size_t(i)]) << shape.name << ", point " << i << ", signals after the first warning:"
                                      << tried[size_t(i)];
    RecordProperty("attempts_" + std::to_string(shape_index), int(attempts.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(ShapeGroup0, ScriptRunnerShapes, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(ShapeGroup1, ScriptRunnerShapes, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(ShapeGroup2, ScriptRunnerShapes, ::testing::Values(2));
