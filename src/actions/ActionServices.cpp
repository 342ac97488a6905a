// The action-set port and the actions' engine services.
#include "actions/ActionServices.h"

#include "actions/Action.h"
#include "actions/ActionPending.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorTimer.h"
#include "actions/KeyState.h"
#include "foundation/LoadSwitches.h"

namespace {

// Static, because the port is handed its address and uses it long after InstallActionSets has
// returned.
ActionSetService service;

} // namespace

void InstallActionSets()
{
    InstallActionSetPort(&service);
}

// Looks in the registry first and then loads from the open game file; null when neither has the
// set. The reference count is not raised, so a caller that keeps the set must call Retain.
ActionSet* ActionSetService::SetOfName(const EngineString& name) { return ActionSet::FindOrLoad(name); }
void ActionSetService::Retain(ActionSet* s) { ActionSet::Retain(s); }
// The last release takes the set out of the registries and deletes it, so the pointer must not be
// used after giving up one's own reference.
void ActionSetService::Release(ActionSet* s) { ActionSet::Release(s); }
// This changes the set itself, not a copy for the actor: handlers of animations the actor lacks
// move to "Any Animation" for every actor that shares the set.
void ActionSetService::RemapMissingAnimations(ActionSet* s, Actor* a) { ActionSet::RemapMissingAnimations(s, a); }

int ActionSetService::OnMouseButtonDown(ActionSet* s, Actor* a, int32_t button, uint32_t serial)
{
    return ActionSet::OnMouseButtonDown(s, a, button, serial);
}
int ActionSetService::OnMouseButtonUp(ActionSet* s, Actor* a, int32_t button, uint32_t serial)
{
    return ActionSet::OnMouseButtonUp(s, a, button, serial);
}
int ActionSetService::OnDraw(ActionSet* s, Actor* a, uint32_t serial) { return ActionSet::OnDraw(s, a, serial); }
int ActionSetService::OnAnimationFinish(ActionSet* s, Actor* a, uint32_t serial, int32_t groups)
{
    return ActionSet::OnAnimationFinish(s, a, serial, groups);
}
int ActionSetService::OnPathFinish(ActionSet* s, Actor* a, Path* p, uint32_t serial, int32_t groups)
{
    return ActionSet::OnPathFinish(s, a, p, serial, groups);
}
int ActionSetService::OnMouseEnter(ActionSet* s, Actor* a, uint32_t serial)
{
    return ActionSet::OnMouseEnter(s, a, serial);
}
int ActionSetService::OnMouseLeave(ActionSet* s, Actor* a, uint32_t serial)
{
    return ActionSet::OnMouseLeave(s, a, serial);
}
int ActionSetService::OnKeyDown(ActionSet* s, Actor* a, int32_t key, int32_t held, uint32_t serial, int32_t groups)
{
    return ActionSet::OnKeyDown(s, a, key, held, serial, groups);
}
int ActionSetService::OnKeyUp(ActionSet* s, Actor* a, int32_t key, uint32_t serial, int32_t groups)
{
    return ActionSet::OnKeyUp(s, a, key, serial, groups);
}
int ActionSetService::OnTimer(ActionSet* s, Actor* a, SDL_TimerID id) { return ActionSet::OnTimer(s, a, id); }
int ActionSetService::OnCollision(ActionSet* s, Actor* a, Actor* other)
{
    return ActionSet::OnCollision(s, a, other);
}
int ActionSetService::OnMoveFinish(ActionSet* s, Actor* a, uint32_t serial)
{
    return ActionSet::OnMoveFinish(s, a, serial);
}
int ActionSetService::OnDestroy(ActionSet* s, Actor* a, uint32_t serial) { return ActionSet::OnDestroy(s, a, serial); }
int ActionSetService::OnOutOfVision(ActionSet* s, Actor* a, uint32_t serial)
{
    return ActionSet::OnOutOfVision(s, a, serial);
}
void ActionSetService::OnCreate(ActionSet* s, Actor* a) { ActionSet::OnCreate(s, a); }

bool ActionSetService::HasCollisionHandlers(ActionSet* s, bool walk) { return ActionSet::HasCollisionHandlers(s, walk); }
bool ActionSetService::HasCollisionFinishHandlers(ActionSet* s, bool walk)
{
    return ActionSet::HasCollisionFinishHandlers(s, walk);
}
bool ActionSetService::HasOutOfVisionHandlers(ActionSet* s, bool walk)
{
    return ActionSet::HasOutOfVisionHandlers(s, walk);
}
bool ActionSetService::HasMoveFinishHandlers(ActionSet* s, bool walk)
{
    return ActionSet::HasMoveFinishHandlers(s, walk);
}
bool ActionSetService::HasMouseButtonDownHandlers(ActionSet* s, int32_t button, bool walk)
{
    return ActionSet::HasMouseButtonDownHandlers(s, button, walk);
}
// Reads the flag of this set alone, not that of a set it inherits from; without a set the answer
// is false.
bool ActionSetService::SuspendsOutOfVision(ActionSet* s) { return s && s->suspendOutOfVision; }

int32_t ActionSetService::TimerInterval(ActionSet* s, SDL_TimerID id)
{
    // A null set and an unknown timer both give 0. A timer created with interval 0 gives the same
    // answer, so 0 does not prove that the timer is absent.
    ActionTimerEntry* entry = s ? s->timerEntries.Find(id) : nullptr;
    return entry ? entry->interval : 0;
}
void ActionSetService::RemoveTimer(ActionSet* s, SDL_TimerID id) { ActionSet::RemoveTimer(s, id); }

bool ActionSetService::TimerName(ActionSet* s, SDL_TimerID id, EngineString& name)
{
    ActionTimerEntry* entry = s ? s->timerEntries.Find(id) : nullptr;
    // On failure the caller's name is left as it was.
    if (!entry)
        return false;
    name = entry->name;
    return true;
}

SDL_TimerID ActionSetService::CreateTimer(Actor* actor, const EngineString& name, int32_t interval)
{
    // The interval is tested here because it is cast to unsigned below, where -1 would become
    // 4294967295. An interval of 0 is let through.
    if (!actor || !actor->IsValid() || !actor->actionSet || interval < 0)
        return nullptr;
    // The action addresses the actor by its clone name and its result is not used here, so the new
    // id has to be looked up afterwards.
    Action::CreateTimer(actor->cloneName.GetChars(), name.GetChars(), static_cast<uint32_t>(interval));
    // The key joins the timer's name with the actor, since actors that share a set share this map
    // too and may use the same timer name. Null means that no timer is filed under the pair.
    SDL_TimerID* id = actor->actionSet->timerIds.Find(ActionTimerKey{name, actor});
    return id ? *id : nullptr;
}

bool ActionSetService::DescribePending(ActionRecord* r, PendingRecordInfo& out)
{
    return DescribePendingAction(r, out);
}
// The set is not needed: the record and the event actor are all that is passed on.
void ActionSetService::ExecutePending(ActionSet*, ActionRecord* r, Actor* a) { ExecutePendingAction(r, a); }

bool ActionGameServices::LoadAllActionSets(ByteReader& in)
{
    // The version decides which fields are read, such as the inherited name above version 40 and
    // the suspend byte above 27. A failure ends the loading, but sets read before it stay
    // registered.
    return ActionSet::LoadAll(in, GameFileVersion);
}

bool ActionGameServices::DestroyAllActors(StopProbe stopped)
{
    // The timers go first, all at once, rather than one by one with their
    // actors.
    DropAllActorTimers();
    ActionSet::DropAllTimerBooks();
    // The actors go before the sets because they hold references to them. The result is false when
    // the probe stopped the work before all actors were gone.
    const bool whole = ActorGameServices::DestroyAllActors(stopped);
    // The sets stay with the actors a stop leaves.
    if (whole)
        ActionSet::DestroyAll();
    // From here on the clearing is done after a stop as well, so contacts, waiting handles and
    // recent keys do not carry over even when some actors remain.
    ClearContactPairs();
    SweepPendingHandles();
    ResetRecentKeys();
    // False tells the caller that actors and their sets are still there.
    return whole;
}
