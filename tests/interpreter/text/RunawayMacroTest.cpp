// Runaway macros are refused at little cost wherever they stand in a text:
// each shape is read in a child process, which must report the refusal
// within a bound of processor time and of resident memory above the text.
// The budgets' bounds hold on both sides: what a text may reach (a line of
// 16 MiB, a text of 64 MiB, a million small expansions, a chain of 50,000,
// the usual 256-way counters) expands whole, and a text just past a bound
// is refused at the same small cost. Through the compile driver, a refused
// text fails alone.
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

// How one text fared in a child: whether it reported at all, its messages,
// the bytes its lines expanded to, the processor time its reading took, and
// how far the child's resident peak rose above what it held with the text
// made.
struct ChildReading {
  bool reported = false;
  std::string messages;
  long long output_bytes = 0;
  double cpu_ms = 0;
  long peak_rise_kib = 0;
  int status = 0;
  bool said(const char* part) const { return messages.find(part) != std::string::npos; }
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
      long long output = 0;
      for (;;) {
        const char* line = preproc_next_line();
        size_t length = std::strlen(line);
        if (length && line[length - 1] == '\xFF') break;
        output += static_cast<long long>(length);
      }
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
      double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
      std::string report = std::to_string(output) + " " + std::to_string(StatusKiB(getpid(), "VmHWM:") - base) +
                           " " + std::to_string(ms) + "\n" + messages();
      ssize_t written = write(ends[1], report.data(), report.size());
      _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(ends[1]);
    // The parent leaves the text unread: the child read it.
    preproc_drop_inputs_above(0);
    std::string said;
    char buffer[64];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(ends[0]);
    if (child < 0 || waitpid(child, &reading.status, 0) != child) return reading;
    reading.reported = WIFEXITED(reading.status) && WEXITSTATUS(reading.status) == 0 &&
                       std::sscanf(said.c_str(), "%lld %ld %lf", &reading.output_bytes, &reading.peak_rise_kib,
                                   &reading.cpu_ms) == 3;
    size_t first_line_end = said.find('\n');
    if (first_line_end != std::string::npos) reading.messages = said.substr(first_line_end + 1);
    return reading;
  }

  // The least processor time of up to three readings (a burst of other
  // work on the machine must not fail a bound); the others stop at the
  // first reading within `cpu_bound`.
  ChildReading least_of_three(const std::string& text, double cpu_bound) {
    ChildReading least;
    for (int reading_number = 0; reading_number < 3; ++reading_number) {
      TearDown();
      SetUp();
      ChildReading reading = read_in_child(text, kSanitizedBuild ? 120 : 20);
      if (reading_number == 0 || !least.reported || (reading.reported && reading.cpu_ms < least.cpu_ms))
        least = reading;
      if (!reading.reported || reading.cpu_ms < cpu_bound) break;
    }
    return least;
  }
};

// Processor time to refuse each shape: five times the least of its
// readings as here on a machine at load 17 to 22 (five in this build,
// three in the sanitizers', which runs 5 to 30 times slower), and at least
// 100 ms. bench_script_text (BM_RunawayMacro) reads the same texts the same
// way. A reading may be taken three times, the least counting, so that a
// burst of other work on the machine does not fail it. Each child may add
// at most 64 MiB to its resident peak. The shapes are read in three groups:
// texts rescanned again and again, arguments and results that grow, and
// output that grows.
struct RunawayBound {
  const char* shape;
  double cpu_ms;
  double sanitized_cpu_ms;
};

constexpr RunawayBound kRescanned[] = {
    {"rescanned_kilobyte", 100, 3600},
    {"rescanned_names", 500, 1000},
    {"kilobyte_behind_1_mib", 100, 3200},
    {"kilobyte_behind_10_mib", 200, 4200},
    {"repeated_nests", 250, 5400},
};
constexpr RunawayBound kGrowingPieces[] = {
    {"exponential_stringizing", 650, 2300},
    {"quadratic_arguments", 200, 2700},
    {"nested_calls_around_a_long_argument", 750, 1500},
    {"doubling_function_like", 450, 1000},
    {"doubling_paste", 650, 1400},
    {"stringizing_behind_10_mib", 1000, 3500},
    {"doubling_behind_10_mib", 600, 1700},
};
constexpr RunawayBound kGrowingOutput[] = {
    {"doubling_output", 900, 27500},
    {"dotted_output", 700, 25000},
};
constexpr long kPeakRiseKiB = 64 << 10;

class RunawayGroup : public RunawayMacroTest {
 protected:
  template <size_t N>
  void expect_refused(const RunawayBound (&bounds)[N]) {
    for (const RunawayBound& bound : bounds) {
      SCOPED_TRACE(bound.shape);
      const runaway::Shape* shape = nullptr;
      for (const runaway::Shape& candidate : runaway::runaway_shapes())
        if (std::strcmp(candidate.name, bound.shape) == 0) shape = &candidate;
      ASSERT_NE(shape, nullptr);
      const double cpu_bound = kSanitizedBuild ? bound.sanitized_cpu_ms : bound.cpu_ms;
      ChildReading least = least_of_three(shape->text(), cpu_bound);
      EXPECT_TRUE(least.reported) << "wait status " << least.status;
      if (!least.reported) continue;
      EXPECT_TRUE(least.said("Macro expansion too large")) << least.messages;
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
};

TEST_F(RunawayGroup, EveryShapeIsBoundOnce) {
  EXPECT_EQ(std::size(kRescanned) + std::size(kGrowingPieces) + std::size(kGrowingOutput),
            runaway::runaway_shapes().size());
}

TEST_F(RunawayGroup, RescannedTextsAreRefusedWithinTheirTimeAndMemory) { expect_refused(kRescanned); }

TEST_F(RunawayGroup, GrowingArgumentsAndResultsAreRefusedWithinTheirTimeAndMemory) {
  expect_refused(kGrowingPieces);
}

TEST_F(RunawayGroup, GrowingOutputIsRefusedWithinItsTimeAndMemory) { expect_refused(kGrowingOutput); }

// The edges of the budgets, a bound a test: the text a bound lets through
// expands whole (at least `whole_bytes`), and the text just past it is
// refused with its message within the time of a runaway and 64 MiB. The
// times are set as the runaways' are.
struct EdgeBound {
  const char* shape;
  long long whole_bytes;  // for a text that expands whole
  double cpu_ms;          // for a refusal
  double sanitized_cpu_ms;
};

class MacroBudgetEdge : public RunawayMacroTest {
 protected:
  void expect_edge(const EdgeBound& bound) {
    SCOPED_TRACE(bound.shape);
    const runaway::Edge* edge = nullptr;
    for (const runaway::Edge& candidate : runaway::edge_shapes())
      if (std::strcmp(candidate.name, bound.shape) == 0) edge = &candidate;
    ASSERT_NE(edge, nullptr);
    const double cpu_bound = kSanitizedBuild ? bound.sanitized_cpu_ms : bound.cpu_ms;
    ChildReading reading = edge->refusal ? least_of_three(edge->text(), cpu_bound) : read_in_child(edge->text(), 120);
    ASSERT_TRUE(reading.reported) << "wait status " << reading.status;
    if (!edge->refusal) {
      EXPECT_EQ(reading.messages, "");
      EXPECT_GE(reading.output_bytes, bound.whole_bytes);
      return;
    }
    EXPECT_TRUE(reading.said(edge->refusal)) << reading.messages;
    EXPECT_LT(reading.cpu_ms, cpu_bound);
    if (!kSanitizedBuild) {
      EXPECT_LT(reading.peak_rise_kib, kPeakRiseKiB);
    }
    RecordProperty(std::string("cpu_ms_") + bound.shape, std::to_string(int(reading.cpu_ms)));
    RecordProperty(std::string("peak_kib_") + bound.shape, std::to_string(reading.peak_rise_kib));
  }
};

// A nest of 2^20 small expansions (#define X1 X0 X0 ... X20, X0 +1), as
// gcc's preprocessor expands it; the next doubling is refused.
TEST_F(MacroBudgetEdge, AMillionSmallExpansionsExpandAndTwoMillionAreRefused) {
  expect_edge({"doubling_nest_2_20", (3ll << 20) - 1, 0, 0});
  expect_edge({"doubling_nest_2_21", 0, 900, 8200});
}

TEST_F(MacroBudgetEdge, ALineExpandsTo16MiBAndNoMore) {
  expect_edge({"line_under_16_mib", 16ll * ((1 << 20) - 1), 0, 0});
  expect_edge({"line_over_16_mib", 0, 1550, 5200});
}

TEST_F(MacroBudgetEdge, ATextExpandsTo64MiB) { expect_edge({"text_under_64_mib", 64ll * ((1 << 20) - 1), 0, 0}); }

TEST_F(MacroBudgetEdge, ATextExpandsToNoMoreThan64MiB) { expect_edge({"text_over_64_mib", 0, 2350, 16800}); }

// The usual counters at 256 and a macro used a thousand times in a short
// text: each as cpp expands it (PreprocCppOracleTest compares them).
TEST_F(MacroBudgetEdge, CountersAndAMacroUsedAThousandTimesExpand) {
  expect_edge({"repeat_head_256", 1000, 0, 0});
  expect_edge({"repeat_tail_256", 1000, 0, 0});
  expect_edge({"kilobytes_used_a_thousand_times", 5900000, 0, 0});
}

// Expansions in progress: a chain of 50,000 expands, one past the 4 MiB of
// their records is refused; arguments whose expansions nest 256 deep
// expand, and a nest past the stack is refused.
TEST_F(MacroBudgetEdge, ChainsAndArgumentsNestAsFarAsTheirMemoryAndStack) {
  expect_edge({"chain_of_50000", 300000, 0, 0});
  expect_edge({"chain_of_70000", 0, 1250, 3200});
  expect_edge({"arguments_256_deep", 1, 0, 0});
  expect_edge({"arguments_past_the_stack", 0, 960, 1520});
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
