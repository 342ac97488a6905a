// The event dispatch of action sets: each operation finds the records filed
// for its event and data, runs each through the executor with the actor as
// Event Actor and, where the set found nothing suitable, goes on in the set
// it inherits from.
//
// Two walks. Single-store events stop at the first set in which a record
// ran. Events with groups give each group a bit: a group is searched while
// its bit is set and its bit clears once one of its records ran, so a set's
// own handlers for a key hide the inherited ones for that key while the
// inherited handlers of other groups still run.
//
// The records of a store are taken before any runs: a handler may load an
// actor whose set is being walked.
#include <cmath>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionRecord.h"
#include "actions/ActionSet.h"
#include "actions/KeyState.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/Path.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

const char kAnyAnimation[] = "Any Animation";
const char kAnyPath[] = "Any Path";
const char kAnyActor[] = "Any Actor";
const char kAllActors[] = "All Actors";

// The records of one store, copied before they run.
class Snapshot {
public:
    explicit Snapshot(const ActionRecordList* list)
    {
        if (!list)
            return;
        for (auto* n = list->head; n; n = n->next) {
            if (count_ < kInline)
                inline_[count_] = n->value;
            else
                more_.push_back(n->value);
            count_++;
        }
    }
    int32_t Count() const { return count_; }
    ActionRecord* At(int32_t i) const { return i < kInline ? inline_[i] : more_[size_t(i - kInline)]; }

private:
    static constexpr int32_t kInline = 16;
    ActionRecord* inline_[kInline];
    std::vector<ActionRecord*> more_;
    int32_t count_ = 0;
};

void Run(ActionSet* set, ActionRecord* r, Actor* actor, Actor* collide, uint32_t serial)
{
    r->SetEventSerial(serial);
    ActionSet::Execute(set, r, actor, collide, 0, 0, 0, 0);
}

// Runs every record of a store; the number that ran.
int32_t RunAll(ActionSet* set, const ActionRecordList* list, Actor* actor, uint32_t serial)
{
    Snapshot records(list);
    for (int32_t i = 0; i < records.Count(); i++)
        Run(set, records.At(i), actor, nullptr, serial);
    return records.Count();
}

// The single-store walk: the first set of the chain whose store has records
// runs them.
template <typename Store>
int32_t WalkSingle(ActionSet* set, Actor* actor, uint32_t serial, Store store)
{
    int32_t depth = 0;
    for (ActionSet* s = set; s && depth < ActionSet::kMaxInheritance; s = ActionSet::Inherited(s), depth++) {
        int32_t ran = RunAll(s, store(s), actor, serial);
        if (ran > 0)
            return ran;
    }
    return 0;
}

// Brings the node tree up to date after handlers, so that the tests that
// follow see what they moved (actors, or tiles, which are no actor's) where
// it went: at the cost of what changed, nothing when nothing did, as a pass
// may run thousands of handlers.
void UpdateTreeAfterHandlers()
{
    if (GxRenderEngine* engine = GxRenderEngine::Instance())
        if (engine->tree)
            engine->tree->UpdateChanged();
}

// The name of a path; empty for one of no name (a MoveTo path).
EngineString PathName(Path* path)
{
    return path ? path->Name() : EngineString();
}

bool NoRepeat(const ActionRecord* r, int32_t at)
{
    return r->U8(at) != 0;
}

bool KeyHeld(int32_t key)
{
    return PressedKeys.Find(key) != nullptr;
}

// "At least one key is pressed"; an empty list never runs.
bool AnyListedKeyHeld(const ActionRecord* r)
{
    for (int32_t i = 0, n = r->KeyCount(); i < n; i++)
        if (KeyHeld(r->Key(i)))
            return true;
    return false;
}

// "All keys are pressed"; an empty list runs.
bool AllListedKeysHeld(const ActionRecord* r)
{
    for (int32_t i = 0, n = r->KeyCount(); i < n; i++)
        if (!KeyHeld(r->Key(i)))
            return false;
    return true;
}

// "Keys are pressed in order": the list's last keys against the most recent
// presses, newest first; an empty list runs.
bool KeysPressedInOrder(const ActionRecord* r)
{
    int32_t j = 0;
    for (int32_t i = r->KeyCount() - 1; i >= 0 && j < kRecentKeyCount; i--, j++)
        if (r->Key(i) != RecentKeys[j])
            return false;
    return true;
}

// The angle of a collision in degrees, computed when a record first needs it.
struct ContactAngle {
    Actor* actor;
    Actor* other;
    bool known = false;
    double degrees = 0;

    double Get()
    {
        if (!known) {
            degrees = Action::CollisionGeometry(actor, other, Action::MOVE_BOTH_ACTORS, true) / M_PI * 180.0;
            known = true;
        }
        return degrees;
    }
};

bool SideMatches(uint8_t side, ContactAngle& angle)
{
    if (side == 0)
        return true;
    if (side > 6)
        return false;
    double a = angle.Get();
    bool below = a > 45 && a <= 135;
    bool above = a > -135 && a <= -45;
    bool right = a > -45 && a <= 45;
    bool left = a > 135 || a <= -135;
    switch (side) {
    case 1:
        return below;
    case 2:
        return above;
    case 3:
        return right;
    case 4:
        return left;
    case 5:
        return below || above;
    default:
        return right || left;
    }
}

// The collision or collision-finish walk: groups 0x20 the other's name,
// 1 its clone name, 2 "Any Actor" (in sets with the any-actor flag).
int32_t DispatchCollision(ActionSet* set, Actor* actor, Actor* other, bool finish, bool repeat, uint32_t serial,
                          int32_t groups)
{
    ContactAngle angle{actor, other};
    ActorRef otherRef(other);
    int32_t ran = 0, depth = 0;
    for (ActionSet* s = set; s && groups && depth < ActionSet::kMaxInheritance;
         s = ActionSet::Inherited(s), depth++) {
        NamedActionMap& map = finish ? s->collisionFinishHandlers : s->collisionHandlers;
        struct Group {
            int32_t bit;
            const EngineString* key;
            const char* text;
        };
        const Group order[3] = {{0x20, &other->name, nullptr}, {1, &other->cloneName, nullptr}, {2, nullptr, kAnyActor}};
        for (const Group& g : order) {
            if (!(groups & g.bit) || (g.bit == 2 && !s->anyActor))
                continue;
            Snapshot records(g.key ? map.Find(*g.key) : map.FindStr(g.text));
            for (int32_t i = 0; i < records.Count(); i++) {
                ActionRecord* r = records.At(i);
                if (!finish) {
                    if (repeat && NoRepeat(r, 71))
                        continue;
                    if (!SideMatches(r->U8(70), angle))
                        continue;
                }
                // The other actor stays valid within a pass; a handler of a
                // finish may still have let it go.
                Actor* collide = otherRef.Get();
                Run(s, r, actor, collide, serial);
                groups &= ~g.bit;
                ran++;
            }
        }
    }
    return ran;
}

} // namespace

int ActionSet::OnDraw(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->drawHandlers; });
}

int ActionSet::OnMouseEnter(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->mouseEnterHandlers; });
}

int ActionSet::OnMouseLeave(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->mouseLeaveHandlers; });
}

int ActionSet::OnDestroy(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->destroyHandlers; });
}

int ActionSet::OnOutOfVision(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->outOfVisionHandlers; });
}

int ActionSet::OnMoveFinish(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->moveFinishHandlers; });
}

int ActionSet::RunCreateHandlers(ActionSet* set, Actor* actor, uint32_t serial)
{
    return WalkSingle(set, actor, serial, [](ActionSet* s) { return &s->createHandlers; });
}

void ActionSet::OnCreate(ActionSet* set, Actor* actor)
{
    if (!set || !actor || actor->HasFlag(kActorCreateDelivered) || !actor->IsAlive())
        return;
    // Marked even when the create event is disabled: it never comes later.
    actor->flags |= kActorCreateDelivered;
    InputEvent = 0;
    // The flag is the outer handler's again when a nested create returns.
    uint8_t outer = CreateEventFlag;
    CreateEventFlag = 1;
    if (actor->eventMask & EVENTCREATE)
        RunCreateHandlers(set, actor, TakeEventSerial());
    CreateEventFlag = outer;
}

int ActionSet::OnAnimationFinish(ActionSet* set, Actor* actor, uint32_t serial, int32_t groups)
{
    int32_t ran = 0, depth = 0;
    for (ActionSet* s = set; s && (groups & 0x18) && depth < kMaxInheritance; s = Inherited(s), depth++) {
        if (groups & 8) {
            int32_t n = RunAll(s, s->animationFinishHandlers.Find(actor->animationName), actor, serial);
            if (n > 0)
                groups &= ~8;
            ran += n;
        }
        if (groups & 16) {
            int32_t n = RunAll(s, s->animationFinishHandlers.FindStr(kAnyAnimation), actor, serial);
            if (n > 0)
                groups &= ~16;
            ran += n;
        }
    }
    return ran;
}

int ActionSet::OnPathFinish(ActionSet* set, Actor* actor, Path* path, uint32_t serial, int32_t groups)
{
    EngineString pathName = PathName(path);
    int32_t ran = 0, depth = 0;
    for (ActionSet* s = set; s && (groups & 0x300) && depth < kMaxInheritance; s = Inherited(s), depth++) {
        if ((groups & 0x100) && !pathName.IsEmpty()) {
            int32_t n = RunAll(s, s->pathFinishHandlers.Find(pathName), actor, serial);
            if (n > 0)
                groups &= ~0x100;
            ran += n;
        }
        if (groups & 0x200) {
            int32_t n = RunAll(s, s->pathFinishHandlers.FindStr(kAnyPath), actor, serial);
            if (n > 0)
                groups &= ~0x200;
            ran += n;
        }
    }
    return ran;
}

int ActionSet::OnTimer(ActionSet* set, Actor* actor, SDL_TimerID timerId)
{
    uint32_t serial = TakeEventSerial();
    InputEvent = 0;
    ActionTimerEntry* entry = set ? set->timerEntries.Find(timerId) : nullptr;
    if (!entry)
        return 0;
    int32_t interval = entry->interval;
    EngineString timerName = entry->name;
    WalkSingle(set, actor, serial, [&timerName](ActionSet* s) { return s->timerHandlers.Find(timerName); });
    return interval;
}

int ActionSet::OnKeyDown(ActionSet* set, Actor* actor, int32_t key, int32_t heldIndex, uint32_t serial,
                         int32_t groups)
{
    const int32_t kAll = 0x40 | 0x80 | 0x400 | 0x800 | 0x1000;
    bool combinations = heldIndex == 0 || heldIndex == 1;
    int32_t ran = 0, depth = 0;
    for (ActionSet* s = set; s && (groups & kAll) && depth < kMaxInheritance; s = Inherited(s), depth++) {
        // Runs the records of a store that pass the test; the number that ran.
        auto runWhere = [&](int32_t code, auto test) {
            Snapshot records(s->keyDownHandlers.Find(code));
            int32_t n = 0;
            for (int32_t i = 0; i < records.Count(); i++) {
                ActionRecord* r = records.At(i);
                if ((NoRepeat(r, 44) && heldIndex != 0) || !test(r))
                    continue;
                Run(s, r, actor, nullptr, serial);
                n++;
            }
            ran += n;
            return n;
        };
        auto always = [](const ActionRecord*) { return true; };
        if ((groups & 0x40) && runWhere(key, always) > 0)
            groups &= ~(0x40 | 0x400);
        if ((groups & 0x80) && runWhere(kKeyAny, always) > 0)
            groups &= ~0x80;
        if (!combinations)
            continue;
        if ((groups & 0x400) && runWhere(kKeyAtLeastOne, AnyListedKeyHeld) > 0)
            groups &= ~(0x40 | 0x400);
        if ((groups & 0x800) && runWhere(kKeyAllPressed, AllListedKeysHeld) > 0)
            groups &= ~0x800;
        if ((groups & 0x1000) && runWhere(kKeyInOrder, KeysPressedInOrder) > 0)
            groups &= ~0x1000;
    }
    return ran;
}

int ActionSet::OnKeyUp(ActionSet* set, Actor* actor, int32_t key, uint32_t serial, int32_t groups)
{
    int32_t ran = 0, depth = 0;
    for (ActionSet* s = set; s && (groups & 0xC0) && depth < kMaxInheritance; s = Inherited(s), depth++) {
        if (groups & 0x40) {
            int32_t n = RunAll(s, s->keyUpHandlers.Find(key), actor, serial);
            if (n > 0)
                groups &= ~0x40;
            ran += n;
        }
        if (groups & 0x80) {
            int32_t n = RunAll(s, s->keyUpHandlers.Find(kKeyAny), actor, serial);
            if (n > 0)
                groups &= ~0x80;
            ran += n;
        }
    }
    return ran;
}

int ActionSet::OnMouseButtonDown(ActionSet* set, Actor* actor, int32_t button, uint32_t serial)
{
    uint8_t b = static_cast<uint8_t>(button);
    if (b != button)
        return 0;
    int drag = 0;
    int32_t depth = 0;
    for (ActionSet* s = set; s && depth < kMaxInheritance; s = Inherited(s), depth++) {
        Snapshot records(s->buttonDownHandlers.Find(b));
        for (int32_t i = 0; i < records.Count(); i++) {
            ActionRecord* r = records.At(i);
            Run(s, r, actor, nullptr, serial);
            bool controlledElsewhere =
                actor->IsValid() && actor->HasFlag(kActorNetworkControlled) && !actor->IsLocallyOwned();
            if (r->U8(49) && !controlledElsewhere)
                drag = 1;
        }
        if (records.Count() > 0)
            break;
    }
    return drag;
}

int ActionSet::OnMouseButtonUp(ActionSet* set, Actor* actor, int32_t button, uint32_t serial)
{
    uint8_t b = static_cast<uint8_t>(button);
    if (b != button)
        return 0;
    return WalkSingle(set, actor, serial, [b](ActionSet* s) { return s->buttonUpHandlers.Find(b); });
}

int ActionSet::OnActivation(ActionSet* set, Actor* actor, const EngineString& sender, uint32_t serial,
                            int32_t groups)
{
    int32_t ran = 0, depth = 0;
    for (ActionSet* s = set; s && (groups & 7) && depth < kMaxInheritance; s = Inherited(s), depth++) {
        if (groups & 1) {
            int32_t n = RunAll(s, s->activationHandlers.Find(sender), actor, serial);
            if (n > 0)
                groups &= ~1;
            ran += n;
        }
        if (groups & 2) {
            int32_t n = RunAll(s, s->activationHandlers.FindStr(kAnyActor), actor, serial);
            if (n > 0)
                groups &= ~2;
            ran += n;
        }
        if ((groups & 4) && actor->IsValid()) {
            actor->sendersHeard.Add(sender, 1);
            if (actor->sendersHeard.count == actor->expectedSenders) {
                actor->sendersHeard.Clear();
                int32_t n = RunAll(s, s->activationHandlers.FindStr(kAllActors), actor, serial);
                if (n > 0)
                    groups &= ~4;
                ran += n;
            }
        }
    }
    return ran;
}

int ActionSet::OnCollision(ActionSet* set, Actor* actor, Actor* other)
{
    if (!set || !actor || !other)
        return 0;
    uint32_t serial = TakeEventSerial();
    ActorMoved = 0;
    InputEvent = 0;
    bool repeat = !EnterContact(actor, other);
    NotePassCollision(actor, other);
    int32_t ran = DispatchCollision(set, actor, other, false, repeat, serial, 255);
    UpdateTreeAfterHandlers();
    return ran;
}

int ActionSet::OnCollisionFinish(ActionSet* set, Actor* actor, Actor* other)
{
    if (!set || !actor || !other)
        return 0;
    uint32_t serial = TakeEventSerial();
    ActorMoved = 0;
    InputEvent = 0;
    int32_t ran = DispatchCollision(set, actor, other, true, false, serial, 255);
    UpdateTreeAfterHandlers();
    return ran;
}

// --- Queries ---------------------------------------------------------------------

namespace {

template <typename Has>
bool Query(const ActionSet* set, bool walk, Has has)
{
    int32_t depth = 0;
    for (const ActionSet* s = set; s && depth < ActionSet::kMaxInheritance; s = ActionSet::Inherited(s), depth++) {
        if (has(s))
            return true;
        if (!walk)
            break;
    }
    return false;
}

} // namespace

bool ActionSet::HasKeyDownHandlers(const ActionSet* set, bool walk)
{
    return Query(set, walk, [](const ActionSet* s) { return s->keyDownHandlers.count > 0; });
}

bool ActionSet::HasKeyUpHandlers(const ActionSet* set, bool walk)
{
    return Query(set, walk, [](const ActionSet* s) { return s->keyUpHandlers.count > 0; });
}

bool ActionSet::HasCollisionHandlers(const ActionSet* set, bool walk)
{
    return Query(set, walk, [](const ActionSet* s) { return s->collisionHandlers.count > 0; });
}

bool ActionSet::HasCollisionFinishHandlers(const ActionSet* set, bool walk)
{
    return Query(set, walk, [](const ActionSet* s) { return s->collisionFinishHandlers.count > 0; });
}

bool ActionSet::HasAnyActorCollisionHandlers(const ActionSet* set)
{
    return Query(set, true, [](const ActionSet* s) { return s->anyActor != 0; });
}

bool ActionSet::HasMouseButtonDownHandlers(const ActionSet* set, int32_t button, bool walk)
{
    uint8_t b = static_cast<uint8_t>(button);
    if (b != button)
        return false;
    return Query(set, walk, [b](const ActionSet* s) {
        // The map has no const lookup; nothing is changed.
        const ActionRecordList* list = const_cast<ActionSet*>(s)->buttonDownHandlers.Find(b);
        return list && list->head;
    });
}

bool ActionSet::HasMoveFinishHandlers(const ActionSet* set, bool walk)
{
    return Query(set, walk, [](const ActionSet* s) { return s->moveFinishHandlers.count > 0; });
}

bool ActionSet::HasOutOfVisionHandlers(const ActionSet* set, bool walk)
{
    return Query(set, walk, [](const ActionSet* s) { return s->outOfVisionHandlers.count > 0; });
}
