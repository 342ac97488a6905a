// pelmora-script, the program the user starts: it holds SIGINT and SIGTERM
// back within a few instructions of its start, then becomes the runner
// program beside it (pelmora-script-runner) by exec (foundation/ExecBeside.h),
// whose handlers take a stop that came meanwhile. Linked statically with
// nothing but the C library, and never sanitized: nothing is loaded, nor
// run, before its first instructions.
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/ExecBeside.h"

namespace {

constexpr const char* kRunnerProgramName = "pelmora-script-runner";
// The exit code when the runner program cannot be started.
constexpr int kExitNoRunner = 127;

}  // namespace

int main(int, char** argv) {
  HoldStopSignals();

  char self[PATH_MAX];
  ReadOwnPath(self);
  const ProgramBeside runner = FindProgramBeside(self, kRunnerProgramName);
  ExecProgramBeside(runner, argv);
  std::fprintf(stderr, "pelmora-script: the runner %s cannot be started: %s\n", runner.path, std::strerror(errno));
  return kExitNoRunner;
}
