// Peers: a Catmull-Rom loop for the paths, SDL_FillRect dots for the canvas
// lines, the 33 ms of a 30 fps frame for the region load.
//
// The scene objects' costs per tick and per operation:
// - path evaluation for 10,000 actors on 20-key paths (both coordinates of
//   each, at the actor's frame), with its share of a 60 fps frame, against
//   a plain Catmull-Rom loop whose segment and tangents are handed to it;
// - lines on a 512 x 512 canvas at pen sizes 1 and 9, against the same
//   dots made with SDL_FillRect on an SDL surface over the pixels;
// - a 200-actor activation region loaded from a packaged game file (on-
//   demand parsing, activation, create events), which must fit in one frame
//   at 30 frames per second (33 ms).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Paths of 10,000 actors 816 us
// [555 - 857] against the Catmull-Rom loop's 81 us [78 - 150] (10 times),
// 0.05 of a 60 fps frame. Canvas lines: pen 1 1.33 us [1.30 - 1.77] against
// SDL_FillRect dots 3.55 us [2.93 - 5.87], pen 9 13.0 us [8.4 - 16.4] against
// 9.1 us [8.8 - 16.6]. The 200-actor region 5.7 ms [5.5 - 8.1], 0.17 of a 30
// fps frame.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "FrameShare.h"
#include "actors/ActivationRegion.h"
#include "actors/ActorCanvasDrawing.h"
#include "actors/Actor.h"
#include "actors/ActorServices.h"
#include "actors/Axis.h"
#include "actors/DefaultView.h"
#include "actors/Path.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PathRecordWriter.h"

namespace {

// --- Paths ---------------------------------------------------------------------------

std::vector<std::unique_ptr<Path>> MakePaths(int count)
{
    LoadSwitchSet sw;
    sw.gameFileVersion = 55;
    sw.countedStrings = 1;
    sw.stringsScrambled = 1;
    LoadSwitchScope scope(sw);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> v(-400, 400), tcb(-0.5, 0.5);
    std::vector<std::unique_ptr<Path>> out;
    for (int p = 0; p < count; p++) {
        PathRecordDesc d;
        d.name = "p" + std::to_string(p);
        for (int k = 0; k < 20; k++)
            d.keys.push_back({v(rng), v(rng), tcb(rng), tcb(rng), tcb(rng), 0, static_cast<uint16_t>(k * 15)});
        std::vector<uint8_t> bytes = WritePathRecord(d, GameStrings(55));
        ByteReader in(bytes.data(), bytes.size());
        auto path = std::make_unique<Path>(EngineString(), 0, 0);
        path->Load(in);
        out.push_back(std::move(path));
    }
    return out;
}

// The frames of 10,000 actors on the paths, spread over the 285 frames.
std::vector<int32_t> StartFrames()
{
    std::vector<int32_t> frames(10000);
    for (size_t i = 0; i < frames.size(); i++)
        frames[i] = static_cast<int32_t>(i * 7 % 285);
    return frames;
}

// One frame on along p, back to the first after the last.
int32_t NextFrame(const Path& p, int32_t& frame)
{
    return frame = frame + 1 > p.LastFrame() ? 0 : frame + 1;
}

// 10,000 actors on 100 paths, each at its own frame, stepping one frame a tick.
void BM_PathTick(benchmark::State& state)
{
    auto paths = MakePaths(100);
    std::vector<int32_t> frames = StartFrames();
    int64_t sum = 0;
    const double start = ThreadCpuMs();
    for (auto _ : state) {
        for (size_t i = 0; i < frames.size(); i++) {
            const Path& p = *paths[i % paths.size()];
            int32_t f = NextFrame(p, frames[i]);
            sum += p.GetX(f) + p.GetY(f);
        }
    }
    ReportFrameShare(state, start);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PathTick)->Unit(benchmark::kMicrosecond);

// The peer: Catmull-Rom on equally spaced keys with the segment found by
// division, no tension, continuity, bias or end cases.
void BM_PathTickCatmullRom(benchmark::State& state)
{
    auto paths = MakePaths(100);
    std::vector<int32_t> frames = StartFrames();
    int64_t sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < frames.size(); i++) {
            const Path& p = *paths[i % paths.size()];
            int32_t f = NextFrame(p, frames[i]);
            const PathKey* k = p.Keys();
            int seg = std::min(f / 15, 18);
            double t = (f - seg * 15) / 15.0;
            int a = std::max(seg - 1, 0), d = std::min(seg + 2, 19);
            for (int c = 0; c < 2; c++) {
                double p0 = k[a].value[c], p1 = k[seg].value[c], p2 = k[seg + 1].value[c], p3 = k[d].value[c];
                double v = 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                                  (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
                sum += static_cast<int32_t>(v);
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PathTickCatmullRom)->Unit(benchmark::kMicrosecond);

// --- Scenes with an engine -------------------------------------------------------------

// An empty game on a 240 x 320 dummy screen under the real Axis.
struct Scene : BenchEngine {
    Scene() : BenchEngine(new ActorGameServices, 240, 320) { axis = new Axis; }
    ~Scene()
    {
        engine->running = 0;
        engine->fromPackage = 0;
        engine->clearingInProgress = 1;
        ActivationRegion::DestroyAll();
        DestroyAllPooledActors();
        engine->clearingInProgress = 0;
        engine->ProcessPendingActorOps();
        delete axis;
    }
    Axis* axis = nullptr;
};

// Random lines across a 512 x 512 canvas; range(0) is the pen size.
std::vector<int32_t> LineEnds()
{
    std::mt19937 rng(9);
    std::uniform_int_distribution<int32_t> at(-20, 531);
    std::vector<int32_t> ends(4096);
    for (int32_t& e : ends)
        e = at(rng);
    return ends;
}

void BM_CanvasLines(benchmark::State& state)
{
    Scene scene;
    auto* a = new Actor(EngineString("board"), nullptr, kActorCanvas, 512, 512, nullptr, 0, -1);
    a->PostInit();
    const int32_t size = static_cast<int32_t>(state.range(0));
    a->SetPen(200, 100, 50, 0, size);
    std::vector<int32_t> ends = LineEnds();
    size_t i = 0;
    for (auto _ : state) {
        a->LineTo(ends[i], ends[i + 1]);
        i = (i + 2) % ends.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasLines)->Arg(1)->Arg(9);

// The peer: the same Bresenham steps (clipped the same way), each dot an
// SDL_FillRect on a surface over the pixels.
void BM_CanvasLinesFillRect(benchmark::State& state)
{
    std::vector<uint32_t> pixels(512 * 512, 0);
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(pixels.data(), 512, 512, 32, 512 * 4, 0xFF0000, 0xFF00, 0xFF,
                                              0xFF000000);
    const int32_t size = static_cast<int32_t>(state.range(0));
    const Uint32 colour = 0xFFC86432;
    std::vector<int32_t> ends = LineEnds();
    int32_t px = 0, py = 0;
    size_t i = 0;
    for (auto _ : state) {
        int32_t x1 = ends[i], y1 = ends[i + 1];
        i = (i + 2) % ends.size();
        int64_t x0c = px, y0c = py, x1c = x1, y1c = y1;
        px = x1;
        py = y1;
        // Clipping as the canvas does it; the peer measures the dots.
        if (!ClipCanvasLine(x0c, y0c, x1c, y1c, CanvasClip{0, 0, 511, 511}))
            continue;
        int64_t sx = x1c < x0c ? -1 : 1, sy = y1c < y0c ? -1 : 1;
        int64_t ax = 2 * std::llabs(x1c - x0c), ay = 2 * std::llabs(y1c - y0c);
        int64_t x = x0c, y = y0c;
        auto dot = [&] {
            SDL_Rect r{Sint16(x - size / 2), Sint16(y - size / 2), Uint16(size), Uint16(size)};
            SDL_FillRect(s, &r, colour);
        };
        if (ay < ax) {
            for (int64_t e = ay - (ax >> 1);; x += sx, e += ay) {
                dot();
                if (x == x1c)
                    break;
                if (e >= 0) {
                    y += sy;
                    e -= ax;
                }
            }
        } else {
            for (int64_t e = ax - (ay >> 1);; y += sy, e += ax) {
                dot();
                if (y == y1c)
                    break;
                if (e >= 0) {
                    x += sx;
                    e -= ay;
                }
            }
        }
    }
    SDL_FreeSurface(s);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasLinesFillRect)->Arg(1)->Arg(9);

// A packaged game of 200 actors in one region; each iteration walks the
// view into the region (load) and out again (unload, destruction).
void BM_RegionLoad200(benchmark::State& state)
{
    Scene scene;
    GameDescription g;
    GameStrings s(55);
    RegionRecord region{0, 0, 400, 400, 0, {}};
    for (int i = 0; i < 200; i++) {
        ActorRecordDesc a;
        a.name = "actor" + std::to_string(i);
        a.originX = i % 20 * 20;
        a.originY = i / 20 * 20;
        g.actors.push_back(IndexedRecord{a.name + ".0", WriteActorRecord(a, s)});
        region.names.push_back(a.name + ".0");
    }
    g.regions.push_back(region);
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
    scene.engine->ReadGame(rw, 0);
    SDL_RWclose(rw);
    scene.engine->fromPackage = 1;
    scene.engine->running = 1;
    auto* view = new DefaultView;
    ActivationRegion::StartGame(true);
    for (auto _ : state) {
        view->SetPos(0, 0, 0);
        ActivationRegion::UpdateAll();
        state.PauseTiming();
        if (ActivationRegionAt(0)->loadedActors.count != 200)
            state.SkipWithError("the region did not load its actors");
        view->SetPos(-5000, -5000, 0);
        ActivationRegion::UpdateAll();
        scene.engine->ProcessPendingActorOps();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_RegionLoad200)->Unit(benchmark::kMillisecond);

} // namespace
