// ActionSet: every handler of one actor name. The set is read from the game
// file when the first actor of the name loads, shared (counted) by every
// actor and clone of the name and by the sets that inherit from it, and
// files each record at load time in a store of its event kind (a list, or a
// map keyed by the event data), so that an event finds its handlers without
// a scan. Three registries name the sets: all of them, those with key-down
// handlers and those with key-up handlers (their own or inherited).
//
// A set names the set it inherits from; that set is found by name in the
// all-sets registry (or loaded) when the set loads, and held from then on,
// so a chain never leads to a set that is gone. A set that would close a
// cycle of inheritance is loaded without its inherited set, and every walk
// of a chain is bounded besides, so that no file can make a walk endless.
//
// The operations are spread over files by topic: ActionSet.cpp (loading,
// filing, sharing, release, maintenance), ActionDispatch.cpp (the event
// dispatch and the queries), ActionExecutor.cpp (running one record),
// Collisions.cpp (the collision tests), ActionTimers.cpp (the timers the
// actions start), ActionPending.cpp (records waiting for animation frames).
// The action functions are in Action.h.
#pragma once
#include <SDL/SDL_timer.h>

#include <cstdint>

#include "foundation/ActionDispatchMap.h"
#include "foundation/ActionRecordList.h"
#include "foundation/ButtonActionMap.h"
#include "foundation/DynArray.h"
#include "foundation/EngineString.h"
#include "foundation/HashMap.h"
#include "foundation/KeyActionMap.h"
#include "foundation/NameCountMap.h"
#include "foundation/NamedActionMap.h"

class Actor;
class ActionRecord;
class ByteReader;
class Path;

// A timer that an action of the set started.
struct ActionTimerEntry {
    EngineString name; // the timer's name as the action gave it, whole
    int32_t interval = 0;
    Actor* actor = nullptr;
};

// One actor's timer of a name: an actor runs at most one timer of a name.
struct ActionTimerKey {
    EngineString name;
    Actor* actor = nullptr;
};
// Nothing walks a set's timer keys in their order, so their chains hash the
// whole name with the actor: one actor's timers "t0", "t1", ... spread over
// every chain (the names' own hash gives them a few dozen values).
struct ActionTimerKeyTraits {
    static uint32_t Hash(const ActionTimerKey& k)
    {
        uint64_t actor = reinterpret_cast<uintptr_t>(k.actor);
        uint64_t h = (uint64_t(HashKey<EngineString>::StrongHash(k.name)) << 32 ^ actor) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> 32);
    }
    static bool Equal(const ActionTimerKey& a, const ActionTimerKey& b)
    {
        return a.actor == b.actor && a.name.Equals(b.name);
    }
};

class ActionSet {
public:
    // Inheritance chains longer than this are cut: a walk never goes on.
    static constexpr int32_t kMaxInheritance = 64;

    ActionSet();
    virtual ~ActionSet();
    ActionSet(const ActionSet&) = delete;
    ActionSet& operator=(const ActionSet&) = delete;

    // --- Loading and sharing (ActionSet.cpp) ---------------------------------
    // Reads one set record at the stream's position, files its records and
    // binds their scripts. The set is registered under the key when one is
    // given, else under the name its record holds; a set it replaces there
    // that nothing holds is deleted. False for a record that ends early or
    // lies.
    static bool Load(ActionSet* set, ByteReader& in, uint32_t version, const EngineString* key = nullptr);
    // The whole action-set section of a game file of version 8 or lower.
    static bool LoadAll(ByteReader& in, uint32_t version);
    // The set of a name from the game file's action-set index (version 9
    // and later), with its inherited set; none when there is none. A set
    // already registered under the name is the answer: none is replaced.
    static ActionSet* LoadByName(const EngineString& name);
    // The registered set of a name, else LoadByName.
    static ActionSet* FindOrLoad(const EngineString& name);
    static void AddRecord(ActionSet* set, ActionRecord* record);
    static void RegisterInheritedKeyHandlers(ActionSet* set);
    static void Retain(ActionSet* set);
    static void Release(ActionSet* set);
    static void RemapMissingAnimations(ActionSet* set, Actor* actor);
    static void RelinkAllScripts();
    // Deletes every registered set, held or not (the game is cleared and
    // its actors are gone).
    static void DestroyAll();
    // Every set forgets every timer at once (the clear of the whole game,
    // with DropAllActorTimers).
    static void DropAllTimerBooks();
    // The next set of the chain: the one found under the inherited name when
    // the set loaded; none when it was missing or refused.
    static ActionSet* Inherited(const ActionSet* set);
    // The record at a position of the list; none beyond it.
    ActionRecord* RecordAt(int32_t index) const;

    // --- Dispatch (ActionDispatch.cpp) ---------------------------------------
    static int OnDraw(ActionSet* set, Actor* actor, uint32_t serial);
    static int OnAnimationFinish(ActionSet* set, Actor* actor, uint32_t serial, int32_t groups);
    static int OnPathFinish(ActionSet* set, Actor* actor, Path* path, uint32_t serial, int32_t groups);
    static int OnMouseEnter(ActionSet* set, Actor* actor, uint32_t serial);
    static int OnMouseLeave(ActionSet* set, Actor* actor, uint32_t serial);
    static void OnCreate(ActionSet* set, Actor* actor);
    static int RunCreateHandlers(ActionSet* set, Actor* actor, uint32_t serial);
    static int OnCollision(ActionSet* set, Actor* actor, Actor* other);
    static int OnCollisionFinish(ActionSet* set, Actor* actor, Actor* other);
    // The next interval of the timer; 0 when the set does not know it.
    static int OnTimer(ActionSet* set, Actor* actor, SDL_TimerID timerId);
    static int OnKeyDown(ActionSet* set, Actor* actor, int32_t key, int32_t heldIndex, uint32_t serial,
                         int32_t groups);
    static int OnKeyUp(ActionSet* set, Actor* actor, int32_t key, uint32_t serial, int32_t groups);
    // 1 when a handler that ran lets the actor be dragged.
    static int OnMouseButtonDown(ActionSet* set, Actor* actor, int32_t button, uint32_t serial);
    static int OnMouseButtonUp(ActionSet* set, Actor* actor, int32_t button, uint32_t serial);
    static int OnDestroy(ActionSet* set, Actor* actor, uint32_t serial);
    static int OnOutOfVision(ActionSet* set, Actor* actor, uint32_t serial);
    static int OnActivation(ActionSet* set, Actor* actor, const EngineString& sender, uint32_t serial,
                            int32_t groups);
    static int OnMoveFinish(ActionSet* set, Actor* actor, uint32_t serial);

    static bool HasKeyDownHandlers(const ActionSet* set, bool walk);
    static bool HasKeyUpHandlers(const ActionSet* set, bool walk);
    static bool HasCollisionHandlers(const ActionSet* set, bool walk);
    static bool HasCollisionFinishHandlers(const ActionSet* set, bool walk);
    static bool HasAnyActorCollisionHandlers(const ActionSet* set);
    static bool HasMouseButtonDownHandlers(const ActionSet* set, int32_t button, bool walk);
    static bool HasMoveFinishHandlers(const ActionSet* set, bool walk);
    static bool HasOutOfVisionHandlers(const ActionSet* set, bool walk);

    // --- Execution (ActionExecutor.cpp) ---------------------------------------
    static void Execute(ActionSet* set, ActionRecord* record, Actor* eventActor, Actor* collideActor,
                        uint8_t inCondition, uint8_t immediate, uint8_t fromNetwork, int32_t seed);

    // --- Collisions (Collisions.cpp) -----------------------------------------
    static void CheckCollisions(ActionSet* set, Actor* actor);
    static void CheckCollisionTargets(ActionSet* set, Actor* actor);

    // --- Timers (ActionTimers.cpp) ---------------------------------------------
    static void RemoveTimer(ActionSet* set, SDL_TimerID timerId);

    // --- The set ---------------------------------------------------------------
    HashMap<SDL_TimerID, ActionTimerEntry> timerEntries;
    HashMap<ActionTimerKey, SDL_TimerID, ActionTimerKeyTraits> timerIds;
    int32_t refCount = 0;
    EngineString name;
    uint16_t recordCount = 0;
    ActionRecord* first = nullptr; // the set owns its records
    ActionRecord* last = nullptr;
    uint8_t suspendOutOfVision = 0;
    KeyActionMap keyDownHandlers;
    KeyActionMap keyUpHandlers;
    NamedActionMap collisionHandlers;
    NamedActionMap collisionFinishHandlers;
    NameCountMap collisionTargets;
    NamedActionMap activationHandlers;
    NamedActionMap timerHandlers;
    NamedActionMap animationFinishHandlers;
    NamedActionMap pathFinishHandlers;
    ActionRecordList drawHandlers;
    ActionRecordList createHandlers;
    ActionRecordList destroyHandlers;
    ActionRecordList outOfVisionHandlers;
    ActionRecordList mouseEnterHandlers;
    ActionRecordList mouseLeaveHandlers;
    ActionRecordList moveFinishHandlers;
    ButtonActionMap buttonDownHandlers;
    ButtonActionMap buttonUpHandlers;
    uint8_t anyActor = 0;
    EngineString inheritedName;
    // The inherited set this set holds a reference on (none when its chain
    // was refused or missing).
    ActionSet* heldInherited = nullptr;
    // The records by position, for the record index that peers see.
    DynArray<ActionRecord*> records;
};

// The three registries of sets by name.
extern ActionDispatchMap AllActionSets;
extern ActionDispatchMap KeyDownActionSets;
extern ActionDispatchMap KeyUpActionSets;

// The ordered pairs of actors in contact, and the unordered pairs that
// collided in the current collision pass (Collisions.cpp, ActorPairSet.h).
int32_t ContactPairCount();
int32_t PassPairCount();

// The action executor's state (ActionExecutor.cpp): the actors of the
// running action, the nesting depth, the nested-run counter, the flags and
// the seed accumulator. Main thread only.
extern Actor* CurrentEventActor;
extern Actor* CurrentCollideActor;
extern int32_t ActionDepth;
extern int32_t NestedRunCounter;
extern uint8_t CreateEventFlag;
extern uint8_t NetworkActorCreated;
extern uint32_t SeedAccumulator;
// Executions nested deeper than this are refused: an action that raises the
// event that runs it (a create handler creating its own kind through other
// names, two actors sending each other activation events) ends there
// instead of exhausting the stack.
inline constexpr int32_t kMaxActionDepth = 64;
// Executions refused at the depth limit since the last reset.
extern uint32_t ActionDepthRefusals;

// The engine's collision pass of one tick: clears the pass's pairs, brings
// the node tree up to date and tests every actor of the collision set. Only
// while the game runs and the view is not zoomed.
void RunCollisionPass();
// The start of every pass: clears the pass's pairs, forgets the pairs of
// actors that are gone and brings the node tree up to date.
void StartCollisionPass();
// Forgets every pair in contact (a game starts or stops).
void ClearContactPairs();
// Enters the ordered pair in the pairs in contact; true when it is new.
bool EnterContact(Actor* actor, Actor* other);
// Enters the unordered pair in the pairs of the current pass.
void NotePassCollision(Actor* a, Actor* b);
// One collision test between an actor of the collision set and another.
void TestCollisionPair(Actor* actor, Actor* other);
