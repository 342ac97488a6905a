// Peers: an SDL 1.2 SDL_BlitSurface loop for the frames, none for the tree
// walk (a few ns a node), a std::multimap for inserting nodes by depth.
//
// Frame cost of the sprite engine on a 16-bit dummy-video screen: N sprites,
// all or a tenth of them moving, drawn through the dirty rectangles, the same
// scene as a full repaint, and, as the peer, a plain loop of SDL 1.2
// SDL_BlitSurface calls drawing the same sprites (colour-keyed,
// RLE-accelerated) over a cleared screen. A second benchmark times the tree
// walk per node with 10,000 nodes of which 1% change each frame. A third
// puts N siblings in depth order as loading does (attached, then given
// their depth), against a std::multimap keeping the same order.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. All sprites moving, dirty rectangles
// against SDL's blit loop: 100 sprites at 320 wide 60 us [58 - 98] against
// 40 us [39 - 59], at 640 93 us [88 - 128] against 120 us [81 - 124]; 1,000
// sprites 565 us [377 - 633] against 303 us [300 - 497] and 710 us
// [491 - 852] against 353 us [345 - 497] (2.0 times); the full repaint 37,
// 46, 264 and 279 us (0.38 to 0.92 of SDL's time). A tenth moving, 1,000
// sprites: dirty rectangles 493 and 470 us, full repaint 228 and 253 us. Tree
// walk of 10,000 nodes 466 us [393 - 517] (47 ns a node). Depth order against
// the multimap: 1,000 siblings 1.0 to 3.2 times its time, 10,000 siblings 1.0
// to 2.0 times.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "foundation/EngineString.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/SpriteFixtures.h"  // in tests/: frames encoded by the vault writer

namespace {

constexpr int kSpriteSize = 32;

// A filled disc with a two-tone ring: transparent corners give each line
// one to three runs, as actor art usually has.
FrameSpec DiscFrame()
{
    FrameSpec f;
    f.width = f.height = kSpriteSize;
    int c = kSpriteSize / 2;
    for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
            int d2 = (x - c) * (x - c) + (y - c) * (y - c);
            f.pixels.push_back(d2 > c * c ? -1 : (d2 > (c - 4) * (c - 4) ? 0xFFE0 : 0x041F));
        }
    return f;
}

// The same picture as a colour-keyed RGB565 surface for SDL's own blits.
SDL_Surface* DiscSurface(const FrameSpec& f)
{
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, f.width, f.height, 16, 0xF800, 0x07E0, 0x001F, 0);
    const uint16_t key = 0xF81F;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            int32_t p = f.pixels[y * f.width + x];
            ((uint16_t*)((uint8_t*)s->pixels + y * s->pitch))[x] = p < 0 ? key : (uint16_t)p;
        }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
    return s;
}

struct Mover {
    int x, y, dx, dy;
};

std::vector<Mover> MakeMovers(int n, int w, int h)
{
    std::vector<Mover> m;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (int)((seed >> 16) & 0x7FFF); };
    for (int i = 0; i < n; ++i)
        m.push_back({next() % (w - kSpriteSize), next() % (h - kSpriteSize), 1 + next() % 3, 1 + next() % 3});
    return m;
}

void Step(Mover& m, int w, int h)
{
    m.x += m.dx;
    m.y += m.dy;
    if (m.x < 0 || m.x > w - kSpriteSize)
        m.dx = -m.dx, m.x += 2 * m.dx;
    if (m.y < 0 || m.y > h - kSpriteSize)
        m.dy = -m.dy, m.y += 2 * m.dy;
}

SDL_Surface* OpenScreen(int w, int h)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        SDL_Init(SDL_INIT_VIDEO);
    return SDL_SetVideoMode(w, h, 16, SDL_SWSURFACE);
}

enum Mode { kDirty = 0, kFull = 1, kSdlBlit = 2 };

// Args: sprite count, screen width, mode, percent of the sprites that move.
void BM_Frame(benchmark::State& state)
{
    const int n = (int)state.range(0), w = (int)state.range(1), h = w * 3 / 4;
    const Mode mode = (Mode)state.range(2);
    const int moving = std::max(1, n * (int)state.range(3) / 100);
    SDL_Surface* screen = OpenScreen(w, h);
    if (!screen) {
        state.SkipWithError("no video mode");
        return;
    }
    FrameSpec disc = DiscFrame();
    std::vector<Mover> movers = MakeMovers(n, w, h);

    if (mode == kSdlBlit) {
        SDL_Surface* art = DiscSurface(disc);
        Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
        for (auto _ : state) {
            SDL_FillRect(screen, nullptr, black);
            for (int i = 0; i < n; ++i) {
                Mover& m = movers[i];
                if (i < moving)
                    Step(m, w, h);
                SDL_Rect at{(Sint16)m.x, (Sint16)m.y, 0, 0};
                SDL_BlitSurface(art, nullptr, screen, &at);
            }
            SDL_UpdateRect(screen, 0, 0, 0, 0);
        }
        SDL_FreeSurface(art);
    } else {
        GxRenderEngine* engine = new GxRenderEngine(screen);
        GxSpriteResource* resource = MakeSpriteResource("disc", {{"a", 1, 0, {disc}}});
        std::vector<GxSprite*> sprites;
        for (const Mover& m : movers) {
            GxSprite* s = new GxSprite(resource, nullptr);
            s->SetPosition(GxFixedFromPixel(m.x), GxFixedFromPixel(m.y));
            engine->tree->AttachNode(nullptr, s);
            sprites.push_back(s);
        }
        engine->Draw();
        for (auto _ : state) {
            for (int i = 0; i < moving; ++i) {
                Step(movers[i], w, h);
                sprites[i]->SetPosition(GxFixedFromPixel(movers[i].x), GxFixedFromPixel(movers[i].y));
            }
            if (mode == kFull)
                engine->dirtyRects.AddRect(engine->screenRect);
            engine->Draw();
        }
        delete engine;
        delete resource;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(mode == kDirty ? "dirty rects" : mode == kFull ? "full repaint" : "SDL_BlitSurface loop");
}

BENCHMARK(BM_Frame)
    ->ArgNames({"sprites", "width", "mode", "moving%"})
    ->ArgsProduct({{100, 1000}, {320, 640}, {kDirty, kFull, kSdlBlit}, {100}})
    ->ArgsProduct({{100, 1000}, {320, 640}, {kDirty, kFull}, {10}})
    ->Unit(benchmark::kMicrosecond);

// The walk alone: 10,000 sprites, 100 of them moved before each walk.
void BM_TreeWalk(benchmark::State& state)
{
    const int n = 10000, changed = (int)state.range(0);
    SDL_Surface* screen = OpenScreen(640, 480);
    if (!screen) {
        state.SkipWithError("no video mode");
        return;
    }
    GxRenderEngine* engine = new GxRenderEngine(screen);
    GxSpriteResource* resource = MakeSpriteResource("disc", {{"a", 1, 0, {DiscFrame()}}});
    std::vector<GxSprite*> sprites;
    std::vector<Mover> movers = MakeMovers(n, 640, 480);
    for (const Mover& m : movers) {
        GxSprite* s = new GxSprite(resource, nullptr);
        s->SetPosition(GxFixedFromPixel(m.x), GxFixedFromPixel(m.y));
        engine->tree->AttachNode(nullptr, s);
        sprites.push_back(s);
    }
    engine->tree->UpdateAll();
    int next = 0;
    for (auto _ : state) {
        for (int k = 0; k < changed; ++k, next = (next + 97) % n) {
            Step(movers[next], 640, 480);
            sprites[next]->SetPosition(GxFixedFromPixel(movers[next].x), GxFixedFromPixel(movers[next].y));
        }
        engine->tree->UpdateAll();
        engine->dirtyRects.Reset();
    }
    state.counters["per_node"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    delete engine;
    delete resource;
}

BENCHMARK(BM_TreeWalk)->ArgName("changed")->Arg(100)->Arg(0)->Unit(benchmark::kMicrosecond);

// The depths of n siblings: ascending as loading gives them (each new actor
// one above the last), all equal as actors made while a game runs get, or
// random.
enum DepthOrder { kAscending = 0, kEqual = 1, kRandom = 2 };

std::vector<int32_t> Depths(int n, DepthOrder order)
{
    std::vector<int32_t> d((size_t)n);
    unsigned seed = 777;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        d[(size_t)i] = order == kAscending ? 30000 + i : order == kEqual ? 30000 : 30000 + (int)((seed >> 16) % 1000);
    }
    return d;
}

// Args: sibling count, depth order. Each node is attached at depth 0 and
// then raised to its depth, as an actor's sprite node is.
void BM_InsertByDepth(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<int32_t> depths = Depths(n, (DepthOrder)state.range(1));
    GxNodeTree tree(nullptr);
    for (auto _ : state) {
        GxNode* parent = new GxNode();
        tree.AttachNode(nullptr, parent);
        for (int32_t d : depths) {
            GxNode* node = new GxNode();
            tree.AttachNode(parent, node);
            node->SetZDepth(d);
        }
        state.PauseTiming();
        tree.DeleteNode(parent);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertByDepth)
    ->ArgNames({"siblings", "order"})
    ->ArgsProduct({{1000, 10000}, {kAscending, kEqual, kRandom}})
    ->Unit(benchmark::kMicrosecond);

// The peer: the same order in a std::multimap, a raised entry placed before
// its equals.
void BM_InsertByDepthMultimap(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<int32_t> depths = Depths(n, (DepthOrder)state.range(1));
    for (auto _ : state) {
        std::multimap<int32_t, GxNode*> siblings;
        for (int32_t d : depths) {
            GxNode* node = new GxNode();
            siblings.emplace_hint(siblings.lower_bound(d), d, node);
        }
        state.PauseTiming();
        for (auto& entry : siblings)
            delete entry.second;
        siblings.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InsertByDepthMultimap)
    ->ArgNames({"siblings", "order"})
    ->ArgsProduct({{1000, 10000}, {kAscending, kEqual, kRandom}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
