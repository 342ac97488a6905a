// Generated typed programs (interpreter/typedgen/typedgen.py: scalars of
// every width, floats, pointers and their arithmetic, arrays of one to three
// dimensions, structs and unions, typedef chains with qualifiers, pointers to
// arrays, function pointers, every kind of lvalue and operator, initialisers
// of every form) run by pelmora-script and built by gcc -m32 with the
// undefined-behaviour sanitizer. The sanitized build must run silently to
// exit 0 (a program the generator wrote is free of undefined behaviour), and
// the runner must print what it prints, exit as it exits and report nothing.
// gcc's build is the oracle: no expected output is stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Run32.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  std::string out, err;
  int status = -1;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Outcome RunIn(const fs::path& folder, const std::string& command) {
  const int status = std::system(("cd '" + folder.string() + "' && " + command + " >.out 2>.err").c_str());
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(folder / ".out");
  run.err = ReadFile(folder / ".err");
  return run;
}

// The flags of the other whole-program tests (doubles aligned to 8 bytes
// in structs, SSE arithmetic), with every check of undefined behaviour that
// stops the program.
const char* const kSanitizedGcc =
    "gcc -m32 -malign-double -msse2 -mfpmath=sse -O0 -w "
    "-fsanitize=undefined,float-cast-overflow,float-divide-by-zero -fno-sanitize-recover=all";

class TypedPrograms : public ::testing::TestWithParam<int> {};

TEST_P(TypedPrograms, PrintWhatTheirSanitizedGccBuildPrints) {
  SKIP_WITHOUT_RUN32();
  const std::string seed = std::to_string(GetParam());
  const fs::path folder = fs::temp_directory_path() / ("pel_typed_" + std::to_string(getpid()) + "_" + seed);
  fs::create_directories(folder);
  const std::string generator = std::string(PEL_PYTHON3) + " '" + PEL_TYPEDGEN + "' " + seed;
  ASSERT_EQ(RunIn(folder, "{ " + generator + " >runner.c; }").status, 0);
  ASSERT_EQ(RunIn(folder, "{ " + generator + " --for gcc >gcc.c; }").status, 0);

  const Outcome built = RunIn(folder, std::string(kSanitizedGcc) + " gcc.c -o program");
  ASSERT_EQ(built.status, 0) << built.err;
  const Outcome expected = RunIn(folder, *Run32Prefix() + "./program");
  // A report of the sanitizer is a fault of the generator.
  ASSERT_EQ(expected.err, "") << "seed " << seed;
  ASSERT_EQ(expected.status, 0) << "seed " << seed;

  const Outcome got = RunIn(folder, std::string(PEL_SCRIPT_RUNNER) + " runner.c");
  EXPECT_EQ(got.err, "") << "seed " << seed << ", program in " << folder;
  EXPECT_EQ(got.status, 0) << "seed " << seed;
  EXPECT_EQ(got.out, expected.out) << "seed " << seed << ", program in " << folder;
  if (!HasFailure()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// Seeds whose programs together write every form the generator knows. At
// 558ef06 seeds 2, 3, 5, 7, 8, 10 and 11 fail: member-array pointer
// differences, qualified typedef parameters and locals, and assignment values
// that keep the unnarrowed value; the compiler's fixes are to make them pass.
INSTANTIATE_TEST_SUITE_P(Seeds, TypedPrograms, ::testing::Range(1, 13),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });

}  // namespace
