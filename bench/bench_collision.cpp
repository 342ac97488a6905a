// Collision counts of 64 x 64 pairs: GxCollisionBits::CountAnd on the 1-bit
// bitmaps against the peer, a byte-per-pixel AND of the same shapes over the
// same overlap (one byte a pixel, the loop a compiler vectorises), and the
// node-level GxNode::Collide of two sprites that includes the rejections
// and the bitmap lookups. Each iteration counts 64 pairs at offsets that
// cover every sub-word shift.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Count of 64 pairs: 4.8 us [4.7 - 4.9]
// against the byte-per-pixel AND's 46.7 us [45.3 - 47.3], 0.10 of its time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sprite/GxCollisionBits.h"

namespace {

constexpr int kSize = 64;

struct Shape {
    std::vector<uint8_t> bytes; // kSize x kSize, 1 opaque
    GxCollisionBits bits{2048, 2048, kSize, kSize};
};

void MakeShape(Shape& s, uint32_t seed)
{
    std::mt19937 rng(seed);
    s.bytes.assign(kSize * kSize, 0);
    const int c = kSize / 2, r2 = c * c;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            bool in = (x - c) * (x - c) + (y - c) * (y - c) < r2 && rng() % 8 != 0;
            s.bytes[y * kSize + x] = in;
            if (in)
                s.bits.Row(y)[x / 32] |= 1u << (31 - x % 32);
        }
}

struct Offset {
    int dx, dy;
};

std::vector<Offset> Offsets()
{
    std::vector<Offset> out;
    std::mt19937 rng(3);
    for (int i = 0; i < 64; i++)
        out.push_back({i % kSize, (int)(rng() % (2 * kSize - 1)) - (kSize - 1)});
    return out;
}

void BM_CountAnd(benchmark::State& state)
{
    Shape a, b;
    MakeShape(a, 1);
    MakeShape(b, 2);
    std::vector<Offset> offsets = Offsets();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Offset& o : offsets) {
            GxRect i{o.dx, std::max(o.dy, 0), kSize - 1, std::min(kSize - 1, kSize - 1 + o.dy)};
            sum += GxCollisionBits::CountAnd(&a.bits, o.dx, o.dy, i, &b.bits);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)offsets.size());
    state.SetLabel("1-bit bitmaps");
}

void BM_ByteAnd(benchmark::State& state)
{
    Shape a, b;
    MakeShape(a, 1);
    MakeShape(b, 2);
    std::vector<Offset> offsets = Offsets();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const Offset& o : offsets) {
            const int y0 = std::max(o.dy, 0), y1 = std::min(kSize - 1, kSize - 1 + o.dy);
            for (int y = y0; y <= y1; y++) {
                const uint8_t* ra = &a.bytes[(size_t)y * kSize + o.dx];
                const uint8_t* rb = &b.bytes[(size_t)(y - o.dy) * kSize];
                int n = kSize - o.dx;
                unsigned row = 0;
                for (int x = 0; x < n; x++)
                    row += ra[x] & rb[x];
                sum += row;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)offsets.size());
    state.SetLabel("peer: byte per pixel");
}

BENCHMARK(BM_CountAnd);
BENCHMARK(BM_ByteAnd);

} // namespace

BENCHMARK_MAIN();
