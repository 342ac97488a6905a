/*
 * Measures processor time from three sources: a thread's clock id, a running process's clock with
 * the tick counts of /proc as fallback, and the resource usage the kernel hands over when a child
 * is reaped. The held-still functions stop a process, wait until its threads have settled, read
 * its time, act and then let it continue, so the reading belongs to the moment of the act. A
 * process time that cannot be read comes back as -1 us.
 */
#include "support/ProcessorTime.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

ThreadProcessorClock::ThreadProcessorClock()
{
    // This id names the constructing thread wherever it is read, while CLOCK_THREAD_CPUTIME_ID
    // means whichever thread asks.
    if (pthread_getcpuclockid(pthread_self(), &clock_) != 0)
        clock_ = CLOCK_THREAD_CPUTIME_ID;
}

ProcessorTime ThreadProcessorClock::Now() const
{
    timespec t{};
    clock_gettime(clock_, &t);
    return std::chrono::duration_cast<ProcessorTime>(std::chrono::seconds(t.tv_sec) +
                                                     std::chrono::nanoseconds(t.tv_nsec));
}

namespace {

// The user and system times in /proc, in whole ticks; false when they
// cannot be read.
bool ReadTicks(pid_t pid, unsigned long long& user, unsigned long long& system)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // pid (name) state ..., utime and stime the 14th and 15th fields; the
    // name may hold blanks and parentheses.
    size_t close = line.rfind(')');
    // Starting after the last parenthesis keeps a name such as "a) b" from shifting the fields.
    // Eleven values, state first, are skipped; skipped ones do not count in sscanf's result, so 2
    // means both times were read.
    return close != std::string::npos &&
           std::sscanf(line.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                       &system) == 2;
}

ProcessorTime FromTicks(unsigned long long ticks)
{
    // At 100 ticks a second, 7 ticks give 70000 us.
    long perSecond = sysconf(_SC_CLK_TCK);
    return ProcessorTime(ticks * 1000000ull / static_cast<unsigned long long>(perSecond > 0 ? perSecond : 100));
}

// Whether every thread of process `pid` stands still (stopped, or ended).
bool StandsStill(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // A process that is gone has no task folder and counts as still, which ends the caller's wait.
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return true;
    bool still = true;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;  // the thread ended
        size_t close = line.rfind(')');
        // The state letter follows the parenthesis and one blank; an unparsable line yields '?',
        // which counts as still running.
        char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
        if (state != 'T' && state != 't' && state != 'Z' && state != 'X') {
            still = false;
            break;
        }
    }
    closedir(dir);
    return still;
}

} // namespace

ProcessorTime SignalHeldStill(pid_t pid, int signal, ProcessorTime* user)
{
    return ActHeldStill(pid, [pid, signal] { kill(pid, signal); }, user);
}

ProcessorTime ActHeldStill(pid_t pid, const std::function<void()>& act, ProcessorTime* user)
{
    if (kill(pid, SIGSTOP) != 0)
        return ProcessorTime(-1);
    // kill can return before every thread has stopped, so the states are polled.
    while (!StandsStill(pid))
        usleep(100);
    // Both times are read before act(), since a SIGKILL sent there takes effect even on a stopped
    // process.
    const ProcessorTime at = ProcessorTimeOf(pid);
    if (user)
        *user = UserProcessorTimeOf(pid);
    act();
    kill(pid, SIGCONT);
    return at;
}

ProcessorTime ProcessorTimeOf(pid_t pid)
{
    // The process's processor clock counts to the nanosecond; the counts in
    // /proc are whole ticks, coarse beside the steps the tests measure.
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
        return std::chrono::duration_cast<ProcessorTime>(std::chrono::seconds(t.tv_sec) +
                                                         std::chrono::nanoseconds(t.tv_nsec));
    unsigned long long user = 0, system = 0;
    return ReadTicks(pid, user, system) ? FromTicks(user + system) : ProcessorTime(-1);
}

ProcessorTime UserProcessorTimeOf(pid_t pid)
{
    unsigned long long user = 0, system = 0;
    return ReadTicks(pid, user, system) ? FromTicks(user) : ProcessorTime(-1);
}

pid_t WaitForChild(pid_t pid, int* status, ProcessorTime* used)
{
    // Zeroed so that *used becomes 0 when wait4 fails; a wait interrupted by a signal handler is
    // repeated.
    rusage usage{};
    pid_t got;
    do
        got = wait4(pid, status, 0, &usage);
    while (got < 0 && errno == EINTR);
    if (used)
        *used = std::chrono::seconds(usage.ru_utime.tv_sec) + ProcessorTime(usage.ru_utime.tv_usec) +
                std::chrono::seconds(usage.ru_stime.tv_sec) + ProcessorTime(usage.ru_stime.tv_usec);
    return got;
}
