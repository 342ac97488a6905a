// Typing 10,000 characters into a text widget through the dispatcher, one
// key event per key, with or without a frame after each (the tree walk and
// the dirty rectangles redrawn): into a one-line widget 320 pixels wide, whose every key past the
// right edge scrolls the line, and into a multi-line widget of 12 visible
// lines with a Return after every 40 characters. The time is per key. The
// peer is the least an editor does per key: the character inserted into a
// plain string and the cursor's x measured afresh from the line's start.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. 10,000 keys: one line 218 ms
// [214 - 218] (22 us a key), 724 ms [678 - 736] with a frame after each;
// several lines 33.6 ms [32.8 - 34.3] (3.4 us a key), 337 ms [328 - 342] with
// frames; the plain editor 60.3 ms [57.6 - 60.7] (6.0 us a key).
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <string>

#include "TextBenchScreen.h"
#include "sprite/GxEventDispatcher.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxTextBlock.h"
#include "sprite/GxTextWidget.h"

namespace {

constexpr int kKeys = 10000;

// Frames are drawn but not shown; the dispatcher forgets the widgets.
struct Scene : TextBenchScreen {
    Scene() { engine->updateRectsHook = [](SDL_Surface*, int, SDL_Rect*) {}; }
    ~Scene() { GxEventDispatcher::Instance()->Reset(); }
};

SDL_Event KeyDown(SDLKey sym, uint16_t unicode)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    return e;
}

// Args: 0 one line, 1 several lines; 1 a frame after every key.
void BM_TypeIntoWidget(benchmark::State& state)
{
    Scene scene;
    FontHolder font(BenchLetters());
    const bool multi = state.range(0) != 0, frames = state.range(1) != 0;
    GxEventDispatcher* dispatcher = GxEventDispatcher::Instance();
    for (auto _ : state) {
        state.PauseTiming();
        GxWidgetStyle style;
        auto* w = new GxTextWidget(font.font, 320, multi ? 120 : 10, 0, nullptr, multi, 1, 1, 1, 1, 0, 0, 0, style);
        scene.engine->tree->AttachNode(nullptr, w);
        scene.engine->Draw();
        state.ResumeTiming();
        for (int i = 0; i < kKeys; i++) {
            const SDL_Event e = multi && i % 41 == 40 ? KeyDown(SDLK_RETURN, 13)
                                                      : KeyDown((SDLKey)('a' + i % 26), (uint16_t)('a' + i % 26));
            dispatcher->HandleEvent(e, scene.engine);
            if (frames)
                scene.engine->Draw();
        }
        state.PauseTiming();
        scene.engine->tree->DeleteNode(w);
        state.ResumeTiming();
    }
    state.counters["per_key"] =
        benchmark::Counter((double)state.iterations() * kKeys, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(multi ? "12 visible lines, Return every 40 characters" : "one line, scrolling");
}

void BM_PlainEditor(benchmark::State& state)
{
    FontHolder font(BenchLetters());
    for (auto _ : state) {
        std::u16string line;
        int64_t x = 0;
        for (int i = 0; i < kKeys; i++) {
            line.push_back((char16_t)('a' + i % 26));
            x += font.font->TextWidthWideN(line.c_str(), (int32_t)line.size());
        }
        benchmark::DoNotOptimize(x);
    }
    state.counters["per_key"] =
        benchmark::Counter((double)state.iterations() * kKeys, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("peer: insert and measure the line afresh");
}

BENCHMARK(BM_TypeIntoWidget)
    ->ArgNames({"multi", "frames"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEditor)->Unit(benchmark::kMillisecond);

} // namespace
