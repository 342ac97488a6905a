// Frame time of the OpenGL ES renderer on Mesa's llvmpipe against the
// software renderer in the same run: N sprites (32 x 32 discs, opaque or
// translucent) all moving over a 640 x 480 screen set through the display
// driver. The software frame goes through the dirty rectangles and the
// driver's present; the GL frame draws the whole tree as textured quads
// and waits for llvmpipe to finish it (glFinish), so the time is the
// completed picture's. Headless: the GL surface is a pbuffer, whose swap
// costs nothing, where the software present copies the frame to SDL's
// surface.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Pinned to one core, llvmpipe's threads
// share that core, so these rows show llvmpipe on one core. Opaque: 100
// sprites 26 ms [7 - 40] against the software frame's 0.81 ms [0.39 - 1.01],
// 1,000 sprites 189 ms [102 - 283] against 2.5 ms [1.5 - 3.9]; translucent:
// 28 ms [23 - 40] against 1.16 ms [1.07 - 1.31], and 134 ms [114 - 150]
// against 6.2 ms [1.7 - 8.6].
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/GlesLoader.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/DrawFixtures.h"  // in tests/: frames encoded by the vault writer
#include "support/MesaDriverPin.h"

namespace {

constexpr int kSize = 32, kW = 640, kH = 480;

// A disc with a ring; translucent discs have a soft alpha towards the rim.
FrameImage Disc(bool translucent)
{
    FrameImage img{kSize, kSize, {}};
    const int c = kSize / 2;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int d2 = (x - c) * (x - c) + (y - c) * (y - c);
            uint32_t px = d2 > c * c ? 0 : d2 > (c - 4) * (c - 4) ? 0xFFF8FC00u : 0xFF0080F8u;
            if (px && translucent)
                px = (px & 0xFFFFFF) | (uint32_t)(255 - d2 * 200 / (c * c)) << 24;
            img.argb.push_back(px);
        }
    return img;
}

struct Mover {
    int x, y, dx, dy;
};

void Step(Mover& m)
{
    m.x += m.dx;
    m.y += m.dy;
    if (m.x < 0 || m.x > kW - kSize)
        m.dx = -m.dx, m.x += 2 * m.dx;
    if (m.y < 0 || m.y > kH - kSize)
        m.dy = -m.dy, m.y += 2 * m.dy;
}

enum Mode { kSoftware = 0, kGl = 1 };

// Args: sprite count, mode, translucent.
void BM_MovingSprites(benchmark::State& state)
{
    const int n = (int)state.range(0);
    const Mode mode = (Mode)state.range(1);
    const bool translucent = state.range(2) != 0;
    SDL_Surface* screen = cevideo_set_mode(kW, kH, 16, mode == kGl ? SDL_OPENGL : 0);
    if (!screen || ((screen->flags & SDL_OPENGL) != 0) != (mode == kGl)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    GxRenderEngine::updateRectsHook = display_update_rects;
    GxRenderEngine* engine = new GxRenderEngine(screen);
    GxSpriteResource* art = SpriteOf("disc", {{Disc(translucent), 0, 0}});
    std::vector<Mover> movers;
    std::vector<GxSprite*> sprites;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (int)((seed >> 16) & 0x7FFF); };
    for (int i = 0; i < n; ++i) {
        movers.push_back({next() % (kW - kSize), next() % (kH - kSize), 1 + next() % 3, 1 + next() % 3});
        GxSprite* s = new GxSprite(art, nullptr);
        s->SetPosition(GxFixedFromPixel(movers.back().x), GxFixedFromPixel(movers.back().y));
        engine->tree->AttachNode(nullptr, s);
        sprites.push_back(s);
    }
    const GlesFunctions& gl = TheGles();
    engine->Draw();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            Step(movers[i]);
            sprites[i]->SetPosition(GxFixedFromPixel(movers[i].x), GxFixedFromPixel(movers[i].y));
        }
        engine->Draw();
        if (mode == kGl)
            gl.glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(mode == kGl ? "OpenGL ES, llvmpipe" : "software, dirty rectangles") +
                   (translucent ? ", translucent" : ", opaque"));
    delete engine;
    delete art;
    GxRenderEngine::updateRectsHook = SDL_UpdateRects;
}

BENCHMARK(BM_MovingSprites)
    ->ArgNames({"sprites", "gl", "translucent"})
    ->ArgsProduct({{1000, 100}, {kSoftware, kGl}, {0, 1}})
    ->UseRealTime()  // llvmpipe draws on threads of its own
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    KeepMesaDriverLoaded();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cevideo_quit();
    SDL_Quit();
    return 0;
}
