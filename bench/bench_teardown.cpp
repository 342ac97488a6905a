// Peer: none; the aims are bounds. What a game makes by the ten thousand and
// the player's end, each row in fresh processes.
//
// Stop (aim: at most 0.5 s of processor time from SIGTERM to the exit,
// 0.3 s with the actors): the player itself (its executable, spawned on SDL's
// dummy drivers) plays a game until it holds what the row names, gets
// SIGTERM, and the processor time it takes from the signal to its exit
// (every thread, the kernel's work included; its CPU read from /proc before
// the signal and from wait4 after) is the row's time. The games: 40,000
// timers of names "t0" to "t39999" that one actor makes 200 a frame
// (support/TimerFloodGame); actors that a timer's script makes 20,000 every
// 100 ms until CreateActor refuses and three rounds more
// (support/FloodGame), at the default memory limit (arg 0) and with the
// game's limit raised to its maximum, pelMaxGameMem = 4294967295 (arg 1).
// The counters give the player's peak resident memory before the signal
// (peak_MiB) and over its whole run (exit_peak_MiB), the wall time of the
// stop, and what the game made.
//
// Destroy (aim: under 50 ms): the processor time of the step of the
// player's loop (in a forked child that runs the player's start-up and
// loop) in which an actor holding 40,000 timers is destroyed
// (DestroyActor("Event Actor") in its draw event), while another actor's
// 20 ms timer goes on ticking (its events in the next second).
//
// Removing clones (aim: at most what clones of a template that is alive
// took before: 0.29 s at 65,000, and at 260,000 1.00 s destroyed and 1.13 s
// cleared by a load, on a quiet core): the processor time of the player's
// loop (in a forked child, as for the destroy) from the step in which a
// game's script destroys its 65,000 or 260,000 clones of "bit" by their
// name (DestroyActor("bit")), or loads a small game (LoadGame), to the end
// of the step after which they are gone (the next frame's drain, the load's
// clear and the new game's start); the clones are of a template the game
// keeps as a record only (template_alive:0, as a game keeps the actors it
// spawns) or of one it creates at its start (1); the game's limit is raised
// to its maximum. Stop while removing them (aim: 0.3 s): the same in the
// player itself, which gets SIGTERM once it has spent a share of processor
// time on the removal (0.3 s at 260,000 clones, 75 ms at 65,000), and the
// processor time from the signal to its exit (which must be 0).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core virtual machine (AMD EPYC, 2.1 GHz), on
// the sources of the exit that leaves what the game holds to the end of the
// process (the files put in place, the threads stopped, the peers told,
// audio and video closed, nothing freed object by object), at a load average
// of 12 to 14 (other builds and tests on the other cores): stop with 40,000
// timers 15.6 ms [11.2 - 18.1]; with the actors of the default limit 25.8 ms
// [15.0 - 34.5]; with the 294,839 actors of the raised limit (peak resident
// 951 MiB) 149 ms [132 - 167], nearly all of it the kernel's unmapping of
// the memory (a few milliseconds in user mode); with the raised limit and a
// timer an actor (253,879 actors) 159 ms [108 - 168]; destroying the holder
// of 40,000 timers 48.3 ms [46.2 - 54.7]. The same stop with the raised
// limit measured from outside (the player on one core, SIGTERM three rounds
// after the first refusal, the process's CPU clock before the signal and
// wait4 after; 5 runs each, interleaved, load 7.6 to 12.8): 164 ms [118 -
// 232], against 641 ms [593 - 1077] on the sources before (03bd4b5), whose
// exit took every actor apart (425 to 781 ms of it in user mode). Earlier,
// on the sources of d57d83b (the exit keeping the pages it frees, a clear of
// the whole game in O(n), the game heap; load 8 to 11): 45.2 ms with 40,000
// timers, 77.1 ms with the actors of the default limit, 562 ms [495 - 642]
// with those of the raised limit, 728 ms with a timer an actor; on the
// sources of 6959d09 (one run, load 3): 7.22 s to stop with 40,000 timers,
// 8.19 s to destroy their holder, 120 ms with 37,412 actors (140 MiB), 944
// ms with 300,142 actors (965 MiB); and on the sources of 5baf071 (load 3
// falling to 1): 51.5 ms, 39.7 ms, 106 ms with 34,912 actors and 820 ms
// with 280,090 actors.
//
// Removing clones, on the sources of bf98ff3 against those of be4cb35 (the
// same benchmark built on both; rows.py --against, 5 rounds on core 6 of
// the same machine, quiet: load 0.3 to 1.0), median [min - max], ours then
// be4cb35's. Destroyed by name, a template not alive: 65,000 211 ms
// [186 - 217] against 431 ms [421 - 848]; 260,000 892 ms [833 - 957]
// against 5.33 s [4.43 - 8.03]. A template alive: 197 ms [185 - 214]
// against 226 ms [193 - 304]; 922 ms [817 - 990] against 1.14 s
// [0.82 - 1.26]. Cleared by a load, not alive: 127 ms [118 - 145] against
// 750 ms [368 - 859]; 501 ms [464 - 557] against 7.82 s [4.16 - 10.2].
// Alive: 126 ms [118 - 154] against 165 ms [141 - 223]; 497 ms [473 - 538]
// against 654 ms [604 - 1102]. Stop while removing them (bench_teardown
// pinned to one core, 5 repetitions), destroyed by name (on 3b34df3, whose
// destroy is this one's, at a load of 3 to 4 from a test run on two other
// cores): 15.4 ms [13.2 - 18.9] and 51.7 ms [43.5 - 82.2] at 65,000 and
// 260,000 clones of a template not alive, 20.2 ms [16.7 - 20.7] and 75.1 ms
// [67.8 - 86.6] alive; cleared by a load (bf98ff3, load 1.6 to 6.2 from a
// build on six other cores): 39.4 ms [26.2 - 45.8] and 110 ms [98 - 175] not
// alive, 31.6 ms [26.1 - 38.9] and 108 ms [97 - 156] alive; each run ended
// with 0.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameFolder.h"
#include "PlayerChild.h"
#include "game/GameEngine.h"
#include "game/PlayerMain.h"
#include "support/ChildProcess.h"
#include "support/FloodGame.h"
#include "support/ProcessorTime.h"
#include "support/TimerFloodGame.h"

namespace {

using Clock = std::chrono::steady_clock;

// The three numbers a game writes to its report file; zeros before it does.
struct Report {
    long a = 0, b = 0, c = 0;
};
Report ReadReport(const std::string& path)
{
    Report r;
    std::ifstream in(path);
    in >> r.a >> r.b >> r.c;
    return r;
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

struct StopSample {
    bool ok = false;
    Report report;
    double cpu = 0, wall = 0; // from the signal to the exit
    long peakKiB = 0;     // before the signal
    long exitPeakKiB = 0; // over the whole run, the exit included
};

// Plays the game at `path` in the player until ready(report, pid) holds
// (within ten minutes), then stops it with SIGTERM.
template <class Ready>
StopSample StopPlayer(const std::string& path, const std::string& report, Ready ready)
{
    StopSample s;
    WatchedChild player({PEL_PLAYER_BINARY, path}, std::filesystem::path(path).parent_path());
    if (player.Pid() <= 0)
        return s;
    bool there = false;
    for (Clock::time_point until = Clock::now() + std::chrono::minutes(10); Clock::now() < until;) {
        if (!player.Read(20)) {
            std::fprintf(stderr, "the player ended early: %s\n", player.Text().c_str());
            return s;
        }
        s.report = ReadReport(report);
        if (ready(s.report, player.Pid()) && CatchesSignal(player.Pid(), SIGTERM)) {
            there = true;
            break;
        }
    }
    s.peakKiB = StatusKiB(player.Pid(), "VmHWM:");
    ProcessorTime before = ProcessorTimeOf(player.Pid());
    Clock::time_point signalled = Clock::now();
    kill(player.Pid(), there ? SIGTERM : SIGKILL);
    while (player.Read(1000)) {
    }
    rusage usage{};
    int code = player.Wait(&usage);
    s.wall = std::chrono::duration<double>(Clock::now() - signalled).count();
    s.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime) - InSeconds(before);
    s.exitPeakKiB = usage.ru_maxrss;
    s.ok = there && code == 0;
    return s;
}

void Publish(benchmark::State& state, const StopSample& s)
{
    state.counters["cpu_ms"] = s.cpu * 1e3;
    state.counters["wall_ms"] = s.wall * 1e3;
    state.counters["peak_MiB"] = double(s.peakKiB) / 1024;
    state.counters["exit_peak_MiB"] = double(s.exitPeakKiB) / 1024;
}

void BM_StopWithTimers(benchmark::State& state)
{
    GameFolder folder("pelteardown");
    TimerFloodOptions options;
    options.total = uint32_t(state.range(0));
    std::string path = folder.Write("game.dat", TimerFloodGameBytes(options));
    StopSample last;
    for (auto _ : state) {
        std::filesystem::remove(folder.path + "/timers.txt");
        last = StopPlayer(path, folder.path + "/timers.txt", [&](const Report& r, pid_t) { return r.a >= long(options.total); });
        if (!last.ok) {
            state.SkipWithError("the player did not make its timers or did not stop");
            return;
        }
        state.SetIterationTime(last.cpu);
    }
    Publish(state, last);
    state.counters["timers"] = double(last.report.a);
}
BENCHMARK(BM_StopWithTimers)->Arg(40000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg 0: the default limit; 1: the limit raised to its maximum; 2: raised,
// each actor running a timer of its own.
void BM_StopWithActors(benchmark::State& state)
{
    GameFolder folder("pelteardown");
    FloodGameOptions options;
    options.intervalMs = 100;
    options.maxGameMem = state.range(0) ? 4294967295u : 0;
    options.timerPerClone = state.range(0) == 2;
    std::string path = folder.Write("game.dat", FloodGameBytes(options));
    StopSample last;
    for (auto _ : state) {
        std::filesystem::remove(folder.path + "/flood.txt");
        long roundAtRefusal = 0;
        // Three rounds after the first refused creation.
        last = StopPlayer(path, folder.path + "/flood.txt", [&](const Report& r, pid_t) {
            if (r.c > 0 && roundAtRefusal == 0)
                roundAtRefusal = r.a;
            return roundAtRefusal > 0 && r.a >= roundAtRefusal + 3;
        });
        if (!last.ok) {
            state.SkipWithError("the player did not reach the limit or did not stop");
            return;
        }
        state.SetIterationTime(last.cpu);
    }
    Publish(state, last);
    state.counters["actors"] = double(last.report.b);
}
BENCHMARK(BM_StopWithActors)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

struct DestroySample {
    double longestStep = -1; // thread CPU of the longest loop step, seconds
    double destroyStep = -1; // of the step that destroyed the holder
    double ticksAfter = 0;   // the ticker's events in the second after the destroy
};

DestroySample DestroyChild(const std::string& path, uint32_t total)
{
    DestroySample sample;
    if (OpenPlayerGameAt(path)) {
        // Until the holder has made its timers, then until it is gone.
        Clock::time_point until = Clock::now() + std::chrono::minutes(5);
        while (Clock::now() < until && GameInt("made") < int32_t(total) && PlayerLoopStep()) {
        }
        const ThreadProcessorClock thread;
        double longest = 0, destroying = -1;
        int32_t ticks = GameInt("ticks");
        Clock::time_point second = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < second) {
            bool held = ActorsByName.FindStr("holder") != nullptr;
            ProcessorTime before = thread.Now();
            if (!PlayerLoopStep())
                break;
            double step = InSeconds(thread.Now() - before);
            longest = step > longest ? step : longest;
            if (held && !ActorsByName.FindStr("holder"))
                destroying = step;
        }
        if (GameInt("made") >= int32_t(total) && destroying >= 0) {
            sample.longestStep = longest;
            sample.destroyStep = destroying;
            sample.ticksAfter = GameInt("ticks") - ticks;
        }
    }
    return sample;
}

void BM_DestroyTimerHolder(benchmark::State& state)
{
    GameFolder folder("pelteardown");
    TimerFloodOptions options;
    options.total = uint32_t(state.range(0));
    options.destroyHolder = true;
    std::string path = folder.Write("game.dat", TimerFloodGameBytes(options));
    DestroySample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] { return DestroyChild(path, options.total); }))
            last.longestStep = -1;
        if (last.longestStep < 0) {
            state.SkipWithError("the game did not make its timers");
            return;
        }
        state.SetIterationTime(last.destroyStep);
    }
    state.counters["longest_step_ms"] = last.longestStep * 1e3;
    state.counters["ticks_in_the_next_second"] = last.ticksAfter;
}
BENCHMARK(BM_DestroyTimerHolder)->Arg(40000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Removing clones: a game makes `clones` clones of "bit" (support/FloodGame,
// 20,000 a round, its limit raised to the maximum), of a template the game
// creates at its start (template_alive:1) or of one it keeps as a record
// only (0), then destroys them by their name (load:0, DestroyActor("bit"))
// or loads a small game (1: LoadGame, whose clear takes them away).
struct RemoveSample {
    double cpu = -1;  // from the step of the finale to the end of the work
    double left = 0;  // the instances of "bit" after it
};

bool BitsGone(bool loading, bool templateAlive)
{
    // A load ends in the small game, whose "bit" is alive again.
    ActorList* bits = ActorsByName.FindStr("bit");
    if (loading)
        return TheEngine->running && GameInt("finale") == 0 && (!bits || bits->count <= 1);
    return !bits || bits->count <= (templateAlive ? 0 : 1);
}

RemoveSample RemoveChild(const std::string& path, int32_t clones, bool templateAlive, bool loading)
{
    // The finale's file: a load may follow the script within the same step.
    const std::filesystem::path finale = std::filesystem::path(path).parent_path() / "finale.txt";
    std::filesystem::remove(finale);
    RemoveSample sample;
    if (!OpenPlayerGameAt(path))
        return sample;
    Clock::time_point until = Clock::now() + std::chrono::minutes(5);
    bool asked = false;
    timespec from{}, to{};
    while (Clock::now() < until) {
        timespec before{};
        const int32_t made = GameInt("made");
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        if (!PlayerLoopStep())
            return sample;
        if (!asked && std::filesystem::exists(finale)) {
            // The finale's round makes nothing.
            if (made < clones)
                return sample;
            asked = true;
            from = before;
        }
        if (asked && BitsGone(loading, templateAlive)) {
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &to);
            sample.cpu = double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) / 1e9;
            ActorList* bits = ActorsByName.FindStr("bit");
            sample.left = bits ? bits->count : 0;
            return sample;
        }
    }
    return sample;
}

FloodGameOptions RemovalGame(const benchmark::State& state)
{
    FloodGameOptions options;
    options.intervalMs = 50;
    options.maxGameMem = 4294967295u;
    options.finaleAt = uint32_t(state.range(0));
    options.bitAtStartup = state.range(1) != 0;
    options.finale = state.range(2) ? FloodFinale::LoadGame : FloodFinale::DestroyByName;
    options.nextGame = "small.dat";
    return options;
}

// The game a removal loads: the same, making nothing.
void WriteSmallGame(const GameFolder& folder)
{
    FloodGameOptions small;
    small.perRound = 0;
    folder.Write("small.dat", FloodGameBytes(small));
}

void BM_RemoveClones(benchmark::State& state)
{
    GameFolder folder("pelremove");
    FloodGameOptions options = RemovalGame(state);
    std::string path = folder.Write("game.dat", FloodGameBytes(options));
    WriteSmallGame(folder);
    RemoveSample last;
    for (auto _ : state) {
        if (!SampleInChild(last, [&] {
                return RemoveChild(path, int32_t(options.finaleAt), options.bitAtStartup, state.range(2) != 0);
            }))
            last.cpu = -1;
        if (last.cpu < 0) {
            state.SkipWithError("the game did not make its clones or did not remove them");
            return;
        }
        state.SetIterationTime(last.cpu);
    }
    state.counters["bits_left"] = last.left;
}
BENCHMARK(BM_RemoveClones)
    ->ArgsProduct({{65000, 260000}, {0, 1}, {0, 1}})
    ->ArgNames({"clones", "template_alive", "load"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same removals in the player itself, stopped by SIGTERM once it has
// spent a share of its processor time on the removal (0.3 s at 260,000
// clones, in proportion below): the processor time from the signal to its
// exit, which must be 0.
void BM_StopRemovingClones(benchmark::State& state)
{
    GameFolder folder("pelremove");
    FloodGameOptions options = RemovalGame(state);
    std::string path = folder.Write("game.dat", FloodGameBytes(options));
    WriteSmallGame(folder);
    const std::string finale = folder.path + "/finale.txt";
    const double into = 0.3 * double(options.finaleAt) / 260000;
    StopSample last;
    for (auto _ : state) {
        std::filesystem::remove(finale);
        std::filesystem::remove(folder.path + "/flood.txt");
        double at = -1;
        last = StopPlayer(path, folder.path + "/flood.txt", [&](const Report&, pid_t pid) {
            if (at < 0 && std::filesystem::exists(finale))
                at = InSeconds(ProcessorTimeOf(pid));
            return at >= 0 && InSeconds(ProcessorTimeOf(pid)) - at >= into;
        });
        if (!last.ok) {
            state.SkipWithError("the player did not make its clones or did not stop");
            return;
        }
        state.SetIterationTime(last.cpu);
    }
    Publish(state, last);
}
BENCHMARK(BM_StopRemovingClones)
    ->ArgsProduct({{65000, 260000}, {0, 1}, {0, 1}})
    ->ArgNames({"clones", "template_alive", "load"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
