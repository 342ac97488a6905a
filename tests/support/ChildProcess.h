// Starting the player as a child process in the tests, and watching it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] with argv, in folder `cwd` unless it is empty. Its
// environment is this process's without the SDL settings, then `env`, then
// SDL's dummy audio and video drivers where `env` names no driver of its
// own. Its standard output and error go to one pipe, whose read end
// *output receives. The pid, or -1.
pid_t SpawnWithOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int* output);

// Whether process `pid` catches `signal` yet; before it does, the signal
// would end it by default.
bool CatchesSignal(pid_t pid, int signal);

// A line of /proc/PID/status in KiB, its key given with the colon
// ("VmHWM:"); -1 when the process is gone or has no such line.
long StatusKiB(pid_t pid, const char* key);
