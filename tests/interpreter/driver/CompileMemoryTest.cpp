// What a compile holds counts against the game's memory cap, in the script
// runner as in a game: each program of runaway::compile_shapes() runs in the
// runner, whose default cap is the game's (128 MiB). A text that would pass
// it is refused with its message at a bounded cost in processor time and
// resident memory; the nest of 2^20 `+1`s and the largest line of `+1`s the
// cap lets through compile and run. In process, a refused text gives back
// what it took: what the game holds returns to its start, text after text,
// and the next text compiles.
#include "DriverFixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/GameHeap.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/compile_memory.h"
#include "interpreter/text/preprocessor.h"
#include "support/SanitizedBuild.h"
#include "../text/runaway_macros.h"

namespace {

namespace fs = std::filesystem;

struct RunnerReading {
  int status = -1;
  std::string messages;
  double cpu_ms = 0;
  long peak_kib = 0;
};

// Runs the runner on the file in a child of its own: its exit code,
// standard error, processor time and resident peak.
RunnerReading run_runner_on(const fs::path& file) {
  RunnerReading reading;
  int ends[2];
  if (pipe(ends) != 0) return reading;
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    dup2(ends[1], 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(PEL_SCRIPT_RUNNER_PROGRAM, PEL_SCRIPT_RUNNER_PROGRAM, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) reading.messages.append(buffer, size_t(n));
  close(ends[0]);
  int status = 0;
  rusage usage{};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    reading.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    reading.cpu_ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
    reading.peak_kib = usage.ru_maxrss;
  }
  return reading;
}

// A file of the text, named for this process, removed with the object.
struct TextFile {
  fs::path path;
  TextFile(const std::string& text, const char* tag)
      : path(fs::temp_directory_path() / ("pel_compile_memory_" + std::to_string(getpid()) + tag + ".c")) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TextFile() { fs::remove(path); }
};

// Runs the runner on `text` (run_runner_on).
RunnerReading run_runner(const std::string& text) {
  TextFile file(text, "");
  return run_runner_on(file.path);
}

// Processor time: five times the most of the shapes' readings here on a
// quiet core (about 0.6 s each, compile and run, bench_script_text's
// BM_WholeCompile), and far more in the sanitizers' build. Resident peak:
// the cap and 64 MiB of the runner's own at most (the unchanged runner
// took 1.1 to 2.8 GB and 4 to 16 s on these).
const double kCpuBoundMs = kSanitizedBuild ? 60000 : 3000;
constexpr long kPeakBoundKiB = (128 + 64) << 10;

class CompileMemoryShapes : public ::testing::TestWithParam<size_t> {};

TEST_P(CompileMemoryShapes, AreRefusedOrCompiledWithinTheCapAtABoundedCost) {
  const runaway::CompileShape& shape = runaway::compile_shapes()[GetParam()];
  SCOPED_TRACE(shape.name);
  RunnerReading reading = run_runner(shape.text());
  if (shape.refusal) {
    EXPECT_EQ(reading.status, 1);
    EXPECT_NE(reading.messages.find(shape.refusal), std::string::npos) << reading.messages;
  } else {
    EXPECT_EQ(reading.status, 0) << reading.messages;
    EXPECT_EQ(reading.messages, "");
  }
  EXPECT_LT(reading.cpu_ms, kCpuBoundMs);
  // The sanitizers keep what is freed for a while, and shadow what is held.
  if (!kSanitizedBuild) {
    EXPECT_LT(reading.peak_kib, kPeakBoundKiB);
  }
  RecordProperty("cpu_ms", int(reading.cpu_ms));
  RecordProperty("peak_kib", int(reading.peak_kib));
}

INSTANTIATE_TEST_SUITE_P(Shapes, CompileMemoryShapes, ::testing::Range(size_t(0), runaway::compile_shapes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(runaway::compile_shapes()[info.param].name);
                         });

// Texts of 1,000,000 lines, each line an error (or a warning): what their
// messages take is bounded, so the compile stops early with the message of
// its own, within a fraction of what compiling them all took (2 to 5 s and
// 250 to 530 MB here, with 50 MB of messages). A text of warnings alone
// compiles, its warnings past the bound left out.
//
// The processor time of each is held against its twin's, a text of as
// many bytes whose compile does what the flood's must: the same lines, those
// past the first 100,000 made comments (the flood's compile stops before
// its 86,000th line, at the messages' bound, and so does the twin's, both
// having read and cleaned the whole text), or for the warnings, a pragma
// the preprocessor takes silently on every line. A flood that compiled on
// past the bound would compile ten times the twin's lines. A run of each, and
// a second of each in turns when the first went over: a single run against a
// bound of its own measured the machine's load as much as the compile (at a
// load of 14 to 30 on this 8-core virtual machine, the text of globals took
// 0.42 to 1.19 s pinned to one core, five times a quiet core's figure and
// more; most of its work is memory taken for the first time, 14,800 pages of
// it, and a fresh page costs 16 to 35 us there at a load of 20).
struct FloodShape {
  const char* name;
  const char* head;
  const char* before;  // each line: before, its number, after
  const char* after;
  const char* tail;
  bool warnings = false;
  // Made when needed: a forked runner would count the parent's pages.
  std::string text() const { return lines(false); }
  std::string twin() const { return lines(true); }

 private:
  std::string lines(bool twin) const {
    std::string text = head;
    for (int i = 0; i < 1000000; i++) {
      if (twin && warnings)
        text += i % 2 ? "#pragma pop_ptr\n" : "#pragma push_safeptr\n";
      else
        text += (twin && i >= 100000 ? "//" : "") + (before + std::to_string(i)) + after;
    }
    return text + tail;
  }
};

const std::vector<FloodShape>& flood_shapes() {
  static const std::vector<FloodShape> shapes = {
      {"globals", "", "int a", ";\n", ""},
      {"syntax_errors", "", "int b", " = ;\n", ""},
      {"undeclared_in_a_function", "int f(void) {\nint x;\n", "x = u", ";\n", "return x; }\n"},
      {"undeclared_initialisers", "", "int g", " = u1;\n", ""},
      {"bad_directives", "", "#bogus", "\n", ""},
      {"warnings", "", "#pragma w", "\n", "", true},
  };
  return shapes;
}

// The flood's processor time against its twin's: at most twice (1.0 to 1.4
// times here at a load of 14 to 28).
constexpr double kFloodTwinBound = 2.0;

class MessageFloods : public ::testing::TestWithParam<size_t> {};

TEST_P(MessageFloods, KeepToTheBoundOfTheirMessages) {
  const FloodShape& shape = flood_shapes()[GetParam()];
  RunnerReading reading;
  double flood_ms = 1e9, twin_ms = 1e9;
  {
    const std::string main = "int main(void) { return 0; }\n";
    TextFile flood(shape.text() + main, "flood");
    TextFile twin(shape.twin() + main, "twin");
    // A second pair only when the first went over the bound, the least of
    // each then: a flood that compiled on past the bound takes ten times its
    // twin's time in every run, so the second pair never hides it.
    for (int run = 0; run < 2 && (run == 0 || flood_ms >= kFloodTwinBound * twin_ms); run++) {
      RunnerReading flooded = run_runner_on(flood.path);
      if (run == 0)
        reading = flooded;
      flood_ms = std::min(flood_ms, flooded.cpu_ms);
      RunnerReading twinned = run_runner_on(twin.path);
      EXPECT_EQ(twinned.status, shape.warnings ? 0 : 1) << twinned.messages.substr(0, 200);
      twin_ms = std::min(twin_ms, twinned.cpu_ms);
    }
  }
  EXPECT_EQ(reading.status, shape.warnings ? 0 : 1);
  EXPECT_EQ(reading.messages.find(kWarningsLeftOutText) != std::string::npos, shape.warnings);
  if (!shape.warnings) {
    // Reported at the line where the compile stopped, past the first.
    size_t at = reading.messages.find(kTooManyMessagesText);
    ASSERT_NE(at, std::string::npos) << reading.messages.substr(0, 200);
    size_t line = reading.messages.rfind("Error line ", at);
    ASSERT_NE(line, std::string::npos);
    EXPECT_GT(std::atoi(reading.messages.c_str() + line + 11), 1000) << reading.messages.substr(line);
  }
  EXPECT_LE(reading.messages.size(), SCRIPT_MESSAGE_BYTES_LIMIT + 128);
  EXPECT_LT(flood_ms, kFloodTwinBound * twin_ms) << "twin: " << twin_ms << " ms";
  if (!kSanitizedBuild) {
    EXPECT_LT(reading.peak_kib, kPeakBoundKiB);
  }
  RecordProperty("cpu_ms", int(flood_ms));
  RecordProperty("twin_cpu_ms", int(twin_ms));
  RecordProperty("peak_kib", int(reading.peak_kib));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MessageFloods, ::testing::Range(size_t(0), flood_shapes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(flood_shapes()[info.param].name);
                         });

// In a game, the flooded text fails with its messages bounded, and the next
// text compiles and runs; a text nested in a running one has its own bound.
class MessageFloodInGame : public DriverFixture {};

TEST_F(MessageFloodInGame, StopsAtTheBoundAndTheGameGoesOn) {
  ASSERT_TRUE(game("int v;")) << messages();
  for (const FloodShape& shape : flood_shapes()) {
    SCOPED_TRACE(shape.name);
    messages().clear();
    EXPECT_EQ(game(shape.text()), shape.warnings);
    EXPECT_NE(messages().find(shape.warnings ? kWarningsLeftOutText : kTooManyMessagesText), std::string::npos)
        << messages().substr(0, 200);
    EXPECT_LE(messages().size(), SCRIPT_MESSAGE_BYTES_LIMIT + 128);
    EXPECT_EQ(value_of("v = 7; v;"), 7);
  }
  // A short text after a long run of its messages stays clear of the bound.
  messages().clear();
  EXPECT_FALSE(game("int w = u;"));
  EXPECT_EQ(messages(), "Error line 1: Undeclared identifier u\n");
}

// In process, under a cap of 16 MiB: a line that would pass it is refused,
// and what the game holds comes back to where it stood, however often.
class CompileMemoryInProcess : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    saved_limit_ = *pelMaxGameMem;
    *pelMaxGameMem = 16u << 20;
  }
  void TearDown() override {
    *pelMaxGameMem = saved_limit_;
    DriverFixture::TearDown();
  }
  uint32_t saved_limit_ = 0;
};

TEST_F(CompileMemoryInProcess, ARefusedTextGivesBackWhatItTookAndTheNextCompiles) {
  // 2^15 bodies of 16 `+1`s: a line of 1 MiB, 36 MiB of code.
  const std::string text = runaway::plus_one_lines(16, 15);
  ASSERT_TRUE(game("int v;")) << messages();
  uint64_t start = 0;
  for (int round = 0; round < 3; round++) {
    messages().clear();
    EXPECT_FALSE(game(text));
    EXPECT_NE(messages().find(kCompileTooLargeText), std::string::npos) << messages();
    // Only the one message: the text leaves its parse where it was refused.
    EXPECT_EQ(messages().find("Error", messages().find("Error") + 1), std::string::npos) << messages();
    if (round == 0)
      start = xmem_game_bytes();
    else
      EXPECT_EQ(xmem_game_bytes(), start) << "round " << round;
    EXPECT_EQ(value_of("v = 7; v;"), 7);
  }
  EXPECT_LT(start, uint64_t(1) << 20) << "game heap " << GameHeapHeldBytes() << " tracked " << xmem_tracked_bytes;
  // An engine text is the player's own: no cap.
  EXPECT_TRUE(engine("int engine_sum = 0 +1+1+1;"));
}

TEST_F(CompileMemoryInProcess, AStopAfterTheRefusalAddsNoMessage) {
  // The stop comes as the refusal is reported, while the parse unwinds.
  script_set_message_callback([](const char* text) {
    messages() += text;
    if (std::string(text).find(kCompileTooLargeText) != std::string::npos)
      vm_request_stop();
  });
  EXPECT_FALSE(game(runaway::plus_one_lines(16, 15)));
  script_set_message_callback([](const char* text) { messages() += text; });
  vm_clear_stop_request();
  EXPECT_NE(messages().find(kCompileTooLargeText), std::string::npos) << messages();
  EXPECT_EQ(messages().find(kCompileStoppedText), std::string::npos) << messages();
  EXPECT_EQ(value_of("1 + 2;"), 3);
}

TEST_F(CompileMemoryInProcess, KeptCodeCountsWhileKeptAndGoesWhenFreed) {
  // A function of 2^13 bodies of 8 `+1`s: about 5 MiB of code, kept until
  // its unit is removed. The first rounds leave a few of the interpreter's
  // tables grown, and no array the compile of the long body needed (its
  // walks' marks took a megabyte); after that, nothing grows.
  std::string text = "#define L0 +1+1+1+1+1+1+1+1\n";
  for (int i = 1; i <= 13; i++)
    text += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
  text += "int kept(int v) { return v L13; }";
  const uint64_t before = xmem_game_bytes();
  std::vector<uint64_t> after;
  for (int round = 0; round < 3; round++) {
    ASSERT_TRUE(script_compile_named(text.c_str(), "unit")) << messages();
    EXPECT_GT(xmem_game_bytes(), before + (uint64_t(4) << 20)) << "round " << round;
    EXPECT_EQ(value_of("kept(1);"), 1 + 8 * 8192);
    const char* unit = "unit";
    size_t removed = 0;
    ASSERT_TRUE(symbol_remove_files(&unit, 1, &removed));
    macro_remove_file(unit);
    after.push_back(xmem_game_bytes());
  }
  EXPECT_LE(after[1], after[0] + 4096);
  EXPECT_EQ(after[2], after[1]);
  EXPECT_LT(after[0], before + (uint64_t(64) << 10)) << "before " << before;
}

}  // namespace
