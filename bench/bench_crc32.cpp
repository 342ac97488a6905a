// CRC-32 throughput of the engine's crc32_buffer against zlib's crc32, on
// buffers of saved-variable size and larger.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. 256 bytes 169 ns [157 - 175] against
// zlib's 216 ns [195 - 266] (0.78 of its time); 64 KiB 44 us [43 - 45]
// against 22 us [16 - 22] (2.0 times); 4 MiB 2.6 ms [2.5 - 2.9] against
// 1.24 ms [0.95 - 1.44] (2.1 times).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "foundation/Crc32.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
    std::mt19937 gen(7);
    std::vector<uint8_t> data(n);
    for (auto& b : data)
        b = static_cast<uint8_t>(gen());
    return data;
}

void BM_EngineCrc32(benchmark::State& state) {
    auto data = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_buffer(data.data(), static_cast<int32_t>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
    auto data = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_EngineCrc32)->Arg(256)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(256)->Arg(64 << 10)->Arg(4 << 20);

BENCHMARK_MAIN();
