// Shared set-up of the actor tests: a dummy-video screen with a render engine
// and a vault, a game engine with the actor services, the root actor, and
// stand-ins for the subsystems behind the actor ports that record what the
// actors hand them: action sets (fake sets and records), texts, and the
// script binding. The stand-ins' objects are the test's own structs, passed
// through the ports as the opaque types.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorPorts.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "actors/ActorTimer.h"
#include "actors/AnimationList.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "game/GameEngine.h"
#include "interpreter/memory/script_space.h"
#include "actors/RectNode.h"
#include "sprite/GxSprite.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/EngineTestBed.h"

// An action set of the tests: which handlers it has and what it answers.
struct FakeSet {
    bool collisionHandlers = false;
    bool outOfVisionHandlers = false;
    bool moveFinishHandlers = false;
    bool buttonDownHandlers = false; // for every button
    bool suspendsOutOfVision = false;
    int timerResult = 1;       // OnTimer's answer (the next interval; 0 ends)
    int32_t timerInterval = 0; // the interval the set keeps for its timers
    int retained = 0;
    // Runs inside OnTimer, OnDraw or ExecutePending when set.
    std::function<void(Actor*)> onTimer, onDraw, onExecute;
};

// A frame-waiting action record of the tests.
struct FakeRecord {
    PendingRecordInfo info;
    // Copied into RecordingSets::executed when the record runs, so a test can check which records
    // ran and in what order.
    std::string label;
};

// One call that reached the recorder. Fields the callback has no value for stay 0, so a 0 can also
// mean that nothing was passed.
struct EventLog {
    std::string kind;
    Actor* actor = nullptr;
    uint32_t serial = 0;
    // The button for "down" and "up", the key for "keydown" and "keyup", the last argument for
    // "animfinish"; 0 for the other kinds.
    int32_t data = 0;
    // The global InputEvent as it stood when the call was logged, not an argument of the call.
    uint8_t input = 0;
};

// Every ActionSet* here is really the address of a FakeSet, and every ActionRecord* that of a
// FakeRecord. Handing in a pointer to anything else breaks the casts.
class RecordingSets : public ActionSetPort {
public:
    ActionSet* SetOfName(const EngineString& name) override
    {
        auto it = byName.find(name.GetChars());
        return it == byName.end() ? nullptr : Wrap(*it->second);
    }
    // Counted here: an actor may outlive the test's set until the fixture
    // destroys it.
    void Retain(ActionSet* s) override { retained[s]++; }
    // The pointer serves only as a map key and is not dereferenced, so this works after the
    // FakeSet is gone. A count of 0 means that retains and releases balance.
    void Release(ActionSet* s) override { retained[s]--; }
    // Answers 1, while the other handlers that only log answer 0.
    int OnMouseButtonDown(ActionSet*, Actor* a, int32_t b, uint32_t s) override { return Log("down", a, s, b, 1); }
    int OnMouseButtonUp(ActionSet*, Actor* a, int32_t b, uint32_t s) override { return Log("up", a, s, b, 0); }
    int OnDraw(ActionSet* set, Actor* a, uint32_t s) override
    {
        // The hook runs before the logging, so events it causes stand ahead of this "draw" in the
        // list. OnTimer does it the other way round.
        if (Unwrap(set)->onDraw)
            Unwrap(set)->onDraw(a);
        return Log("draw", a, s);
    }
    int OnAnimationFinish(ActionSet*, Actor* a, uint32_t s, int32_t g) override { return Log("animfinish", a, s, g); }
    int OnPathFinish(ActionSet*, Actor* a, Path*, uint32_t s, int32_t) override { return Log("pathfinish", a, s); }
    int OnMouseEnter(ActionSet*, Actor* a, uint32_t s) override { return Log("enter", a, s); }
    int OnMouseLeave(ActionSet*, Actor* a, uint32_t s) override { return Log("leave", a, s); }
    int OnKeyDown(ActionSet*, Actor* a, int32_t k, int32_t, uint32_t s, int32_t) override { return Log("keydown", a, s, k); }
    int OnKeyUp(ActionSet*, Actor* a, int32_t k, uint32_t s, int32_t) override { return Log("keyup", a, s, k); }
    int OnTimer(ActionSet* set, Actor* a, SDL_TimerID) override
    {
        // Logged first, so the hook already finds this event in the list.
        Log("timer", a, 0);
        if (Unwrap(set)->onTimer)
            Unwrap(set)->onTimer(a);
        // Read after the hook, which can therefore set timerResult to 0 to end the timer from
        // within the same call.
        return Unwrap(set)->timerResult;
    }
    int OnCollision(ActionSet*, Actor* a, Actor*) override { return Log("collision", a, 0); }
    int OnMoveFinish(ActionSet*, Actor* a, uint32_t s) override { return Log("movefinish", a, s); }
    int OnDestroy(ActionSet*, Actor* a, uint32_t s) override { return Log("destroy", a, s); }
    int OnOutOfVision(ActionSet*, Actor* a, uint32_t s) override { return Log("outofvision", a, s); }
    void OnCreate(ActionSet*, Actor* a) override { Log("create", a, 0); }
    // The flag is ignored here and in the queries below; the answer depends on the set's field
    // alone.
    bool HasCollisionHandlers(ActionSet* s, bool) override { return Unwrap(s)->collisionHandlers; }
    bool HasOutOfVisionHandlers(ActionSet* s, bool) override { return Unwrap(s)->outOfVisionHandlers; }
    bool HasMoveFinishHandlers(ActionSet* s, bool) override { return Unwrap(s)->moveFinishHandlers; }
    bool HasMouseButtonDownHandlers(ActionSet* s, int32_t, bool) override { return Unwrap(s)->buttonDownHandlers; }
    bool SuspendsOutOfVision(ActionSet* s) override { return Unwrap(s)->suspendsOutOfVision; }
    int32_t TimerInterval(ActionSet* s, SDL_TimerID) override { return Unwrap(s)->timerInterval; }
    // Only notes the id; no SDL timer is stopped here.
    void RemoveTimer(ActionSet*, SDL_TimerID id) override { removedTimers.push_back(id); }
    bool DescribePending(ActionRecord* r, PendingRecordInfo& out) override
    {
        out = reinterpret_cast<FakeRecord*>(r)->info;
        return true;
    }
    void ExecutePending(ActionSet* set, ActionRecord* r, Actor* a) override
    {
        // The label is stored before the hook runs and also when the set is null, in which case no
        // hook is looked for.
        executed.push_back(reinterpret_cast<FakeRecord*>(r)->label);
        if (set && Unwrap(set)->onExecute)
            Unwrap(set)->onExecute(a);
    }

    // The cast keeps the address, so wrapping one FakeSet twice gives the same key in retained,
    // and Unwrap returns the original object.
    static ActionSet* Wrap(FakeSet& s) { return reinterpret_cast<ActionSet*>(&s); }
    static FakeSet* Unwrap(ActionSet* s) { return reinterpret_cast<FakeSet*>(s); }

    // Hands back the result it is given, so a handler can log and answer in one expression.
    int Log(const char* kind, Actor* a, uint32_t serial, int32_t data = 0, int result = 0)
    {
        events.push_back(EventLog{kind, a, serial, data, InputEvent});
        return result;
    }
    int Count(const std::string& kind) const
    {
        int n = 0;
        // Kinds must match in full: counting "key" finds neither "keydown" nor "keyup".
        for (const EventLog& e : events)
            n += e.kind == kind;
        return n;
    }

    // The map does not own the sets; a set entered here must stay alive as long as it can be
    // looked up.
    std::map<std::string, FakeSet*> byName;
    std::map<ActionSet*, int> retained;
    std::vector<EventLog> events;
    std::vector<std::string> executed;
    std::vector<SDL_TimerID> removedTimers;
};

// Texts measured as 8 x 10 pixels a character; a font named "missing" is
// missing.
struct FakeText {
    // Keeps the text given at creation; later changes go to shown only.
    ActorTextSpec spec;
    EngineString shown;
};

class FakeScene : public ActorScenePort {
public:
    ActorText* CreateText(Actor*, const ActorTextSpec& spec) override
    {
        // Returns before live is raised, so a refused text needs no DeleteText.
        if (spec.font.EqualsChars("missing"))
            return nullptr;
        auto* t = new FakeText{spec, spec.text};
        live++;
        return reinterpret_cast<ActorText*>(t);
    }
    void DeleteText(ActorText* t) override
    {
        // Cast back to the type that was allocated, so that the strings inside are destroyed too.
        delete reinterpret_cast<FakeText*>(t);
        live--;
    }
    ActorTextSpec TextSpec(ActorText* t) override
    {
        // Works on a copy: the caller gets the creation settings with the current text put in, and
        // the stored spec stays as it was.
        ActorTextSpec s = reinterpret_cast<FakeText*>(t)->spec;
        s.text = reinterpret_cast<FakeText*>(t)->shown;
        return s;
    }
    void TextSize(ActorText*, const EngineString& text, int32_t& w, int32_t& h) override
    {
        // The whole string counts as one line: "abc" gives 24 by 10, and a line feed does not add
        // height.
        w = 8 * text.Length();
        h = 10;
    }
    void SetText(ActorText* t, const EngineString& text) override { reinterpret_cast<FakeText*>(t)->shown = text; }
    EngineString GetText(ActorText* t) override { return reinterpret_cast<FakeText*>(t)->shown; }
    int32_t TextWidth(ActorText* t) override { return 8 * reinterpret_cast<FakeText*>(t)->shown.Length(); }
    int32_t TextHeight(ActorText*) override { return 10; }
    ActivationRegion* CurrentRegion() override { return region; }
    void AddRegionMember(ActivationRegion*, Actor* a) override { members.push_back(a); }
    void RemoveRegionMember(ActivationRegion*, Actor* a) override { removedMembers.push_back(a); }

    // Texts created minus texts deleted; TearDown expects 0.
    int live = 0;
    ActivationRegion* region = nullptr;
    // Two separate logs: removing an actor adds it to the second and leaves it in the first. The
    // region is not recorded.
    std::vector<Actor*> members, removedMembers;
};

// Stores copies of the names and messages, so the lists stay readable after the actors are
// destroyed.
class RecordingScripts : public ActorScriptPort {
public:
    void DeclareActorVariable(Actor* a) override { declared.push_back(a->name.GetChars()); }
    void PointAtEmptyRecord(const EngineString& n) override { emptied.push_back(n.GetChars()); }
    void RemoveActorSymbol(const EngineString& n) override { removed.push_back(n.GetChars()); }
    void ScriptMessage(const char* text) override { messages.push_back(text); }
    std::vector<std::string> declared, emptied, removed, messages;
};

class ActorTest : public ::testing::Test, protected EngineTestBed {
protected:
    void SetUp() override
    {
        // A fatal failure inside StartEngine only leaves that function; the macro makes SetUp
        // return as well instead of going on without an engine.
        ASSERT_NO_FATAL_FAILURE(StartEngine(new ActorGameServices, 240, 320));
        InstallActionSetPort(&sets);
        InstallActorScenePort(&scene);
        InstallActorScriptPort(&scripts);
        MakeRoot();
        // These are globals that outlive a single test, so each test sets them to the same start
        // values.
        EventSerial = 0;
        InputEvent = 0;
        MeasuredFrameRate = 30;
    }
    void TearDown() override
    {
        engine->running = 0;
        // Stays set while the pooled actors and then the root go, and is cleared before the last
        // drain.
        engine->clearingInProgress = 1;
        DestroyAllPooledActors();
        ReleaseRoot();
        engine->clearingInProgress = 0;
        // Drained before the counts below are checked, so they are taken with the pending
        // operations processed.
        engine->ProcessPendingActorOps();
        // These checks are not fatal, so the engine is closed and the ports are reset even when
        // one fails.
        EXPECT_EQ(ActorsByName.count, 0);
        EXPECT_EQ(LiveTimers.count, 0);
        EXPECT_EQ(scene.live, 0);
        CloseEngine();
        // The ports point at members of this fixture, which die with it. They are reset only after
        // CloseEngine, so calls made while closing still find them.
        InstallActionSetPort(nullptr);
        InstallActorScenePort(nullptr);
        InstallActorScriptPort(nullptr);
    }

    // The type comes before the parent here, whereas the Actor constructor takes the parent first.
    Actor* Make(const char* name, uint32_t type = kActorSprite, Actor* parent = nullptr, int32_t index = -1,
                int32_t w = 0, int32_t h = 0)
    {
        Actor* a = new Actor(EngineString(name), parent, type, w, h, nullptr, 0, index);
        a->PostInit();
        return a;
    }
    // An actor whose action set is the fake set given.
    Actor* MakeWithSet(const char* name, FakeSet& set, uint32_t type = kActorSprite)
    {
        // Uses the same size and index as Make's defaults; only the action set differs.
        Actor* a = new Actor(EngineString(name), nullptr, type, 0, 0, RecordingSets::Wrap(set), 0, -1);
        a->PostInit();
        return a;
    }
    // Runs the engine's drain of pending operations.
    void Drain() { engine->ProcessPendingActorOps(); }
    Actor* Find(const char* name) { return AsActor(engine->FindActor(EngineString(name), false, false, false)); }
    // Differs from Find only in the first flag passed to FindActor.
    Actor* FindLive(const char* name) { return AsActor(engine->FindActor(EngineString(name), true, false, false)); }

    RecordingSets sets;
    FakeScene scene;
    RecordingScripts scripts;
};
