// Fuzzes the action-set reader and everything a loaded set can make the
// engine do. The first byte picks the game-file version (and so the record
// codec) and whether the game runs; the rest is read as one set record. A
// set that loads is given to three box actors, which receive every kind of
// event (held keys, collisions with each other and their finish, timers,
// activation events, frames for waiting records) and pass through a
// collision pass; then every actor, set, timer, pair, path request and path
// finder goes.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "FuzzEngine.h"
#include "actions/ActionPending.h"
#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actions/PathFinder.h"
#include "actions/KeyState.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/RectNode.h"
#include "device/TimerService.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/GameWorkers.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

namespace {

const uint32_t kVersions[] = {1, 8, 9, 15, 16, 17, 18, 19, 20, 27, 28, 32, 33, 40, 41, 47, 48, 55};

struct World : FuzzEngine {
    World() : FuzzEngine(new ActionGameServices, false)
    {
        InstallActionSets();
    }
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

Actor* Box(ActionSet* set, int32_t x)
{
    auto* a = new Actor(set->name, nullptr, kActorRegionFilled, 0, 0, set, 1, -1);
    a->PostInit();
    a->Activate(0);
    a->rectNode->MoveAndResize(0, 0, 20, 20);
    a->SetPos(x, 50, 0);
    return a;
}

void Exercise(World& w, ActionSet* set, const uint8_t* data, size_t size)
{
    std::vector<ActorRef> actors;
    for (int32_t x : {40, 50, 58})
        actors.emplace_back(Box(set, x));
    w.engine->ProcessPendingActorOps();
    uint32_t seed = size > 2 ? data[1] | data[2] << 8 : 0;
    for (int round = 0; round < 2; round++) {
        for (const ActorRef& ref : actors) {
            Actor* a = ref.Get();
            if (!a || !a->actionSet)
                continue;
            ActionSet* s = a->actionSet;
            ActionSet::OnCreate(s, a);
            a->OnDraw();
            for (int32_t key : {32, 97, int32_t(seed & 0x1FF), int32_t(kKeyAny)}) {
                NoteKeyPressed(key);
                if (ActorRef(a).Get())
                    a->OnKeyDown(key, 0);
            }
            DeliverHeldKeys();
            if (!ActorRef(a).Get())
                continue;
            a->OnMouseButtonDown(0, 0, 1);
            a->OnAnimationFinish();
            a->OnPathFinish();
            ActionSet::OnActivation(s, a, EngineString("g.0"), TakeEventSerial(), 255);
            for (const ActorRef& other : actors)
                if (Actor* o = other.Get(); o && o != a && ActorRef(a).Get()) {
                    a->OnCollision(o);
                    if (ActorRef(a).Get() && ActorRef(o).Get())
                        ActionSet::OnCollisionFinish(s, a, o);
                }
            if (!ActorRef(a).Get())
                continue;
            for (int32_t frame = 0; frame < 4 && ActorRef(a).Get(); frame++) {
                a->vars->animpos = double((seed >> frame) & 7);
                a->RunPendingActions();
            }
            if (ActorRef(a).Get()) {
                // A timer's actions may remove its entry, or others: the
                // ids first, each looked up again as its turn comes.
                std::vector<SDL_TimerID> timers;
                for (auto& node : s->timerEntries)
                    timers.push_back(node.key);
                for (SDL_TimerID id : timers)
                    if (ActorRef(a).Get() && a->actionSet == s)
                        ActionSet::OnTimer(s, a, id);
                if (ActorRef(a).Get())
                    a->OnKeyUp(32);
            }
        }
        ResetKeyState();
        w.engine->ProcessPendingActorOps();
        RunCollisionPass();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    World& w = TheWorld();
    uint32_t version = PickGameFileVersion(data[0], kVersions);
    w.engine->running = (data[0] & 0x80) != 0;
    SDL_ClearError();
    ByteReader in(data + 1, size - 1);
    auto* set = new ActionSet;
    if (ActionSet::Load(set, in, version)) {
        Exercise(w, set, data, size);
    } else {
        if (ActionSet** s = AllActionSets.Find(set->name); s && *s == set)
            AllActionSets.Remove(set->name);
        if (ActionSet** s = KeyDownActionSets.Find(set->name); s && *s == set)
            KeyDownActionSets.Remove(set->name);
        if (ActionSet** s = KeyUpActionSets.Find(set->name); s && *s == set)
            KeyUpActionSets.Remove(set->name);
        delete set;
    }
    // As a game's stop does: no request outlives the input, a result that
    // arrives goes with the actors, and so do the finders MoveTo made.
    w.engine->ClearPathRequests();
    w.engine->PathRequests().WaitIdle(5000);
    w.engine->running = 0;
    w.engine->clearingInProgress = 1;
    w.engine->Services().DestroyAllActors();
    w.engine->clearingInProgress = 0;
    w.engine->ProcessPendingActorOps();
    ActionSet::DestroyAll();
    PathFinder::DestroyAll();
    timers_clear();
    return 0;
}
