// Peer: none; the aims are bounds. A chain of actors, each the parent of
// the one before (the child, in the growth row), as deep as the row names (support/ChainGame: 250 clones
// a frame joined with ChangeParent), played by the player in a forked child
// on SDL's dummy drivers.
//
// Frame (aim: a 30 fps frame, 33 ms, whatever the depth): once the chain is
// whole, the game moves its root and shows or hides it every frame, so that
// every frame brings the whole chain up to date; the row's time is the
// main thread's processor time per frame over the 16 frames after 4 to
// settle.
//
// Growth downward (aim: a 30 fps frame): the game builds its chain the
// other way (support/ChainGame's downward option: each new clone made the
// child of the one before, so that every ChangeParent puts a new actor
// under the deepest); the row's time is the main thread's processor time
// per frame (250 clones made and re-parented, and the frame) over the
// last 16 frames of the 20,000-deep chain's growth, from 16,000 deep on.
// The row's depth counter is the deepest clone's, climbed.
//
// Destroy (aim: a 30 fps frame): the game destroys the root of the whole
// chain (DestroyActor) at its 5th frame; the row's time is the processor
// time of the longest step of the player's loop in the second after (the
// destruction itself, and the frame that brings the chain, now a child of
// the scene's root, up to date).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core Xeon virtual machine, sources of this
// commit, at a load average of 22 falling to 19 (other builds and tests on
// the other cores): frames at depths 5,000, 10,000 and 20,000 3.18 ms
// [2.73 - 3.62], 4.62 ms [3.40 - 5.52] and 7.38 ms [5.47 - 7.44];
// destroying the root of the 20,000-deep chain 9.36 ms [8.81 - 10.1]. The
// same rows on the sources of 5baf071, before the tree's walks handed
// their ancestors' state down (3 repetitions, load 19 falling to 13): 44.0
// ms [38.0 - 44.7], 256 ms [232 - 265], 1.27 s [1.17 - 1.38] and 1.29 s
// [1.19 - 1.41].
//
// Growth downward, by bench/rows.py --against (one core, 5 rounds, each
// running this row of these sources and of db58ca0's with this file and
// support/ChainGame in turn), at a load average of 22 rising to 32: 19.5
// ms [15.4 - 25.6] a frame; on db58ca0, before a node remembered whether
// its composite was current and the cycle check ended with the walk of the
// moved subtree, 127 ms [108 - 156]. What remains is mostly the
// making of 250 actors. The frame rows did not move beyond their spread
// (9 rounds, load 25 to 29: at 20,000 deep 6.79 ms [5.39 - 9.15] against
// 6.99 ms [5.21 - 8.60]).
//
// With one stack shared by the tree's walks (no stack allocated a call),
// by bench/rows.py --against the sources of 6e03599 (one core, 5 rounds,
// load 3 to 5): frames at depths 5,000, 10,000 and 20,000 1.32 ms [1.25 -
// 2.08], 2.23 ms [2.01 - 3.57] and 4.88 ms [4.59 - 6.83] against 1.93 ms
// [1.74 - 2.51], 3.47 ms [3.31 - 4.48] and 7.41 ms [6.60 - 8.59];
// destroying the root 7.17 ms [5.48 - 10.6] against 8.59 ms [8.18 - 9.52].
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "GameFolder.h"
#include "PlayerChild.h"
#include "actors/Actor.h"
#include "support/ChainGame.h"
#include "support/ProcessorTime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSettleFrames = 4;
constexpr int32_t kMeasuredFrames = 16;

struct ChainSample {
    double seconds = -1; // per frame, or of the longest step after the destroy
    double depth = 0;
};

enum class Measure { Frame, Destroy, Growth };

// The levels of actors above the newest clone.
int32_t DepthOfNewest()
{
    std::string name = "link." + std::to_string(GameInt("lastIndex"));
    Actor* a = AsActor(TheEngine->FindActor(EngineString(name.c_str()), true, false, false));
    int32_t depth = 0;
    for (; a && a != TheEngine->rootActor; a = a->parent)
        ++depth;
    return depth;
}

// The frames of the growth of the chain from depth - 16 * 250 on.
void MeasureGrowth(int32_t depth, Clock::time_point until, ChainSample& sample)
{
    const int32_t perFrame = int32_t(ChainGameOptions{}.perFrame);
    while (Clock::now() < until && GameInt("made") < depth - kMeasuredFrames * perFrame && GameInt("refused") == 0 &&
           PlayerLoopStep()) {
    }
    const ThreadProcessorClock thread;
    ProcessorTime before = thread.Now();
    int32_t from = GameInt("made");
    while (Clock::now() < until && GameInt("made") < depth && GameInt("refused") == 0 && PlayerLoopStep()) {
    }
    double frames = double(GameInt("made") - from) / perFrame;
    if (GameInt("made") >= depth && frames > 0)
        sample.seconds = InSeconds(thread.Now() - before) / frames;
    sample.depth = DepthOfNewest();
}

// Plays the game until its chain is whole (within ten minutes), then
// measures the frames or the destruction; or measures the last frames of
// the growth.
ChainSample ChainChild(const std::string& path, int32_t depth, Measure measure)
{
    ChainSample sample;
    const bool destroy = measure == Measure::Destroy;
    const bool opened = OpenPlayerGameAt(path);
    if (opened && measure == Measure::Growth) {
        MeasureGrowth(depth, Clock::now() + std::chrono::minutes(10), sample);
    } else if (opened) {
        Clock::time_point until = Clock::now() + std::chrono::minutes(10);
        while (Clock::now() < until && GameInt("frames") < kSettleFrames && GameInt("refused") == 0 &&
               PlayerLoopStep()) {
        }
        const ThreadProcessorClock thread;
        if (GameInt("made") >= depth && !destroy) {
            ProcessorTime before = thread.Now();
            int32_t first = GameInt("frames");
            while (Clock::now() < until && GameInt("frames") < first + kMeasuredFrames && PlayerLoopStep()) {
            }
            int32_t frames = GameInt("frames") - first;
            if (frames >= kMeasuredFrames)
                sample.seconds = InSeconds(thread.Now() - before) / frames;
        } else if (GameInt("made") >= depth) {
            // From the step whose script destroys the root, for a second.
            double longest = -1;
            Clock::time_point second = until;
            while (Clock::now() < second) {
                ProcessorTime before = thread.Now();
                if (!PlayerLoopStep())
                    break;
                double step = InSeconds(thread.Now() - before);
                if (GameInt("destroyed") == 0)
                    continue;
                if (longest < 0)
                    second = Clock::now() + std::chrono::seconds(1);
                longest = step > longest ? step : longest;
            }
            sample.seconds = longest;
        }
        sample.depth = GameInt("made");
    }
    return sample;
}

void RunChain(benchmark::State& state, Measure measure)
{
    GameFolder folder("pelchain");
    ChainGameOptions options;
    options.depth = uint32_t(state.range(0));
    options.destroyAtFrame = measure == Measure::Destroy ? kSettleFrames + 1 : 0;
    options.downward = measure == Measure::Growth;
    std::string path = folder.Write("game.dat", ChainGameBytes(options));
    ChainSample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] { return ChainChild(path, int32_t(options.depth), measure); }))
            last.seconds = -1;
        if (last.seconds < 0) {
            state.SkipWithError("the game did not make its chain");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["depth"] = last.depth;
}

void BM_ChainFrame(benchmark::State& state) { RunChain(state, Measure::Frame); }
BENCHMARK(BM_ChainFrame)->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChainDestroyRoot(benchmark::State& state) { RunChain(state, Measure::Destroy); }
BENCHMARK(BM_ChainDestroyRoot)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChainGrowDownward(benchmark::State& state) { RunChain(state, Measure::Growth); }
BENCHMARK(BM_ChainGrowDownward)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
