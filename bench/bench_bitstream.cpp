// Bit stream throughput against memcpy of the same bytes: 1,000 records of
// 64 bytes written and read as whole bytes at a byte boundary and one bit
// off it, as sixteen 32-bit fields each, and 1,000 actor names coded and
// decoded with the session's Huffman code.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Against memcpy of the 64,000 bytes,
// 1.39 us [1.31 - 1.44]: bytes written at a byte boundary 13.4 us
// [13.0 - 15.6] (9.6 times), a bit off it 21.7 us [19.9 - 23.5]; read 13.4 us
// [13.2 - 14.1] and 22.4 us [21.8 - 24.1]; 32-bit fields written 115 us
// [110 - 122], read 84 us [73 - 92]. Names: coded 137 us [122 - 150], decoded
// 188 us [186 - 208], against 4.4 us [4.2 - 4.6] copying them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "network/BitStream.h"
#include "network/HuffmanStringCoder.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"

namespace {

constexpr int kRecords = 1000;
constexpr int kRecordBytes = 64;

std::vector<uint8_t> Records() {
    std::mt19937 gen(3);
    std::vector<uint8_t> data(kRecords * kRecordBytes);
    for (auto& b : data)
        b = static_cast<uint8_t>(gen());
    return data;
}

std::vector<std::string> Names() {
    static const char* stems[] = {"player", "Enemy", "bullet", "explosion", "Score Text", "coin_gold", "wall"};
    std::vector<std::string> names;
    for (int i = 0; i < kRecords; ++i)
        names.push_back(std::string(stems[i % 7]) + std::to_string(i % 37));
    return names;
}

void SetBytes(benchmark::State& state, int64_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perIteration);
}

void BM_Memcpy(benchmark::State& state) {
    auto data = Records();
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        for (int r = 0; r < kRecords; ++r)
            std::memcpy(out.data() + r * kRecordBytes, data.data() + r * kRecordBytes, kRecordBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, static_cast<int64_t>(data.size()));
}

// range(0): bits written before the records (0 aligned, 1 off by one bit).
void BM_WriteBytes(benchmark::State& state) {
    auto data = Records();
    for (auto _ : state) {
        BitStream s;
        if (state.range(0))
            s.WriteOneBit();
        for (int r = 0; r < kRecords; ++r)
            s.WriteBytes(data.data() + r * kRecordBytes, kRecordBytes);
        benchmark::DoNotOptimize(s.Data());
    }
    SetBytes(state, static_cast<int64_t>(data.size()));
}

void BM_ReadBytes(benchmark::State& state) {
    auto data = Records();
    BitStream s;
    if (state.range(0))
        s.WriteOneBit();
    s.WriteBytes(data.data(), static_cast<int64_t>(data.size()));
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        s.SetReadPosition(state.range(0));
        for (int r = 0; r < kRecords; ++r)
            s.ReadBytes(out.data() + r * kRecordBytes, kRecordBytes);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, static_cast<int64_t>(data.size()));
}

void BM_WriteFields(benchmark::State& state) {
    auto data = Records();
    const auto* words = reinterpret_cast<const uint32_t*>(data.data());
    for (auto _ : state) {
        BitStream s;
        if (state.range(0))
            s.WriteOneBit();
        for (int i = 0; i < kRecords * kRecordBytes / 4; ++i)
            s.Write(words[i]);
        benchmark::DoNotOptimize(s.Data());
    }
    SetBytes(state, static_cast<int64_t>(data.size()));
}

void BM_ReadFields(benchmark::State& state) {
    auto data = Records();
    BitStream s;
    if (state.range(0))
        s.WriteOneBit();
    s.WriteBytes(data.data(), static_cast<int64_t>(data.size()));
    for (auto _ : state) {
        s.SetReadPosition(state.range(0));
        uint32_t sum = 0, v = 0;
        for (int i = 0; i < kRecords * kRecordBytes / 4; ++i) {
            s.Read(v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    SetBytes(state, static_cast<int64_t>(data.size()));
}

void BM_PackedInts(benchmark::State& state) {
    std::mt19937 gen(4);
    std::vector<uint32_t> values(kRecords * 16);
    for (auto& v : values)
        v = gen() >> (gen() % 32);
    for (auto _ : state) {
        BitStream s;
        for (uint32_t v : values)
            s.WritePackedInt(v);
        uint32_t sum = 0, v = 0;
        while (s.ReadPackedInt(v))
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    SetBytes(state, static_cast<int64_t>(values.size() * 4));
}

void BM_MemcpyNames(benchmark::State& state) {
    auto names = Names();
    int64_t bytes = 0;
    for (const auto& n : names)
        bytes += static_cast<int64_t>(n.size());
    std::vector<char> out(static_cast<size_t>(bytes) + kRecords);
    for (auto _ : state) {
        char* p = out.data();
        for (const auto& n : names) {
            std::memcpy(p, n.c_str(), n.size() + 1);
            p += n.size() + 1;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}

void BM_EncodeNames(benchmark::State& state) {
    auto names = Names();
    const StringTable& table = SessionStringTable();
    int64_t bytes = 0;
    for (const auto& n : names)
        bytes += static_cast<int64_t>(n.size());
    for (auto _ : state) {
        BitStream s;
        for (const auto& n : names)
            table.WriteString(n.c_str(), 34, s);
        benchmark::DoNotOptimize(s.Data());
    }
    SetBytes(state, bytes);
}

void BM_DecodeNames(benchmark::State& state) {
    auto names = Names();
    const StringTable& table = SessionStringTable();
    int64_t bytes = 0;
    BitStream s;
    for (const auto& n : names) {
        bytes += static_cast<int64_t>(n.size());
        table.WriteString(n.c_str(), 34, s);
    }
    char buffer[34];
    for (auto _ : state) {
        s.SetReadPosition(0);
        for (int i = 0; i < kRecords; ++i)
            table.ReadString(buffer, sizeof buffer, s);
        benchmark::DoNotOptimize(buffer);
    }
    SetBytes(state, bytes);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_WriteBytes)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadBytes)->Arg(0)->Arg(1);
BENCHMARK(BM_WriteFields)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadFields)->Arg(0)->Arg(1);
BENCHMARK(BM_PackedInts);
BENCHMARK(BM_MemcpyNames);
BENCHMARK(BM_EncodeNames);
BENCHMARK(BM_DecodeNames);

BENCHMARK_MAIN();
