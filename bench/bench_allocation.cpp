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
// rounds, pinned to core 1 while the sanitizer suite ran on six others, load
// average 1.4 to 8.9, sources of 54830f0): one arena, no automatic thread
// cache but the start-up thread's, and an explicit cache for each other
// thread that allocates through the wrappers. On the start-up thread, the
// one that runs the game, the engine pair of 32 bytes takes 33 ns [18 - 35]
// against 33 ns [16 - 36], of 1,024 bytes 35 ns [18 - 40] against 33 ns
// [17 - 40], and a plain malloc and free 4.0 ns [3.8 - 4.4] against
// 4.2 ns [4.0 - 6.6] (both heads' pairs fall in two bands, near 18 and near
// 34 ns, and a median of five may land in either: new and delete, 35 ns
// [20 - 38] against 19 ns [17 - 40]). On three other threads at once the
// engine pair takes 43 ns [40 - 45] against 33 ns [32 - 35] (1.29 times),
// and a plain malloc and free, which only the libraries' threads call
// there (SDL's audio, the music worker's decoders), 37 ns [34 - 39]
// against 4.1 ns [4.0 - 6.5]: the price of a first allocation that a
// thread can be refused rather than fault on. bench_pathfinder's searches
// (BM_Search, 2.9 us to 2.9 ms, the same thread) take 0.93 to 1.06 times
// 197d8c3's. Before the start-up thread kept its cache (8a0aa4e), its
// engine pair took 49 ns and its plain pair 57 ns, and a search across a
// small field 1.2 to 1.55 times as long.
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
