// Event dispatch: tables of events against the handlers that must run, in
// order, through the actors' entry points where there is one; key presses,
// held keys and the four key combinations; inheritance with the single-store
// and the group walks; activation senders and their "All Actors" count; the
// create event's once-only rule; and the queries.
#include "actions/ActionTestSupport.h"

#include <algorithm>
#include <functional>

#include "actors/Path.h"

namespace {

using Names = std::vector<std::string>;

StoredActionRecord Button(int32_t event, uint8_t button, uint8_t drag, const std::string& script)
{
    StoredActionRecord r = ScriptOn(event, script);
    r.record.U8(48, button).U8(49, drag);
    return r;
}

} // namespace

class Dispatch : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        for (const char* s : {"draw", "create", "destroy", "vision", "move", "enter", "leave", "down1", "up1",
                              "walkdone", "anydone", "loopdone", "anypath", "tick", "fromsender", "fromany", "all",
                              "k32", "k32once", "anykey", "all2", "order", "atleast", "up32", "upany", "base32",
                              "baseany", "basedraw", "derived32", "deriveddraw", "baseall", "derivedall"})
            AddScript(s);
        engine->running = 1;
    }
    Names Ran()
    {
        Names n = scripts.Names();
        scripts.runs.clear();
        return n;
    }
    // Holds the key down as the engine does: the key is entered, then the
    // actor's key-down event.
    void Press(Actor* a, int32_t key)
    {
        NoteKeyPressed(key);
        a->OnKeyDown(key, 0);
    }
    void Release(Actor* a, int32_t key)
    {
        NoteKeyReleased(key);
        a->OnKeyUp(key);
    }
};

TEST_F(Dispatch, EventsRunTheirHandlers)
{
    ActionSetDesc d;
    d.name = "hero";
    d.records = {ScriptOn(kEventDraw, "draw"),
                 ScriptOn(kEventOutOfVision, "vision"),
                 ScriptOn(kEventMoveFinish, "move"),
                 ScriptOn(kEventMouseEnter, "enter"),
                 ScriptOn(kEventMouseLeave, "leave"),
                 Button(kEventMouseButtonDown, 1, 1, "down1"),
                 Button(kEventMouseButtonUp, 1, 0, "up1"),
                 ScriptOn(kEventAnimationFinish, "walkdone", "walk"),
                 ScriptOn(kEventAnimationFinish, "anydone", "Any Animation"),
                 ScriptOn(kEventPathFinish, "loopdone", "loop"),
                 ScriptOn(kEventPathFinish, "anypath", ""),
                 ScriptOn(kEventActivation, "fromsender", "sender.0"),
                 ScriptOn(kEventActivation, "fromany", "Any Actor")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("hero", set);
    // The engine owns its paths and deletes them with the game.
    auto* loop = new Path(EngineString("loop"), 2, 10);
    auto* other = new Path(EngineString("other"), 2, 10);
    engine->paths.Add(EngineString("loop"), loop);
    engine->paths.Add(EngineString("other"), other);

    struct Case {
        const char* what;
        std::function<int()> deliver;
        Names expected;
        int result;
        uint8_t input;
    };
    const Case cases[] = {
        {"draw", [&] { return a->OnDraw(); }, {"draw"}, 1, 0},
        {"mouse enter", [&] { return a->OnMouseEnter(); }, {"enter"}, 1, 1},
        {"mouse leave", [&] { return a->OnMouseLeave(); }, {"leave"}, 1, 1},
        {"button 1 down, a drag handler", [&] { return a->OnMouseButtonDown(0, 0, 1); }, {"down1"}, 1, 1},
        {"button 2 down", [&] { return a->OnMouseButtonDown(0, 0, 2); }, {}, 0, 1},
        {"button 1 up", [&] { return a->OnMouseButtonUp(0, 0, 1); }, {"up1"}, 1, 1},
        {"walk finishes",
         [&] {
             a->animationName = EngineString("walk");
             return a->OnAnimationFinish();
         },
         {"walkdone", "anydone"}, 2, 0},
        {"run finishes",
         [&] {
             a->animationName = EngineString("run");
             return a->OnAnimationFinish();
         },
         {"anydone"}, 1, 0},
        {"the loop path ends",
         [&] {
             a->xPath = loop;
             return a->OnPathFinish();
         },
         {"loopdone", "anypath"}, 2, 0},
        {"another path ends",
         [&] {
             a->xPath = nullptr;
             a->yPath = other;
             return a->OnPathFinish();
         },
         {"anypath"}, 1, 0},
        {"out of vision", [&] { return ActionSet::OnOutOfVision(set, a, TakeEventSerial()); }, {"vision"}, 1, 0},
        {"move finish", [&] { return ActionSet::OnMoveFinish(set, a, TakeEventSerial()); }, {"move"}, 1, 0},
        {"activation from sender.0",
         [&] { return ActionSet::OnActivation(set, a, EngineString("sender.0"), TakeEventSerial(), 255); },
         {"fromsender", "fromany"}, 2, 0},
        {"activation from sender.1",
         [&] { return ActionSet::OnActivation(set, a, EngineString("sender.1"), TakeEventSerial(), 255); },
         {"fromany"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputEvent = c.input;
        uint32_t before = EventSerial;
        EXPECT_EQ(c.deliver(), c.result);
        std::vector<ScriptRun> runs = scripts.runs;
        EXPECT_EQ(Ran(), c.expected);
        for (const ScriptRun& r : runs) {
            EXPECT_EQ(r.eventActor, a);
            EXPECT_EQ(r.currentEvent, a);
            EXPECT_EQ(r.collideActor, nullptr);
            EXPECT_EQ(r.input, c.input);
        }
        // One serial per event, stored in the records that ran.
        EXPECT_EQ(EventSerial, before + 1);
        for (ActionRecord* r = set->first; r; r = r->next)
            for (const std::string& name : c.expected) {
                if (r->TextEquals(72, 520, name.c_str())) {
                    EXPECT_EQ(r->EventSerial(), before);
                }
            }
    }

    // A disabled kind is ignored without a serial.
    a->EnableEvents(EVENTANIMATION, false);
    uint32_t before = EventSerial;
    EXPECT_EQ(a->OnDraw(), 0);
    EXPECT_EQ(EventSerial, before);
    EXPECT_TRUE(Ran().empty());
    // An actor controlled by another machine is never made the dragged one.
    struct Remote : ActorNetworkPort {
        bool IsLocallyOwned(const Actor*) override { return false; }
    } remote;
    InstallActorNetworkPort(&remote);
    a->flags |= kActorNetworkControlled;
    EXPECT_EQ(ActionSet::OnMouseButtonDown(set, a, 1, 0), 0);
    InstallActorNetworkPort(nullptr);
    a->flags &= ~kActorNetworkControlled;
    Ran();
}

TEST_F(Dispatch, CreateHandlersRunOnceAndNeverAfterADisabledCreate)
{
    ActionSetDesc d;
    d.name = "maker";
    d.records = {ScriptOn(kEventCreate, "create"), ScriptOn(kEventDestroyActor, "destroy")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("maker", set);
    ActionSet::OnCreate(set, a);
    ActionSet::OnCreate(set, a);
    ASSERT_EQ(scripts.runs.size(), 1u);
    EXPECT_EQ(scripts.runs[0].creating, 1);
    EXPECT_EQ(CreateEventFlag, 0);
    Ran();

    Actor* b = new Actor(EngineString("maker"), nullptr, kActorSprite, 0, 0, set, 0, -1);
    b->PostInit();
    b->EnableEvents(EVENTCREATE, false);
    b->Activate(0);
    ActionSet::OnCreate(set, b);
    b->EnableEvents(EVENTCREATE, true);
    ActionSet::OnCreate(set, b);
    EXPECT_TRUE(Ran().empty());
    EXPECT_TRUE(b->HasFlag(kActorCreateDelivered));

    // Not alive: nothing, and no mark.
    Actor* c = new Actor(EngineString("maker"), nullptr, kActorSprite, 0, 0, set, 0, -1);
    ActionSet::OnCreate(set, c);
    EXPECT_FALSE(c->HasFlag(kActorCreateDelivered));

    // The destroy event runs when the actor goes while the game runs.
    GameEngine::RecycleActor(a);
    EXPECT_EQ(Ran(), Names{"destroy"});
    ActionSet::RunCreateHandlers(set, b, 0);
    EXPECT_EQ(Ran(), Names{"create"});
}

TEST_F(Dispatch, KeyDownRepeatsWhileHeldUnlessItsNoRepeatByteIsSet)
{
    ActionSetDesc d;
    d.name = "pad";
    d.records = {KeyScript(kEventKeyDown, 32, "k32"), KeyScript(kEventKeyDown, 32, "k32once", 1),
                 KeyScript(kEventKeyUp, 32, "up32"), KeyScript(kEventKeyUp, kKeyAny, "upany")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("pad", set);
    Press(a, 32);
    EXPECT_EQ(Ran(), (Names{"k32", "k32once"}));
    EXPECT_EQ(scripts.runs.size(), 0u);
    for (int tick = 0; tick < 3; tick++) {
        DeliverHeldKeys();
        EXPECT_EQ(Ran(), Names{"k32"});
    }
    Release(a, 32);
    EXPECT_EQ(Ran(), (Names{"up32", "upany"}));
    DeliverHeldKeys();
    EXPECT_TRUE(Ran().empty());
    Release(a, 33);
    EXPECT_EQ(Ran(), Names{"upany"});

    // A disabled key-down event stops the handlers, and takes no serial.
    a->EnableEvents(EVENTKEYDOWN, false);
    uint32_t before = EventSerial;
    Press(a, 32);
    DeliverHeldKeys();
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(EventSerial, before);
}

TEST_F(Dispatch, KeyCombinations)
{
    ActionSetDesc d;
    d.name = "combo";
    d.records = {KeyScript(kEventKeyDown, kKeyAny, "anykey"),
                 KeyScript(kEventKeyDown, kKeyAllPressed, "all2", 0, {97, 98}),
                 KeyScript(kEventKeyDown, kKeyInOrder, "order", 0, {37, 38, 39}),
                 KeyScript(kEventKeyDown, kKeyAtLeastOne, "atleast", 0, {65, 66})};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("combo", set);

    // Two keys held: "any key" twice a tick, "all keys" once.
    Press(a, 97);
    EXPECT_EQ(Ran(), Names{"anykey"});
    Press(a, 98);
    EXPECT_EQ(Ran(), (Names{"anykey", "all2"}));
    DeliverHeldKeys();
    Names tick = Ran();
    EXPECT_EQ(std::count(tick.begin(), tick.end(), "anykey"), 2);
    EXPECT_EQ(std::count(tick.begin(), tick.end(), "all2"), 1);
    Release(a, 97);
    Release(a, 98);
    Ran();

    // In order: 37, 38, 39 runs it; 38, 37, 39 does not.
    for (int32_t k : {37, 38, 39}) {
        Press(a, k);
        Release(a, k);
    }
    Names inOrder = Ran();
    EXPECT_EQ(std::count(inOrder.begin(), inOrder.end(), "order"), 1);
    for (int32_t k : {38, 37, 39}) {
        Press(a, k);
        Release(a, k);
    }
    Names outOfOrder = Ran();
    EXPECT_EQ(std::count(outOfOrder.begin(), outOfOrder.end(), "order"), 0);

    // At least one: a listed key must be held.
    Press(a, 67);
    EXPECT_EQ(Ran(), Names{"anykey"});
    Press(a, 65);
    EXPECT_EQ(Ran(), (Names{"anykey", "atleast"}));
    Release(a, 65);
    Release(a, 67);
    Ran();

    // A game that loads starts with no recent presses: 37 and 38, the
    // load, then 39 is not in order.
    for (int32_t k : {37, 38}) {
        Press(a, k);
        Release(a, k);
    }
    engine->Services().DestroyAllActors();
    Actor* b = Make("combo", LoadSet(d));
    Ran();
    Press(b, 39);
    Names afterLoad = Ran();
    EXPECT_EQ(std::count(afterLoad.begin(), afterLoad.end(), "order"), 0);
}

TEST_F(Dispatch, EmptyCombinationListsKeepTheirQuirks)
{
    // An empty "all keys" or "in order" list runs on every key, an empty
    // "at least one" list never; "in order" repeats every tick while held.
    ActionSetDesc d;
    d.name = "empty";
    d.records = {KeyScript(kEventKeyDown, kKeyAllPressed, "all2"), KeyScript(kEventKeyDown, kKeyInOrder, "order"),
                 KeyScript(kEventKeyDown, kKeyAtLeastOne, "atleast")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("empty", set);
    Press(a, 5);
    EXPECT_EQ(Ran(), (Names{"all2", "order"}));
    DeliverHeldKeys();
    EXPECT_EQ(Ran(), (Names{"all2", "order"}));
    // Combinations are tested once a tick, for the first held key.
    Press(a, 6);
    Ran();
    DeliverHeldKeys();
    EXPECT_EQ(Ran(), (Names{"all2", "order"}));
}

TEST_F(Dispatch, InheritedHandlersRunWhereTheDerivedSetHasNone)
{
    ActionSetDesc base, derived, drawing;
    base.name = "base";
    base.records = {KeyScript(kEventKeyDown, 32, "base32"), KeyScript(kEventKeyDown, kKeyAny, "baseany"),
                    ScriptOn(kEventDraw, "basedraw")};
    derived.name = "derived";
    derived.inherited = "base";
    derived.records = {KeyScript(kEventKeyDown, 32, "derived32")};
    drawing.name = "drawing";
    drawing.inherited = "base";
    drawing.records = {ScriptOn(kEventDraw, "deriveddraw")};
    ReadGameWithSets({base, derived, drawing});
    ActionSet* d = ActionSet::FindOrLoad(EngineString("derived"));
    ActionSet* dr = ActionSet::FindOrLoad(EngineString("drawing"));
    ASSERT_TRUE(d && dr);
    Actor* a = Make("derived", d);
    Actor* b = Make("drawing", dr);

    // The derived set's own key hides the base's, not the base's any key.
    Press(a, 32);
    EXPECT_EQ(Ran(), (Names{"derived32", "baseany"}));
    Release(a, 32);
    Press(a, 40);
    EXPECT_EQ(Ran(), Names{"baseany"});
    Release(a, 40);
    // Single-store events stop at the first set with a handler.
    a->OnDraw();
    EXPECT_EQ(Ran(), Names{"basedraw"});
    b->OnDraw();
    EXPECT_EQ(Ran(), Names{"deriveddraw"});
    // Key handlers of the base put the set that has none in the registry.
    EXPECT_EQ(*KeyDownActionSets.FindStr("drawing"), dr);
    Press(b, 32);
    EXPECT_EQ(Ran(), (Names{"base32", "baseany"}));
    EXPECT_TRUE(ActionSet::HasKeyDownHandlers(dr, true));
    EXPECT_FALSE(ActionSet::HasKeyDownHandlers(dr, false));
}

TEST_F(Dispatch, AllActorsRunsOnTheExpectedNumberOfDistinctSenders)
{
    ActionSetDesc d;
    d.name = "gate";
    d.records = {ScriptOn(kEventActivation, "all", "All Actors")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("gate", set);
    a->expectedSenders = 2;
    auto send = [&](const char* sender) {
        ActionSet::OnActivation(set, a, EngineString(sender), TakeEventSerial(), 255);
        return Ran();
    };
    EXPECT_TRUE(send("x.0").empty());
    EXPECT_TRUE(send("x.0").empty());
    EXPECT_EQ(send("y.0"), Names{"all"});
    EXPECT_TRUE(send("y.0").empty());
    EXPECT_EQ(send("x.0"), Names{"all"});
}

TEST_F(Dispatch, AllActorsCountingStartsAgainInTheBaseSet)
{
    // The count is the actor's and is cleared in the derived set, so a base
    // set's "All Actors" handlers for more than one sender never run.
    ActionSetDesc base, derived;
    base.name = "gatebase";
    base.records = {ScriptOn(kEventActivation, "baseall", "All Actors")};
    derived.name = "gatederived";
    derived.inherited = "gatebase";
    derived.records = {ScriptOn(kEventActivation, "fromany", "nobody.0")};
    ReadGameWithSets({base, derived});
    ActionSet* set = ActionSet::FindOrLoad(EngineString("gatederived"));
    Actor* a = Make("gatederived", set);
    a->expectedSenders = 2;
    for (const char* sender : {"x.0", "y.0", "z.0", "w.0", "x.0", "y.0"})
        ActionSet::OnActivation(set, a, EngineString(sender), TakeEventSerial(), 255);
    EXPECT_TRUE(Ran().empty());
}

TEST_F(Dispatch, QueriesWalkTheChainOnlyWhenAsked)
{
    ActionSetDesc base, derived;
    base.name = "qbase";
    StoredActionRecord any = ScriptOn(kEventCollision, "x", "Any Actor");
    base.records = {any, ScriptOn(kEventMoveFinish, "move"), ScriptOn(kEventOutOfVision, "vision"),
                    ScriptOn(kEventCollisionFinish, "x", "rock"), KeyScript(kEventKeyUp, 1, "up32")};
    derived.name = "qderived";
    derived.inherited = "qbase";
    derived.records = {ScriptOn(kEventDraw, "draw")};
    ReadGameWithSets({base, derived});
    ActionSet* d = ActionSet::FindOrLoad(EngineString("qderived"));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(ActionSet::HasAnyActorCollisionHandlers(d));
    for (auto query : {ActionSet::HasCollisionHandlers, ActionSet::HasCollisionFinishHandlers,
                       ActionSet::HasMoveFinishHandlers, ActionSet::HasOutOfVisionHandlers,
                       ActionSet::HasKeyUpHandlers}) {
        EXPECT_TRUE(query(d, true));
        EXPECT_FALSE(query(d, false));
    }
    EXPECT_FALSE(ActionSet::HasKeyDownHandlers(d, true));
    EXPECT_FALSE(ActionSet::HasCollisionHandlers(nullptr, true));
}

TEST_F(Dispatch, TimerEventsRunTheHandlersOfTheTimersName)
{
    ActionSetDesc d;
    d.name = "clock";
    StoredActionRecord start;
    start.record.Action(kActionCreateTimer).Target("Event Actor").Event(kEventCreate).Text(72, 32, "tick").U32(104, 50);
    d.records = {start, ScriptOn(kEventTimer, "tick", "tick")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("clock", set);
    ActionSet::OnCreate(set, a);
    ASSERT_EQ(set->timerEntries.count, 1);
    SDL_TimerID id = *set->timerIds.GetValueArray()[0];
    EXPECT_EQ(ActionSet::OnTimer(set, a, id), 50);
    EXPECT_EQ(Ran(), Names{"tick"});
    EXPECT_EQ(ActionSet::OnTimer(set, a, nullptr), 0);
    EXPECT_TRUE(Ran().empty());
    // Through the timer service on the game's clock.
    HandClockNow() += 50;
    EXPECT_EQ(timers_run_due(), 1);
    EXPECT_EQ(Ran(), Names{"tick"});
    // Disabled, the timer keeps its interval without handlers.
    a->EnableEvents(EVENTTIMER, false);
    HandClockNow() += 50;
    EXPECT_EQ(timers_run_due(), 1);
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(set->timerEntries.count, 1);
}
