// Peer: none. A game that makes actors without end (support/FloodGame: a
// timer whose script creates clones of an animated actor with CreateActor),
// played by the player's own start-up and loop in a child process under
// SDL's dummy video driver, as the player's main does.
//
// Shutdown (aim: under 1 s with 100,000 actors): the game raises its memory
// limit and makes 25,000 actors a round until it holds 25,000 or 100,000;
// then the wall and CPU time of the player's shutdown (what follows a stop
// signal: the game stopped, every actor destroyed, the engine, the
// renderer and SDL closed).
//
// At the cap (aim: the player's peak resident memory well under 512 MiB):
// the game keeps the default limit (128 MiB) and makes 20,000 actors every
// 100 ms until CreateActor refuses and a few rounds more; the row reports
// the actors it got, the peak resident memory of the process, and the
// resident bytes an actor added over a player that holds only the game.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "GameFolder.h"
#include "PlayerChild.h"
#include "game/GameEngine.h"
#include "game/PlayerMain.h"
#include "support/FloodGame.h"

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A status line of the process in KiB (VmRSS, VmHWM).
double StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key) + 1);
    return 0;
}

// What a child reports; made < 0 when the game never got there.
struct Sample {
    double made = -1, refused = 0;
    double wall = 0, cpu = 0;            // of the shutdown
    double baseKiB = 0, peakKiB = 0;     // resident before the first round, peak
};

// Plays until done() holds, within limitMs of the wall clock.
template <class Done>
bool PlayUntil(Done done, uint32_t limitMs)
{
    uint32_t start = SDL_GetTicks();
    while (!done() && SDL_GetTicks() - start < limitMs && PlayerLoopStep()) {
    }
    return done();
}

Sample FloodChild(const std::string& path, bool atCap, int32_t actors)
{
    Sample sample;
    if (OpenPlayerGameAt(path) && PlayUntil([] { return TheEngine->running != 0; }, 20000)) {
        sample.baseKiB = StatusKiB("VmRSS:");
        bool there = atCap ? PlayUntil([] { return GameInt("refused") > 0 && GameInt("rounds") >= 5; }, 120000)
                           : PlayUntil([actors] { return GameInt("made") >= actors; }, 120000);
        if (there) {
            sample.made = GameInt("made");
            sample.refused = GameInt("refused");
            sample.peakKiB = StatusKiB("VmHWM:");
            auto start = std::chrono::steady_clock::now();
            double cpu = CpuSeconds();
            ShutdownPlayer();
            sample.cpu = CpuSeconds() - cpu;
            sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    return sample;
}

Sample RunChild(const std::string& path, bool atCap, int32_t actors = 0)
{
    Sample sample;
    if (!SampleInChild(sample, [&] { return FloodChild(path, atCap, actors); }))
        sample.made = -1;
    return sample;
}

void BM_ShutdownWithActors(benchmark::State& state)
{
    GameFolder folder("pelflood");
    FloodGameOptions options;
    // Rounds short enough for the scripts' time limit on a slow machine.
    options.perRound = 25000;
    options.intervalMs = 100;
    options.maxGameMem = 1000000000;
    std::string path = folder.Write("flood.dat", FloodGameBytes(options));
    Sample last;
    for (auto _ : state) {
        last = RunChild(path, false, int32_t(state.range(0)));
        if (last.made < 0) {
            state.SkipWithError("the game did not make its actors");
            return;
        }
        state.SetIterationTime(last.wall);
    }
    state.counters["actors"] = last.made;
    state.counters["cpu_ms"] = last.cpu * 1e3;
    state.counters["wall_ms"] = last.wall * 1e3;
}
BENCHMARK(BM_ShutdownWithActors)->Arg(25000)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FloodAtTheCap(benchmark::State& state)
{
    GameFolder folder("pelflood");
    FloodGameOptions options;
    options.intervalMs = 100;
    std::string path = folder.Write("flood.dat", FloodGameBytes(options));
    Sample last;
    for (auto _ : state) {
        last = RunChild(path, true);
        if (last.made < 0) {
            state.SkipWithError("the game never reached the cap");
            return;
        }
        state.SetIterationTime(last.wall);
    }
    state.counters["actors"] = last.made;
    state.counters["peak_MiB"] = last.peakKiB / 1024;
    state.counters["base_MiB"] = last.baseKiB / 1024;
    state.counters["bytes_per_actor"] = (last.peakKiB - last.baseKiB) * 1024 / last.made;
    state.counters["shutdown_ms"] = last.wall * 1e3;
}
BENCHMARK(BM_FloodAtTheCap)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
