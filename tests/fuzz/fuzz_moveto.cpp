// Fuzzes MoveTo with what scripts and actions can hand it: the bytes are a
// program of steps over a small running scene (a mover under a parent box,
// rocks to avoid, a reference actor): MoveTo with raw doubles (NaN,
// infinities, huge values) and any reference and avoid name, frames of
// motion, rocks moved anywhere, parent scales of any value (0 included),
// the actors of the running event, the mouse, routes delivered from the
// path worker, and moves cancelled.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "FuzzEngine.h"
#include "actions/ActionSet.h"
#include "actions/PathFinder.h"
#include "actors/Actor.h"
#include "actors/ActorServices.h"
#include "actors/RectNode.h"
#include "game/GameEngine.h"
#include "game/GameWorkers.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

namespace {

FuzzEngine& TheWorld()
{
    static FuzzEngine* world = new FuzzEngine(new ActorGameServices, false);
    return *world;
}

// A filled box actor, alive, at (x, y) of w x h.
Actor* Box(const char* name, Actor* parent, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto* a = new Actor(EngineString(name), parent, kActorRegionFilled, 0, 0, nullptr, 1, -1);
    a->PostInit();
    a->Activate(0);
    if (a->rectNode)
        a->rectNode->MoveAndResize(0, 0, w, h);
    a->SetPos(x, y, 0);
    return a;
}

struct Program {
    const uint8_t* data;
    size_t size, at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    template <typename T>
    T Raw()
    {
        T v{};
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); i++)
            bytes[i] = Byte();
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
};

const char* const kReferences[] = {"Game Center", "", "Mouse Position", "Event Actor", "Collide Actor",
                                   "Parent Actor", "Creator Actor", "b", "b.0", "rock", "nobody", "rock.7"};
const char* const kAvoided[] = {"", "(none)", "rock", "rock.1", "Event Actor", "Collide Actor", "Parent Actor",
                                "Creator Actor", "b", "nobody", "parent"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEngine& w = TheWorld();
    GameEngine* engine = w.engine;
    engine->running = 1;
    Actor* parent = Box("parent", nullptr, 20, 30, 100, 100);
    Actor* mover = Box("mover", parent, 5, 5, 8, 8);
    Actor* b = Box("b", nullptr, 200, 40, 10, 10);
    Actor* rocks[3] = {Box("rock", nullptr, 60, 60, 20, 40), Box("rock", nullptr, 100, 10, 30, 10),
                       Box("rock", nullptr, 0, 120, 16, 16)};
    Actor* actors[] = {nullptr, parent, mover, b, rocks[0], rocks[1], rocks[2]};
    mover->creatorName = EngineString("b");
    engine->ProcessPendingActorOps();
    w.render->tree->UpdateAll();

    Program p{data, size};
    for (int steps = 0; p.More() && steps < 200; steps++) {
        switch (p.Byte() % 8) {
        case 0: {
            double x = p.Raw<double>(), y = p.Raw<double>(), v = p.Raw<double>();
            const char* reference = kReferences[p.Byte() % (sizeof kReferences / sizeof kReferences[0])];
            const char* avoid = kAvoided[p.Byte() % (sizeof kAvoided / sizeof kAvoided[0])];
            mover->MoveTo(x, y, v, EngineString(reference), EngineString(avoid));
            break;
        }
        case 1:
            for (int i = p.Byte() % 8; i >= 0; i--)
                engine->UpdateActorMotion(mover);
            break;
        case 2:
            rocks[p.Byte() % 3]->SetPos(p.Raw<double>(), p.Raw<double>(), 0);
            break;
        case 3:
            if (GxImage* node = (p.Byte() & 1 ? parent : b)->ImageNode()) {
                node->SetScale(p.Raw<int32_t>(), p.Raw<int32_t>());
                node->RecomputeUp();
            }
            break;
        case 4:
            CurrentEventActor = actors[p.Byte() % 7];
            CurrentCollideActor = actors[p.Byte() % 7];
            break;
        case 5:
            if (p.Byte() & 1)
                engine->PathRequests().WaitIdle(1000);
            engine->ProcessPendingActorOps();
            break;
        case 6:
            engine->mouseX = p.Raw<int32_t>();
            engine->mouseY = p.Raw<int32_t>();
            break;
        default:
            if (p.Byte() & 1)
                mover->FollowFoundPath(nullptr);
            else
                mover->SetPath(EngineString(), BOTH_AXIS);
            break;
        }
    }

    CurrentEventActor = CurrentCollideActor = nullptr;
    engine->ClearPathRequests();
    engine->PathRequests().WaitIdle(5000);
    engine->ProcessPendingActorOps();
    engine->running = 0;
    engine->clearingInProgress = 1;
    DestroyAllPooledActors();
    engine->clearingInProgress = 0;
    engine->ProcessPendingActorOps();
    PathFinder::DestroyAll();
    return 0;
}
