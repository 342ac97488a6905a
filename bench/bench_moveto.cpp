// MoveTo's costs on the main thread. The preparation of a route request for
// 10, 100 and 1,000 avoided actors: when they have not moved (the signature
// alone) and when one of them moved (every obstacle rebuilt under the
// finder's lock), against the peer, a plain loop that sums as many positions
// out of an array. Then the same rebuild while another thread searches the
// same finder without a break, as the path worker does under a stream of
// requests: the longest wait of the main thread against one frame at 60 fps
// (16.7 ms). Last, a straight MoveTo against computing its velocities alone.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Preparing a request for 10, 100 and
// 1,000 avoided actors: unmoved 0.30, 0.93 and 6.4 us (8 to 45 times the sum
// of as many positions, 6.6 ns to 0.76 us); one moved 2.0 us, 26 us and
// 439 us [354 - 473]. The rebuild while the worker searches: 30 us [28 - 34],
// 103 us [87 - 140] and 1.28 ms [1.01 - 1.31], far within a 60 fps frame. A
// straight MoveTo 154 ns [153 - 157] against its velocities alone 41 ns
// [40 - 43].
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "BenchEngine.h"
#include "actions/PathFinder.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "game/GameEngine.h"
#include "game/GameWorkers.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "sprite/SpriteFixtures.h" // in tests/

namespace {

// A running game on a dummy screen: a mover and n rocks of 16 x 16 spread
// so that a route crosses a handful of them.
struct Scene : BenchEngine {
    explicit Scene(int n) : BenchEngine(new ActorGameServices, 240, 320)
    {
        StartWithRoot();
        for (const char* name : {"mover", "rock"})
            engine->vault->AddResource(
                MakeSpriteResource(name, {ActionSpec{"still", 1, 30, {FrameSpec::Solid(16, 16, 0x1234)}}}));
        mover = Make("mover", 0, 0);
        std::mt19937 rng(7);
        const double world = std::sqrt(double(n)) * 60;
        std::uniform_real_distribution<double> at(0, world);
        for (int i = 0; i < n; i++)
            rocks.push_back(Make("rock", std::floor(at(rng)), std::floor(at(rng))));
        engine->ProcessPendingActorOps();
        render->tree->UpdateAll();
        PathFinder::DestroyAll();
    }
    ~Scene() { PathFinder::DestroyAll(); }
    Actor* Make(const char* name, double x, double y)
    {
        auto* a = new Actor(EngineString(name), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        a->PostInit();
        a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
        a->SetAnimation(EngineString("still"), 0);
        a->SetPos(x, y, 0);
        a->Activate(0);
        return a;
    }

    Actor* mover = nullptr;
    std::vector<Actor*> rocks;
};

const EngineString kRock("rock");

void BM_PrepareUnmoved(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)));
    EngineString key;
    scene.mover->PreparePathFinder(kRock, key);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.mover->PreparePathFinder(kRock, key));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrepareUnmoved)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PrepareMoved(benchmark::State& state)
{
    Scene scene(static_cast<int>(state.range(0)));
    EngineString key;
    int step = 0;
    for (auto _ : state) {
        scene.rocks[0]->SetPos(++step % 2, 0, 0);
        benchmark::DoNotOptimize(scene.mover->PreparePathFinder(kRock, key));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrepareMoved)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The peer: the sum of as many positions held in a plain array.
void BM_SumPositions(benchmark::State& state)
{
    struct Position {
        double x, y;
    };
    std::vector<Position> positions(size_t(state.range(0)));
    for (size_t i = 0; i < positions.size(); i++)
        positions[i] = {double(i % 97), double(i % 89)};
    for (auto _ : state) {
        double sum = 0;
        for (const Position& p : positions)
            sum += p.x + p.y;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumPositions)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The rebuild while a thread searches the same finder as the path worker
// does under a stream of requests: a search, then the worker's rest; the
// goal lies inside a rock, so every search runs until it gives up. The main
// thread rebuilds every 5 ms, out of step with the searches.
void BM_PrepareWhileSearching(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Scene scene(n);
    EngineString key;
    scene.mover->PreparePathFinder(kRock, key);
    GxImage* goal = scene.rocks.back()->ImageNode();
    PathQuery query{-40, -40, goal->compositeTransform.x / 2048.0, goal->compositeTransform.y / 2048.0, 16, 16};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> searches{0};
    std::atomic<double> searchMs{0};
    std::thread searcher([&] {
        DynArray<PathFinderPoint> route;
        while (!stop.load()) {
            PathFinder* f = PathFinder::Acquire("rock");
            auto start = std::chrono::steady_clock::now();
            f->SearchRoute(query, &route);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            PathFinder::Release(f);
            searchMs.store(std::max(searchMs.load(), ms));
            searches++;
            std::this_thread::sleep_for(std::chrono::milliseconds(PathWorker::kRestAfterRequest));
        }
    });
    double longest = 0, total = 0;
    int step = 0;
    for (auto _ : state) {
        scene.rocks[0]->SetPos(++step % 2, 0, 0);
        auto start = std::chrono::steady_clock::now();
        scene.mover->PreparePathFinder(kRock, key);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
        total += ms;
        state.SetIterationTime(ms / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    searcher.join();
    state.counters["longest_ms"] = longest;
    state.counters["mean_ms"] = total / double(state.iterations());
    state.counters["longest_per_frame"] = longest / (1000.0 / 60);
    state.counters["searches"] = double(searches.load());
    state.counters["longest_search_ms"] = searchMs.load();
}
BENCHMARK(BM_PrepareWhileSearching)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StraightMoveTo(benchmark::State& state)
{
    Scene scene(1);
    const EngineString reference("rock"), none;
    for (auto _ : state) {
        scene.mover->MoveTo(100, 50, 3, reference, none);
        benchmark::DoNotOptimize(scene.mover->vars->xvelocity);
    }
}
BENCHMARK(BM_StraightMoveTo);

// The peer: the direction and the two velocities alone.
void BM_Velocities(benchmark::State& state)
{
    double x = 0, y = 0, tx = 100, ty = 50;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tx);
        double r = std::atan2(y - ty, tx - x);
        double vx = std::cos(r) * 3, vy = -std::sin(r) * 3;
        benchmark::DoNotOptimize(vx);
        benchmark::DoNotOptimize(vy);
    }
}
BENCHMARK(BM_Velocities);

} // namespace

BENCHMARK_MAIN();
