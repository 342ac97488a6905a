// pelmora-script, the program the user starts: it holds SIGINT and SIGTERM
// back within a few instructions of its start, then becomes the runner
// program beside it (pelmora-script-runner) by exec. The runner's libraries
// take a millisecond or two to load, and a stop signal that came meanwhile
// would end the process by default; held back, it stays pending through the
// exec, and the runner takes it as soon as its handlers are in place. Linked
// statically with nothing but the C library, and never sanitized: nothing
// is loaded, nor run, before its first instructions.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kRunnerProgramName = "pelmora-script-runner";
// The exit code when the runner program cannot be started.
constexpr int kExitNoRunner = 127;

}  // namespace

int main(int, char** argv) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, nullptr);

  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  const char* slash = std::strrchr(self, '/');
  char runner[PATH_MAX + 32];
  if (slash)
    std::snprintf(runner, sizeof runner, "%.*s/%s", int(slash - self), self, kRunnerProgramName);
  else
    std::snprintf(runner, sizeof runner, "%s", kRunnerProgramName);
  if (slash)
    execv(runner, argv);
  else
    execvp(runner, argv);
  std::fprintf(stderr, "pelmora-script: the runner %s cannot be started: %s\n", runner, std::strerror(errno));
  return kExitNoRunner;
}
