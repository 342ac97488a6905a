// The player's load of a game package: the CPU a fresh player process takes
// from its start to the end of its first game frame (the region pass of the
// game's first tick creates the actors, its second frame draws them), for
// packages of 1,000
// and 10,000 actors (ten sprite names, an animation each, one in five on a
// path, spread over four screens around the view), with the same player on
// a package of the view alone subtracted: what remains is the cost of the
// actors. Each row reports the CPU an actor costs; the aim is at most 50 µs
// an actor, and the 10,000-actor package at most 1.2 times the 1,000-actor
// one an actor (load grows linearly).
//
// Each measurement is a child process of this program that runs the
// player's own start-up, opening and loop (as the player's main does) until
// its first frame is drawn, and reports its user and system CPU time. The
// sizes are measured in turn, round after round, on whatever core the
// benchmark is pinned to; the rows give the medians.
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
constexpr int kWidth = 320, kHeight = 240;

FrameImage Square(int frame)
{
    FrameImage img;
    img.width = 16;
    img.height = 16;
    img.argb.assign(256, 0xFF000000u | uint32_t(0x203040 * (frame + 1)));
    return img;
}

// A package of `actors` sprite actors (none: the view alone).
std::vector<uint8_t> PackageOf(int actors)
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
            action.frames.push_back(FrameRecord::FromImage(Square(f), 0, 0));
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
    for (int i = 0; i < actors; i++) {
        ActorRecordDesc r;
        r.name = "thing" + std::to_string(i % kNames);
        r.cloneIndex = i / kNames;
        r.originX = (i * 37) % (2 * kWidth) - kWidth;
        r.originY = (i * 53) % (2 * kHeight) - kHeight;
        AnimationEntryDesc entry;
        entry.globalName = "turn" + std::to_string(i % kNames);
        r.animations.push_back(entry);
        r.initialAnimation = entry.globalName;
        r.depth = i % 3;
        if (i % 5 == 0)
            r.xPath = r.yPath = "loop";
        g.actors.push_back(IndexedRecord{r.name + "." + std::to_string(r.cloneIndex), WriteActorRecord(r, strings)});
    }
    ActorRecordDesc view;
    view.name = "view";
    view.type = 3;
    view.width = kWidth;
    view.height = kHeight;
    view.originX = -kWidth / 2;
    view.originY = -kHeight / 2;
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(view, strings)});
    g.properties.width = kWidth;
    g.properties.height = kHeight;
    g.properties.fps = 30;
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

// The child: the player's start-up and loop up to the end of the game's
// second frame, the first that shows its actors; the CPU it took goes to
// `out` (a negative number when the game never got there).
[[noreturn]] void PlayUntilFirstFrame(const std::string& path, int out)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    InitPlayer();
    std::string program = "pelmora";
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    double cpu = -1;
    if (OpenPlayerGame(2, argv) == kExitNormal) {
        uint32_t start = SDL_GetTicks();
        while (!(TheEngine->running && TheEngine->frameCounter >= 2) && SDL_GetTicks() - start < 20000 &&
               PlayerLoopStep()) {
        }
        if (TheEngine->running && TheEngine->frameCounter >= 2)
            cpu = CpuSeconds();
    }
    if (write(out, &cpu, sizeof cpu) != sizeof cpu)
        _exit(2);
    _exit(0);
}

// CPU seconds of one player run on the package, or a negative number.
double MeasureOnce(const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        PlayUntilFirstFrame(path, fds[1]);
    }
    close(fds[1]);
    double cpu = -1;
    if (child < 0 || read(fds[0], &cpu, sizeof cpu) != sizeof cpu)
        cpu = -1;
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return cpu;
}

struct Package {
    int actors;
    std::string path;
    std::vector<double> samples;
};

std::vector<Package>& Packages()
{
    static std::vector<Package> packages = [] {
        std::vector<Package> made;
        for (int actors : {0, 1000, 10000}) {
            std::string path = (std::filesystem::temp_directory_path() /
                                ("pel_load_" + std::to_string(getpid()) + "_" + std::to_string(actors) + ".dat"))
                                   .string();
            std::vector<uint8_t> bytes = PackageOf(actors);
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            made.push_back({actors, path, {}});
        }
        return made;
    }();
    return packages;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Rounds over all sizes in turn, so that a busy machine weighs on each alike.
bool Measure(int rounds)
{
    for (int r = 0; r < rounds; r++)
        for (Package& p : Packages()) {
            double cpu = MeasureOnce(p.path);
            if (cpu < 0)
                return false;
            p.samples.push_back(cpu);
        }
    return true;
}

void BM_PlayerLoadPerActor(benchmark::State& state)
{
    static bool measured = Measure(9);
    if (!measured) {
        state.SkipWithError("the player did not reach its first frame");
        return;
    }
    const std::vector<Package>& packages = Packages();
    double empty = Median(packages[0].samples);
    const Package& p = packages[size_t(state.range(0))];
    double perActor = (Median(p.samples) - empty) / p.actors;
    for (auto _ : state)
        state.SetIterationTime(perActor);
    state.counters["us_per_actor"] = perActor * 1e6;
    state.counters["empty_game_ms"] = empty * 1e3;
    state.counters["total_ms"] = Median(p.samples) * 1e3;
    state.SetLabel(std::to_string(p.actors) + " actors, aim <= 50 us an actor and 10k <= 1.2 x 1k");
}
BENCHMARK(BM_PlayerLoadPerActor)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Package& p : Packages())
        std::filesystem::remove(p.path);
    return 0;
}
