// One allocate-and-free pair through the engine's wrappers against glibc's
// malloc and free, with the heap lock off (start-up) and on (after the
// player's initialisation), on one thread and on several.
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
