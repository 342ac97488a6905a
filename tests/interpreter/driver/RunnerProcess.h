// Whole programs in processes of their own, for the tests of the script
// runner: pelmora-script and the gcc -m32 build of the same C text (with
// the C library's headers included by the compiler, as programs of the
// runner name none, run under qemu-i386 where the kernel runs no 32-bit
// programs), each in a folder of its own that goes with the test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/Run32.h"

namespace runner_process {

namespace fs = std::filesystem;

struct RunOutcome {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a command in a folder; stdout and stderr are kept apart.
inline RunOutcome run_in(const fs::path& folder, const std::string& command) {
  RunOutcome run;
  std::string line = "cd '" + folder.string() + "' && " + command + " >.stdout 2>.stderr";
  int status = std::system(line.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(folder / ".stdout");
  run.err = read_file(folder / ".stderr");
  fs::remove(folder / ".stdout");
  fs::remove(folder / ".stderr");
  return run;
}

// The files a program left in its folder, by name.
inline std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

class Folder {
 public:
  explicit Folder(const std::string& name) {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("pel_runner_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + name);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline const char* const kGcc = "gcc -m32 -malign-double -fwrapv -msse2 -mfpmath=sse -O0 -w "
                                "-include stdio.h -include stdlib.h -include string.h -include math.h";

inline bool gcc_available() {
  static const bool available = [] {
    Folder folder("probe");
    std::ofstream(folder.path() / "probe.c") << "int main(void) { return sizeof(long) == 4 ? 0 : 1; }\n";
    return Run32Prefix() &&
           run_in(folder.path(), std::string(kGcc) + " probe.c -o probe && " + *Run32Prefix() + "./probe").status == 0;
  }();
  return available;
}

inline RunOutcome run_script(const fs::path& folder, const fs::path& program) {
  return run_in(folder, std::string(PEL_SCRIPT_RUNNER) + " '" + program.string() + "'");
}

}  // namespace runner_process
