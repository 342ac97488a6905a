// pelmora-script, the program the user starts: it holds SIGINT and SIGTERM
// back within a few instructions of its start, meets the file size and
// stack limits (foundation/ProcessLimits.h), then becomes the runner
// program beside it (pelmora-script-runner) by exec (foundation/ExecBeside.h),
// whose handlers take a stop that came meanwhile. Linked statically with
// nothing but the C library, and never sanitized: nothing is loaded, nor
// run, before its first instructions.
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/ExecBeside.h"
#include "foundation/ProcessLimits.h"
#include "interpreter/memory/stack_room.h"

namespace {

constexpr const char* kRunnerProgramName = "pelmora-script-runner";
// The exit code when the runner program cannot be started.
constexpr int kExitNoRunner = 127;

// Static: the launcher's frames stay small enough for whatever stack limit
// it starts under, until it has looked at that limit.
char self[PATH_MAX];
ProgramBeside runner;

}  // namespace

int main(int, char** argv) {
  HoldStopSignals();
  IgnoreFileSizeSignal();
  SecureStackLimit(STACK_ROOM_NEEDED, "pelmora-script");

  ReadOwnPath(self);
  runner = FindProgramBeside(self, kRunnerProgramName);
  ExecProgramBeside(runner, argv);
  std::fprintf(stderr, "pelmora-script: the runner %s cannot be started: %s\n", runner.path, std::strerror(errno));
  return kExitNoRunner;
}
