// Peer: none. Two rows of the player's cost, each measured in child
// processes that run the player's own start-up, opening and loop (as the
// player's main does) under SDL's dummy video driver. A child is forked
// from the benchmark without exec: it starts with the benchmark's libraries
// loaded and its memory shared until written, and counts its CPU from the
// fork. Every iteration is a new child (two for a load), so the repetitions
// are independent runs of the player; run with repetitions for their
// spread (bench/rows.py).
//
// Load (aim: at most 50 µs an actor, and the 10,000-actor package at most
// 1.2 times the 1,000-actor one an actor, so that load grows linearly): the
// CPU a player child takes from its fork to the end of its second game
// frame (the region pass of the game's first tick creates the actors,
// the second frame draws them), for packages of 1,000 and 10,000 actors,
// less the CPU of the same player on a package of the view alone, run just
// before it: what remains is the cost of the actors. The plain package has
// ten sprite names with an animation each of opaque squares, one actor in
// five on a path, spread over four screens around the view (a quarter of
// them on it); two more shapes load the same count of actors with a name
// each, and as canvas clones of ten names that each read their pixels; the
// hard case has translucent squares, every actor on the view and on a path.
//
// Frame (aim: within 8 ms of CPU a frame, half of a 60 fps frame): 10,000
// moving, animating 32 x 32 pixel sprites, all on a 640 x 480 view and on
// paths, at 60 frames a second, opaque and translucent. After a warm-up the
// child counts the CPU of the whole process (every thread: the loop, the
// tick thread, the workers, the present to the dummy screen) over a run of
// frames, per frame.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core Intel Xeon virtual machine at 2.6 GHz
// at a load average of 1.9 to 2.7 from other builds. Load, CPU an actor
// at 1,000 and 10,000 actors: plain 14.5 us [11.0 - 17.7] and 10.6 us
// [9.7 - 14.8]; a name each 20.9 us [19.0 - 25.3] and 28.7 us [21.8 - 30.4];
// canvas clones 12.4 us [10.4 - 14.7] and 13.8 us [10.0 - 14.7];
// translucent, all on the view and on paths, 11.6 us [10.8 - 17.2] and
// 12.2 us [10.2 - 12.5]: every shape within its 50 us aim; at 10,000 actors
// a name each costs 1.37 times its cost an actor at 1,000, beyond the
// 1.2 aim, the other shapes 0.73 to 1.11 times. Frame, CPU a frame: opaque
// 6.6 ms [6.1 - 6.9], within the 8 ms aim; translucent 12.2 ms
// [9.0 - 13.4], 1.9 times the opaque frame and beyond the aim.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PlayerChild.h"
#include "game/GameEngine.h"
#include "game/PlayerMain.h"
#include "sprite/GxResource.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/PathRecordWriter.h"

namespace {

constexpr int kNames = 10;

// Plain, OwnNames and Canvases: a quarter of the actors on the view, one in
// five on a path. OnView: every one on the view and on a path.
enum class Shape { Plain, OwnNames, Canvases, OnView };

struct PackageSpec {
    Shape shape;
    int actors;
    int width, height, fps, side;
    bool translucent;
};

FrameImage Square(int side, int frame, bool translucent)
{
    FrameImage img;
    img.width = side;
    img.height = side;
    img.argb.assign(size_t(side * side), 0xFF000000u | uint32_t(0x203040 * (frame + 1)));
    // Translucent: the alpha falls from 224 to 64 across the square, so
    // that every pixel blends by its own alpha.
    if (translucent)
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                uint32_t alpha = uint32_t(224 - 160 * x / (side - 1));
                uint32_t& pixel = img.argb[size_t(y * side + x)];
                pixel = alpha << 24 | (pixel & 0xFFFFFFu);
            }
    return img;
}

// A package of `actors` actors of the shape (none: the view alone).
std::vector<uint8_t> PackageOf(const PackageSpec& spec)
{
    PackageDescription p;
    VaultWriter& v = p.vault;
    GameDescription g;
    g.version = 55;
    GameStrings strings(g.version, v.MinorVersion());
    const bool onView = spec.shape == Shape::OnView;
    for (int k = 0; k < kNames; k++) {
        std::string name = "thing" + std::to_string(k);
        SpriteActionRecord action{"turn" + std::to_string(k), uint32_t(k + 1), {}};
        for (int f = 0; f < 4; f++)
            action.frames.push_back(FrameRecord::FromImage(Square(spec.side, f, spec.translucent), 0, 0));
        v.Add(name, kGxTagSprite, v.SpriteBody(name, uint32_t(k + 1), {action}));
        AnimationRecord animation;
        animation.key = animation.name = action.name;
        animation.source = name + ".bmp";
        animation.params[0] = animation.params[1] = 1;
        animation.params[6] = 10;
        g.animations.push_back(animation);
    }
    PathRecordDesc loop;
    loop.name = "loop";
    for (int i = 0; i <= 8; i++)
        loop.keys.push_back(PathKeyDesc{double(i % 4) * 20, double(i / 4) * 20, 0, 0, 0, 0, uint16_t(i * 10)});
    g.paths.push_back(IndexedRecord{loop.name, WritePathRecord(loop, strings)});
    for (int i = 0; i < spec.actors; i++) {
        ActorRecordDesc r;
        r.name = "thing" + std::to_string(i % kNames);
        r.cloneIndex = i / kNames;
        if (onView) {
            r.originX = (i * 37) % (spec.width - spec.side - 80);
            r.originY = (i * 53) % (spec.height - spec.side - 40);
        } else {
            r.originX = (i * 37) % (2 * spec.width) - spec.width;
            r.originY = (i * 53) % (2 * spec.height) - spec.height;
        }
        AnimationEntryDesc entry;
        entry.globalName = "turn" + std::to_string(i % kNames);
        r.animations.push_back(entry);
        r.initialAnimation = entry.globalName;
        r.depth = i % 3;
        if (onView || i % 5 == 0)
            r.xPath = r.yPath = "loop";
        if (spec.shape == Shape::OwnNames) {
            r.name = "own" + std::to_string(i);
            r.cloneIndex = 0;
        } else if (spec.shape == Shape::Canvases) {
            r.type = 1;
            r.width = r.height = 16;
            r.pixels.width = r.pixels.height = 16;
            r.animations.clear();
            r.initialAnimation.clear();
        }
        g.actors.push_back(IndexedRecord{r.name + "." + std::to_string(r.cloneIndex), WriteActorRecord(r, strings)});
    }
    const int32_t originX = onView ? 0 : -spec.width / 2, originY = onView ? 0 : -spec.height / 2;
    g.actors.push_back(
        IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(spec.width, spec.height, originX, originY), strings)});
    g.properties.width = uint16_t(spec.width);
    g.properties.height = uint16_t(spec.height);
    g.properties.fps = uint16_t(spec.fps);
    g.properties.gameTitle = "load";
    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return WritePackage(p);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// What a child reports: the CPU seconds it measured and the wall seconds
// they took; a negative CPU when the game never got there.
struct Sample {
    double cpu = -1;
    double wall = 0;
};

// Runs the player's loop until the game has drawn `frames` frames, within
// limitMs of the wall clock.
bool PlayUntilFrame(uint32_t frames, uint32_t limitMs)
{
    uint32_t start = SDL_GetTicks();
    while (!(TheEngine->running && TheEngine->frameCounter >= frames) && SDL_GetTicks() - start < limitMs &&
           PlayerLoopStep()) {
    }
    return TheEngine->running && TheEngine->frameCounter >= frames;
}

// The child: the player's start-up and loop. With frames 0 it reports the
// CPU up to the end of the game's second frame, the first that shows its
// actors; otherwise, after `warmup` frames, the CPU of the next `frames`
// frames, per frame.
Sample PlayChild(const std::string& path, uint32_t warmup, uint32_t frames)
{
    Sample sample;
    if (OpenPlayerGameAt(path)) {
        if (frames == 0) {
            if (PlayUntilFrame(2, 20000))
                sample.cpu = CpuSeconds();
        } else if (PlayUntilFrame(warmup, 60000)) {
            uint32_t first = TheEngine->frameCounter;
            double cpu = CpuSeconds();
            uint32_t start = SDL_GetTicks();
            if (PlayUntilFrame(first + frames, 120000)) {
                uint32_t drawn = TheEngine->frameCounter - first;
                sample.cpu = (CpuSeconds() - cpu) / drawn;
                sample.wall = (SDL_GetTicks() - start) * 1e-3 / drawn;
            }
        }
    }
    return sample;
}

Sample MeasureOnce(const std::string& path, uint32_t warmup, uint32_t frames)
{
    Sample sample;
    if (!SampleInChild(sample, [&] { return PlayChild(path, warmup, frames); }))
        sample = Sample{};
    return sample;
}

struct Package {
    PackageSpec spec;
    std::string path;
};

std::vector<std::string>& MadeFiles()
{
    static std::vector<std::string> files;
    return files;
}

std::string WritePackageFile(const PackageSpec& spec, const std::string& tag)
{
    std::string path =
        (std::filesystem::temp_directory_path() / ("pel_player_" + std::to_string(getpid()) + "_" + tag + ".dat"))
            .string();
    std::vector<uint8_t> bytes = PackageOf(spec);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    MadeFiles().push_back(path);
    return path;
}

// Load packages: the view alone first, then each shape at both sizes.
std::vector<Package>& LoadPackages()
{
    static std::vector<Package> packages = [] {
        std::vector<Package> made;
        for (Shape shape : {Shape::Plain, Shape::OwnNames, Shape::Canvases, Shape::OnView})
            for (int actors : {0, 1000, 10000}) {
                if (actors == 0 && shape != Shape::Plain)
                    continue;
                PackageSpec spec{shape, actors, 320, 240, 30, 16, shape == Shape::OnView};
                std::string tag = "load" + std::to_string(int(shape)) + "_" + std::to_string(actors);
                made.push_back({spec, WritePackageFile(spec, tag)});
            }
        return made;
    }();
    return packages;
}

// The frame packages: moving sprites on the view, opaque (0) or
// translucent (1).
const Package& FramePackage(int translucent)
{
    static const Package packages[2] = {
        [] {
            PackageSpec spec{Shape::OnView, 10000, 640, 480, 60, 32, false};
            return Package{spec, WritePackageFile(spec, "frame0")};
        }(),
        [] {
            PackageSpec spec{Shape::OnView, 10000, 640, 480, 60, 32, true};
            return Package{spec, WritePackageFile(spec, "frame1")};
        }(),
    };
    return packages[translucent];
}

const char* ShapeName(Shape shape)
{
    switch (shape) {
    case Shape::OwnNames:
        return " with a name each";
    case Shape::Canvases:
        return " as canvas clones";
    case Shape::OnView:
        return ", translucent, all on the view and on paths";
    default:
        return ", opaque, a quarter on the view, one in five on a path";
    }
}

// Each iteration runs a child on the view alone and one on the package, in
// turn, and counts the difference per actor.
void BM_PlayerLoadPerActor(benchmark::State& state)
{
    const std::vector<Package>& packages = LoadPackages();
    const Package& empty = packages[0];
    const Package& p = packages[size_t(state.range(0))];
    double emptyCpu = 0, totalCpu = 0;
    for (auto _ : state) {
        Sample base = MeasureOnce(empty.path, 0, 0);
        Sample full = MeasureOnce(p.path, 0, 0);
        if (base.cpu < 0 || full.cpu < 0) {
            state.SkipWithError("the player did not reach its first frame");
            return;
        }
        emptyCpu += base.cpu;
        totalCpu += full.cpu;
        state.SetIterationTime(std::max(full.cpu - base.cpu, 0.0) / p.spec.actors);
    }
    double n = double(state.iterations());
    state.counters["empty_game_ms"] = emptyCpu / n * 1e3;
    state.counters["total_ms"] = totalCpu / n * 1e3;
    state.SetLabel(std::to_string(p.spec.actors) + " actors" + ShapeName(p.spec.shape) + ", CPU per actor");
}
BENCHMARK(BM_PlayerLoadPerActor)
    ->DenseRange(1, 8)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

constexpr uint32_t kWarmupFrames = 30, kMeasuredFrames = 120;

// Each iteration is a child player; its CPU per frame.
void BM_PlayerFrame(benchmark::State& state)
{
    const Package& p = FramePackage(int(state.range(0)));
    double wall = 0;
    for (auto _ : state) {
        Sample s = MeasureOnce(p.path, kWarmupFrames, kMeasuredFrames);
        if (s.cpu < 0) {
            state.SkipWithError("the player did not draw its frames");
            return;
        }
        wall += s.wall;
        state.SetIterationTime(s.cpu);
    }
    state.counters["frames_per_s"] = double(state.iterations()) / wall;
    state.SetLabel(std::string("10000 moving ") + (state.range(0) ? "translucent" : "opaque") +
                   " 32 px sprites at 640x480, CPU per frame");
}
BENCHMARK(BM_PlayerFrame)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& path : MadeFiles())
        std::filesystem::remove(path);
    return 0;
}
