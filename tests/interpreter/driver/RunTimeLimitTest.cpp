// The run's time limit holds for runs that never jump back: a fan of calls
// without a loop, and loops whose every pass is one long library call
// (large fills, copies, scans, file reads and writes, opens that copy a
// file). Each such game text stops with the time-limit message within the
// limit and a margin of processor time, and the interpreter goes on with the
// next text. The limit is short here. Runs of every hostile shape stop
// within the limit and a margin of processor time, counted from the run's
// first statement (the run's clock starts a little earlier, with the check
// of its code); a run that never stops is caught by the test's own timeout.
// Processor time, not wall time: a busy machine makes a run take longer,
// never work longer.
#include "DriverFixture.h"

#include "interpreter/library/file_table.h"
#include "support/HostileScripts.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr uint32_t kLimitMs = 50;

// The processor time of the running thread when the run began.
ProcessorTime run_began{-1};

ScriptValue* mark_begin(ScriptValue* result) {
  run_began = ThreadProcessorClock().Now();
  result->w[0] = 0;
  return result;
}

struct EndlessRun {
  const char* name;
  const char* text;
};

const EndlessRun kRuns[] = {
    {"a loop", "for (;;) ;"},
    {"a loop that fills an array",
     "char filled[8]; void fill_on(void) { int k, none = 0; for (k = 0; k < 1; k += none) filled[k] = 0; }"
     "fill_on();"},
    {"a fan of calls", "int fan(int n) { return n == 0 ? 1 : fan(n - 1) + fan(n - 1); } fan(40);"},
    {"a fan of calls to the library",
     "int spin(int n) { return n == 0 ? (int)strlen(\"abc\") : spin(n - 1) + spin(n - 1); } spin(40);"},
    {"a loop of large fills", "char *fill = malloc(67108864); for (;;) memset(fill, 1, 67108864);"},
    {"a loop of large copies",
     "char *from = malloc(33554432), *to = malloc(33554432); for (;;) memcpy(to, from, 33554432);"},
    {"a loop of large moves", "char *moved = malloc(33554432); for (;;) memmove(moved + 1, moved, 33554431);"},
    {"a loop of large comparisons",
     "char *left = malloc(33554432), *right = malloc(33554432); for (;;) memcmp(left, right, 33554432);"},
    {"a loop of long scans",
     "char *scanned = malloc(33554432); memset(scanned, 65, 33554431); for (;;) strlen(scanned);"},
    {"a loop of long copies of text",
     "char *source = malloc(16777216), *target = malloc(16777216); memset(source, 65, 16777215);"
     "for (;;) strcpy(target, source);"},
    {"a loop of large file reads",
     "char *read_into = malloc(8388608); FILE *big = fopen(\"big.bin\", \"r\");"
     "for (;;) { fseek(big, 0, 0); fread(read_into, 1, 8388608, big); }"},
    {"a loop of long lines",
     "char *line = malloc(8388608); FILE *lines = fopen(\"big.bin\", \"r\");"
     "for (;;) { fseek(lines, 0, 0); fgets(line, 8388608, lines); }"},
    {"a loop of opens that copy a file", "for (;;) fclose(fopen(\"big.bin\", \"a\"));"},
    {"a loop of long formatted output",
     "char *words = malloc(4194304); FILE *log_file = fopen(\"log.txt\", \"w\"); memset(words, 66, 4194303);"
     "for (;;) { fseek(log_file, 0, 0); fprintf(log_file, \"%s\", words); }"},
};

// Single host calls whose work grows with their input, over texts and
// formats of 64 to 128 MiB (SingleCalls' set-up), with the run's limit: 1 ms
// for work that starts at once, 20 ms for work that follows a scan of its
// text, so that the scan ends first. Each call takes longer than its limit.
struct SingleCall {
  const char* name;
  const char* text;
  uint32_t limit_ms;
};

const SingleCall kSingleCalls[] = {
    {"a fill", "memset(text, 65, 134217728);", 1},
    {"a copy", "memcpy(text + 67108864, text, 67108864);", 1},
    {"a move", "memmove(text + 1, text, 134217727);", 1},
    {"a comparison", "memcmp(text, text, 134217728);", 1},
    {"a scan", "strlen(text);", 1},
    {"a copy of text", "strcpy(text, text);", 1},
    {"a joined text", "text[0] = 0; strcat(text, text + 1);", 1},
    {"a comparison of texts", "strcmp(text, text);", 1},
    {"a bounded comparison of texts", "strncmp(text, text, 134217728);", 1},
    {"a search", "strchr(text, 'x');", 1},
    {"a span", "strcspn(text, \"x\");", 20},
    {"a span over a long set", "strcspn(\"x\", text);", 20},
    {"a long number", "atoi(number);", 20},
    {"a long number as a double", "atof(number);", 20},
    {"formatted output of a long format", "sprintf(buffer, stores);", 20},
    {"formatted output of a long text into itself", "sprintf(text + 1, \"%s\", text);", 20},
    {"formatted output of a long text to a file", "fprintf(log_file, \"%s\", text);", 20},
    {"formatted output of a long format to a file", "fprintf(log_file, percents);", 20},
    {"a text to a file", "fputs(text, log_file);", 20},
    {"a scan of a long text", "sscanf(text, \"%*s\");", 20},
    {"a scan of a long text into itself", "sscanf(text, \"%s\", text);", 20},
    {"a scan of a long format", "sscanf(\"\", percents);", 20},
    {"a scan of a file", "fscanf(lines, \"%*s\");", 1},
    {"a long line", "fgets(text, 134217728, lines);", 1},
    {"a file read", "fread(text, 1, 134217728, lines);", 1},
    {"a file write", "fwrite(text, 1, 134217728, log_file);", 1},
};

class RunTimeLimit : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = vm_time_limit();
    vm_set_time_limit(kLimitMs);
    folder_ = std::filesystem::temp_directory_path() / ("pel_time_limit_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // One long line of 8 MiB.
    std::ofstream(folder_ / "big.bin") << std::string(8 << 20, 'z');
    file_table_set_folder(folder_.c_str());
    add_builtin_function("began", mark_begin);
    ASSERT_TRUE(engine("void began(void);"));
  }

  void TearDown() override {
    file_table_close_all();
    vm_set_time_limit(saved_limit_);
    DriverFixture::TearDown();
    file_table_set_folder(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs a game text that calls began() first, until a run reaches that
  // call: the run's clock starts with the check of its code, which a busy
  // machine may stretch past a short limit, and such a run is stopped
  // before its first statement. The processor time from began() to the
  // end of the run; -1 us when no run reached it.
  ProcessorTime RunFromItsFirstStatement(const std::string& text) {
    for (int run = 0; run < 20; run++) {
      messages().clear();
      outputs().clear();
      run_began = ProcessorTime(-1);
      EXPECT_TRUE(game(text)) << messages();
      ProcessorTime end = ThreadProcessorClock().Now();
      if (run_began != ProcessorTime(-1))
        return end - run_began;
    }
    return ProcessorTime(-1);
  }

  uint32_t saved_limit_ = 0;
  std::filesystem::path folder_;
};

TEST_F(RunTimeLimit, RunsWithoutJumpsBackOrWithLongLibraryCallsStop) {
  const std::string stopped = "Script stopped: it ran for more than " + std::to_string(kLimitMs) + " ms";
  for (const EndlessRun& run : kRuns) {
    messages().clear();
    outputs().clear();
    ThreadProcessorClock processor;
    ProcessorTime start = processor.Now();
    EXPECT_TRUE(game(std::string(run.text) + " for (;;) ; out(1);")) << run.name << ": " << messages();
    ProcessorTime took = processor.Now() - start;
    EXPECT_LE(took, std::chrono::milliseconds(kLimitMs) + kStopMargin)
        << run.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(vm_last_status(), VM_FAULT) << run.name;
    EXPECT_NE(messages().find(stopped), std::string::npos) << run.name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << run.name;
    EXPECT_EQ(vm_depth(), 0) << run.name;
    file_table_close_all();
    // The next text runs with a limit of its own.
    EXPECT_EQ(value_in_time("6 * 7;"), 42) << run.name;
  }
  // An open that copies a file and stops half-way leaves the file whole.
  std::ifstream big(folder_ / "big.bin", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(big)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string(8 << 20, 'z'));
}

// A stopped run may have been half-way through writing a file: that file is
// dropped and its old content stays, while a file an earlier run left open
// is still put in place when the files are closed.
TEST_F(RunTimeLimit, AStoppedRunDropsTheFilesItWasWritingAndKeepsTheRest) {
  std::ofstream(folder_ / "notes.txt") << "complete";
  ASSERT_TRUE(game("FILE *kept = fopen(\"kept.txt\", \"w\"); fputs(\"earlier\", kept);")) << messages();
  ASSERT_EQ(vm_last_status(), VM_DONE) << messages();
  EXPECT_TRUE(game("FILE *notes = fopen(\"notes.txt\", \"w\"); fputs(\"half\", notes);"
                   "for (;;) fputs(\"more\", notes);"))
      << messages();
  EXPECT_EQ(vm_last_status(), VM_FAULT);
  EXPECT_NE(messages().find("Script stopped"), std::string::npos) << messages();
  EXPECT_EQ(file_table_open_count(), 1);
  file_table_close_all();
  auto content = [&](const char* name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(content("notes.txt"), "complete");
  EXPECT_EQ(content("kept.txt"), "earlier");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "kept.txt", "notes.txt"}));
}

}  // namespace

namespace {

TEST_F(RunTimeLimit, EveryHostileShapeStopsWithinTheLimit) {
  // Long enough for the check of a large body's code, which the run's clock
  // counts, in a slow build on a busy machine.
  constexpr uint32_t kShapeLimitMs = 1000;
  vm_set_time_limit(kShapeLimitMs);
  const std::string stopped = "Script stopped: it ran for more than " + std::to_string(kShapeLimitMs) + " ms";
  int shape = 0;
  for (const HostileScript& script : HostileScripts("began();")) {
    ProcessorTime ran = RunFromItsFirstStatement(script.text + " out(1);");
    ASSERT_NE(ran, ProcessorTime(-1)) << script.name << ": " << messages();
    EXPECT_EQ(vm_last_status(), VM_FAULT) << script.name;
    EXPECT_NE(messages().find(stopped), std::string::npos) << script.name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << script.name;
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(ran).count());
    EXPECT_LE(ran, std::chrono::milliseconds(kShapeLimitMs) + kStopMargin) << script.name << ": " << ms << " ms";
    RecordProperty("ran_ms_" + std::to_string(shape++), int(ms));
  }
}

// A run nested in a host call shares the outermost run's deadline, the run
// around it stops when the host call returns, and the stop is told once.
TEST_F(RunTimeLimit, NestedRunsShareTheOutermostDeadline) {
  add_builtin_function("nest", [](ScriptValue* result) {
    script_compile_text("out(2); for (;;) ;");
    result->w[0] = 0;
    return result;
  });
  ASSERT_TRUE(engine("void nest(void);"));
  ProcessorTime ran = RunFromItsFirstStatement("began(); nest(); out(1);");
  ASSERT_NE(ran, ProcessorTime(-1)) << messages();
  EXPECT_EQ(vm_last_status(), VM_FAULT);
  // The nested run stops before its first host call when its compile
  // outlasts the limit; the outer run never goes on.
  EXPECT_TRUE(outputs().empty() || outputs() == std::vector<long>{2}) << outputs().size();
  const std::string stopped = "Script stopped: it ran for more than " + std::to_string(kLimitMs) + " ms";
  size_t first = messages().find(stopped);
  ASSERT_NE(first, std::string::npos) << messages();
  EXPECT_EQ(messages().find(stopped, first + 1), std::string::npos) << messages();
  EXPECT_LE(ran, std::chrono::milliseconds(kLimitMs) + kStopMargin)
      << std::chrono::duration_cast<std::chrono::milliseconds>(ran).count() << " ms";
  EXPECT_EQ(vm_depth(), 0);
}

// A text of 128 MiB of 'A', a number of 64 Mi zeros and 64 Mi ones, a
// format of 32 Mi "%n" and one of 64 Mi '%', a 64 MiB file of one line and a
// file to write.
// The set-up runs without a time limit.
class SingleCalls : public RunTimeLimit {
 protected:
  void SetUp() override {
    RunTimeLimit::SetUp();
    std::ofstream(folder_ / "lines.txt") << std::string(64 << 20, 'w');
    *pelMaxGameMem = 1u << 30;
    vm_set_time_limit(0);
    ASSERT_TRUE(game("char *text = malloc(134217729), *number = malloc(134217729);"
                     "char *stores = malloc(67108865), *percents = malloc(67108865); char buffer[64]; int k;"
                     "FILE *lines = fopen(\"lines.txt\", \"r\"), *log_file = fopen(\"log.txt\", \"w\");"
                     "memset(number, 48, 67108864); memset(number + 67108864, 49, 67108864);"
                     "memset(percents, 37, 67108864);"
                     "memcpy(stores, \"%n\", 2); for (k = 2; k < 67108864; k *= 2) memcpy(stores + k, stores, k);"
                     "text && number && stores && percents && lines && log_file;"))
        << messages();
    ASSERT_EQ(vm_result().i[0], 1) << "the set-up's blocks and files";
    ASSERT_EQ(vm_last_status(), VM_DONE) << messages();
  }
};

// Every such call looks at the run's time at least once a millisecond of its
// work: the run stops within the limit and a margin of processor time in a
// sanitizer build too, and the next text runs. Where the watchdog comes late
// on a busy machine, the call may end first: the loop after it stops the run
// then.
TEST_F(SingleCalls, ALongLibraryCallStopsWithinTheLimit) {
  for (const SingleCall& run : kSingleCalls) {
    messages().clear();
    outputs().clear();
    // Each call starts from the set-up's text and files; a stopped run drops
    // the file it was writing, so the log is opened afresh.
    vm_set_time_limit(0);
    ASSERT_TRUE(game("memset(text, 65, 134217728); fseek(lines, 0, 0);"
                     "fclose(log_file); log_file = fopen(\"log.txt\", \"w\");"))
        << messages();
    ASSERT_EQ(vm_last_status(), VM_DONE) << messages();
    vm_set_time_limit(run.limit_ms);
    ThreadProcessorClock processor;
    ProcessorTime start = processor.Now();
    EXPECT_TRUE(game(std::string(run.text) + " for (;;) ; out(1);")) << run.name << ": " << messages();
    ProcessorTime took = processor.Now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(run.limit_ms) + kStopMargin)
        << run.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(vm_last_status(), VM_FAULT) << run.name;
    const std::string stopped = "Script stopped: it ran for more than " + std::to_string(run.limit_ms) + " ms";
    EXPECT_NE(messages().find(stopped), std::string::npos) << run.name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << run.name;
    EXPECT_EQ(value_in_time("6 * 7;"), 42) << run.name;
  }
}

}  // namespace
