// Allocation in the script address space: pairs of allocate and free of one
// size, and a churn of 1,000 live blocks of random sizes from 16 to 4,096
// bytes, through the region's allocator directly and through the tracked
// allocator on top of it; glibc's malloc in the same run as the peer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

struct Region {
    void *(*alloc)(size_t);
    void (*release)(void *, size_t);
};

void region_free(void *block, size_t) { script_space_free(block); }
void *tracked_alloc(size_t size) { return xmem_try_alloc("", 0, size); }
void tracked_free(void *block, size_t) { xmem_free("", 0, block); }
void *glibc_alloc(size_t size) { return std::calloc(1, size); }
void glibc_free(void *block, size_t) { std::free(block); }

const Region kRegion = {script_space_alloc, region_free};
const Region kTracked = {tracked_alloc, tracked_free};
const Region kGlibc = {glibc_alloc, glibc_free};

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

void BM_RegionAllocFree(benchmark::State &state) { alloc_free(state, kRegion); }
void BM_TrackedAllocFree(benchmark::State &state) { alloc_free(state, kTracked); }
void BM_GlibcAllocFree(benchmark::State &state) { alloc_free(state, kGlibc); }
void BM_RegionChurn(benchmark::State &state) { churn(state, kRegion); }
void BM_TrackedChurn(benchmark::State &state) { churn(state, kTracked); }
void BM_GlibcChurn(benchmark::State &state) { churn(state, kGlibc); }

}  // namespace

BENCHMARK(BM_RegionAllocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_TrackedAllocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_GlibcAllocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_RegionChurn);
BENCHMARK(BM_TrackedChurn);
BENCHMARK(BM_GlibcChurn);

BENCHMARK_MAIN();
