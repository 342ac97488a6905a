// Allocation in the script address space: pairs of allocate and free of one
// size, and a churn of 1,000 live blocks of random sizes from 16 to 4,096
// bytes, through the tracked allocator and through the region's allocator
// under it.
//
// The peer is glibc's own calloc and free (zero-filled blocks, as the
// tracked allocator's are), called through glibc's exported names: jemalloc,
// linked for the region, is the allocator behind plain malloc in this
// process, so its row is shown too, as "process malloc". The aim: the
// tracked allocator within 1.5 times glibc's time (at least 0.67 times its
// speed) at every size and in the churn. Rows of one size follow each other
// (tracked, glibc, region, process malloc), so that a busy machine weighs on
// them alike.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Tracked against glibc's calloc and
// free: 16 bytes 17.1 ns [15.9 - 23.2] against 19.1 ns [11.2 - 19.6], 256
// bytes 15.8 ns [15.3 - 26.2] against 30.1 ns [16.0 - 32.5], 4,096 bytes
// 81 ns [73 - 103] against 72 ns [63 - 103] (1.12 times), the churn 171 ns
// [120 - 204] against 137 ns [99 - 144] (1.25 times): within the aim. The
// region alone 15, 24 and 81 ns and 74 ns in the churn; process malloc 14, 10
// and 54 ns and 33 ns.
//
// A game's end (BM_ReleaseScriptHeap): the release of every script-heap
// block, n blocks of 16 bytes, should cost the same a block whatever n.
// Measured on the same machine at a load average of 9 to 11, sources of
// 39a8b50, medians of 3: 118 ns a block with 65,536 blocks, 97 ns with
// 1,048,576, 106 ns with 4,194,304 (445 ms); a look at the stop every
// 16,384 blocks thus comes every 2 ms or so.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void __libc_free(void *);

namespace {

struct Region {
    void *(*alloc)(size_t);
    void (*release)(void *, size_t);
};

void region_free(void *block, size_t) { script_space_free(block); }
void *tracked_alloc(size_t size) { return xmem_try_alloc("", 0, size); }
void tracked_free(void *block, size_t) { xmem_free("", 0, block); }
void *glibc_alloc(size_t size) { return __libc_calloc(1, size); }
void glibc_free(void *block, size_t) { __libc_free(block); }
void *process_alloc(size_t size) { return std::calloc(1, size); }
void process_free(void *block, size_t) { std::free(block); }

const Region kRegion = {script_space_alloc, region_free};
const Region kTracked = {tracked_alloc, tracked_free};
const Region kGlibc = {glibc_alloc, glibc_free};
const Region kProcess = {process_alloc, process_free};

void alloc_free(benchmark::State &state, const Region &region) {
    if (!xmem_init()) {
        state.SkipWithError("no script space");
        return;
    }
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void *block = region.alloc(size);
        benchmark::DoNotOptimize(block);
        region.release(block, size);
    }
}

// 1,000 live blocks; each iteration frees a random one and allocates a block
// of a random size (16..4,096 bytes, log-uniform) in its place.
void churn(benchmark::State &state, const Region &region) {
    if (!xmem_init()) {
        state.SkipWithError("no script space");
        return;
    }
    constexpr size_t kLive = 1000;
    std::mt19937 random(12345);
    std::vector<size_t> sizes(4096);
    for (size_t &size : sizes)
        size = size_t(16.0 * std::pow(256.0, std::uniform_real_distribution<double>(0, 1)(random)));
    std::vector<uint32_t> picks(4096);
    for (uint32_t &pick : picks)
        pick = uint32_t(random() % kLive);
    std::vector<void *> live(kLive);
    std::vector<size_t> live_sizes(kLive);
    for (size_t i = 0; i < kLive; i++) {
        live[i] = region.alloc(sizes[i]);
        live_sizes[i] = sizes[i];
    }
    size_t n = 0;
    for (auto _ : state) {
        uint32_t pick = picks[n & 4095];
        region.release(live[pick], live_sizes[pick]);
        live_sizes[pick] = sizes[(n * 7) & 4095];
        live[pick] = region.alloc(live_sizes[pick]);
        benchmark::DoNotOptimize(live[pick]);
        n++;
    }
    for (size_t i = 0; i < kLive; i++)
        region.release(live[i], live_sizes[i]);
}

// A game's end: the release of n script-heap blocks of 16 bytes (the
// row's argument), each iteration's blocks made while the clock stands.
// The time a block should not grow with n.
void BM_ReleaseScriptHeap(benchmark::State &state) {
    if (!xmem_init()) {
        state.SkipWithError("no script space");
        return;
    }
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < n; i++)
            if (!xmem_script_alloc(16)) {
                state.SkipWithError("the script heap refused a block");
                return;
            }
        state.ResumeTiming();
        xmem_release_script_heap(nullptr);
    }
    state.counters["seconds_per_block"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TrackedAllocFree(benchmark::State &state) { alloc_free(state, kTracked); }
void BM_GlibcAllocFree(benchmark::State &state) { alloc_free(state, kGlibc); }
void BM_RegionAllocFree(benchmark::State &state) { alloc_free(state, kRegion); }
void BM_ProcessMallocAllocFree(benchmark::State &state) { alloc_free(state, kProcess); }
void BM_TrackedChurn(benchmark::State &state) { churn(state, kTracked); }
void BM_GlibcChurn(benchmark::State &state) { churn(state, kGlibc); }
void BM_RegionChurn(benchmark::State &state) { churn(state, kRegion); }
void BM_ProcessMallocChurn(benchmark::State &state) { churn(state, kProcess); }

}  // namespace

int main(int argc, char **argv) {
    for (int size : {16, 256, 4096}) {
        benchmark::RegisterBenchmark("BM_TrackedAllocFree", BM_TrackedAllocFree)->Arg(size);
        benchmark::RegisterBenchmark("BM_GlibcAllocFree", BM_GlibcAllocFree)->Arg(size);
        benchmark::RegisterBenchmark("BM_RegionAllocFree", BM_RegionAllocFree)->Arg(size);
        benchmark::RegisterBenchmark("BM_ProcessMallocAllocFree", BM_ProcessMallocAllocFree)->Arg(size);
    }
    benchmark::RegisterBenchmark("BM_TrackedChurn", BM_TrackedChurn);
    benchmark::RegisterBenchmark("BM_GlibcChurn", BM_GlibcChurn);
    benchmark::RegisterBenchmark("BM_RegionChurn", BM_RegionChurn);
    benchmark::RegisterBenchmark("BM_ProcessMallocChurn", BM_ProcessMallocChurn);
    benchmark::RegisterBenchmark("BM_ReleaseScriptHeap", BM_ReleaseScriptHeap)
        ->Arg(1 << 16)
        ->Arg(1 << 20)
        ->Arg(1 << 22)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
