// Peer: none. Two rows of the player's cost, each measured in child
// processes that run the player's own start-up, opening and loop (as the
// player's main does) under SDL's dummy video driver.
//
// Load (aim: at most 50 µs an actor, and the 10,000-actor package at most
// 1.2 times the 1,000-actor one an actor, so that load grows linearly): the
// CPU a fresh player process takes from its start to the end of its second
// game frame (the region pass of the game's first tick creates the actors,
// the second frame draws them), for packages of 1,000 and 10,000 actors,
// with the same player on a package of the view alone subtracted: what
// remains is the cost of the actors. The plain package has ten sprite names
// with an animation each, one actor in five on a path, spread over four
// screens around the view; two more shapes load the same count of actors
// with a name each, and as canvas clones of ten names that each read their
// pixels.
//
// Frame (aim: within 8 ms of CPU a frame, half of a 60 fps frame): 10,000
// moving, animating 32 x 32 pixel sprites on a 640 x 480 view at 60 frames
// a second. After a warm-up the child counts the CPU of the whole process
// (every thread: the loop, the tick thread, the workers, the present to the
// dummy screen) over a run of frames; each row reports it per frame and as
// a share of a 60 fps frame.
//
// The packages are measured in turn, round after round, on whatever core
// the benchmark is pinned to; the rows give the medians.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/GameEngine.h"
#include "game/PlayerMain.h"
#include "sprite/GxResource.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"
#include "support/PathRecordWriter.h"

namespace {

constexpr int kNames = 10;

enum class Shape { Plain, OwnNames, Canvases, Moving };

struct PackageSpec {
    Shape shape;
    int actors;
    int width, height, fps, side;
};

FrameImage Square(int side, int frame)
{
    FrameImage img;
    img.width = side;
    img.height = side;
    img.argb.assign(size_t(side * side), 0xFF000000u | uint32_t(0x203040 * (frame + 1)));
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
    for (int k = 0; k < kNames; k++) {
        std::string name = "thing" + std::to_string(k);
        SpriteActionRecord action{"turn" + std::to_string(k), uint32_t(k + 1), {}};
        for (int f = 0; f < 4; f++)
            action.frames.push_back(FrameRecord::FromImage(Square(spec.side, f), 0, 0));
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
    const bool moving = spec.shape == Shape::Moving;
    for (int i = 0; i < spec.actors; i++) {
        ActorRecordDesc r;
        r.name = "thing" + std::to_string(i % kNames);
        r.cloneIndex = i / kNames;
        if (moving) {
            // On the view, every one on the path.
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
        if (moving || i % 5 == 0)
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
    ActorRecordDesc view;
    view.name = "view";
    view.type = 3;
    view.width = spec.width;
    view.height = spec.height;
    view.originX = moving ? 0 : -spec.width / 2;
    view.originY = moving ? 0 : -spec.height / 2;
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(view, strings)});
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
[[noreturn]] void PlayChild(const std::string& path, uint32_t warmup, uint32_t frames, int out)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    InitPlayer();
    std::string program = "pelmora";
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    Sample sample;
    if (OpenPlayerGame(2, argv) == kExitNormal) {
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
    if (write(out, &sample, sizeof sample) != sizeof sample)
        _exit(2);
    _exit(0);
}

Sample MeasureOnce(const std::string& path, uint32_t warmup, uint32_t frames)
{
    Sample sample;
    int fds[2];
    if (pipe(fds) != 0)
        return sample;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        PlayChild(path, warmup, frames, fds[1]);
    }
    close(fds[1]);
    if (child < 0 || read(fds[0], &sample, sizeof sample) != sizeof sample)
        sample = Sample{};
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return sample;
}

struct Package {
    PackageSpec spec;
    std::string path;
    std::vector<Sample> samples;
};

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
    return path;
}

std::vector<std::string>& MadeFiles()
{
    static std::vector<std::string> files;
    return files;
}

// Load packages: the view alone first, then each shape at both sizes.
std::vector<Package>& LoadPackages()
{
    static std::vector<Package> packages = [] {
        std::vector<Package> made;
        for (Shape shape : {Shape::Plain, Shape::OwnNames, Shape::Canvases})
            for (int actors : {0, 1000, 10000}) {
                if (actors == 0 && shape != Shape::Plain)
                    continue;
                PackageSpec spec{shape, actors, 320, 240, 30, 16};
                std::string tag = "load" + std::to_string(int(shape)) + "_" + std::to_string(actors);
                made.push_back({spec, WritePackageFile(spec, tag), {}});
                MadeFiles().push_back(made.back().path);
            }
        return made;
    }();
    return packages;
}

Package& FramePackage()
{
    static Package package = [] {
        PackageSpec spec{Shape::Moving, 10000, 640, 480, 60, 32};
        Package made{spec, WritePackageFile(spec, "frame"), {}};
        MadeFiles().push_back(made.path);
        return made;
    }();
    return package;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double MedianCpu(const Package& p)
{
    std::vector<double> v;
    for (const Sample& s : p.samples)
        v.push_back(s.cpu);
    return Median(v);
}

// Rounds over all packages in turn, so that a busy machine weighs on each
// alike.
bool MeasureLoads(int rounds)
{
    for (int r = 0; r < rounds; r++)
        for (Package& p : LoadPackages()) {
            Sample s = MeasureOnce(p.path, 0, 0);
            if (s.cpu < 0)
                return false;
            p.samples.push_back(s);
        }
    return true;
}

const char* ShapeName(Shape shape)
{
    switch (shape) {
    case Shape::OwnNames:
        return " with a name each";
    case Shape::Canvases:
        return " as canvas clones";
    default:
        return "";
    }
}

void BM_PlayerLoadPerActor(benchmark::State& state)
{
    static bool measured = MeasureLoads(9);
    if (!measured) {
        state.SkipWithError("the player did not reach its first frame");
        return;
    }
    const std::vector<Package>& packages = LoadPackages();
    double empty = MedianCpu(packages[0]);
    const Package& p = packages[size_t(state.range(0))];
    double perActor = (MedianCpu(p) - empty) / p.spec.actors;
    for (auto _ : state)
        state.SetIterationTime(perActor);
    state.counters["us_per_actor"] = perActor * 1e6;
    state.counters["empty_game_ms"] = empty * 1e3;
    state.counters["total_ms"] = MedianCpu(p) * 1e3;
    state.SetLabel(std::to_string(p.spec.actors) + " actors" + ShapeName(p.spec.shape) +
                   ", aim <= 50 us an actor and 10k <= 1.2 x 1k");
}
BENCHMARK(BM_PlayerLoadPerActor)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

constexpr uint32_t kWarmupFrames = 30, kMeasuredFrames = 120;

void BM_PlayerFrame(benchmark::State& state)
{
    Package& p = FramePackage();
    for (int r = 0; r < 5; r++) {
        Sample s = MeasureOnce(p.path, kWarmupFrames, kMeasuredFrames);
        if (s.cpu < 0) {
            state.SkipWithError("the player did not draw its frames");
            return;
        }
        p.samples.push_back(s);
    }
    double cpu = MedianCpu(p);
    std::vector<double> walls;
    for (const Sample& s : p.samples)
        walls.push_back(s.wall);
    for (auto _ : state)
        state.SetIterationTime(cpu);
    state.counters["cpu_ms_per_frame"] = cpu * 1e3;
    state.counters["of_60fps_frame"] = cpu / (1.0 / 60);
    state.counters["frames_per_s"] = 1.0 / Median(walls);
    state.SetLabel("10000 moving 32 px sprites at 640x480, aim <= 8 ms a frame");
}
BENCHMARK(BM_PlayerFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
