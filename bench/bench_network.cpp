// The network session's costs:
//
// - the full state of 1,000 alive actors of ten names (their actor list
//   section: clone index, name and state record with the 496-byte variable
//   block), written and applied back to the same actors, against a memcpy
//   of the same 1,000 variable blocks, the bytes the records carry most of;
// - position messages per second from one session to another through the
//   in-process loopback transport: sent, received, read and applied.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. The full state of 1,000 actors: written
// 1.10 ms [1.05 - 1.33] and applied 3.2 ms [2.7 - 3.4], against 19 us
// [18 - 20] copying their variable blocks (58 and 169 times). A hundred
// position messages through the loopback 78 us [72 - 87], 0.78 us a message.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchEngine.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "network/BitStream.h"
#include "network/NetworkSession.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "sprite/SpriteFixtures.h" // in tests/
#include "support/LoopbackTransport.h"

namespace {

// A running game on a 240 x 320 dummy screen with a root, a view and the
// sprites of ten names.
struct Scene : BenchEngine {
    Scene() : BenchEngine(new ActorGameServices, 240, 320)
    {
        StartWithRoot();
        AddView();
        for (int k = 0; k < 10; k++) {
            std::string name = "actor" + std::to_string(k);
            engine->vault->AddResource(
                MakeSpriteResource(name, {ActionSpec{"still", 1, 30, {FrameSpec::Solid(8, 8, 0x1234)}}}));
        }
    }
    std::vector<Actor*> Populate(int n)
    {
        std::vector<Actor*> out;
        for (int i = 0; i < n; i++) {
            std::string name = "actor" + std::to_string(i % 10);
            auto* a = new Actor(EngineString(name.c_str()), nullptr, kActorSprite, 0, 0, nullptr, 0, i / 10);
            a->PostInit();
            a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
            a->SetAnimation(EngineString("still"), 0);
            a->Activate(0);
            a->SetPos(i % 240, i % 320, 0);
            out.push_back(a);
        }
        engine->ProcessPendingActorOps();
        return out;
    }
};

void BM_WriteFullState1000(benchmark::State& state)
{
    Scene scene;
    scene.Populate(1000);
    NetworkSession& session = *scene.engine->network;
    int64_t bytes = 0;
    for (auto _ : state) {
        BitStream stream;
        session.WriteActorTree(stream);
        bytes = stream.BytesUsed();
        benchmark::DoNotOptimize(stream.Data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteFullState1000)->Unit(benchmark::kMicrosecond);

void BM_ApplyFullState1000(benchmark::State& state)
{
    Scene scene;
    scene.Populate(1000);
    NetworkSession& session = *scene.engine->network;
    BitStream written;
    session.WriteActorTree(written);
    NetAddress sender{0x0A000002, 21034};
    for (auto _ : state) {
        BitStream stream(written.Data(), size_t(written.BytesUsed()));
        session.ReadActorTree(stream, false, sender);
        state.PauseTiming();
        scene.engine->ProcessPendingActorOps();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyFullState1000)->Unit(benchmark::kMicrosecond);

// The peer: the same 1,000 variable blocks copied out and back.
void BM_MemcpyVariableBlocks1000(benchmark::State& state)
{
    Scene scene;
    std::vector<Actor*> actors = scene.Populate(1000);
    std::vector<uint8_t> out(size_t(1000) * ActorRecordSize);
    for (auto _ : state) {
        uint8_t* at = out.data();
        for (Actor* a : actors) {
            std::memcpy(at, a->vars, size_t(ActorRecordSize));
            at += ActorRecordSize;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyVariableBlocks1000)->Unit(benchmark::kMicrosecond);

// Position messages from P to A: SendActorPosition, then A's pump reads,
// checks and applies each.
void BM_PositionMessagesThroughLoopback(benchmark::State& state)
{
    Scene scene;
    std::vector<Actor*> actors = scene.Populate(10);
    LoopbackHub hub;
    NetworkSession& a = *scene.engine->network;
    NetworkSession p(*scene.engine);
    NetAddress addressA{0x0A000001, 21034}, addressP{0x0A000002, 21034};
    auto* ta = new LoopbackTransport(hub, addressA);
    auto* tp = new LoopbackTransport(hub, addressP);
    a.Attach(ta);
    p.Attach(tp);
    a.firstFrameDrawn = p.firstFrameDrawn = 1;
    p.Connect("10.0.0.1", 21034, 1);
    for (int i = 0; i < 8; i++) {
        p.Pump(0);
        a.Pump(0);
    }
    const int kBatch = 100;
    int64_t n = 0;
    float x = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++)
            p.SendActorPosition(actors[size_t(i) % actors.size()], x += 1, 5);
        tp->sent.clear();
        a.Pump(0);
        n += kBatch;
    }
    state.SetItemsProcessed(n);
    p.Shutdown();
    a.Shutdown();
}
BENCHMARK(BM_PositionMessagesThroughLoopback)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
