// Peers: none for the tick, measured against the 16.7 ms of a 60 fps frame;
// freeing as many heap structs for the destruction of clones.
//
// The actors' share of a tick without drawing, for 1,000 and 10,000 live
// actors of ten names: the frame update (vision test against the view, draw
// event, one animation step of a shared sequence or of the sprite node),
// the due timers (one actor in ten runs a 50 ms timer), and the copy of
// every actor's state into its script block and back; each result carries
// its share of a frame at 60 frames a second.
//
// A second benchmark destroys 10,000 clones of one name through the
// pending-operation queue, as the game does, against freeing as many heap
// structs. Its aim: at most 20 ms for the 10,000 (2 µs a clone).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core Intel Xeon virtual machine at 2.6 GHz
// at a load average of 1.0. Tick, CPU of the thread: 1,000 actors 71 us
// [67 - 77] with the script-block copy and 33 us [33 - 37] without;
// 10,000 actors 1.35 ms [1.16 - 1.49] and 0.79 ms [0.76 - 0.81], 8 % and
// 5 % of a 60 fps frame. Destroying 10,000 clones 16.2 ms [10.6 - 16.9]
// (1.6 us a clone, within the aim) against 0.14 ms [0.14 - 0.16] freeing
// as many structs.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <vector>

#include "BenchEngine.h"
#include "FrameShare.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "actors/ActorTimer.h"
#include "actors/AnimationList.h"
#include "actors/Sequence.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "sprite/SpriteFixtures.h" // in tests/

namespace {

uint32_t clockNow = 0;
uint32_t Clock() { return clockNow; }

// A running empty game on a 240 x 320 dummy screen with a root and a view.
struct Scene : BenchEngine {
    Scene() : BenchEngine(new ActorGameServices, 240, 320)
    {
        ticks_set_raw_source(Clock);
        ticks_start();
        StartWithRoot();
        // The view spans the screen from the origin.
        AddView()->SetPos(0, 0, 0);
    }

    // n live actors of ten names, within the view.
    std::vector<Actor*> Populate(int n)
    {
        std::vector<Actor*> out;
        for (int k = 0; k < 10; k++) {
            std::string name = "actor" + std::to_string(k);
            std::vector<FrameSpec> frames(4, FrameSpec::Solid(16, 16, 0x1234));
            engine->vault->AddResource(MakeSpriteResource(name, {ActionSpec{"walk", 1, 30, frames}}));
        }
        for (int i = 0; i < n; i++) {
            std::string name = "actor" + std::to_string(i % 10);
            auto* a = new Actor(EngineString(name.c_str()), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
            a->PostInit();
            a->AddAnimation(EngineString("walk"), EngineString("walk.bmp"), 0, 0, 0, 0, 30);
            if (!a->animations->Find(EngineString("hop"))) {
                auto* hop = new Sequence(1);
                hop->sourceName = EngineString("walk");
                hop->entryName = EngineString("hop");
                const uint16_t list[] = {0, 1, 2, 3, 2, 1};
                hop->SetFrames(list, 6);
                hop->rate = 15;
                a->animations->Append(hop);
            }
            a->SetAnimation(EngineString(i % 2 ? "hop" : "walk"), 0);
            a->SetPos(i % 220, (i / 220) % 300, 0);
            a->Activate(0);
            if (i % 10 == 0)
                a->SetTimer(50, kTimerRepeatForever, 2, 0);
            out.push_back(a);
        }
        engine->ProcessPendingActorOps();
        render->tree->UpdateAll();
        return out;
    }
};

// range(1): 1 copies every actor's script block out and back (as if a
// script touched every actor each frame), 0 leaves the copy out.
void BM_ActorTick(benchmark::State& state)
{
    Scene scene;
    std::vector<Actor*> actors = scene.Populate(static_cast<int>(state.range(0)));
    const bool copy = state.range(1) != 0;
    const double start = ThreadCpuMs();
    for (auto _ : state) {
        clockNow += 33;
        timers_run_due();
        for (Actor* a : actors) {
            a->UpdateForFrame(true, true);
            if (copy) {
                a->UpdateScriptVars(-1);
                a->ApplyScriptVars(-1, 0);
            }
        }
        scene.engine->ProcessPendingActorOps();
    }
    ReportFrameShare(state, start);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ActorTick)->Args({1000, 1})->Args({10000, 1})->Args({1000, 0})->Args({10000, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_DestroyClonesOfOneName(benchmark::State& state)
{
    Scene scene;
    const int n = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Actor*> clones;
        for (int i = 0; i < n; i++) {
            auto* a = new Actor(EngineString("rock"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
            a->PostInit();
            a->Activate(0);
            clones.push_back(a);
        }
        scene.engine->ProcessPendingActorOps();
        state.ResumeTiming();
        for (Actor* a : clones) {
            a->flags |= kActorDestroyed;
            scene.engine->QueuePendingActorOp(a, kOpRecycleActor, kOpRecycleActor);
        }
        scene.engine->ProcessPendingActorOps();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DestroyClonesOfOneName)->Unit(benchmark::kMillisecond);

// The peer's heap struct: an actor's thirteen doubles twice and a few counters.
struct PlainActor {
    double vars[13];
    double previous[13];
    int32_t frame, frames;
    double accumulator;
    int32_t x0, y0, x1, y1;
};

void BM_PlainFree(benchmark::State& state)
{
    const int n = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PlainActor*> structs;
        for (int i = 0; i < n; i++)
            structs.push_back(new PlainActor());
        state.ResumeTiming();
        for (PlainActor* p : structs)
            delete p;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainFree)->Unit(benchmark::kMillisecond);

} // namespace
