// The script binding's costs.
//
// Execute: a one-line action ("x = x + 1;") of an event actor whose text
// names R other actors (R = 0, 1, 10, 100): each run copies every named
// actor's state into its block, points the names at the blocks, runs the
// code and writes every block back. Run only: the same code run through the
// machine without any binding. Peer: a direct C++ call that does the same
// record copies (the actors' own update and apply) and the addition, the
// least any binding can do.
//
// Load: a game file of 1,000 script actions read by the engine and every
// action loaded and compiled; the one-time registration of the prelude is
// timed apart (it runs once per process).
//
// Measured at faecd13 by bench/rows.py (pinned to one core, 5 interleaved
// repetitions; median [min - max]) on an 8-core Intel Xeon virtual machine
// at 2.6 GHz at a load average of 1.9 to 2.7 from other builds. Execute
// against the direct copies, naming 0, 1, 10 and 100 actors: 135 ns
// [122 - 192] against 22 ns, 166 ns [161 - 283] against 26 ns, 718 ns
// [675 - 1020] against 176 ns, 10.7 us [7.8 - 15.0] against 1.7 us (4.1 to
// 6.5 times). The code run alone, with the run limit on (5 s, as the player
// runs it): 26.5 ns [23.9 - 42.5]. Loading a game of 1,000 actions 6.5 ms
// [5.6 - 8.1].
//
// Against the sources of 76815e2, whose runs that ended early read no
// clock, in instructions (valgrind --tool=callgrind, which counts the same
// whatever the load): the code run alone takes 371 against 358 (1.036
// times), Execute naming 0 actors 1,995 against 1,971 (1.012). A run's
// begin stores its number for the run limit's watchdog where 76815e2
// cleared a flag (10 more), a run keeps its number for the files that a
// fault drops and resets the stop report (5), and the code record copied
// around the run has a field more (4); the machine's entry and the release
// of retired code take 7 fewer. In time, each program run once a round on
// the same core, in turns (bench/rows.py --against, 15 rounds, an 8-core
// AMD EPYC virtual machine at 2.1 GHz at a load of 28 from other builds
// and tests): the code run alone 22.5 ns [20.3 - 36.6] against 22.1 ns
// [20.3 - 35.3] (1.021 times), Execute naming 0 actors 116 ns [103 - 179]
// against 104 ns [99.2 - 177] (1.11), naming 1 actor 145 ns [136 - 245]
// against 143 ns [134 - 253] (1.015); the peer rows, the same code in both
// programs, came out 1.003 to 1.079 times apart at that load.
//
// Against the sources of 551b78d, whose looks at the stop took no look at
// the player's window (bench/rows.py --against, 15 rounds on one core of
// an 8-core AMD EPYC virtual machine at 2.1 GHz, at a load of 14 to 25 from
// other builds and tests): the code run alone 25.0 ns [23.7 - 41.3] against
// 25.0 ns [23.9 - 42.4] (1.003), Execute naming 0 actors 123 ns [119 - 198]
// against 124 ns [120 - 205] (0.994); the code run alone with the player's
// look installed (BM_RunOnlyLooking, a look bit every 20 ms) 23.5 ns
// [22.8 - 39.3] against 551b78d's code run alone, 23.8 ns [22.5 - 41.1]
// (0.989). In instructions (callgrind), a loop of 2 million calls of a
// script function run by pelmora-script takes 588.4 million against 584.4
// (1.007): two instructions more an iteration, as the machine's word has a
// bit more to test.
//
// After merging main at 5414d63, against main's build (its benchmark built
// from f96d86e, whose machine loop and run limit are main's), 15 rounds on
// one core at a load of 22 to 28 and then of 18 to 24 from other builds and
// tests: the code run alone 40.3 ns [37.9 - 42.7] against 38.7 ns
// [37.2 - 41.4] (1.041), then 25.2 ns [23.7 - 40.0] against 26.1 ns
// [24.8 - 27.3] (0.968); Execute naming 0 actors 0.978 and 0.982 times.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/environment.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/vm.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptPrelude.h"
#include "scriptapi/ScriptServices.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/GameFileWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

uint32_t Clock() { return 1000; }

double preludeSeconds = 0;

// A running game with the script binding on a 320 x 240 dummy screen.
struct Game {
    Game()
    {
        SDL_Init(SDL_INIT_VIDEO);
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        render = new GxRenderEngine(screen);
        auto start = std::chrono::steady_clock::now();
        engine = new GameEngine(new ScriptGameServices);
        if (preludeSeconds == 0)
            preludeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        engine->vault = new GxVault;
        engine->screenWidth = 320;
        engine->screenHeight = 240;
        InstallActionSets();
        ticks_set_raw_source(Clock);
        ticks_start();
        root = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 1000, 1000, nullptr, 0, -1);
        engine->rootActor = root;
    }
    ~Game()
    {
        engine->running = 0;
        engine->ClearGame();
        if (engine->rootActor == root)
            root->~Actor();
        engine->ProcessPendingActorOps();
        ActionSet::DestroyAll();
        delete engine->vault;
        engine->vault = nullptr;
        delete engine;
        delete render;
        ticks_set_raw_source(nullptr);
        SDL_Quit();
    }
    Actor* Make(const std::string& name)
    {
        Actor* a = new Actor(EngineString(name.c_str()), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
        a->PostInit();
        a->Activate(0);
        return a;
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
};

// An event actor and R named actors, with a script naming them all.
struct OneLine {
    explicit OneLine(Game& g, int named)
    {
        event = g.Make("hero");
        std::string text = "x = x + 1;";
        for (int i = 0; i < named; i++) {
            std::string name = "n" + std::to_string(i);
            others.push_back(g.Make(name));
            script.references.push_back({name, 0});
            text += " // " + name;
        }
        script.text = text;
        script.Compile(1);
        g.engine->running = 1;
    }
    Actor* event = nullptr;
    std::vector<Actor*> others;
    Script script;
};

void BM_Execute(benchmark::State& state)
{
    Game g;
    OneLine one(g, int(state.range(0)));
    if (!one.script.compiledOK) {
        state.SkipWithError("the script did not compile");
        return;
    }
    for (auto _ : state)
        one.script.Execute(one.event, nullptr);
    benchmark::DoNotOptimize(one.event->vars->x);
    state.counters["names"] = double(state.range(0));
    g.engine->running = 0;
}
BENCHMARK(BM_Execute)->Arg(0)->Arg(1)->Arg(10)->Arg(100);

// The script's code alone, run as Execute runs it, with no copies and no
// binding.
void BM_RunOnly(benchmark::State& state)
{
    Game g;
    OneLine one(g, 0);
    one.script.Execute(one.event, nullptr); // binds the field variables once
    Symbol* fn = LiveSymbol(one.script.function, one.script.functionName.c_str());
    CodeRecord* code = fn ? code_of_function(fn) : nullptr;
    ScriptEnvironment* environment = script_environment;
    if (!code || !environment) {
        state.SkipWithError("no code");
        return;
    }
    for (auto _ : state)
        vm_run_code(environment, code);
    g.engine->running = 0;
}
BENCHMARK(BM_RunOnly);

// The same with the player's look at the window installed (run_limit.h): a
// look bit rises every 20 ms, and the run that finds it pumps SDL's events.
void BM_RunOnlyLooking(benchmark::State& state)
{
    run_limit_set_look([] { PumpWindowEvents(); }, 20);
    BM_RunOnly(state);
    run_limit_set_look(nullptr, 0);
}
BENCHMARK(BM_RunOnlyLooking);

// Peer: the record copies a binding cannot avoid, and the addition, in C++.
void BM_PeerDirectCopies(benchmark::State& state)
{
    Game g;
    OneLine one(g, int(state.range(0)));
    for (auto _ : state) {
        one.event->UpdateScriptVars(0);
        for (Actor* a : one.others)
            a->UpdateScriptVars(0);
        one.event->vars->x = one.event->vars->x + 1;
        for (Actor* a : one.others)
            a->ApplyScriptVars(0, 0);
        one.event->ApplyScriptVars(0, 0);
        benchmark::ClobberMemory();
    }
    state.counters["names"] = double(state.range(0));
    g.engine->running = 0;
}
BENCHMARK(BM_PeerDirectCopies)->Arg(0)->Arg(1)->Arg(10)->Arg(100);

// A game file of 1,000 script actions: read, then every action loaded and
// compiled as the actions first use them.
void BM_LoadGame1000Actions(benchmark::State& state)
{
    Game g;
    GameDescription d;
    GameStrings strings(d.version);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; i++) {
        ScriptRecordDesc s;
        s.name = "exAction" + std::to_string(i);
        s.text = "x = x + " + std::to_string(i) + "; if (y > 100) y = 0; textNumber = textNumber + 1;";
        names.push_back(s.name);
        d.scripts.push_back(IndexedRecord{s.name, WriteScriptRecord(s, strings)});
    }
    std::vector<uint8_t> bytes = WriteGameFile(d);
    for (auto _ : state) {
        SDL_RWops* rw = rw_from_mem(bytes.data(), int(bytes.size()));
        if (g.engine->ReadGame(rw, 0) != 1) {
            state.SkipWithError("the game did not load");
            SDL_RWclose(rw);
            break;
        }
        SDL_RWclose(rw);
        for (const std::string& name : names)
            LoadScriptFromGame(EngineString(name.c_str()));
        state.PauseTiming();
        g.engine->ClearGame();
        state.ResumeTiming();
    }
    state.counters["actions"] = 1000;
    state.counters["prelude_ms"] = preludeSeconds * 1000;
}
BENCHMARK(BM_LoadGame1000Actions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
