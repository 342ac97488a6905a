// Peer: none; the aims are bounds. A chain of actors, each the parent of
// the one before, as deep as the row names (support/ChainGame: 250 clones
// a frame joined with ChangeParent), played by the player in a forked child
// on SDL's dummy drivers.
//
// Frame (aim: a 30 fps frame, 33 ms, whatever the depth): once the chain is
// whole, the game moves its root and shows or hides it every frame, so that
// every frame brings the whole chain up to date; the row's time is the
// main thread's processor time per frame over the 16 frames after 4 to
// settle.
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
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PlayerChild.h"
#include "support/ChainGame.h"
#include "support/ProcessorTime.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Folder {
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelchainXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string WriteGame(const Folder& folder, const std::vector<uint8_t>& bytes)
{
    std::string path = folder.path + "/game.dat";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

double Seconds(ProcessorTime t) { return std::chrono::duration<double>(t).count(); }

constexpr int32_t kSettleFrames = 4;
constexpr int32_t kMeasuredFrames = 16;

struct ChainSample {
    double seconds = -1; // per frame, or of the longest step after the destroy
    double depth = 0;
};

// Plays the game until its chain is whole (within ten minutes), then
// measures: frames when `destroy` is false, the destruction otherwise.
[[noreturn]] void ChainChild(const std::string& path, int32_t depth, bool destroy, int out)
{
    ChainSample sample;
    if (OpenPlayerGameAt(path)) {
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
                sample.seconds = Seconds(thread.Now() - before) / frames;
        } else if (GameInt("made") >= depth) {
            // From the step whose script destroys the root, for a second.
            double longest = -1;
            Clock::time_point second = until;
            while (Clock::now() < second) {
                ProcessorTime before = thread.Now();
                if (!PlayerLoopStep())
                    break;
                double step = Seconds(thread.Now() - before);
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
    if (write(out, &sample, sizeof sample) != sizeof sample)
        _exit(2);
    _exit(0);
}

void RunChain(benchmark::State& state, bool destroy)
{
    Folder folder;
    ChainGameOptions options;
    options.depth = uint32_t(state.range(0));
    options.destroyAtFrame = destroy ? kSettleFrames + 1 : 0;
    std::string path = WriteGame(folder, ChainGameBytes(options));
    ChainSample last;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            ChainChild(path, int32_t(options.depth), destroy, fds[1]);
        }
        close(fds[1]);
        if (read(fds[0], &last, sizeof last) != sizeof last)
            last.seconds = -1;
        close(fds[0]);
        waitpid(child, nullptr, 0);
        if (last.seconds < 0) {
            state.SkipWithError("the game did not make its chain");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["depth"] = last.depth;
}

void BM_ChainFrame(benchmark::State& state) { RunChain(state, false); }
BENCHMARK(BM_ChainFrame)->Arg(5000)->Arg(10000)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChainDestroyRoot(benchmark::State& state) { RunChain(state, true); }
BENCHMARK(BM_ChainDestroyRoot)->Arg(20000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
