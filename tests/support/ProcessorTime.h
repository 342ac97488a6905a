// Processor time, the measure of how much work the code did whatever else
// the machine runs: tests bound it where a bound on wall time would depend
// on spare cores. A thread's own (readable from other threads), a running
// process's, and an ended child's in all.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <functional>

using ProcessorTime = std::chrono::microseconds;

// The processor time of the thread that makes the clock; Now() may be read
// on any thread while that thread lives.
class ThreadProcessorClock {
public:
    ThreadProcessorClock();
    ProcessorTime Now() const;

private:
    clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;
};

inline double InSeconds(ProcessorTime t)
{
    return std::chrono::duration<double>(t).count();
}

// The processor time of a resource count (an ended child's, say), user and
// system mode together.
inline double InSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time process `pid` has used so far, all its threads
// together, to the microsecond (to the kernel's tick, 10 ms, where only
// /proc can tell); -1 us when it cannot be read.
ProcessorTime ProcessorTimeOf(pid_t pid);

// The part of it spent in user mode, to the kernel's tick (10 ms): the
// process's own work, without what the kernel does on its behalf.
ProcessorTime UserProcessorTimeOf(pid_t pid);

// Sends `signal` to process `pid` and gives the processor time the process
// had used when it was sent. The process is held still (SIGSTOP, then
// SIGCONT) while its time is read and the signal sent: a running process's
// count would otherwise go on while this one waits for a core between the
// two, which on a busy machine can be tens of milliseconds. -1 us when the
// process ended first. *user (when given) gets the user-mode part, to the
// kernel's tick.
ProcessorTime SignalHeldStill(pid_t pid, int signal, ProcessorTime* user = nullptr);
// The same for any act that asks the process to end (a window's close sent
// through the X server, which reaches it once it reads its connection
// again): `act` runs while the process is held still.
ProcessorTime ActHeldStill(pid_t pid, const std::function<void()>& act, ProcessorTime* user = nullptr);

// Waits for child `pid` to end: waitpid's result, its wait status in
// *status and the processor time it used in all in *used.
pid_t WaitForChild(pid_t pid, int* status, ProcessorTime* used);
