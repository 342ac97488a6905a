// Every recursive form of the compiler, the preprocessor and the #if
// evaluator (each cycle of calls among their functions), nested ten times
// deeper than the deepest nest of that form that compiles at the default
// stack in the release build: pelmora-script ends with the stack's message
// and exit code 1, never a signal, with its stack limited to 1 MiB and at
// the default 8 MiB (the sanitizer build's runner, which needs 2 MiB, says
// at its start that 1 MiB is too little), and within its processor time. A nest of each form at a
// depth that every build compiles still compiles. Also the type walks that
// a nest could make quadratic or exponential: an initialiser of many
// dimensions, and comparisons of structs and functions whose members and
// parameters double at every level.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "support/ChildProcess.h"
#include "support/SanitizedBuild.h"
#include "../text/runaway_macros.h"

// Named, as the unity build puts this file beside others with helpers of
// the same names.
namespace compiler_nest {

namespace fs = std::filesystem;

using runaway::repeat;

const std::string kMain = "\nint main(void) { return 0; }\n";

// n structs, each holding the one before it.
std::string struct_chain(int n) {
  std::string text = "struct S0 { int x; };\n";
  for (int i = 1; i <= n; i++)
    text += "struct S" + std::to_string(i) + " { struct S" + std::to_string(i - 1) + " m; };\n";
  return text;
}

// Two chains of n function types, each taking a pointer to the one before
// it, and a comparison of pointers to the last of each.
std::string function_chains(int n) {
  std::string text = "typedef int F0(void);\ntypedef int G0(void);\n";
  for (int i = 1; i <= n; i++) {
    std::string at = std::to_string(i), before = std::to_string(i - 1);
    text += "typedef int F" + at + "(F" + before + " *);\ntypedef int G" + at + "(G" + before + " *);\n";
  }
  return text + "F" + std::to_string(n) + " *p; G" + std::to_string(n) + " *q;\nint main(void) { return !(p == q); }\n";
}

// Macros each of which hands the one before it to F as its argument.
std::string argument_chain(int n) {
  std::string text = "#define F(x) x\n#define A0 0\n";
  for (int i = 1; i <= n; i++)
    text += "#define A" + std::to_string(i) + " F(A" + std::to_string(i - 1) + ")\n";
  return text + "int x = A" + std::to_string(n) + ";" + kMain;
}

constexpr const char* kNesting = "Nesting too deep for the compiler's stack";
constexpr const char* kIfNesting = "#if expression nested too deeply for the compiler's stack";
constexpr const char* kMacroNesting = "Macro expansion nested too deeply for the compiler's stack";

struct Nest {
  const char* name;
  std::string (*text)(int depth);
  const char* message;
  // Ten times the deepest nest that compiles in the release build at the
  // default stack, rounded up.
  int refused;
  // A depth that every build compiles at the default stack (about half the
  // sanitizer build's deepest).
  int compiles;
};

// clang-format off
const Nest kNests[] = {
    {"initialiser braces",
     [](int n) { return "int a" + repeat("[1]", n) + " = " + repeat("{", n) + "5" + repeat("}", n) + ";" + kMain; },
     kNesting, 240000, 6000},
    {"initialiser without braces",
     [](int n) { return "int a" + repeat("[1]", n) + " = {5};" + kMain; }, kNesting, 240000, 6000},
    {"local initialiser braces",
     [](int n) {
       return "int main(void) { int a" + repeat("[1]", n) + " = " + repeat("{", n) + "5" + repeat("}", n) +
              "; return 0; }\n";
     },
     kNesting, 240000, 6000},
    {"struct initialiser braces",
     [](int n) {
       return struct_chain(n) + "struct S" + std::to_string(n) + " v = " + repeat("{", n + 1) + "5" +
              repeat("}", n + 1) + ";" + kMain;
     },
     kNesting, 290000, 6000},
    {"struct initialiser without braces",
     [](int n) { return struct_chain(n) + "struct S" + std::to_string(n) + " v = {5};" + kMain; },
     kNesting, 290000, 6000},
    {"parentheses", [](int n) { return "int x = " + repeat("(", n) + "1" + repeat(")", n) + ";" + kMain; },
     kNesting, 80000, 1700},
    {"calls",
     [](int n) {
       return "int up(int x) { return x; }\nint main(void) { return " + repeat("up(", n) + "0" + repeat(")", n) +
              "; }\n";
     },
     kNesting, 61000, 800},
    {"casts", [](int n) { return "int x = " + repeat("(int)", n) + "1;" + kMain; }, kNesting, 570000, 13000},
    {"unary operators", [](int n) { return "int x = " + repeat("- ", n) + "1;" + kMain; }, kNesting, 470000, 4000},
    {"conditionals", [](int n) { return "int x = " + repeat("1 ? 1 : ", n) + "1;" + kMain; },
     kNesting, 300000, 6000},
    {"assignments", [](int n) { return "int main(void) { int a; " + repeat("a = ", n) + "1; return 0; }\n"; },
     kNesting, 270000, 6000},
    {"indexes",
     [](int n) { return "int a[1];\nint main(void) { return " + repeat("a[", n) + "0" + repeat("]", n) + "; }\n"; },
     kNesting, 75000, 1100},
    {"blocks", [](int n) { return "int main(void) { " + repeat("{ ", n) + repeat("} ", n) + "return 0; }\n"; },
     kNesting, 170000, 1200},
    {"if statements", [](int n) { return "int main(void) { " + repeat("if (1) ", n) + "; return 0; }\n"; },
     kNesting, 170000, 1200},
    {"loops",
     [](int n) {
       return "int main(void) { " + repeat("while (0) for (;0;) do ", n) + ";" + repeat(" while (0);", n) +
              " return 0; }\n";
     },
     kNesting, 55000, 400},
    {"switch statements",
     [](int n) { return "int main(void) { " + repeat("switch (1) case 1: ", n) + "; return 0; }\n"; },
     kNesting, 170000, 1200},
    {"struct bodies", [](int n) { return repeat("struct { ", n) + "int x;" + repeat(" } m;", n) + kMain; },
     kNesting, 190000, 4000},
    {"declarator parentheses",
     [](int n) { return "int " + repeat("(", n) + "deep" + repeat(")", n) + ";" + kMain; },
     kNesting, 2600000, 16000},
    {"abstract declarators",
     [](int n) { return "int x = sizeof(int " + repeat("(", n) + "*" + repeat(")", n) + ");" + kMain; },
     kNesting, 1700000, 16000},
    {"parameter lists",
     [](int n) { return "int f(" + repeat("int (*)(", n) + "int" + repeat(")", n) + ");" + kMain; },
     kNesting, 290000, 5000},
    // Twice the deepest at the default stack, twenty times the deepest at
    // 1 MiB: ten times would define 2.5 million types before the nest, 18 s
    // of processor time.
    {"function types", function_chains, kNesting, 260000, 6000},
    {"#if parentheses", [](int n) { return "#if " + repeat("(", n) + "1" + repeat(")", n) + "\n#endif" + kMain; },
     kIfNesting, 190000, 1000},
    {"#if unary operators", [](int n) { return "#if " + repeat("- ", n) + "1\n#endif" + kMain; },
     kIfNesting, 850000, 9000},
    {"macro arguments", argument_chain, kMacroNesting, 110000, 500},
};
// clang-format on

struct Outcome {
  int code = -1;  // -1: a signal ended it
  std::string said;
  double cpu_ms = 0;
};

class NestRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pel_nest_" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs pelmora-script on the text with the stack limited to `stack_kib`
  // and its processor time to 120 s.
  Outcome run(const std::string& text, int stack_kib) {
    fs::path file = folder_ / "nest.c";
    std::ofstream(file) << text;
    WatchedChild child(
        {"/bin/sh", "-c", "ulimit -t 120 && ulimit -s " + std::to_string(stack_kib) + " && exec \"$0\" \"$1\"",
         PEL_SCRIPT_RUNNER, file.string()});
    Outcome outcome;
    while (child.Read(50)) {
    }
    rusage usage{};
    outcome.code = child.Wait(&usage);
    outcome.said = child.Text();
    outcome.cpu_ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
    return outcome;
  }

  fs::path folder_;
};

class CompilerNest : public NestRunner, public ::testing::WithParamInterface<Nest> {};

void PrintTo(const Nest& nest, std::ostream* out) {
  *out << nest.name;
}

std::string TestName(const ::testing::TestParamInfo<Nest>& info) {
  std::string name;
  for (const char* c = info.param.name; *c; c++)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// The processor time a refusal may take: five times the slowest form's
// (function types, whose text defines 520,000 types first) at load 24 to
// 30: 1.8 s in the release build, 11.5 s in the sanitizer build.
const double kRefusalCpuMs = kSanitizedBuild ? 57500 : 9000;

TEST_P(CompilerNest, TenTimesTheDeepestEndsWithTheStacksMessage) {
  const Nest& nest = GetParam();
  std::string text = nest.text(nest.refused);
  for (int stack_kib : {1024, 8192}) {
    SCOPED_TRACE(std::to_string(stack_kib) + " KiB of stack");
    Outcome outcome = run(text, stack_kib);
    // The sanitizer build's margin takes the whole of a 1 MiB stack, below
    // the 2 MiB its runner needs: the runner says so at its start, for
    // want of memory, before any text.
    const bool tooSmall = kSanitizedBuild && stack_kib == 1024;
    EXPECT_EQ(outcome.code, tooSmall ? 5 : 1) << outcome.said.substr(0, 400);
    const char* message = tooSmall ? "Error: The stack limit of 1024 KiB is below the 2048 KiB" : nest.message;
    EXPECT_NE(outcome.said.find(message), std::string::npos) << outcome.said.substr(0, 400);
    EXPECT_LT(outcome.cpu_ms, kRefusalCpuMs);
    RecordProperty("cpu_ms_" + std::to_string(stack_kib), int(outcome.cpu_ms));
  }
}

TEST_P(CompilerNest, ANestEveryBuildTakesCompiles) {
  const Nest& nest = GetParam();
  Outcome outcome = run(nest.text(nest.compiles), 8192);
  EXPECT_EQ(outcome.code, 0) << outcome.said.substr(0, 400);
  EXPECT_EQ(outcome.said, "");
}

INSTANTIATE_TEST_SUITE_P(Forms, CompilerNest, ::testing::ValuesIn(kNests), TestName);

// Two chains of `levels` structs (or function types), each holding two
// pointers to the one before it (or taking two), and a comparison of
// pointers to the last of each: equal types, met 2^levels times on the way
// down were each pair compared whenever it is met.
std::string doubling_chains(int levels, bool functions) {
  std::string text = functions ? "typedef int F0(void);\ntypedef int G0(void);\n"
                               : "struct F0 { int x; };\nstruct G0 { int x; };\n";
  for (int i = 1; i <= levels; i++) {
    std::string at = std::to_string(i), before = std::to_string(i - 1);
    for (const char* name : {"F", "G"}) {
      std::string n = name;
      text += functions ? "typedef int " + n + at + "(" + n + before + " *, " + n + before + " *);\n"
                        : "struct " + n + at + " { struct " + n + before + " *a, *b; };\n";
    }
  }
  std::string last = std::to_string(levels);
  std::string kind = functions ? "" : "struct ";
  return text + kind + "F" + last + " *p; " + kind + "G" + last + " *q;\nint main(void) { return !(p == q); }\n";
}

struct Walk {
  const char* name;
  std::string text;
  // The walk's own time, over the runner's start: five times the least of
  // three readings at load 28, at least 200 ms (12,000 dimensions: 10 ms,
  // 120 ms in the sanitizer build; the rest 40 ms at most).
  double cpu_ms;
  double sanitized_cpu_ms;
};

// Each compiles and runs: main returns 0. The runner's start (the C
// library's declarations; 0.2 s and more of a loaded core in the sanitizer
// build) is read the same way and taken off, so that the bound is the
// walk's.
TEST_F(NestRunner, WalksOverATypeCostTimeLinearInTheType) {
  auto least_of_three = [this](const std::string& text) {
    Outcome least;
    for (int reading = 0; reading < 3; reading++) {
      Outcome outcome = run(text, 8192);
      if (reading == 0 || outcome.cpu_ms < least.cpu_ms)
        least = outcome;
    }
    return least;
  };
  const Outcome start = least_of_three(kMain);
  ASSERT_EQ(start.code, 0) << start.said.substr(0, 400);
  const Walk walks[] = {
      // Every dimension asked for the size of the dimensions below it.
      {"an initialiser of 12,000 dimensions",
       "int a" + repeat("[1]", 12000) + " = " + repeat("{", 12000) + "5" + repeat("}", 12000) + ";" + kMain, 200,
       600},
      {"structs doubling 40 times", doubling_chains(40, false), 200, 200},
      {"function types doubling 40 times", doubling_chains(40, true), 200, 200},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    const Outcome least = least_of_three(walk.text);
    EXPECT_EQ(least.code, 0) << least.said.substr(0, 400);
    EXPECT_LT(least.cpu_ms - start.cpu_ms, kSanitizedBuild ? walk.sanitized_cpu_ms : walk.cpu_ms)
        << "the runner's start alone took " << start.cpu_ms << " ms";
  }
}

}  // namespace compiler_nest
