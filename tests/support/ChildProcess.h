// Starting the player as a child process in the tests, and watching it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Starts argv[0] with argv, in folder `cwd` unless it is empty. Its
// environment is this process's without the SDL settings, then `env`, then
// SDL's dummy audio and video drivers where `env` names no driver of its
// own. Its standard output and error go to one pipe, whose read end
// *output receives. The pid, or -1.
pid_t SpawnWithOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int* output);

// The path of program `name` on PATH (/usr/bin:/bin when PATH is not set);
// empty when there is none.
std::string ProgramOnPath(const char* name);

// Whether process `pid` catches `signal` yet; before it does, the signal
// would end it by default.
bool CatchesSignal(pid_t pid, int signal);

// Whether process `pid` holds `signal` back (blocks it) now.
bool BlocksSignal(pid_t pid, int signal);

// Whether process `pid` has a shared object mapped: a dynamically linked
// program's loader is at work, or done.
bool MapsSharedObjects(pid_t pid);

// A line of /proc/PID/status in KiB, its key given with the colon
// ("VmHWM:"); -1 when the process is gone or has no such line.
long StatusKiB(pid_t pid, const char* key);

// A child started as SpawnWithOutput starts it, its standard output and
// error read as they come. A child still running when the object goes is
// killed and reaped.
class WatchedChild {
public:
    explicit WatchedChild(const std::vector<std::string>& argv, const std::string& cwd = "",
                          const std::vector<std::string>& env = {});
    ~WatchedChild();
    WatchedChild(const WatchedChild&) = delete;
    WatchedChild& operator=(const WatchedChild&) = delete;

    // The child's pid; -1 when it could not be started.
    pid_t Pid() const { return pid_; }
    // Whether it has ended and been reaped (Wait).
    bool Reaped() const { return reaped_; }
    // What it wrote so far.
    const std::string& Text() const { return text_; }

    // Reads what it writes within `ms` milliseconds; false once its output
    // has ended (it closed it, or ended).
    bool Read(int ms);
    // Reads until ready() holds, the child ends or `backstop` passes;
    // ready()'s last answer.
    bool Until(const std::function<bool()>& ready, std::chrono::milliseconds backstop);
    // Waits for its end (once): its exit code, -1 when a signal ended it;
    // *usage (when given) the resources it used.
    int Wait(rusage* usage = nullptr);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
    bool reaped_ = false;
    int code_ = -1;
};
