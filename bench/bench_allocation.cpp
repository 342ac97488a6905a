// One allocate-and-free pair through the engine's wrappers against glibc's
// malloc and free, with the heap lock off (start-up) and on (after the
// player's initialisation), on one thread and on several.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. An allocate-and-free pair of 32 bytes:
// the engine 49 ns [34 - 49] with the lock, 49 ns [48 - 49] without, glibc
// 8.4 ns [7.5 - 9.1], 5.8 times; of 1,024 bytes 49 ns [43 - 51] against
// 10.4 ns [6.2 - 10.8]; on three threads 45 ns [42 - 48] against 8.6 ns
// [8.4 - 8.6].
//
// The allocator's setup against 197d8c3's (bench/rows.py --against, 5
// rounds, the same machine at a load average of 18 to 35, sources of
// 8a0aa4e): one arena and no automatic thread caches, with an explicit
// cache for each thread that allocates through the wrappers, make an
// engine pair of 32 bytes 49 ns [31 - 63] against 36 ns [17 - 36] (1.36
// times), on three threads 49 ns [48 - 53] against 37 ns [36 - 41]; a
// plain malloc and free, which only the libraries still call, 57 ns
// [50 - 65] against 4.5 ns [4.4 - 4.6]. Without the explicit caches the
// engine pair took 90 ns. In bench_pathfinder, a search across a small
// field (0.2 to 1.8 us) takes 1.2 to 1.55 times as long; searches of
// milliseconds and more, and rebuilds during searches on another thread,
// the same within the spread.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "foundation/Allocation.h"

namespace {

void BM_MallocFree(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void BM_EngineMallocFreeUnlocked(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = engine_malloc(size);
        benchmark::DoNotOptimize(block);
        engine_free(block);
    }
}

void BM_EngineMallocFree(benchmark::State& state) {
    CreateHeapLock();
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = engine_malloc(size);
        benchmark::DoNotOptimize(block);
        engine_free(block);
    }
}

void BM_NewDelete(benchmark::State& state) {
    CreateHeapLock();
    for (auto _ : state) {
        int* value = new int(1);
        benchmark::DoNotOptimize(value);
        delete value;
    }
}

// The unlocked form must run before anything turns the lock on.
BENCHMARK(BM_MallocFree)->Arg(32)->Arg(1024);
BENCHMARK(BM_EngineMallocFreeUnlocked)->Arg(32)->Arg(1024);
BENCHMARK(BM_EngineMallocFree)->Arg(32)->Arg(1024);
BENCHMARK(BM_NewDelete);
BENCHMARK(BM_MallocFree)->Arg(32)->Threads(3);
BENCHMARK(BM_EngineMallocFree)->Arg(32)->Threads(3);

} // namespace

BENCHMARK_MAIN();
