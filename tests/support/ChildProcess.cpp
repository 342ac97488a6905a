/*
 * Starts a program with its output on a pipe, and learns about it through that pipe and through
 * /proc. WatchedChild wraps the start: Until alternates between the caller's condition and short
 * reads, and calls Wait once the output has ended. The reaped_ flag records that there is no child
 * left to wait for, and output_ is -1 when there is no pipe to read. Both the waiting and the
 * destructor depend on these two.
 */
#include "support/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

pid_t SpawnWithOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& cwd, int* output)
{
    int fds[2];
    // Every return of -1 leaves *output as the caller set it, which is why WatchedChild starts
    // output_ at -1.
    if (argv.empty() || pipe(fds) != 0)
        return -1;
    // posix_spawn takes pointers to writable characters, so the words are copied, and the copies
    // must live until it returns.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& a : words)
        args.push_back(a.data());
    args.push_back(nullptr);

    std::vector<std::string> environment;
    // SDL settings of the calling process are dropped so that they do not reach the child; those
    // in `env` are added afterwards.
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "SDL_", 4) != 0)
            environment.push_back(*e);
    bool audioGiven = false, videoGiven = false;
    for (const std::string& e : env) {
        environment.push_back(e);
        audioGiven = audioGiven || e.rfind("SDL_AUDIODRIVER=", 0) == 0;
        videoGiven = videoGiven || e.rfind("SDL_VIDEODRIVER=", 0) == 0;
    }
    if (!audioGiven)
        environment.push_back("SDL_AUDIODRIVER=dummy");
    if (!videoGiven)
        environment.push_back("SDL_VIDEODRIVER=dummy");
    // The pointers are taken only after the last push_back, because a growing vector moves its
    // strings and would leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t child = 0;
    // posix_spawn does not search PATH, so args[0] must be a path, such as ProgramOnPath gives.
    // The file actions run first, so a relative one is resolved from `cwd`.
    int rc = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end, or reading would never reach the end of
    // the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *output = fds[0];
    return child;
}

namespace {

// What follows `key` on its line of /proc/PID/status; empty when none.
std::string StatusField(pid_t pid, const char* key)
{
    // For a process that is gone the file does not open, the loop does not run and the result is
    // empty.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return line.substr(std::strlen(key));
    return {};
}

} // namespace

bool CatchesSignal(pid_t pid, int signal)
{
    std::string mask = StatusField(pid, "SigCgt:");
    // The mask is hexadecimal with signal 1 in bit 0: SIGTERM, 15, is bit 14, or 0x4000.
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1);
}

bool BlocksSignal(pid_t pid, int signal)
{
    std::string mask = StatusField(pid, "SigBlk:");
    return !mask.empty() && ((std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1);
}

bool MapsSharedObjects(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Only the part after the last slash is searched, so a folder with ".so" in its name does
        // not count, while libc.so.6 does.
        size_t name = line.rfind('/');
        if (name != std::string::npos && line.find(".so", name) != std::string::npos)
            return true;
    }
    return false;
}

long StatusKiB(pid_t pid, const char* key)
{
    std::string field = StatusField(pid, key);
    // stol skips the blanks before the number and stops at the unit after it.
    return field.empty() ? -1 : std::stol(field);
}

WatchedChild::WatchedChild(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env)
{
    pid_ = SpawnWithOutput(argv, env, cwd, &output_);
    // A failed start counts as reaped, which keeps the destructor from calling kill with -1, a pid
    // that stands for every process it may signal.
    reaped_ = pid_ <= 0;
}

WatchedChild::~WatchedChild()
{
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
        close(output_);
}

bool WatchedChild::Read(int ms)
{
    if (output_ < 0)
        return false;
    pollfd p{output_, POLLIN, 0};
    // A timeout and an interrupted poll both mean "nothing yet", so they return true; false is
    // kept for the end of the output.
    if (poll(&p, 1, ms) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n > 0) {
        text_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // Setting -1 after the close makes later calls return at once and keeps the destructor from
    // closing the descriptor again.
    close(output_);
    output_ = -1;
    return false;
}

bool WatchedChild::Until(const std::function<bool()>& ready, std::chrono::milliseconds backstop)
{
    auto end = std::chrono::steady_clock::now() + backstop;
    while (!ready()) {
        if (reaped_ || std::chrono::steady_clock::now() >= end)
            return ready();
        // No more text can come, so the child is reaped here and the next turn leaves the loop.
        if (!Read(20))
            Wait();
    }
    return true;
}

int WatchedChild::Wait(rusage* usage)
{
    // Only the call that reaps the child fills *usage; later ones return the stored code and leave
    // it untouched.
    if (!reaped_) {
        int status = 0;
        rusage ignored;
        wait4(pid_, &status, 0, usage != nullptr ? usage : &ignored);
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        reaped_ = true;
    }
    return code_;
}

std::string ProgramOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        // An empty PATH entry, as between two colons, is passed over and not taken as the current
        // folder.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
