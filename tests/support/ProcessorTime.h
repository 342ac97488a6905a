// Processor time, the measure of how much work the code did whatever else
// the machine runs: tests bound it where a bound on wall time would depend
// on spare cores. A thread's own (readable from other threads), a running
// process's, and an ended child's in all.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>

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

// The processor time process `pid` has used so far, all its threads
// together, to the microsecond (to the kernel's tick, 10 ms, where only
// /proc can tell); -1 us when it cannot be read.
ProcessorTime ProcessorTimeOf(pid_t pid);

// The part of it spent in user mode, to the kernel's tick (10 ms): the
// process's own work, without what the kernel does on its behalf.
ProcessorTime UserProcessorTimeOf(pid_t pid);

// Waits for child `pid` to end: waitpid's result, its wait status in
// *status and the processor time it used in all in *used.
pid_t WaitForChild(pid_t pid, int* status, ProcessorTime* used);
