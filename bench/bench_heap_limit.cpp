// Peer: the same game without the limit. The frames of games that make
// timers by the thousand while the process runs under an address-space
// limit too small for the game heap's range (1,677,721,600 bytes, as
// `prlimit --as=1677721600` sets it): every block of the game then comes
// from the host heap and goes through the game heap's table of addresses,
// which must cost O(1) a block however blocks come and go (aim: the longest
// frame within twice that of the run without the limit).
//
// The games, at the default memory limit, each played for 20 s by the
// player's own start-up and loop in a forked child (the limit set there
// before the player starts): game:0 (support/TimerFloodGame) makes 5,000
// timers a frame in a draw event, each of a new name, every one firing each
// second, and reaches the limit after about a million; game:1
// (support/FloodGame, Timers) makes 5,000 timers every 33 ms from a timer's
// script. At the limit both go on asking for 5,000 more a frame, which are
// refused: blocks come and go by the ten thousand a frame while the table
// holds every block the game has (table_blocks at the end of the run, 0
// where the arena serves them). The row's time is the processor time of the main
// thread in the longest loop step of the run (the figure a busy machine
// moves least); the counters give it, the longest step by the wall clock,
// the median step (processor time), the number of steps, the timers asked
// for, and whether the game heap had its own range (arena 0 under the
// limit, as it must).
//
// Measured on the sources of this commit's code (b0b8060) against the same
// benchmark over the table before (8c7851a: gone blocks left marks that
// every probe walked until a rebuild, and a product hash), by bench/rows.py
// --against (core 5, 5 rounds, ours and theirs in turns) on an 8-core
// virtual machine (AMD EPYC, 2.1 GHz) that other builds, tests and fuzzing
// kept at a load of 24 to 29; median [min - max] of the main thread's
// processor time in the longest step. game:0, limited 209 ms [134 - 297]
// against 187 ms [138 - 228] without the limit (1.12 times); before,
// 171 ms [154 - 253] against 189 ms [128 - 273]. game:1, limited 145 ms
// [96 - 157] against 139 ms [126 - 155] (1.04 times); before, 139 ms
// [132 - 153] against 129 ms [115 - 140]. The table held 1.37 million
// blocks at the end of a limited run. By the wall clock (3 repetitions
// each, same load), the longest step was 1.03 s [0.89 - 1.46] limited and
// 0.88 s [0.36 - 1.06] not for game:0, 0.92 s [0.19 - 1.86] and 0.52 s
// [0.43 - 1.17] for game:1; before, 0.62 s [0.37 - 1.21] and 0.53 s
// [0.22 - 0.87], 0.18 s [0.16 - 0.28] and 0.27 s [0.18 - 0.75]: at that
// load a step's wall time is mostly the waits of a preempted thread, for
// either table. The table's own cost is bounded by GameHeapTableTest,
// which counts its probes: 22 a block at worst over every number of live
// blocks to 24,000 while blocks come and go, against 218 before.
//
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "GameFolder.h"
#include "PlayerChild.h"
#include "foundation/GameHeap.h"
#include "game/GameEngine.h"
#include "game/PlayerMain.h"
#include "support/FloodGame.h"
#include "support/ProcessorTime.h"
#include "support/TimerFloodGame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr rlim_t kAddressSpaceLimit = 1677721600;

struct FrameSample {
    double longest = -1;  // seconds of the main thread's processor time
    double longestWall = 0; // seconds, wall clock
    double median = 0;    // processor time
    double steps = 0;
    double made = 0;
    double arena = 0; // 1 when the game heap has its own range
    double tableBlocks = 0;
};

FrameSample FramesChild(const std::string& path, bool limited, int seconds)
{
    FrameSample sample;
    if (limited) {
        const rlimit space{kAddressSpaceLimit, kAddressSpaceLimit};
        if (setrlimit(RLIMIT_AS, &space) != 0)
            return sample;
    }
    if (!OpenPlayerGameAt(path))
        return sample;
    const ThreadProcessorClock thread;
    std::vector<double> steps;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        Clock::time_point before = Clock::now();
        ProcessorTime cpu = thread.Now();
        if (!PlayerLoopStep())
            return sample;
        if (!TheEngine->running)
            continue;
        steps.push_back(InSeconds(thread.Now() - cpu));
        sample.longestWall = std::max(sample.longestWall, std::chrono::duration<double>(Clock::now() - before).count());
    }
    if (steps.empty())
        return sample;
    sample.made = GameInt("made");
    sample.steps = double(steps.size());
    sample.longest = *std::max_element(steps.begin(), steps.end());
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    sample.median = steps[steps.size() / 2];
    sample.arena = GameHeapArena() >= 0 ? 1 : 0;
    sample.tableBlocks = double(game_heap_detail::tableBlocks.load());
    return sample;
}

void BM_TimerFrames(benchmark::State& state)
{
    GameFolder folder("pelheaplimit");
    std::string path;
    if (state.range(1) == 0) {
        TimerFloodOptions options;
        options.perFrame = 5000;
        options.total = 100000000;
        path = folder.Write("game.dat", TimerFloodGameBytes(options));
    } else {
        FloodGameOptions options;
        options.kind = FloodKind::Timers;
        options.perRound = 5000;
        options.intervalMs = 33;
        path = folder.Write("game.dat", FloodGameBytes(options));
    }
    FrameSample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] { return FramesChild(path, state.range(0) != 0, 20); }))
            last.longest = -1;
        if (last.longest < 0) {
            state.SkipWithError("the game did not make its timers");
            return;
        }
        state.SetIterationTime(last.longest);
    }
    state.counters["longest_ms"] = last.longest * 1e3;
    state.counters["longest_wall_ms"] = last.longestWall * 1e3;
    state.counters["median_ms"] = last.median * 1e3;
    state.counters["steps"] = last.steps;
    state.counters["made"] = last.made;
    state.counters["arena"] = last.arena;
    state.counters["table_blocks"] = last.tableBlocks;
}
BENCHMARK(BM_TimerFrames)
    ->ArgNames({"limited", "game"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
