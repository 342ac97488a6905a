// The name rule of the action functions (Action.h): a keyword, else every
// alive actor of the name, else a clone name. The actors of a name are
// taken before any is acted on, and each is acted on only while it is still
// the same actor.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "actions/ActionPorts.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "game/GameEngine.h"

namespace NameRule {

enum : uint32_t {
    // "Collide Actor" is an ordinary name.
    kCollideIsName = 1,
    // The list of a name gives 1 whenever it exists.
    kOneWhenListed = 2,
    // A name that resolves to nothing gives 1 (and a list, 1 unless the
    // action refuses an actor: the action's result then ends the walk).
    kOneWhenUnresolved = 4,
};

enum class Keyword { None, Event, Collide, Parent, Creator };

inline Keyword KeywordOf(const char* name, uint32_t options)
{
    if (std::strcmp(name, "Event Actor") == 0)
        return Keyword::Event;
    if (std::strcmp(name, "Collide Actor") == 0 && !(options & kCollideIsName))
        return Keyword::Collide;
    if (std::strcmp(name, "Parent Actor") == 0)
        return Keyword::Parent;
    if (std::strcmp(name, "Creator Actor") == 0)
        return Keyword::Creator;
    return Keyword::None;
}

// The actor a keyword names now; none when it names none.
inline Actor* KeywordActor(Keyword k)
{
    Actor* e = CurrentEventActor;
    switch (k) {
    case Keyword::Event:
        return e;
    case Keyword::Collide:
        return CurrentCollideActor;
    case Keyword::Parent: {
        if (!e || !e->IsValid())
            return nullptr;
        Actor* p = e->parent;
        return TheEngine && p == TheEngine->rootActor ? nullptr : p;
    }
    case Keyword::Creator:
        return e && e->IsValid() ? e->GetCreator() : nullptr;
    default:
        return nullptr;
    }
}

inline bool HasDot(const char* name)
{
    return std::strchr(name, '.') != nullptr;
}

// Actors a walk passes between its looks at whether the script run that
// called it has to stop: at most a millisecond of its work.
enum : size_t {
    kActorsPerLook = 16,         // acting on each (an action, a collision test)
    kQuickActorsPerLook = 4096,  // reading each (a flag, a reference)
};

// Whether a walk that has passed `done` actors gives up: every `every`
// actors, the calling script run's time is looked at.
inline bool WalkStopped(size_t done, size_t every)
{
    return done % every == 0 && ActionScripts().RunStopped();
}

// The alive actors of a name's list, taken now; false when the name has no
// list. The list is cut short when the calling script run has to stop.
inline bool AliveOfName(const char* name, std::vector<ActorRef>& out)
{
    ActorList* list = ActorsByName.FindStr(name);
    if (!list)
        return false;
    out.reserve(size_t(list->count));
    size_t done = 0;
    for (Actor* a : *list) {
        if (WalkStopped(++done, kQuickActorsPerLook))
            break;
        if (a->IsAlive())
            out.emplace_back(a);
    }
    return true;
}

// The clone of a clone name, not loaded on demand.
inline Actor* CloneNamed(const char* name)
{
    return TheEngine ? AsActor(TheEngine->FindActor(EngineString(name), true, false, false)) : nullptr;
}

// Applies act (Actor* -> bool acted) to the actors the name resolves to; the
// name rule's result.
template <typename Act>
int ForEach(const char* name, uint32_t options, Act act)
{
    if (!name)
        return 0;
    Keyword k = KeywordOf(name, options);
    if (k == Keyword::Collide && !CurrentCollideActor)
        return 0;
    if (k != Keyword::None) {
        Actor* a = KeywordActor(k);
        if (a && a->IsValid()) {
            act(a);
            return 1;
        }
    }
    std::vector<ActorRef> actors;
    if (AliveOfName(name, actors)) {
        int result = (options & kOneWhenListed) ? 1 : 0;
        size_t done = 0;
        for (const ActorRef& ref : actors) {
            if (WalkStopped(++done, kActorsPerLook))
                break;
            if (Actor* a = ref.Get(); a && a->IsAlive() && act(a))
                result = 1;
        }
        return result;
    }
    if (HasDot(name))
        if (Actor* a = CloneNamed(name)) {
            act(a);
            return 1;
        }
    return (options & kOneWhenUnresolved) ? 1 : 0;
}

} // namespace NameRule
