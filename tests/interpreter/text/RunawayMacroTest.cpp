// Runaway macros are refused at little cost wherever they stand in a text:
// each shape is read in a child process, which must report the refusal
// within a bound of processor time and of resident memory above the text.
// Through the compile driver, a refused text fails alone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "interpreter/driver/DriverFixture.h"
#include "runaway_macros.h"
#include "script_text_fixture.h"
#include "support/ChildProcess.h"
#include "support/SanitizedBuild.h"

namespace {

// How one text fared in a child: whether it reported at all, whether its
// expansion was refused, the processor time its reading took, and how far
// the child's resident peak rose above what it held with the text made.
struct ChildReading {
  bool reported = false;
  bool refused = false;
  double cpu_ms = 0;
  long peak_rise_kib = 0;
  int status = 0;
};

class RunawayMacroTest : public ScriptTextTest {
 protected:
  // Reads `text` through the preprocessor in a child process whose processor
  // time is cut at `cpu_limit_s` seconds (the unchanged code took minutes
  // to hours on some shapes).
  ChildReading read_in_child(const std::string& text, int cpu_limit_s) {
    ChildReading reading;
    int ends[2];
    if (pipe(ends) != 0) return reading;
    push(text);
    pid_t child = fork();
    if (child == 0) {
      close(ends[0]);
      rlimit limit{rlim_t(cpu_limit_s), rlim_t(cpu_limit_s)};
      setrlimit(RLIMIT_CPU, &limit);
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
      long base = StatusKiB(getpid(), "VmRSS:");
      timespec start{}, end{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
      for (;;) {
        const char* line = preproc_next_line();
        size_t length = std::strlen(line);
        if (length && line[length - 1] == '\xFF') break;
      }
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
      double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
      char report[96];
      int size = std::snprintf(report, sizeof report, "%d %ld %.3f\n",
                               messages().find("Macro expansion too large") != std::string::npos ? 1 : 0,
                               StatusKiB(getpid(), "VmHWM:") - base, ms);
      ssize_t written = write(ends[1], report, size_t(size));
      _exit(written == size ? 0 : 1);
    }
    close(ends[1]);
    // The parent leaves the text unread: the child read it.
    preproc_drop_inputs_above(0);
    std::string said;
    char buffer[64];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(ends[0]);
    if (child < 0 || waitpid(child, &reading.status, 0) != child) return reading;
    int refused = 0;
    reading.reported = WIFEXITED(reading.status) && WEXITSTATUS(reading.status) == 0 &&
                       std::sscanf(said.c_str(), "%d %ld %lf", &refused, &reading.peak_rise_kib, &reading.cpu_ms) == 3;
    reading.refused = refused == 1;
    return reading;
  }
};

// Processor time to refuse each shape: five times its figure measured as
// here on a loaded machine (load 9 to 11, the least of five runs; the
// least of three in the sanitizers' build, which runs 5 to 30 times
// slower), and at least 100 ms. bench_script_text (BM_RunawayMacro) reads
// the same texts the same way. A reading may be taken three times, the
// least counting, so that a burst of other work on the machine does not
// fail it. Each child may add at most 64 MiB to its resident peak.
struct RunawayBound {
  const char* shape;
  double cpu_ms;
  double sanitized_cpu_ms;
};

constexpr RunawayBound kBounds[] = {
    {"rescanned_kilobyte", 100, 1000},
    {"rescanned_names", 500, 1250},
    {"exponential_stringizing", 500, 2200},
    {"quadratic_arguments", 200, 1200},
    {"nested_calls_around_a_long_argument", 450, 1000},
    {"doubling_function_like", 450, 1000},
    {"doubling_paste", 650, 1300},
    {"doubling_output", 700, 7500},
    {"dotted_output", 450, 7500},
    {"kilobyte_behind_1_mib", 100, 1150},
    {"kilobyte_behind_10_mib", 200, 1400},
    {"stringizing_behind_10_mib", 600, 3300},
    {"doubling_behind_10_mib", 600, 1500},
    {"repeated_nests", 250, 3600},
};
constexpr long kPeakRiseKiB = 64 << 10;

TEST_F(RunawayMacroTest, EveryRunawayIsRefusedWithinItsTimeAndMemory) {
  ASSERT_EQ(std::size(kBounds), runaway::runaway_shapes().size());
  for (const RunawayBound& bound : kBounds) {
    SCOPED_TRACE(bound.shape);
    const runaway::Shape* shape = nullptr;
    for (const runaway::Shape& candidate : runaway::runaway_shapes())
      if (std::strcmp(candidate.name, bound.shape) == 0) shape = &candidate;
    ASSERT_NE(shape, nullptr);
    const double cpu_bound = kSanitizedBuild ? bound.sanitized_cpu_ms : bound.cpu_ms;
    std::string text = shape->text();
    ChildReading least;
    for (int reading_number = 0; reading_number < 3; ++reading_number) {
      TearDown();
      SetUp();
      ChildReading reading = read_in_child(text, kSanitizedBuild ? 120 : 20);
      if (reading_number == 0 || !least.reported || (reading.reported && reading.cpu_ms < least.cpu_ms))
        least = reading;
      if (!reading.reported || reading.cpu_ms < cpu_bound) break;
    }
    EXPECT_TRUE(least.reported) << "wait status " << least.status;
    if (!least.reported) continue;
    EXPECT_TRUE(least.refused);
    EXPECT_LT(least.cpu_ms, cpu_bound);
    // The sanitizers' heap keeps what is freed for a while: its peak says
    // nothing of the expander's.
    if (!kSanitizedBuild) {
      EXPECT_LT(least.peak_rise_kib, kPeakRiseKiB);
    }
    RecordProperty(std::string("cpu_ms_") + bound.shape, std::to_string(int(least.cpu_ms)));
    RecordProperty(std::string("peak_kib_") + bound.shape, std::to_string(least.peak_rise_kib));
  }
}

// A refused text expands nothing more, so that its later lines cost nothing,
// and the refusal is reported once; the next text expands as usual.
TEST_F(RunawayMacroTest, ARefusedTextExpandsNoLaterLine) {
  std::string text = "#define ONE 1\n" + runaway::doubling_tree("out") + "ONE\nM0\nONE\nM0\nONE\n";
  std::vector<std::string> out = lines(text);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "1");
  EXPECT_EQ(out[2], "ONE");
  EXPECT_EQ(out[3], "M0");
  EXPECT_EQ(out[4], "ONE");
  EXPECT_EQ(messages(), "Error: line 44: Macro expansion too large\n");
  script_messages().clear();
  EXPECT_EQ(lines("ONE M40"), std::vector<std::string>{"1 out"});
  EXPECT_EQ(messages(), "");
}

class RunawayMacroCompile : public DriverFixture {};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A game text with a runaway fails with the one refusal; what it declared
// and defined before and after goes with it, and the next text compiles.
TEST_F(RunawayMacroCompile, ARunawayFailsItsTextAlone) {
  for (const auto& shape : {runaway::rescanned_kilobyte, runaway::exponential_stringizing, runaway::doubling_output}) {
    std::string text = "int before_runaway = 1;\n" + shape() + "int after_runaway = 2;\n";
    messages().clear();
    EXPECT_FALSE(game(text));
    EXPECT_EQ(occurrences(messages(), "Macro expansion too large"), 1u) << messages();
    EXPECT_EQ(value_of("int before_runaway = 5, after_runaway = 6, M0 = 7; before_runaway + after_runaway + M0;"), 18);
    ASSERT_TRUE(engine(":rm before_runaway, after_runaway, M0\n"));
  }
}

}  // namespace
