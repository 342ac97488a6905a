// The script runner under the system's limits, set by prlimit as a user
// would: a data limit from 8 MiB up to one it runs under, a file size limit
// that a program writes past, and a small stack. Each ends with the
// runner's own code and message, never by a signal: memory the system
// refuses, from the process's first allocation on, is memory that ran out
// (exit code 5); a write past the file size limit fails as on a full disk;
// a stack below what the runner needs is said at once. Both the launcher
// (pelmora-script) and the runner program it becomes are run, as either
// may be started.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SanitizedBuild.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutOfMemory = "Not Enough Memory to execute the game";

class LimitsFolder {
 public:
  LimitsFolder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("pel_runner_limits_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~LimitsFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Ended {
  int code = -1;  // -1: a signal ended it
  std::string text;
};

// Runs `program` (the launcher or the runner program) on `file` in
// `folder` under prlimit's `limit`; its standard output and error together.
// The child starts with an empty environment (env -i) but for the
// sanitizers' options: the strings of the caller's environment lie on the
// child's stack before its first instruction, and those of a CI machine or
// CTest took so much of a 16 KiB stack that the system's start of the
// process overflowed it.
Ended run_limited(const std::string& prlimit, const std::string& limit, const char* program,
                  const std::string& folder, const std::string& file) {
  std::vector<std::string> argv = {"/usr/bin/env", "-i"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      argv.push_back(std::string(name) + "=" + value);
  argv.insert(argv.end(), {prlimit, limit, program, file});
  WatchedChild child(argv, folder);
  Ended ended;
  if (child.Pid() <= 0)
    return ended;
  child.Until([] { return false; }, std::chrono::seconds(120));
  ended.code = child.Wait();
  ended.text = child.Text();
  return ended;
}

#define SKIP_WITHOUT_PRLIMIT(prlimit)              \
  if ((prlimit).empty())                           \
    GTEST_SKIP() << "prlimit is not installed";

// From 8 MiB up, in steps of 1 MiB, until the program runs twice in a row:
// below, the runner ends for want of memory with its message, never by a
// signal, and never says a script failed for memory the system refused (a
// refusal of the system's is memory that ran out, not a script's error).
TEST(RunnerLimits, UnderEveryDataLimitFromEightMiBTheRunnerEndsWithItsOwnCode) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' shadow memory counts as data: a sanitized runner cannot start under a "
                    "data limit";
  const std::string prlimit = ProgramOnPath("prlimit");
  SKIP_WITHOUT_PRLIMIT(prlimit);
  LimitsFolder folder;
  std::ofstream(folder / "three.c") << "int main(void) { return 3; }\n";
  int ran = 0, outOfMemory = 0;
  for (int mib = 8; mib <= 160 && ran < 2; mib++) {
    const std::string limit = "--data=" + std::to_string(mib << 20);
    const Ended run = run_limited(prlimit, limit, PEL_SCRIPT_RUNNER, folder.path(), "three.c");
    SCOPED_TRACE(limit + ": " + std::to_string(run.code) + " " + run.text);
    ASSERT_TRUE(run.code == 3 || run.code == 5);
    EXPECT_EQ(run.code == 5, run.text.find(kOutOfMemory) != std::string::npos);
    EXPECT_EQ(run.text.find("Not enough script memory"), std::string::npos);
    EXPECT_EQ(run.text.find("Not enough memory to run the script"), std::string::npos);
    ran = run.code == 3 ? ran + 1 : 0;
    outOfMemory += run.code == 5;
  }
  EXPECT_EQ(ran, 2) << "no limit up to 160 MiB ran the program";
  EXPECT_GT(outOfMemory, 0);
}

// A program writes 2 MiB past a file size limit of 20 bytes over a file
// that holds less: the write fails as on a full disk. fclose gives -1, the
// runner names the file with its reason, the old file stays whole and no
// temporary is left; the program goes on to its end.
TEST(RunnerLimits, AWritePastTheFileSizeLimitFailsAsOnAFullDisk) {
  const std::string prlimit = ProgramOnPath("prlimit");
  SKIP_WITHOUT_PRLIMIT(prlimit);
  for (const char* program : {PEL_SCRIPT_RUNNER, PEL_SCRIPT_RUNNER_PROGRAM}) {
    SCOPED_TRACE(program);
    LimitsFolder folder;
    std::ofstream(folder / "out.bin") << "old";
    std::ofstream(folder / "big.c")
        << "int main(void) { static char block[65536]; int i, n = 0, closed; FILE *f = fopen(\"out.bin\", \"wb\");\n"
           "  for (i = 0; i < 32; i++) n += fwrite(block, 1, sizeof block, f);\n"
           "  closed = fclose(f); printf(\"wrote %d, fclose %d\\n\", n, closed); return 7; }\n";
    const Ended run = run_limited(prlimit, "--fsize=20", program, folder.path(), "big.c");
    EXPECT_EQ(run.code, 7) << run.text;
    EXPECT_NE(run.text.find("fclose -1\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Couldn't write out.bin: File too large"), std::string::npos) << run.text;
    EXPECT_EQ(read_all(folder / "out.bin"), "old");
    for (const auto& entry : fs::directory_iterator(folder.path()))
      EXPECT_TRUE(entry.path().filename() == "out.bin" || entry.path().filename() == "big.c")
          << "left behind: " << entry.path();
  }
}

// A stack limit below what the runner needs is said at once, with the code
// of memory that ran out; a soft limit that the hard one lets the runner
// raise runs the program; so from the launcher's first instructions on.
TEST(RunnerLimits, AStackBelowWhatTheRunnerNeedsIsSaidAtOnce) {
  const std::string prlimit = ProgramOnPath("prlimit");
  SKIP_WITHOUT_PRLIMIT(prlimit);
  LimitsFolder folder;
  std::ofstream(folder / "nest.c") << "int f(int n) { return n ? 1 + f(n - 1) : 0; }\n"
                                      "int main(void) { printf(\"%d\\n\", f(100)); return 3; }\n";
  struct Case {
    const char* program;
    const char* limit;
    bool runs;
  };
  std::vector<Case> cases = {
      {PEL_SCRIPT_RUNNER, "--stack=65536", false},
      {PEL_SCRIPT_RUNNER, "--stack=16384", false},
      {PEL_SCRIPT_RUNNER, "--stack=65536:unlimited", true},
      {PEL_SCRIPT_RUNNER, "--stack=16384:unlimited", true},
  };
  // The sanitizers' start runs before the runner program's own first
  // instructions, on whatever stack it is given.
  if (!kSanitizedBuild) {
    cases.push_back({PEL_SCRIPT_RUNNER_PROGRAM, "--stack=65536", false});
    cases.push_back({PEL_SCRIPT_RUNNER_PROGRAM, "--stack=16384:unlimited", true});
  }
  for (const Case& c : cases) {
    const Ended run = run_limited(prlimit, c.limit, c.program, folder.path(), "nest.c");
    SCOPED_TRACE(std::string(c.program) + " " + c.limit + ": " + std::to_string(run.code) + " " + run.text);
    if (c.runs) {
      EXPECT_EQ(run.code, 3);
      EXPECT_EQ(run.text, "100\n");
    } else {
      EXPECT_EQ(run.code, 5);
      EXPECT_NE(run.text.find("Error: The stack limit of "), std::string::npos);
      EXPECT_NE(run.text.find(kOutOfMemory), std::string::npos);
    }
  }
}

}  // namespace
