// Text layout of a 10,000-character text: setting it on a line of a block
// wide enough to show every character (10,000 glyph sprites made on the
// first set and re-configured on later sets), and on a line of a block 320
// or 4,000 pixels wide that cuts it, against the peer, the cut alone
// measured the plain way (the width of the first i characters for i = 1,
// 2, ... until one is wider than the block, each width summed afresh) plus
// the line's whole width; the peer makes no sprites.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Setting the whole line: first set,
// sprites made, 1.46 ms [1.34 - 1.50]; later sets 453 us [427 - 460]. Cutting
// at 320 pixels 22.3 us [21.1 - 23.4] against the plain way's 17.6 us
// [14.5 - 18.4] (1.27 times); at 4,000 pixels 45.9 us [43.9 - 49.4] against
// 325 us [311 - 340] (0.14).
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <string>

#include "TextBenchScreen.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxTextBlock.h"

namespace {

constexpr int kChars = 10000;

std::u16string Text(int n, int seed)
{
    std::u16string s;
    for (int i = 0; i < n; i++)
        s.push_back((char16_t)(i % 9 == 8 ? ' ' : 'a' + (i * 7 + seed) % 26));
    return s;
}

// Arg: 0 the first set on a new block (sprites made), 1 sets that alternate
// two texts on one block (sprites re-configured).
void BM_WholeLine(benchmark::State& state)
{
    TextBenchScreen scene;
    FontHolder font(BenchLetters());
    const std::u16string a = Text(kChars, 0), b = Text(kChars, 1);
    GxTextBlock* block = new GxTextBlock(font.font, 1 << 30, 20, 0, 0, nullptr);
    scene.engine->tree->AttachNode(nullptr, block);
    block->SetTextWide(a.c_str(), 0);
    int k = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            state.PauseTiming();
            scene.engine->tree->DeleteNode(block);
            block = new GxTextBlock(font.font, 1 << 30, 20, 0, 0, nullptr);
            scene.engine->tree->AttachNode(nullptr, block);
            state.ResumeTiming();
            block->SetTextWide(a.c_str(), 0);
        } else {
            block->SetTextWide((k++ % 2 ? a : b).c_str(), 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChars);
    state.SetLabel(state.range(0) == 0 ? "sprites made" : "sprites re-configured");
    scene.engine->tree->DeleteNode(block);
}

// Arg: the block's width in pixels.
void BM_CutLine(benchmark::State& state)
{
    TextBenchScreen scene;
    FontHolder font(BenchLetters());
    const std::u16string a = Text(kChars, 0), b = Text(kChars, 1);
    GxTextBlock* block = new GxTextBlock(font.font, (int32_t)state.range(0), 20, 0, 0, nullptr);
    scene.engine->tree->AttachNode(nullptr, block);
    int k = 0;
    for (auto _ : state)
        block->SetTextWide((k++ % 2 ? a : b).c_str(), 0);
    state.SetItemsProcessed(state.iterations() * kChars);
    state.SetLabel("set and laid out");
    scene.engine->tree->DeleteNode(block);
}

void BM_CutPlainWay(benchmark::State& state)
{
    FontHolder font(BenchLetters());
    const std::u16string a = Text(kChars, 0);
    const int32_t width = (int32_t)state.range(0);
    for (auto _ : state) {
        int i = 1;
        while (i <= kChars && font.font->TextWidthWideN(a.c_str(), i) <= width)
            i++;
        int32_t whole = font.font->TextWidthWide(a.c_str()); // the line's width, as the layout takes it
        benchmark::DoNotOptimize(i);
        benchmark::DoNotOptimize(whole);
    }
    state.SetItemsProcessed(state.iterations() * kChars);
    state.SetLabel("peer: the cut alone, prefix widths summed afresh");
}

BENCHMARK(BM_WholeLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CutLine)->ArgName("width")->Arg(320)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CutPlainWay)->ArgName("width")->Arg(320)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
