// Peer: none; the aim is a bound. A game that takes memory with malloc and
// loads itself (support/SelfLoadGame: a block of 1, 10 or 40 MiB, the row's
// argument, written whole, at every instance), played by the player's own
// executable on SDL's dummy drivers under the default memory limit (128
// MiB), for up to 60 instances.
//
// Aim: every instance gets its block and its timer, and the player's
// resident memory stays flat from load to load: what one game's scripts
// took goes back when it ends.
//
// Counters: the instances that ran (loads: 60 when none was refused; fewer
// when the game stood still after a refusal, seen on standard error, or ran
// no new instance for 10 s), the peak resident memory once the first and
// once the last instance had written their counts, block and all
// (peak_first_MiB, peak_last_MiB), its growth per load between them
// (peak_per_load_KiB), and the processor time a load took
// (cpu_ms_per_load).
//
// Measured on an 8-core virtual machine (AMD EPYC) that other builds kept at
// a load average of 6 to 8, three runs, medians: on the sources of 39a8b50,
// every row played its 60 instances, its peak flat (1 MiB: 18.4 to 18.5
// MiB, 3.6 KiB a load; 10 MiB: 27.5 to 27.7 MiB, 2.7 KiB a load; 40 MiB:
// 57.3 to 57.6 MiB, 6.2 KiB a load; 300 instances of 1 MiB: 0.5 KiB a
// load), at 15, 70 and 221 ms a load. With the game's end releasing nothing,
// as before: 1 MiB, 60 instances, 18.3 to 78.2 MiB, 1,040 KiB a load; 10
// MiB, 12 instances, 27.5 to 137.7 MiB, 10.3 MiB a load, the 13th refused
// its actor or timer ("No new ...") and standing still; 40 MiB, 3
// instances, 57.6 to 137.6 MiB, 41 MiB a load, the 4th refused.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "GameFolder.h"
#include "support/ChildProcess.h"
#include "support/ProcessorTime.h"
#include "support/SelfLoadGame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLoads = 60;

struct Sample {
    int loads = 0;
    long firstKiB = 0, lastKiB = 0;
    double cpuSeconds = 0;
};

Sample PlaySelfLoads(uint32_t mebibytes)
{
    GameFolder folder("pelgameend");
    SelfLoadGameOptions options;
    options.takeBytes = mebibytes << 20;
    options.loads = kLoads;
    folder.Write("self.dat", SelfLoadGameBytes(options));
    Sample sample;
    WatchedChild player({PEL_PLAYER_BINARY, folder.path + "/self.dat"}, folder.path);
    if (player.Pid() <= 0)
        return sample;
    Clock::time_point lastLoad = Clock::now();
    while (sample.loads < kLoads && Clock::now() - lastLoad < std::chrono::seconds(10)) {
        if (!player.Read(20))
            break;
        int count = 0;
        std::ifstream(folder.path + "/loads.txt") >> count;
        if (count > sample.loads) {
            sample.loads = count;
            lastLoad = Clock::now();
            sample.lastKiB = StatusKiB(player.Pid(), "VmHWM:");
            if (sample.firstKiB == 0)
                sample.firstKiB = sample.lastKiB;
        }
        if (player.Text().find("No new ") != std::string::npos ||
            player.Text().find("Attempt to access") != std::string::npos)
            break;
    }
    sample.cpuSeconds = InSeconds(ProcessorTimeOf(player.Pid()));
    kill(player.Pid(), SIGTERM);
    while (player.Read(100)) {
    }
    player.Wait();
    return sample;
}

void BM_SelfLoads(benchmark::State& state)
{
    Sample last;
    for (auto _ : state) {
        auto start = Clock::now();
        last = PlaySelfLoads(uint32_t(state.range(0)));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (last.loads == 0) {
            state.SkipWithError("the game never ran");
            return;
        }
    }
    state.counters["loads"] = last.loads;
    state.counters["peak_first_MiB"] = double(last.firstKiB) / 1024;
    state.counters["peak_last_MiB"] = double(last.lastKiB) / 1024;
    state.counters["peak_per_load_KiB"] =
        last.loads > 1 ? double(last.lastKiB - last.firstKiB) / double(last.loads - 1) : 0;
    state.counters["cpu_ms_per_load"] = last.cpuSeconds * 1e3 / last.loads;
}
BENCHMARK(BM_SelfLoads)->Arg(1)->Arg(10)->Arg(40)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
