// A run that ends abnormally, whatever the cause, drops the files it was
// writing as it ends: the old files stay whole, no temporary file stays,
// and files that no part of the run touched stay open to be put in place
// when closed. Runs nest when a host function runs a script function
// (inner(k) runs inner_k here, as the engine runs a created actor's event):
// a nested run that ends abnormally drops what was used since it began,
// and the run around it goes on; what a nested run used counts as used by
// the runs around it.
//
// A written file that cannot be put in place when the table closes or the
// script closes it (a write refused as on a full disk, a rename refused)
// keeps its old file and is named with the reason, one message each.
#include "DriverFixture.h"

#include "interpreter/library/file_table.h"
#include "support/HostileScripts.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

ScriptValue* abandon_stop_now(ScriptValue* result) {
  vm_request_stop();
  result->w[0] = 0;
  return result;
}

// inner(k): runs the script function inner_k as a run nested in the caller's.
ScriptValue* abandon_run_inner(ScriptValue* result) {
  std::string name = "inner_" + std::to_string(vm_argument(1)->value.i[0]);
  Symbol* symbol = symbol_first_named(name.c_str());
  vm_run_code(script_environment, symbol != nullptr ? code_of_function(symbol) : nullptr);
  result->w[0] = 0;
  return result;
}

// How a run ends, after it wrote half a record: the text, a part of the
// message it ends with, and the run's time limit (short only where the
// limit is the ending).
struct AbnormalEnd {
  const char* name;
  const char* text;
  const char* message;
  uint32_t limit_ms = VM_DEFAULT_TIME_LIMIT_MS;
};

const AbnormalEnd kEnds[] = {
    {"a store through a null pointer", "*(int *)0 = 1;", "Illegal memory access"},
    {"a copy to an address no block holds", "strcpy((char *)4096, \"record\");", "Illegal memory access"},
    {"a stack overflow", "deeper(0);", "Script stack overflow"},
    {"an undefined function", "missing();", "Link error"},
    {"an unassigned function pointer", "unassigned();", "Link error"},
    {"a forged __longjmp buffer", "memset(forged, 65, sizeof(forged)); (forged, __longjmp);",
     "Illegal __longjmp buffer"},
    {"the time limit", "for (;;) ;", "Script stopped: it ran for more than", 50},
    {"a stop request", "stop_now(); for (;;) ;", "Script stopped: a stop was requested"},
};

class AbandonedFiles : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = vm_time_limit();
    folder_ = std::filesystem::temp_directory_path() / ("pel_abandoned_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    file_table_set_folder(folder_.c_str());
    add_builtin_function("stop_now", abandon_stop_now);
    add_builtin_function("inner", abandon_run_inner);
    ASSERT_TRUE(engine("void stop_now(void); void inner(int k);"));
    // deeper's frames are large, so that its recursion runs out of room
    // within a few thousand calls, quickly in a sanitizer's build too.
    ASSERT_TRUE(game("FILE *shared, *kept, *outer; int forged[7];"
                     "int deeper(int n) { int " + ManyLocalNames() + "; return deeper(n + 1) + 1; }"
                     "int missing(void); int (*unassigned)(void);"))
        << messages();
  }

  void TearDown() override {
    file_table_close_all();
    vm_clear_stop_request();
    vm_set_time_limit(saved_limit_);
    DriverFixture::TearDown();
    file_table_set_folder(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void put(const char* name, const std::string& text) { std::ofstream(folder_ / name, std::ios::binary) << text; }

  std::string content(const char* name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    if (!in)
      return "(none)";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The names in the folder, temporary files as "temporary".
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::string name = entry.path().filename().string();
      found.push_back(name.rfind(".pelmora-", 0) == 0 ? "temporary" : name);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Runs a text that must end abnormally with `message`.
  void expect_fault(const std::string& what, const std::string& text, const char* message) {
    messages().clear();
    EXPECT_TRUE(game(text)) << what << ": " << messages();
    EXPECT_EQ(vm_last_status(), VM_FAULT) << what << ": " << messages();
    EXPECT_NE(messages().find(message), std::string::npos) << what << ": " << messages();
    EXPECT_EQ(vm_depth(), 0) << what;
    vm_clear_stop_request();
  }

  uint32_t saved_limit_ = 0;
  std::filesystem::path folder_;
};

// Each ending: the file the run opened and the file an earlier run opened
// that it wrote to are dropped at once, the file of the earlier run that it
// left alone stays open and is put in place when the files are closed.
TEST_F(AbandonedFiles, EveryAbnormalEndDropsTheFilesTheRunWasWriting) {
  for (const AbnormalEnd& end : kEnds) {
    put("notes.txt", "complete record");
    put("shared.txt", "old");
    put("kept.txt", "old");
    messages().clear();
    ASSERT_TRUE(game("shared = fopen(\"shared.txt\", \"a\"); fputs(\" first\", shared);"
                     "kept = fopen(\"kept.txt\", \"w\"); fputs(\"whole\", kept);"))
        << messages();
    ASSERT_EQ(vm_last_status(), VM_DONE) << messages();
    vm_set_time_limit(end.limit_ms);
    expect_fault(end.name,
                 std::string("{ FILE *notes = fopen(\"notes.txt\", \"w\"); fputs(\"half rec\", notes);"
                             " fputs(\" half\", shared); ") +
                     end.text + " }",
                 end.message);
    EXPECT_EQ(file_table_open_count(), 1) << end.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"kept.txt", "notes.txt", "shared.txt", "temporary"})) << end.name;
    EXPECT_EQ(content("notes.txt"), "complete record") << end.name;
    EXPECT_EQ(content("shared.txt"), "old") << end.name;
    file_table_close_all();
    EXPECT_EQ(content("kept.txt"), "whole") << end.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"kept.txt", "notes.txt", "shared.txt"})) << end.name;
  }
}

// A nested run that ends abnormally drops what was used since it began,
// the outer run's own file included when the nested run wrote to it; the
// outer run goes on. An outer run that ends abnormally drops what the runs
// it nested wrote, as they were part of its work.
TEST_F(AbandonedFiles, ANestedRunDropsWhatWasUsedSinceItBeganAndTheRunAroundItGoesOn) {
  struct Case {
    const char* name;
    const char* inner;  // the nested run's body
    const char* after;  // the outer run's statements after the nested run
    VmStatus outer_status;
    const char* outer_file;  // outer.txt after the files are closed
    const char* inner_file;  // inner.txt after the files are closed
    uint32_t limit_ms = VM_DEFAULT_TIME_LIMIT_MS;
  };
  const Case cases[] = {
      {"the nested run faults on its own file",
       "FILE *own = fopen(\"inner.txt\", \"w\"); fputs(\"half\", own); *(int *)0 = 1;",
       "fputs(\" done\", outer); fclose(outer);", VM_DONE, "outer done", "old"},
      {"the nested run faults on the outer run's file", "fputs(\" half\", outer); *(int *)0 = 1;",
       "out(fputs(\" done\", outer)); out(fclose(outer));", VM_DONE, "old", "(none)"},
      {"the nested run leaves its file open, the outer run faults after",
       "FILE *own = fopen(\"inner.txt\", \"w\"); fputs(\"whole\", own);", "*(int *)0 = 1;", VM_FAULT, "old", "old"},
      {"both runs end normally",
       "FILE *own = fopen(\"inner.txt\", \"w\"); fputs(\"whole\", own);", "fputs(\" done\", outer);", VM_DONE,
       "outer done", "whole"},
      {"the nested run reaches the limit", "FILE *own = fopen(\"inner.txt\", \"w\"); fputs(\"half\", own); for (;;) ;",
       "fputs(\" done\", outer);", VM_FAULT, "old", "old", 50},
  };
  int k = 0;
  for (const Case& c : cases) {
    put("outer.txt", "old");
    std::filesystem::remove(folder_ / "inner.txt");
    if (std::string(c.inner_file) != "(none)")
      put("inner.txt", "old");
    put("kept.txt", "old");
    ASSERT_TRUE(game("kept = fopen(\"kept.txt\", \"w\"); fputs(\"whole\", kept);")) << messages();
    k++;
    std::string inner = "void inner_" + std::to_string(k) + "(void) { " + c.inner + " }";
    messages().clear();
    outputs().clear();
    vm_set_time_limit(c.limit_ms);
    EXPECT_TRUE(game(inner + " outer = fopen(\"outer.txt\", \"w\"); fputs(\"outer\", outer); inner(" +
                     std::to_string(k) + "); " + c.after))
        << c.name << ": " << messages();
    EXPECT_EQ(vm_last_status(), c.outer_status) << c.name << ": " << messages();
    vm_clear_stop_request();
    if (k == 2) {  // the outer run's write and close find no stream
      EXPECT_EQ(outputs(), (std::vector<long>{-1, -1})) << c.name;
    }
    file_table_close_all();
    EXPECT_EQ(content("outer.txt"), c.outer_file) << c.name;
    EXPECT_EQ(content("inner.txt"), c.inner_file) << c.name;
    EXPECT_EQ(content("kept.txt"), "whole") << c.name;
    std::vector<std::string> left = names();
    EXPECT_EQ(std::count(left.begin(), left.end(), "temporary"), 0) << c.name;
  }
}

using UnwrittenFiles = AbandonedFiles;

// A rename refused (a folder took the file's name) and a file that was put
// in place: the first is named with its reason, its temporary removed.
TEST_F(UnwrittenFiles, AFileThatCannotBePutInPlaceIsNamedWithItsReason) {
  ASSERT_TRUE(game("FILE *taken = fopen(\"notes.txt\", \"w\"); fputs(\"new\", taken);"
                   "FILE *fine = fopen(\"fine.txt\", \"w\"); fputs(\"fine\", fine);"))
      << messages();
  std::filesystem::create_directory(folder_ / "notes.txt");
  put("notes.txt/inside", "kept");
  messages().clear();
  file_table_close_all();
  EXPECT_EQ(messages(), "Couldn't write " + (folder_ / "notes.txt").string() + ": " + std::strerror(EISDIR) + "\n");
  EXPECT_EQ(content("notes.txt/inside"), "kept");
  EXPECT_EQ(content("fine.txt"), "fine");
  EXPECT_EQ(names(), (std::vector<std::string>{"fine.txt", "notes.txt"}));
}

// A file the script closes itself, by fclose or by freopen of its stream,
// that cannot be put in place (a folder took its name) is named with its
// reason at once, as a file left open is at the end, and once only; fclose
// gives -1, and the old file stays.
TEST_F(UnwrittenFiles, AFileTheScriptClosesThatCannotBePutInPlaceIsNamedWithItsReason) {
  struct Close {
    const char* name;
    const char* text;
    std::vector<long> outputs;
  };
  const Close closes[] = {
      {"fclose", "out(fclose(kept)); out(fclose(kept));", {-1, -1}},
      {"freopen", "out(freopen(\"other.txt\", \"r\", kept) != 0); out(fgetc(kept));", {1, 'o'}},
  };
  for (const Close& c : closes) {
    std::filesystem::remove_all(folder_ / "notes.txt");
    put("other.txt", "other");
    ASSERT_TRUE(game("kept = fopen(\"notes.txt\", \"w\"); fputs(\"new\", kept);")) << messages();
    std::filesystem::create_directory(folder_ / "notes.txt");
    put("notes.txt/inside", "kept");
    messages().clear();
    outputs().clear();
    EXPECT_TRUE(game(c.text)) << c.name << ": " << messages();
    EXPECT_EQ(outputs(), c.outputs) << c.name;
    EXPECT_EQ(messages(), "Couldn't write " + (folder_ / "notes.txt").string() + ": " + std::strerror(EISDIR) + "\n")
        << c.name;
    EXPECT_EQ(content("notes.txt/inside"), "kept") << c.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"notes.txt", "other.txt"})) << c.name;
    messages().clear();
    file_table_close_all();
    EXPECT_EQ(messages(), "") << c.name;
  }
}

// Writes refused as on a full disk (a file size limit on this process for
// the length of the run and the closing, its signal ignored): a file whose
// last flush fails, and one whose flush succeeds after an earlier write
// failed and lost what it had buffered, keep their old files and are named
// with the reason; a file within the limit is put in place.
TEST_F(UnwrittenFiles, AWriteRefusedAsOnAFullDiskKeepsTheOldFileAndSaysWhy) {
  constexpr rlim_t kLimit = 8192;
  for (const char* name : {"tail.txt", "lost.txt", "fine.txt"})
    put(name, "old");
  ASSERT_TRUE(game("char *block = malloc(10000); memset(block, 65, 10000); FILE *tail, *lost, *fine;")) << messages();
  messages().clear();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_GE(saved.rlim_max, kLimit);
  struct rlimit limited = {kLimit, saved.rlim_max};
  sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  bool ran = game("tail = fopen(\"tail.txt\", \"w\"); fwrite(block, 1, 8192, tail); fputs(\"tail\", tail);"
                  "lost = fopen(\"lost.txt\", \"w\"); fwrite(block, 1, 4096, lost); fwrite(block, 1, 8192, lost);"
                  "fseek(lost, 0, 0); fputc(66, lost);"
                  "fine = fopen(\"fine.txt\", \"w\"); fputs(\"fine\", fine);");
  VmStatus status = vm_last_status();
  file_table_close_all();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_TRUE(ran && status == VM_DONE);
  std::string why = std::strerror(EFBIG);
  EXPECT_EQ(messages(), "Couldn't write " + (folder_ / "tail.txt").string() + ": " + why + "\nCouldn't write " +
                            (folder_ / "lost.txt").string() + ": " + why + "\n");
  EXPECT_EQ(content("tail.txt"), "old");
  EXPECT_EQ(content("lost.txt"), "old");
  EXPECT_EQ(content("fine.txt"), "fine");
  EXPECT_EQ(names(), (std::vector<std::string>{"fine.txt", "lost.txt", "tail.txt"}));
}

}  // namespace
