// The tick benchmarks' measure: the processor time of the benchmark's own
// thread (the machine may be shared, and the wall clock then counts other
// programs' time too), per tick and as a share of a frame at 60 frames a
// second.
#pragma once
#include <benchmark/benchmark.h>

#include <ctime>

inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// Sets cpu_ms_per_tick and of_60fps_frame from the thread's processor time
// spent over all iterations since startMs.
inline void ReportFrameShare(benchmark::State& state, double startMs)
{
    const double perTick = (ThreadCpuMs() - startMs) / (double)(state.iterations() ? state.iterations() : 1);
    state.counters["cpu_ms_per_tick"] = perTick;
    state.counters["of_60fps_frame"] = perTick / (1000.0 / 60);
}
