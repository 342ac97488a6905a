// Generated typed programs (interpreter/typedgen/typedgen.py: scalars of
// every width, floats, pointers and their arithmetic, arrays of one to three
// dimensions and differences across their rows, structs and unions, typedef
// chains with qualifiers, pointers to arrays, function pointers and their
// typedefs, tables and returns, every kind of lvalue and operator,
// initialisers of every form) run by pelmora-script and built by gcc -m32
// with the undefined-behaviour sanitizer. The sanitized build must run
// silently to exit 0 (a program the generator wrote is free of undefined
// behaviour), and the runner must print what it prints, exit as it exits and
// report nothing. gcc's build is the oracle: no expected output is stored.
//
// The seeds' programs are bundled (typedgen/bundle.py) into one text for gcc
// and one for the runner, each program's names renamed by the preprocessor
// and its output headed by its seed, so that the suite starts the generator,
// gcc, the 32-bit program and the runner once each while all is well. A seed
// that stops the runner's run (refused, or faulting) leaves the bundle, and
// the others run together again; a seed whose part differs or that stopped
// the run runs alone, so that its own messages are the ones reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Run32.h"

namespace fs = std::filesystem;

namespace {

// Chosen by `bundle.py --cover 1:400 --times 3`: together they use every
// form the generator writes, each in three programs at least (the bundle
// fails the suite when a form goes unused; a change to the generator that
// moves its random draws asks for the seeds to be chosen again). The suite
// takes 2.6 to 3.1 s of processor time in the release build (4 to 6 s wall)
// and 4.2 to 4.6 s in the sanitizer build (7 to 8 s wall), three runs each
// at a load of 17 to 22 on eight cores, no seed running alone; gcc's build
// of the bundle and the generator's run are nearly all of it. Twelve seeds,
// each built and run on its own, took 15 s before.
const int kSeeds[] = {173, 220, 141, 127, 211, 222, 147, 286, 68, 23};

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

// A bundle's output by seed, from its "== seed N" lines; `last` is the seed
// whose part came last (the one running when the run stopped, if it did).
struct Parts {
  std::map<int, std::string> text;
  int last = -1;
};

Parts SplitBySeed(const std::string& out) {
  Parts parts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("== seed ", 0) == 0) {
      parts.last = std::stoi(line.substr(8));
      parts.text[parts.last];
    } else if (parts.last >= 0) {
      parts.text[parts.last] += line + "\n";
    }
  }
  return parts;
}

// The flags of the other whole-program tests (doubles aligned to 8 bytes
// in structs, SSE arithmetic), with every check of undefined behaviour that
// stops the program.
const char* const kSanitizedGcc =
    "gcc -m32 -malign-double -msse2 -mfpmath=sse -O0 -w "
    "-fsanitize=undefined,float-cast-overflow,float-divide-by-zero -fno-sanitize-recover=all";

// What the suite's one bundle gave: a failure that spoils every seed, gcc's
// run, and each seed's output from the runner's runs together.
struct Bundle {
  fs::path folder;
  std::string broken;
  Outcome expected;
  Parts expected_parts;
  std::map<int, std::string> got;
  bool keep = false;
};

// Runs the seeds' programs together under the runner, again without the one
// that stopped the run (the seed whose part holds the line of a compile
// error, or whose part came last) until a run ends well: the output of each
// seed whose part a run finished.
std::map<int, std::string> RunTogether(const fs::path& folder) {
  std::map<int, std::string> finished;
  std::vector<int> left(std::begin(kSeeds), std::end(kSeeds));
  while (!left.empty()) {
    std::string text, main = "int main(void) {\n";
    std::vector<std::pair<int, int>> first_lines;  // (line, seed)
    int line = 1;
    for (int seed : left) {
      const std::string part = ReadFile(folder / ("part_" + std::to_string(seed) + ".c"));
      first_lines.emplace_back(line, seed);
      line += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
      text += part;
      main += "  printf(\"== seed " + std::to_string(seed) + "\\n\");\n  s" + std::to_string(seed) + "_main();\n";
    }
    std::ofstream(folder / "together.c") << text << main << "  return 0;\n}\n";
    const Outcome run = RunIn(folder, std::string(PEL_SCRIPT_RUNNER) + " together.c");
    const Parts parts = SplitBySeed(run.out);
    const bool whole = run.status == 0 && run.err.empty();
    for (const auto& [seed, out] : parts.text)
      if (whole || seed != parts.last)
        finished[seed] = out;
    if (whole)
      break;
    int stopper = parts.last >= 0 ? parts.last : left.front();
    std::smatch error;
    if (parts.text.empty() && std::regex_search(run.err, error, std::regex("line ([0-9]+)"))) {
      const int at = std::stoi(error[1]);
      for (const auto& [first, seed] : first_lines)
        if (first <= at)
          stopper = seed;
    }
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](int seed) { return seed == stopper || finished.count(seed); }),
               left.end());
  }
  return finished;
}

class TypedPrograms : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (!Run32Prefix())
      return;
    bundle_ = std::make_unique<Bundle>();
    Bundle& b = *bundle_;
    b.folder = fs::temp_directory_path() / ("pel_typed_" + std::to_string(getpid()));
    fs::create_directories(b.folder);
    std::string seeds;
    for (int seed : kSeeds)
      seeds += " " + std::to_string(seed);
    const Outcome bundled = RunIn(b.folder, std::string(PEL_PYTHON3) + " '" + PEL_TYPEDGEN_BUNDLE + "' ." + seeds);
    if (bundled.status != 0) {
      b.broken = "bundle.py failed: " + bundled.err;
      return;
    }
    const Outcome built = RunIn(b.folder, std::string(kSanitizedGcc) + " gcc.c -o program");
    if (built.status != 0) {
      b.broken = "gcc refused the bundle: " + built.err;
      return;
    }
    b.expected = RunIn(b.folder, *Run32Prefix() + "./program");
    b.expected_parts = SplitBySeed(b.expected.out);
    b.got = RunTogether(b.folder);
  }

  static void TearDownTestSuite() {
    if (bundle_ && !bundle_->keep) {
      std::error_code ignored;
      fs::remove_all(bundle_->folder, ignored);
    }
    bundle_.reset();
  }

  static std::unique_ptr<Bundle> bundle_;
};

std::unique_ptr<Bundle> TypedPrograms::bundle_;

TEST_P(TypedPrograms, PrintWhatTheirSanitizedGccBuildPrints) {
  SKIP_WITHOUT_RUN32();
  Bundle& b = *bundle_;
  const int seed = GetParam();
  ASSERT_EQ(b.broken, "");
  // gcc's build stops at the first report of the sanitizer: a fault of the
  // generator, in the seed whose part came last.
  const bool gcc_stopped = b.expected.status != 0 || !b.expected.err.empty();
  ASSERT_TRUE(b.expected_parts.text.count(seed))
      << "gcc's build stopped before seed " << seed << ": " << b.expected.err;
  ASSERT_FALSE(gcc_stopped && b.expected_parts.last == seed)
      << "seed " << seed << ": gcc's build stopped (status " << b.expected.status << "): " << b.expected.err;
  const std::string& expected = b.expected_parts.text.at(seed);

  if (b.got.count(seed) && b.got.at(seed) == expected)
    return;
  const Outcome alone = RunIn(b.folder, std::string(PEL_SCRIPT_RUNNER) + " seed_" + std::to_string(seed) + ".c");
  EXPECT_EQ(alone.err, "") << "seed " << seed;
  EXPECT_EQ(alone.status, 0) << "seed " << seed;
  EXPECT_EQ(alone.out, expected) << "seed " << seed << "; the programs are in " << b.folder;
  // A program that runs right alone must run right beside the others too.
  if (!HasFailure() && b.got.count(seed))
    ADD_FAILURE() << "seed " << seed << " prints what gcc's build prints alone, but not beside the others "
                  << "(together.c in " << b.folder << "):\n" << b.got.at(seed);
  if (HasFailure())
    b.keep = true;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TypedPrograms, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<int>& info) { return "seed" + std::to_string(info.param); });

}  // namespace
