// The actions' costs per tick.
//
// Dispatch: the draw event of 10,000 actors whose set inherits its draw
// handler, each run through the executor; the handler either runs nothing
// (the cost of the walk, the serial and the executor) or changes the Event
// Actor's transparency (the name rule and an actor operation on top). The
// peer is a plain loop calling one handler function per actor.
//
// Collisions: the collision pass with 1,000 moving 16 x 16 box actors on a
// 320 x 240 screen, the handlers of the contacts found changing the Event
// Actor's transparency. Two layouts: ten names of a hundred actors, each
// name's handlers naming the next (100,000 pair tests a pass), and 980 balls
// naming 20 walls (19,600 tests). Each iteration moves every actor and runs
// the pass (tree update, the tests, the handlers). The peer is a plain loop
// over as many rectangles doing the same box tests.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. Dispatch to 10,000 actors: an empty
// handler 638 us [464 - 651] against the plain loop's 25 us [16 - 26], a
// transparency change 1.33 ms [0.64 - 1.45] against 24 us [22 - 24].
// Collision pass: ten names 5.2 ms [3.4 - 5.4] against 0.50 ms [0.47 - 0.54]
// (10 times), balls and walls 1.08 ms [1.01 - 1.22] against 79 us [76 - 83]
// (14 times).
//
// ActorCount: one call for a name of 5,000 and of 20,000 clones, processor
// time over 5 repetitions (min - max; 8-core Xeon virtual machine, load
// average 25 to 28): 29 - 31 ns and 26 - 54 ns, where the walk it replaced
// took 5.2 - 6.2 us and 72 - 127 us.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "actions/Action.h"
#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/RectNode.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/ActionSetWriter.h"
#include "support/GameFileWriter.h"

namespace {

uint32_t Clock() { return 1000; }

StoredActionRecord Handler(int32_t event, bool acts, const std::string& other = "")
{
    StoredActionRecord r;
    r.record.Event(event).Target("Event Actor");
    if (acts)
        r.record.Action(kActionChangeTransparency).F64(80, 0.25);
    else
        r.record.Action(30);
    if (!other.empty())
        r.record.EventName(other, 30);
    return r;
}

// A running game on a 320 x 240 dummy screen with the action sets of a game
// file.
struct Scene : BenchEngine {
    explicit Scene(const std::vector<ActionSetDesc>& sets) : BenchEngine(new ActionGameServices, 320, 240)
    {
        InstallActionSets();
        ticks_set_raw_source(Clock);
        ticks_start();
        GameDescription g;
        for (const ActionSetDesc& d : sets)
            g.actionSets.push_back(IndexedRecord{d.name, WriteActionSetRecord(d, GameStrings(55))});
        bytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        engine->ReadGame(rw, 0);
        SDL_RWclose(rw);
        StartWithRoot();
    }
    ~Scene()
    {
        StopGame();
        ActionSet::DestroyAll();
        InstallActionSetPort(nullptr);
    }
    Actor* Make(const char* name, uint32_t type)
    {
        ActionSet* set = ActionSet::FindOrLoad(EngineString(name));
        auto* a = new Actor(EngineString(name), nullptr, type, 0, 0, set, 1, -1);
        a->PostInit();
        a->Activate(0);
        return a;
    }

    std::vector<uint8_t> bytes;
};

void BM_DispatchInherited(benchmark::State& state)
{
    bool acts = state.range(0) != 0;
    ActionSetDesc base, derived;
    base.name = "base";
    base.records = {Handler(kEventDraw, acts)};
    derived.name = "derived";
    derived.inherited = "base";
    derived.records = {Handler(kEventCreate, acts)};
    Scene scene({base, derived});
    std::vector<Actor*> actors;
    for (int i = 0; i < 10000; i++)
        actors.push_back(scene.Make("derived", kActorRegionFilled));
    for (auto _ : state)
        for (Actor* a : actors)
            a->OnDraw();
    state.SetItemsProcessed(state.iterations() * int64_t(actors.size()));
}
BENCHMARK(BM_DispatchInherited)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct PlainActor {
    double transparency = 0;
    uint32_t serial = 0;
};

__attribute__((noinline)) void PlainHandler(PlainActor& a, uint32_t serial, bool acts)
{
    a.serial = serial;
    if (acts)
        a.transparency = 0.25;
}

void BM_DispatchPlainLoop(benchmark::State& state)
{
    bool acts = state.range(0) != 0;
    std::vector<PlainActor> actors(10000);
    void (*handler)(PlainActor&, uint32_t, bool) = PlainHandler;
    benchmark::DoNotOptimize(handler);
    uint32_t serial = 0;
    for (auto _ : state) {
        for (PlainActor& a : actors)
            handler(a, serial++, acts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(actors.size()));
}
BENCHMARK(BM_DispatchPlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ActorCount of a name with n clones: the registry keeps the count, so one
// call costs the same at 5,000 and at 20,000 clones.
void BM_ActorCount(benchmark::State& state)
{
    Scene scene({});
    for (int64_t i = 0; i < state.range(0); i++)
        scene.Make("rock", kActorSprite);
    int64_t total = 0;
    for (auto _ : state)
        total += Action::ActorCount("rock");
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ActorCount)->Arg(5000)->Arg(20000);

constexpr int kSide = 16; // region boxes are at least 15 pixels wide
constexpr int kActors = 1000;

// The actors of a layout: group g has count[g] actors whose handlers name
// group target[g] (-1: no handlers).
struct Layout {
    std::vector<int> count;
    std::vector<int> target;
};

// Ten names of a hundred, each naming the next: 100,000 tests a pass.
Layout TenGroups()
{
    Layout l;
    for (int k = 0; k < 10; k++) {
        l.count.push_back(100);
        l.target.push_back((k + 1) % 10);
    }
    return l;
}

// 980 balls naming 20 walls: 19,600 tests a pass.
Layout BallsAndWalls()
{
    return Layout{{980, 20}, {1, -1}};
}

struct Mover {
    double x, y, vx, vy;
};

std::vector<Mover> StartingPlaces()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(0, 320 - kSide), py(0, 240 - kSide), v(-2, 2);
    std::vector<Mover> m(kActors);
    for (Mover& x : m)
        x = {px(rng), py(rng), v(rng), v(rng)};
    return m;
}

void Step(Mover& m)
{
    m.x += m.vx;
    m.y += m.vy;
    if (m.x < 0 || m.x > 320 - kSide)
        m.vx = -m.vx;
    if (m.y < 0 || m.y > 240 - kSide)
        m.vy = -m.vy;
}

std::string GroupName(int g)
{
    return "g" + std::to_string(g);
}

void BM_CollisionPass(benchmark::State& state)
{
    Layout layout = state.range(0) == 0 ? TenGroups() : BallsAndWalls();
    std::vector<ActionSetDesc> sets;
    for (size_t g = 0; g < layout.count.size(); g++) {
        ActionSetDesc d;
        d.name = GroupName(int(g));
        if (layout.target[g] >= 0)
            d.records = {Handler(kEventCollision, true, GroupName(layout.target[g]))};
        sets.push_back(d);
    }
    Scene scene(sets);
    std::vector<Actor*> actors;
    for (size_t g = 0; g < layout.count.size(); g++)
        for (int i = 0; i < layout.count[g]; i++) {
            Actor* a = scene.Make(GroupName(int(g)).c_str(), kActorRegionFilled);
            a->rectNode->MoveAndResize(0, 0, kSide, kSide);
            actors.push_back(a);
        }
    scene.engine->ProcessPendingActorOps();
    std::vector<Mover> places = StartingPlaces();
    int64_t contacts = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < actors.size(); i++) {
            Step(places[i]);
            actors[i]->SetPos(places[i].x, places[i].y, 0);
        }
        uint32_t before = EventSerial;
        RunCollisionPass();
        contacts += EventSerial - before;
    }
    int64_t tests = 0;
    for (size_t g = 0; g < layout.count.size(); g++)
        if (layout.target[g] >= 0)
            tests += int64_t(layout.count[g]) * layout.count[size_t(layout.target[g])];
    state.counters["contacts/pass"] = benchmark::Counter(double(contacts) / double(state.iterations()));
    state.counters["tests/pass"] = double(tests);
}
BENCHMARK(BM_CollisionPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct Box {
    int32_t x0, y0, x1, y1;
};

__attribute__((noinline)) bool Meets(const Box& a, const Box& b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

void BM_CollisionPlainLoop(benchmark::State& state)
{
    Layout layout = state.range(0) == 0 ? TenGroups() : BallsAndWalls();
    std::vector<int> first;
    int n = 0;
    for (int c : layout.count) {
        first.push_back(n);
        n += c;
    }
    std::vector<Mover> places = StartingPlaces();
    std::vector<Box> boxes(places.size());
    int64_t contacts = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < places.size(); i++) {
            Step(places[i]);
            int32_t x = int32_t(places[i].x), y = int32_t(places[i].y);
            boxes[i] = {x, y, x + kSide - 1, y + kSide - 1};
        }
        for (size_t g = 0; g < layout.count.size(); g++) {
            int t = layout.target[g];
            if (t < 0)
                continue;
            for (int i = 0; i < layout.count[g]; i++)
                for (int j = 0; j < layout.count[size_t(t)]; j++)
                    contacts += Meets(boxes[size_t(first[g] + i)], boxes[size_t(first[size_t(t)] + j)]);
        }
        benchmark::ClobberMemory();
    }
    state.counters["contacts/pass"] = benchmark::Counter(double(contacts) / double(state.iterations()));
}
BENCHMARK(BM_CollisionPlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
