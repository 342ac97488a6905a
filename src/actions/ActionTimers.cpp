// The timers that actions start: each set keeps the timers its actors run
// by timer id (name and interval, for the timer events) and by actor and
// name (so that an actor runs at most one timer of a name).
#include <utility>

#include "actions/Action.h"
#include "actions/NameRule.h"
#include "actors/Actor.h"
#include "actors/ActorTimer.h"

void ActionSet::RemoveTimer(ActionSet* set, SDL_TimerID timerId)
{
    if (!set)
        return;
    ActionTimerEntry* entry = set->timerEntries.Find(timerId);
    if (!entry)
        return;
    // The entry goes below: its name moves into the key.
    ActionTimerKey key{std::move(entry->name), entry->actor};
    SDL_TimerID* id = set->timerIds.Find(key);
    if (id && *id == timerId)
        set->timerIds.Remove(key);
    set->timerEntries.Remove(timerId);
}

void ActionSet::DropAllTimerBooks()
{
    for (auto& node : AllActionSets) {
        node.value->timerEntries.Clear();
        node.value->timerIds.Clear();
    }
}

namespace Action {

int CreateTimer(const char* actorName, const char* timerName, uint32_t milliseconds)
{
    if (!timerName)
        return 0;
    EngineString name(timerName);
    uint32_t minimum = 0;
    int32_t repeat = kTimerRepeatForever;
    uint8_t kind = 2;
    if (TheEngine)
        if (TimerDefinition* d = TheEngine->FindTimerDefinition(name)) {
            minimum = d->lowerBound;
            repeat = d->count;
            kind = static_cast<uint8_t>(d->type);
        }
    return NameRule::ForEach(actorName, 0, [&](Actor* a) {
        ActionSet* set = a->actionSet;
        if (!set || (a->HasFlag(kActorNetworkControlled) && !a->IsLocallyOwned()))
            return false;
        ActionTimerKey key{name, a};
        if (set->timerIds.Find(key))
            return true;
        TableGrowth books = set->timerEntries.Growth(kMakingEntries);
        books += set->timerIds.Growth(kMakingEntries);
        SDL_TimerID id = a->SetTimer(milliseconds, repeat, kind, minimum, books);
        if (!id)
            return true;
        ActionTimerEntry entry;
        entry.name = name;
        entry.interval = static_cast<int32_t>(milliseconds);
        entry.actor = a;
        set->timerEntries.Add(id, entry);
        set->timerIds.Add(key, id);
        return true;
    });
}

int DestroyTimer(const char* timerName)
{
    if (!timerName)
        return 0;
    Actor* a = CurrentEventActor;
    if (!a || !a->IsValid() || !a->actionSet)
        return 1;
    ActionSet* set = a->actionSet;
    ActionTimerKey key{EngineString(timerName), a};
    SDL_TimerID* found = set->timerIds.Find(key);
    if (!found)
        return 1;
    SDL_TimerID id = *found;
    set->timerIds.Remove(key);
    set->timerEntries.Remove(id);
    // Removing the record also stops its service timer.
    if (ActorTimer* t = FindActorTimer(a, id))
        a->RemoveTimer(t);
    return 1;
}

} // namespace Action
