// Actor timers on the main-thread timer service: start, the callback with
// its repeat count and minimum step, and removal.
#include "actors/ActorTimer.h"

#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "device/TimerService.h"
#include "foundation/Random.h"
#include "game/GameEngine.h"

TimerSet LiveTimers;

namespace {

// The next interval of a timer: the maximum, or for a random timer a draw
// between the bounds (a minimum above the maximum counts as the lower one).
uint32_t DrawInterval(const ActorTimer& t)
{
    if (t.kind != kTimerKindRandom)
        return t.maximum;
    uint32_t low = t.minimum < t.maximum ? t.minimum : t.maximum;
    uint32_t high = t.minimum < t.maximum ? t.maximum : t.minimum;
    double u = random_unit();
    return low + static_cast<uint32_t>(static_cast<double>(high - low) * u);
}

bool IsLive(ActorTimer* t)
{
    return t && LiveTimers.Find(t) != nullptr;
}

} // namespace

bool AdmitNewTimer(const Actor& owner, const TableGrowth& books)
{
    TableGrowth own = owner.timers.Growth(kMakingEntries);
    own += books;
    return AdmitGameGrowth("timer", LastMade(MadeKind::Timer), own, GameTables::Timers);
}

ActorTimer* FindActorTimer(const Actor* owner, SDL_TimerID id)
{
    // The service's parameter of an actor's timer is its record; a record is
    // looked at only once the set of live ones holds it.
    auto* t = static_cast<ActorTimer*>(timer_param(id));
    return IsLive(t) && t->owner == owner && t->id == id ? t : nullptr;
}

ActorTimer::~ActorTimer()
{
    LiveTimers.Remove(this);
    // The service never calls back for a record that is gone.
    if (id)
        timer_remove(id);
    if (LastTimerMade == this)
        LastTimerMade = nullptr;
}

SDL_TimerID Actor::SetTimer(uint32_t maximum, int32_t repeat, uint8_t kind, uint32_t minimum,
                            const TableGrowth& books)
{
    if (!AdmitNewTimer(*this, books))
        return nullptr;
    MakingMeter meter(timers.Growth(0));
    auto* t = new ActorTimer;
    LiveTimers.Add(t, 1);
    t->owner = this;
    t->maximum = maximum;
    t->repeat = repeat;
    t->kind = kind;
    t->minimum = minimum;
    t->id = timer_add(DrawInterval(*t), ActorTimerCallback, t);
    timers.Add(t, 1);
    LastTimerMade = t;
    NoteMade(MadeKind::Timer, meter.Taken(timers.Growth(0)));
    return t->id;
}

void Actor::RemoveTimer(ActorTimer* t)
{
    timers.Remove(t);
    if (IsLive(t))
        delete t;
}

void DropAllActorTimers()
{
    std::vector<ActorTimer*> all;
    all.reserve(size_t(LiveTimers.count));
    for (auto& node : LiveTimers)
        all.push_back(node.key);
    LiveTimers.Clear();
    timers_clear();
    for (ActorTimer* t : all) {
        if (t->owner)
            t->owner->timers.Clear();
        t->id = nullptr; // the service holds none any more
        delete t;
    }
    LastTimerMade = nullptr;
}

void Actor::RemoveAllTimers()
{
    // One walk over the set, which nothing below changes, then the set goes
    // as a whole: each removal costs the same however many timers there are.
    for (auto& node : timers) {
        ActorTimer* t = node.key;
        SDL_TimerID id = t->id;
        if (id)
            timer_remove(id);
        if (actionSet)
            ActionSets().RemoveTimer(actionSet, id);
        if (IsLive(t)) {
            t->id = nullptr; // its service timer is gone already
            delete t;
        }
    }
    timers.Clear();
}

uint32_t ActorTimerCallback(uint32_t, void* param)
{
    auto* t = static_cast<ActorTimer*>(param);
    if (!IsLive(t))
        return 0;
    uint32_t fps = MeasuredFrameRate < 1 ? 1 : MeasuredFrameRate;
    uint32_t minimumStep = static_cast<uint32_t>(1000.0 / fps);
    uint32_t next = DrawInterval(*t);
    Actor* owner = t->owner;
    if (owner && owner->HasFlag(kActorActivated)) {
        SDL_TimerID id = t->id;
        int r = owner->OnTimer(id);
        bool removed = false;
        if (IsLive(t) && t->id == id) {
            if (t->repeat != kTimerRepeatForever) {
                if (t->repeat >= 2) {
                    t->repeat--;
                } else {
                    // The last firing.
                    if (owner->actionSet)
                        ActionSets().RemoveTimer(owner->actionSet, id);
                    t->id = nullptr; // the service ends it with the 0 returned below
                    owner->RemoveTimer(t);
                    removed = true;
                    next = 0;
                }
            }
        }
        if (r == 0 && !removed) {
            if (IsLive(t) && t->id == id) {
                if (owner->actionSet)
                    ActionSets().RemoveTimer(owner->actionSet, id);
                t->id = nullptr;
                owner->RemoveTimer(t);
            }
            return 0;
        }
    }
    if (next != 0 && next < minimumStep)
        next = minimumStep;
    return next;
}
