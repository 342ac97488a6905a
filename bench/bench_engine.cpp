// Peer: none; a tick is measured against the 16.7 ms of a 60 fps frame.
//
// The player's frame: a full tick with drawing (pending operations, held
// keys, the frame time, every actor's motion along its paths, the per-frame
// update with its animation step, the mouse, the collision pass, the view,
// the snapshots, the cursor, the regions, the dirty-rectangle drawing onto a
// 640 x 480 screen and its present) for 100, 1,000 and 10,000 moving
// 32 x 32 pixel actors. Each result carries its share of a frame at 60
// frames a second.
//
// The loop itself: the CPU the player takes while it waits on a static
// scene, and the jitter of the tick at 30 and 60 frames a second, both on
// the real clock with the real tick thread.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. A tick with drawing, CPU of the thread:
// 100 actors 135 us [130 - 141], 1,000 actors 0.85 ms [0.63 - 0.92], 10,000
// actors 4.4 ms [3.7 - 5.6], 0.27 of a 60 fps frame.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "FrameShare.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/AnimationList.h"
#include "actors/Path.h"
#include "device/DisplayDriver.h"
#include "device/KeyNames.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "game/GameEngine.h"
#include "game/GameWorkers.h"
#include "game/PlayerMain.h"
#include "game/PlayerServices.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "sprite/SpriteFixtures.h" // in tests/

namespace {

uint32_t clockNow = 1000;
uint32_t Clock() { return clockNow; }

// The player's engine on a 640 x 480 dummy screen through the display
// driver, as InitPlayer makes it.
struct Player {
    explicit Player(bool fakeClock)
    {
        SDL_Init(SDL_INIT_VIDEO);
        key_names_init();
        if (fakeClock)
            ticks_set_raw_source(Clock);
        ticks_start();
        engine = new GameEngine(new PlayerServices);
        engine->screenWidth = 640;
        engine->screenHeight = 480;
        SDL_Surface* screen = OpenVideoMode(640, 480, 0, SDL_FULLSCREEN | SDL_HWSURFACE);
        GxRenderEngine::updateRectsHook = display_update_rects;
        render = new GxRenderEngine(screen);
        engine->vault = render->vault;
        engine->CreateRootView();
        engine->rootActor->SetPos(0, 0, 0);
        std::vector<FrameSpec> frames(4, FrameSpec::Solid(32, 32, 0x07E0));
        render->vault->AddResource(MakeSpriteResource("mover", {ActionSpec{"spin", 1, 15, frames}}));
        orbit = new Path(EngineString(), 9, 96);
        for (int i = 0; i < 9; i++)
            orbit->AddPoint(static_cast<int32_t>(40 * std::sin(i * M_PI / 4)),
                            static_cast<int32_t>(30 * (1 - std::cos(i * M_PI / 4))));
    }
    ~Player()
    {
        engine->StartGame(0);
        engine->clearingInProgress = 1;
        DestroyAllPooledActors();
        engine->clearingInProgress = 0;
        engine->ProcessPendingActorOps();
        delete engine;
        delete render;
        delete orbit;
        GxRenderEngine::updateRectsHook = SDL_UpdateRects;
        timers_clear();
        ticks_set_raw_source(nullptr);
        AnimationLists.Clear();
        CloneCounters.Clear();
        cevideo_quit();
        SDL_Quit();
    }
    // n live actors spread over the screen, each going round the orbit from
    // a frame of its own, animating.
    void Populate(int n, bool moving)
    {
        for (int i = 0; i < n; i++) {
            auto* a = new Actor(EngineString("mover"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
            a->PostInit();
            a->AddAnimation(EngineString("spin"), EngineString("spin.bmp"), 0, 0, 0, 0, 15);
            a->SetAnimation(EngineString("spin"), 0);
            int32_t x = (i * 37) % 580, y = (i * 53) % 420;
            a->SetPos(x, y, 0);
            a->originX = x;
            a->originY = y;
            if (moving) {
                a->xPath = a->yPath = orbit;
                a->vars->pathxpos = a->vars->pathypos = i % 96;
            }
            a->Activate(0);
        }
        engine->ProcessPendingActorOps();
    }
    void Unhook()
    {
        for (auto& node : ActorsByName)
            for (Actor* a : node.value)
                a->xPath = a->yPath = nullptr;
    }

    GameEngine* engine = nullptr;
    GxRenderEngine* render = nullptr;
    Path* orbit = nullptr;
};

void Budget(benchmark::State& state, double cpuMs, double wallMs)
{
    state.counters["cpu_ms_per_tick"] = cpuMs;
    state.counters["wall_ms_per_tick"] = wallMs;
    state.counters["of_60fps_frame"] = cpuMs / (1000.0 / 60);
}

void BM_TickWithDrawing(benchmark::State& state)
{
    Player player(true);
    const int n = static_cast<int>(state.range(0));
    player.Populate(n, true);
    player.engine->running = 1;
    FrameInterval.store(16);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        clockNow += 16;
        auto start = std::chrono::steady_clock::now();
        double cpuStart = ThreadCpuMs();
        player.engine->Tick();
        cpu += ThreadCpuMs() - cpuStart;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    Budget(state, cpu / static_cast<double>(state.iterations()), wall / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * n);
    player.Unhook();
}
BENCHMARK(BM_TickWithDrawing)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the loop (the wait and the handling) for ms milliseconds of the real
// clock; the tick times go into ticks when given.
void RunLoop(GameEngine* engine, uint32_t ms, std::vector<double>* ticks)
{
    ReadyFlag.store(1);
    auto start = std::chrono::steady_clock::now();
    uint32_t frames = engine->frameCounter;
    SDL_Event e;
    while (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() < ms) {
        if (!GameWaitEvent(&e))
            break;
        engine->HandleEvent(e);
        if (ticks && engine->frameCounter != frames) {
            frames = engine->frameCounter;
            ticks->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
}

// The player's CPU while it waits on a static scene of 100 actors at 30 fps.
void BM_IdleLoopCpu(benchmark::State& state)
{
    Player player(false);
    player.Populate(100, false);
    player.engine->fps = 30;
    player.engine->StartGame(1);
    for (auto _ : state) {
        double cpu = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        RunLoop(player.engine, 2000, nullptr);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu) / wall;
    }
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// The intervals between ticks at a frame rate: their mean, standard
// deviation and largest deviation from the frame interval, and the rate.
void BM_FrameJitter(benchmark::State& state)
{
    Player player(false);
    player.Populate(100, true);
    player.engine->fps = static_cast<uint16_t>(state.range(0));
    player.engine->StartGame(1);
    const double interval = 1000.0 / player.engine->fps;
    for (auto _ : state) {
        std::vector<double> ticks;
        RunLoop(player.engine, 3000, &ticks);
        double sum = 0, squares = 0, worst = 0;
        size_t n = ticks.size() > 1 ? ticks.size() - 1 : 0;
        for (size_t i = 1; i < ticks.size(); i++) {
            double d = ticks[i] - ticks[i - 1];
            sum += d;
            squares += d * d;
            worst = std::max(worst, std::fabs(d - static_cast<int>(interval)));
        }
        double mean = n ? sum / n : 0;
        state.counters["mean_ms"] = mean;
        state.counters["stddev_ms"] = n ? std::sqrt(std::max(0.0, squares / n - mean * mean)) : 0;
        state.counters["worst_deviation_ms"] = worst;
        state.counters["frames_per_s"] = n ? 1000.0 / mean : 0;
    }
    player.Unhook();
}
BENCHMARK(BM_FrameJitter)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
