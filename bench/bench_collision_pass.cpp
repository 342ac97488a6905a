// Peer: none; the aims are bounds. The collision pass in the player, on the
// balls and walls of support/CollisionGame (2 x 2 pixel squares on a
// lattice within the view), each row in fresh processes.
//
// Frame (aim: with the handler, at most twice the frame without it plus
// 5 ms): the processor time a frame of the player's loop (in a forked child
// that runs the player's start-up and loop; the thread's CPU over the
// frames after the first pass over them, twenty or as many as two seconds
// make, divided by their count) with
// N balls and N walls apart (no bounds meet), the balls' handler naming
// "wall" (handler 1), "Any Actor" (2) or none (0).
//
// Contacts (aim: within 1 s): the same with 12,500 balls each on its own
// wall: the step of the loop whose pass makes the 12,500 contacts (the
// first after the making, whose drain also activates the 25,000 actors),
// and the frames after it, which repeat them.
//
// Stop (aim: at most 0.5 s of processor time): the player itself on a pile
// of 1,500 balls at one spot (every ball touches every other: 2.2 million
// tests and handlers a pass, seconds of it), its handler naming "ball" (1)
// or "Any Actor" (2); SIGTERM once the player has spent 0.3 s of processor
// time in the pass after the making, and the processor time from the
// signal to its exit, which must be 0.
//
// Measured by bench/rows.py --against (pinned to core 6, 3 rounds, each
// running both programs in turns; median [min - max]) on an 8-core AMD EPYC
// virtual machine whose other cores ran other builds, tests and fuzzing
// (load average 25 to 28), on the sources of d0732e5 against those of
// 8c7851a (the same benchmark built on both), ours then 8c7851a's.
// Frame without the handler: 1,000 2.74 ms [2.59 - 3.08] against 2.79 ms
// [2.64 - 2.97]; 2,000 4.06 ms [3.77 - 4.19] against 4.06 ms [4.00 - 4.83];
// 4,000 6.48 ms [6.03 - 6.69] against 6.44 ms [5.55 - 6.77]. Naming
// "wall": 1,000 4.11 ms [3.62 - 4.57] against 16.9 ms [11.9 - 18.6]; 2,000
// 7.28 ms [5.50 - 7.66] against 80.1 ms [65.5 - 101]; 4,000 12.7 ms [11.1 -
// 13.4] against 414 ms [300 - 458]. "Any Actor": 1,000 4.07 ms [4.01 -
// 4.32] against 27.9 ms [27.2 - 31.4]; 2,000 8.47 ms [6.63 - 8.56] against
// 160 ms [142 - 166]; 4,000 16.6 ms [15.8 - 19.0] against 766 ms [738 -
// 934]. The step of 12,500 contacts: naming "wall" 148 ms [106 - 156]
// against 8.96 s [7.01 - 10.8]; "Any Actor" 177 ms [150 - 183] against
// 27.2 s [26.4 - 27.3]. Stop in a pass: naming "ball" 6.30 ms [6.02 - 7.77]
// against 10.3 s [10.0 - 10.9], the rest of the pass; "Any Actor" 5.82 ms
// [4.99 - 7.04] against 10.1 s [9.73 - 10.6]; each run ended with 0. The
// sources that keep the pass's bookkeeping in static storage, single runs
// at a load of 12 to 20: 4,000 apart 6.22 and 6.32 ms without the handler,
// 10.9 and 11.8 ms naming "wall", 15.3 and 14.1 ms with "Any Actor".
// At 47b0c03 (the pass whose candidates are the cells around the actor,
// with the tree brought up to date after each test's handlers), three runs
// on core 7 at a load of 1.0 to 2.5, median [min - max]: without the
// handler 1,000 1.33 ms [1.23 - 1.78], 2,000 2.37 ms [2.04 - 2.49], 4,000
// 5.14 ms [4.24 - 5.14]; naming "wall" 2.57 ms [1.90 - 2.69], 4.32 ms
// [3.19 - 4.43], 5.86 ms [5.67 - 6.21]; "Any Actor" 2.62 ms [2.06 - 2.97],
// 3.88 ms [3.81 - 4.11], 7.88 ms [7.52 - 10.1]. The step of 12,500
// contacts: naming "wall" 80.9 ms [80.0 - 81.0], "Any Actor" 92.5 ms
// [89.8 - 105]. Stop in a pass: naming "ball" 7.00 ms [6.74 - 7.20], "Any
// Actor" 6.92 ms [6.88 - 7.42].
// Stop in a pass with the player held still while its time is read and the
// signal sent (before, a wait of the benchmark for a core between the two
// counted as the player's), twenty runs each on core 7 at a load of 6 to 7,
// median [min - max]: naming "ball" 8.12 ms [6.50 - 77.4], "Any Actor"
// 8.28 ms [6.47 - 80.5]. A third of the runs took 15 to 80 ms: the signal
// came while a map of the pass's contacts grew past a million entries,
// which finishes before the pass looks at the stop again.
//
// Moving field (aim: a frame linear in the balls): N balls each on its own
// wall on a lattice of 4 pixels, the handler naming "wall" moving its ball a
// pixel by script (1; a frame after the first) or pushing it off with the
// physical response (2; the first pass's step). Moving pile: N balls at one
// spot, each handler moving its ball (N(N-1) handlers a frame; aim: a frame
// that grows as N^2, each move costing the mover, not its neighbours).
// CollisionFree: N actors (half balls, half walls, apart), each
// asking CollisionFree of its place a pixel to the right once a frame.
// Measured by bench/rows.py --against (core 7, 3 rounds; median [min -
// max]) on the sources of 1f9f380 against those of 2e9a071 (the same
// benchmark built on both), ours then 2e9a071's, load average 10 before and
// 26 after (other builds and tests). Moving field, script: 1,000 5.66 ms
// [4.18 - 6.36] against 101 ms [82.8 - 109]; 2,000 14.1 ms [9.05 - 14.6]
// against 373 ms [345 - 401]; 4,000 21.5 ms [19.7 - 30.6] against 1.59 s
// [1.57 - 1.70]. Physical response: 1,000 9.10 ms [8.60 - 11.9] against
// 121 ms [85.5 - 121]; 2,000 19.8 ms [18.5 - 27.6] against 374 ms [374 -
// 396]; 4,000 46.2 ms [39.6 - 54.5] against 2.05 s [1.92 - 2.11]. Pile: 50
// 16.2 ms [16.2 - 22.3] against 22.7 ms [22.4 - 25.0]; 100 139 ms [136 -
// 165] against 183 ms [165 - 228]; 200 1.11 s [1.09 - 1.25] against 1.48 s
// [1.38 - 1.86]. CollisionFree once an actor a frame: 1,000 5.18 ms [4.68 -
// 6.25] against 56.5 ms [51.1 - 63.3]; 4,000 15.0 ms [14.3 - 17.8] against
// 741 ms [707 - 852].
// The walks whose candidates are the items of the cells around the actor
// (a move adds the mover, and only the cells newly covered), on the
// sources of f1d40e4 with the pile of 400 added, against 2e9a071's with
// it, the same way (core 7, 3 rounds), load average 18.0 before and 14.6
// after (other builds, tests and fuzzing). Pile: 50 4.14 ms [3.88 - 4.91] against
// 23.5 ms [23.0 - 27.4]; 100 14.7 ms [14.6 - 21.1] against 170 ms [166 -
// 178]; 200 69.4 ms [65.7 - 94.7] against 1.59 s [1.46 - 1.71]; 400 337 ms
// [314 - 459] against 13.4 s [13.2 - 14.4]. Moving field, script: 1,000
// 5.47 ms [4.99 - 9.02] against 89.9 ms [89.7 - 94.0]; 2,000 12.8 ms [11.9
// - 19.4] against 379 ms [377 - 390]; 4,000 28.7 ms [26.5 - 34.2] against
// 1.52 s [1.50 - 1.60]. Physical response: 1,000 11.5 ms [10.3 - 13.0]
// against 89.5 ms [88.0 - 110]; 2,000 26.4 ms [23.5 - 27.8] against 388 ms
// [375 - 473]; 4,000 44.5 ms [44.3 - 61.5] against 1.54 s [1.54 - 1.55].
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "GameFolder.h"
#include "PlayerChild.h"
#include "foundation/GameHeap.h"
#include "support/ChildProcess.h"
#include "support/CollisionGame.h"
#include "support/ProcessorTime.h"
#include "support/TileLevelGame.h"

namespace {

using Clock = std::chrono::steady_clock;

CollisionHandler HandlerOf(int64_t arg)
{
    return arg == 0 ? CollisionHandler::None : arg == 1 ? CollisionHandler::Named : CollisionHandler::AnyActor;
}

struct FrameSample {
    double first = -1; // thread CPU of the first step with a pass over the actors
    double frame = -1; // a frame after it, on average
    int32_t hitsFirst = 0, hitsFrame = 0;
};

// Plays the game at `path` past its making (its first frame), then times
// the first pass over the actors (the step whose frame count moves, whose
// drain activates what the making made) and up to `most` frames after it,
// or as many as two seconds of processor time make (at least two).
// `aroundFirst(before)` runs just before the first pass and after it.
// False: the game ended.
template <typename AroundFirst>
bool TimeFrames(const std::string& path, FrameSample& sample, int32_t most, AroundFirst aroundFirst)
{
    if (!OpenPlayerGameAt(path))
        return false;
    const Clock::time_point until = Clock::now() + std::chrono::minutes(5);
    while (Clock::now() < until && GameInt("frames") < 1 && PlayerLoopStep()) {
    }
    const ThreadProcessorClock thread;
    aroundFirst(true);
    for (int32_t frames = GameInt("frames"); Clock::now() < until && GameInt("frames") == frames;) {
        const ProcessorTime before = thread.Now();
        if (!PlayerLoopStep())
            return false;
        sample.first = InSeconds(thread.Now() - before);
    }
    aroundFirst(false);
    sample.hitsFirst = GameInt("hits");
    const int32_t frames = GameInt("frames");
    const ProcessorTime before = thread.Now();
    while (Clock::now() < until && GameInt("frames") < frames + most &&
           (GameInt("frames") < frames + 2 || InSeconds(thread.Now() - before) < 2))
        if (!PlayerLoopStep())
            return false;
    sample.frame = InSeconds(thread.Now() - before) / double(GameInt("frames") - frames);
    sample.hitsFrame = (GameInt("hits") - sample.hitsFirst) / (GameInt("frames") - frames);
    return true;
}

FrameSample FrameChild(const std::string& path)
{
    FrameSample sample;
    TimeFrames(path, sample, 20, [](bool) {});
    return sample;
}

void RunFrames(benchmark::State& state, const CollisionGameOptions& options, bool first)
{
    GameFolder folder("pelcollide");
    const std::string path = folder.Write("game.dat", CollisionGameBytes(options));
    FrameSample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] { return FrameChild(path); }) || last.frame < 0) {
            state.SkipWithError("the player did not play the game");
            return;
        }
        state.SetIterationTime(first ? last.first : last.frame);
    }
    state.counters["first_ms"] = last.first * 1e3;
    state.counters["frame_ms"] = last.frame * 1e3;
    state.counters["contacts_first"] = last.hitsFirst;
    state.counters["contacts_frame"] = last.hitsFrame;
}

// Args: pairs, handler.
void BM_FrameApart(benchmark::State& state)
{
    CollisionGameOptions options;
    options.pairs = uint32_t(state.range(0));
    options.layout = CollisionLayout::Apart;
    options.handler = HandlerOf(state.range(1));
    RunFrames(state, options, false);
}
BENCHMARK(BM_FrameApart)
    ->ArgsProduct({{1000, 2000, 4000}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arg: handler. The time is the first pass's step.
void BM_ContactsFirstFrame(benchmark::State& state)
{
    CollisionGameOptions options;
    options.pairs = 12500;
    options.layout = CollisionLayout::OnWalls;
    options.handler = HandlerOf(state.range(0));
    RunFrames(state, options, true);
}
BENCHMARK(BM_ContactsFirstFrame)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Args: pairs, response (1: the script moves the ball, the time is a frame
// after the first; 2: the physical response, the time is the first pass's
// step, after which the balls are off their walls).
void BM_MovingField(benchmark::State& state)
{
    CollisionGameOptions options;
    options.pairs = uint32_t(state.range(0));
    options.layout = CollisionLayout::OnWalls;
    options.handler = CollisionHandler::Named;
    options.response = state.range(1) == 1 ? CollisionResponse::Jiggle : CollisionResponse::Push;
    options.spacing = 4;
    RunFrames(state, options, options.response == CollisionResponse::Push);
}
BENCHMARK(BM_MovingField)
    ->ArgsProduct({{1000, 2000, 4000}, {1, 2}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arg: balls of the pile, each moved by its handler at every meeting.
void BM_MovingPile(benchmark::State& state)
{
    CollisionGameOptions options;
    options.pairs = uint32_t(state.range(0));
    options.layout = CollisionLayout::Pile;
    options.handler = CollisionHandler::Named;
    options.response = CollisionResponse::Jiggle;
    RunFrames(state, options, false);
}
BENCHMARK(BM_MovingPile)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arg: actors, half balls and half walls, each asking CollisionFree once a
// frame; no handler.
void BM_CollisionFreeEachFrame(benchmark::State& state)
{
    CollisionGameOptions options;
    options.pairs = uint32_t(state.range(0) / 2);
    options.layout = CollisionLayout::Apart;
    options.handler = CollisionHandler::None;
    options.askCollisionFree = true;
    RunFrames(state, options, false);
}
BENCHMARK(BM_CollisionFreeEachFrame)
    ->Arg(1000)
    ->Arg(4000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- A still pile: what a contact costs ---------------------------------------
//
// Pile (aim: no more time a contact, and no more bytes a pair, than
// 8c7851a): N balls at one spot, each with a handler for "ball" that counts
// the meeting, N(N - 1) contacts a frame; the time is a frame after the
// first pass, the counters add the first pass's step, the time a contact
// and the bytes a pair of balls (what the game heap came to hold more over
// the first pass's step, over the N(N - 1) / 2 pairs).
// Measured by bench/rows.py --against (core 6, 3 rounds; median [min -
// max]; the same benchmark built on both), on the sources of the pairs kept
// one record a pair: against 8c7851a at a load of 12.2 before and 18.7
// after (other builds and tests, and two fuzzers of ours on cores 2 and 3),
// a frame of 375 balls 94.9 ms [90.3 - 104] against 207 ms [198 - 212];
// 500 171 ms [164 - 177] against 408 ms [377 - 432]; 700 355 ms [344 -
// 367] against 930 ms [907 - 1010]; 1,000 735 ms [721 - 744] against 2.18
// s [2.12 - 2.31]: 677, 684, 726 and 736 ns a contact against 1478, 1636,
// 1901 and 2184. The first pass's step 176, 323, 740 and 1590 ms against
// 540, 1029, 2463 and 5180. A pair 38.7, 37.7, 37.6 and 36.8 bytes against
// 262.7, 246.0, 280.5 and 245.4. Against 551b78d at a load of 18.3 before and 17.3
// after: 375 54.3 ms [53.6 - 93.5] against 135 ms [119 - 138]; 500 101 ms
// [98.1 - 167] against 257 ms [255 - 271]; 700 200 ms [199 - 376] against
// 541 ms [505 - 551]; 1,000 448 ms [442 - 754] against 1.29 s [1.28 -
// 2.21]; a pair 510.5, 427.3, 514.9 and 426.0 bytes there. The other rows
// of this benchmark stayed within the load's spread of 551b78d's, but for
// the stop in a pass whose tail went: "Any Actor" 10.5 ms [8.67 - 13.2]
// against 101 ms [10.3 - 122], "ball" 11.2 ms [9.46 - 13.1] against 8.61 ms
// [8.38 - 150].

struct PileSample : FrameSample {
    // What the game heap came to hold more over the first pass's step, a
    // pair of balls (both in contact with each other).
    double bytesPerPair = -1;
};

PileSample PileChild(const std::string& path, uint32_t balls)
{
    PileSample sample;
    uint64_t held = 0;
    // Three frames after the first pass.
    TimeFrames(path, sample, 3, [&](bool before) {
        if (before)
            held = GameHeapHeldBytes();
        else
            sample.bytesPerPair = (double(GameHeapHeldBytes()) - double(held)) / (double(balls) * double(balls - 1) / 2);
    });
    return sample;
}

// Arg: balls at one spot, each with a handler for "ball" that counts the
// meeting: N(N - 1) contacts a pass, all of them repeats after the first.
// The time is a frame after the first pass; the cap is raised to 1 GiB so
// that every head plays the pile, whatever a pair costs it.
void BM_Pile(benchmark::State& state)
{
    CollisionGameOptions options;
    options.pairs = uint32_t(state.range(0));
    options.layout = CollisionLayout::Pile;
    options.handler = CollisionHandler::Named;
    options.maxGameMem = 1u << 30;
    GameFolder folder("pelcollide");
    const std::string path = folder.Write("game.dat", CollisionGameBytes(options));
    PileSample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] { return PileChild(path, options.pairs); }) || last.frame < 0) {
            state.SkipWithError("the player did not play the game");
            return;
        }
        state.SetIterationTime(last.frame);
    }
    const double contacts = double(options.pairs) * double(options.pairs - 1);
    state.counters["first_ms"] = last.first * 1e3;
    state.counters["frame_ms"] = last.frame * 1e3;
    state.counters["contacts_first"] = last.hitsFirst;
    state.counters["contacts_frame"] = last.hitsFrame;
    state.counters["ns_per_contact"] = last.frame * 1e9 / contacts;
    state.counters["bytes_per_pair"] = last.bytesPerPair;
}
BENCHMARK(BM_Pile)
    ->Arg(375)
    ->Arg(500)
    ->Arg(700)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

int32_t FramesWritten(const std::string& report)
{
    int32_t frames = 0;
    std::ifstream(report) >> frames;
    return frames;
}

// Arg: handler.
void BM_StopInAPass(benchmark::State& state)
{
    GameFolder folder("pelcollide");
    CollisionGameOptions options;
    options.pairs = 1500;
    options.layout = CollisionLayout::Pile;
    options.handler = HandlerOf(state.range(0));
    const std::string path = folder.Write("game.dat", CollisionGameBytes(options));
    const std::string report = folder.path + "/collide.txt";
    double cpu = -1, wall = -1;
    for (auto _ : state) {
        std::filesystem::remove(report);
        WatchedChild player({PEL_PLAYER_BINARY, path}, folder.path);
        bool there = false;
        double made = -1;
        for (Clock::time_point until = Clock::now() + std::chrono::minutes(5); Clock::now() < until;) {
            if (!player.Read(5))
                break;
            const double used = InSeconds(ProcessorTimeOf(player.Pid()));
            if (made < 0 && FramesWritten(report) >= 1)
                made = used;
            if (made >= 0 && used - made >= 0.3 && CatchesSignal(player.Pid(), SIGTERM)) {
                there = true;
                break;
            }
        }
        const Clock::time_point signalled = Clock::now();
        const double before = InSeconds(SignalHeldStill(player.Pid(), there ? SIGTERM : SIGKILL));
        while (player.Read(1000)) {
        }
        rusage usage{};
        const int code = player.Wait(&usage);
        wall = std::chrono::duration<double>(Clock::now() - signalled).count();
        cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - before;
        if (!there || code != 0) {
            state.SkipWithError("the player did not reach the pass or did not end with 0");
            return;
        }
        state.SetIterationTime(cpu);
    }
    state.counters["cpu_ms"] = cpu * 1e3;
    state.counters["wall_ms"] = wall * 1e3;
}
BENCHMARK(BM_StopInAPass)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Tiles and CollisionFree -------------------------------------------------
// The games of support/TileLevelGame: balls, walls and the actor "level"
// whose tile matrix puts its tiles between them, 2 x 2 pixel squares apart.
//
// Measured by bench/rows.py --against (core 7, 3 rounds, each running both
// programs in turns; median [min - max]) on the sources of d59d1dc (tiles
// found by the grid and by their child grid, CollisionFree by its probe)
// against those of 5414d63 (the same benchmark built on both), ours then
// 5414d63's, load average 24.8 before and 21.2 after (other builds and
// tests on the other cores). 4,000 balls among 4,000 tiles: without the
// handler 3.62 ms [3.57 - 3.76] against 3.84 ms [3.58 - 4.22], naming
// "level" 5.87 ms [5.67 - 5.88] against 179 ms [175 - 180]. CollisionFree
// once a ball a frame among them 9.95 ms [9.81 - 10.1] against 191 ms [187
// - 196]. CollisionFree once a wall a frame of its own place: 1,000 3.94
// ms [3.89 - 4.12] against 4.33 ms [3.72 - 4.72]; 2,000 5.02 ms [4.92 -
// 5.36] against 6.30 ms [6.09 - 6.44]; 4,000 8.02 ms [7.70 - 9.96] against
// 10.8 ms [10.7 - 12.3]; of the name "wall": 1,000 4.06 ms [4.00 - 4.08]
// against 6.66 ms [6.62 - 7.13]; 2,000 5.47 ms [5.06 - 5.64] against 16.8
// ms [15.2 - 17.5]; 4,000 7.78 ms [7.19 - 8.27] against 51.8 ms [46.7 -
// 52.6]. CollisionFree of the level among 2,000 walls and 2,000 tiles 292
// ms [290 - 347] against 41.0 s [40.7 - 41.6]. In the same runs, balls and
// walls apart (BM_FrameApart) without the handler: 1,000 3.06 ms [3.04 -
// 3.32] against 3.71 ms [2.71 - 4.08]; 2,000 3.54 ms [3.41 - 3.67] against
// 3.53 ms [3.52 - 4.16]; 4,000 4.15 ms [3.94 - 4.15] against 4.35 ms [3.77
// - 4.45]; naming "wall": 1,000 3.50 ms [3.29 - 3.54] against 3.66 ms
// [3.08 - 3.90]; 2,000 4.10 ms [4.09 - 4.94] against 4.61 ms [4.57 -
// 4.64]; 4,000 6.05 ms [5.70 - 6.53] against 6.74 ms [6.36 - 7.37], some
// 475 ns a ball for its walk. CollisionFree once an actor a frame
// (BM_CollisionFreeEachFrame): 1,000 3.80 ms [3.63 - 4.03] against 4.45 ms
// [4.35 - 4.61]; 4,000 7.53 ms [7.26 - 8.86] against 10.3 ms [9.66 -
// 14.1]. The pile (BM_Pile): 375 51.5 ms [50.9 - 56.0] against 52.9 ms
// [52.4 - 55.4]; 500 94.9 ms [89.2 - 139] against 99.2 ms [92.0 - 100];
// 700 196 ms [187 - 219] against 199 ms [195 - 202]; 1,000 432 ms [402 -
// 458] against 443 ms [367 - 452]; a pair 38.2 bytes at 375 and 36.7 at
// 1,000 against 38.7 and 36.8 (single runs).

void RunLevelFrames(benchmark::State& state, const TileLevelOptions& options)
{
    GameFolder folder("pellevel");
    const std::string path = folder.Write("game.dat", TileLevelGameBytes(options));
    FrameSample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] { return FrameChild(path); }) || last.frame < 0) {
            state.SkipWithError("the player did not play the game");
            return;
        }
        state.SetIterationTime(last.frame);
    }
    state.counters["frame_ms"] = last.frame * 1e3;
    state.counters["contacts_frame"] = last.hitsFrame;
}

// Arg: whether the balls have a handler naming "level" (aim: at most twice
// the frame without it, plus 5 ms). 4,000 balls, 4,000 tiles.
void BM_BallsAmongTiles(benchmark::State& state)
{
    TileLevelOptions options;
    options.tiles = options.balls = 4000;
    options.ballTarget = state.range(0) ? "level" : "";
    RunLevelFrames(state, options);
}
BENCHMARK(BM_BallsAmongTiles)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// 4,000 balls among 4,000 tiles, each asking CollisionFree of its place a
// pixel to the right once a frame (aim: within 20 ms a frame).
void BM_CollisionFreeAmongTiles(benchmark::State& state)
{
    TileLevelOptions options;
    options.tiles = options.balls = 4000;
    options.ask = TileLevelAsk::BallsOwnPlace;
    RunLevelFrames(state, options);
}
BENCHMARK(BM_CollisionFreeAmongTiles)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Args: walls, and what each asks of CollisionFree once a frame: 0 its own
// place a pixel to the right, 1 whether the name "wall" fits there (aim:
// within 20 ms a frame at 4,000).
void BM_CollisionFreeAmongWalls(benchmark::State& state)
{
    TileLevelOptions options;
    options.walls = uint32_t(state.range(0));
    options.ask = state.range(1) ? TileLevelAsk::WallsNameAtOwnPlace : TileLevelAsk::WallsOwnPlace;
    RunLevelFrames(state, options);
}
BENCHMARK(BM_CollisionFreeAmongWalls)
    ->ArgsProduct({{1000, 2000, 4000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 2,000 walls among the 2,000 tiles of the level, each asking CollisionFree
// of the level at its place or a pixel to the right once a frame (aim: no
// frame over a second).
void BM_CollisionFreeOfTheLevel(benchmark::State& state)
{
    TileLevelOptions options;
    options.tiles = options.walls = 2000;
    options.ask = TileLevelAsk::WallsLevelPlace;
    RunLevelFrames(state, options);
}
BENCHMARK(BM_CollisionFreeOfTheLevel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
