// The handling of events: keys with their remapping and the Escape rule,
// clicks and drags, focus loss and the pause screen with the keys held over
// it, held keys once per frame, the quit rules and the wait's ticks.
#include "EngineTestSupport.h"
#include "GameTestSupport.h"

#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "device/PauseClock.h"
#include "foundation/PurgeableCache.h"
#include "sprite/WidgetFixtures.h"
#include "support/ActionSetLoader.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

class EngineEvents : public EngineLoopTest {
protected:
    bool QuitQueued()
    {
        SDL_Event e;
        bool quit = false;
        while (SDL_PollEvent(&e))
            quit = quit || e.type == SDL_QUIT;
        return quit;
    }
    // The first pause request is refused while the shell settles after
    // start-up (not on a Smartphone); tests that pause spend it first.
    void SpendFirstPauseRequest() { pause_enter(); }
    // Handles a load event of the untitled game (no screen yet, a 320 x 240
    // game); what HandleEvent returns.
    int HandleUntitledLoad()
    {
        SDL_Event load;
        std::memset(&load, 0, sizeof(load));
        load.type = kLoadGameEvent;
        screen = nullptr;
        engine->screenWidth = 320;
        engine->screenHeight = 240;
        return engine->HandleEvent(load);
    }
};

TEST_F(EngineEvents, KeysReachActivatedActorsOfTheKeyRegistry)
{
    FakeSet set;
    sets.byName["ship"] = &set;
    KeySet("ship", set);
    KeySet("ship", set, true);
    Run();
    Actor* ship = Live("ship", &set);
    Actor* other = Live("rock", &set);
    Key(SDL_KEYDOWN, SDLK_LEFT);
    ASSERT_EQ(sets.keyDowns.size(), 1u);
    EXPECT_EQ(sets.keyDowns[0].actor, ship);
    EXPECT_EQ(sets.keyDowns[0].held, 0) << "a fresh press";
    EXPECT_EQ(engine->lastKey, SDLK_LEFT);
    EXPECT_NE(PressedKeys.Find(SDLK_LEFT), nullptr);
    EXPECT_EQ(key_state_get(SDLK_LEFT), 1);
    Key(SDL_KEYUP, SDLK_LEFT);
    EXPECT_EQ(sets.Count("keyup"), 1);
    EXPECT_EQ(PressedKeys.Find(SDLK_LEFT), nullptr);
    EXPECT_EQ(key_state_get(SDLK_LEFT), 0);

    // While no game runs every actor of every name gets the key.
    engine->running = 0;
    sets.keyDowns.clear();
    Key(SDL_KEYDOWN, SDLK_a);
    EXPECT_EQ(sets.keyDowns.size(), 2u);
    (void)other;
}

TEST_F(EngineEvents, RecentKeysKeepTwelveNewestFirst)
{
    Run();
    for (int k = 0; k < 15; k++)
        Key(SDL_KEYDOWN, SDLK_a + k);
    EXPECT_EQ(RecentKeys[0], SDLK_a + 14);
    EXPECT_EQ(RecentKeys[kRecentKeyCount - 1], SDLK_a + 3);
}

TEST_F(EngineEvents, EscapeQuitsOnlyARunningGameThatAsksForIt)
{
    FakeSet set;
    sets.byName["hero"] = &set;
    KeySet("hero", set);
    Live("hero", &set);
    struct Case {
        bool running;
        uint8_t option;
        bool quits;
    } cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}};
    for (const Case& c : cases) {
        FlushEvents();
        engine->running = c.running;
        engine->quitOnEscape = c.option;
        sets.keyDowns.clear();
        Key(SDL_KEYDOWN, SDLK_ESCAPE);
        EXPECT_EQ(QuitQueued(), c.quits) << c.running << " " << int(c.option);
        EXPECT_EQ(sets.keyDowns.size(), 1u) << "the key is still delivered";
    }
}

TEST_F(EngineEvents, RemappingAppliesWhileTheGameRuns)
{
    FakeSet set;
    KeySet("pad", set);
    Live("pad", &set);
    Run();
    Key(SDL_KEYDOWN, KEY_POCKET_A);
    EXPECT_EQ(engine->lastKey, SDLK_a);
    engine->scriptKeyMap.Add(KEY_POCKET_A, SDLK_SPACE);
    Key(SDL_KEYDOWN, KEY_POCKET_A);
    EXPECT_EQ(engine->lastKey, SDLK_SPACE) << "the script map first, the game map leaves 32 alone";
    engine->gameKeyMap.Add(KEY_POCKET_B, SDLK_SPACE);
    Key(SDL_KEYDOWN, KEY_POCKET_B);
    EXPECT_EQ(engine->lastKey, SDLK_SPACE) << "the game file's remap overrides the default";
    engine->running = 0;
    Key(SDL_KEYDOWN, KEY_POCKET_A);
    EXPECT_EQ(engine->lastKey, KEY_POCKET_A) << "no remapping while stopped";
}

TEST_F(EngineEvents, AClickReachesTheLowerActorThatListens)
{
    Run();
    FakeSet deaf, listening;
    listening.buttonDownHandlers = true;
    Actor* lower = Box("lower", &listening, 10, 10, 50, 50, 1);
    Box("upper", &deaf, 20, 20, 50, 50, 2);
    render->Draw();
    Button(SDL_MOUSEBUTTONDOWN, 30, 30);
    ASSERT_EQ(sets.Count("down"), 1);
    EXPECT_EQ(sets.events.back().actor, lower);
    EXPECT_EQ(engine->pressedActor, lower);
    EXPECT_EQ(engine->buttonHeld, 1);
    EXPECT_EQ(engine->dragAnchorX, 20);
    EXPECT_EQ(engine->dragAnchorY, 20);
    Button(SDL_MOUSEBUTTONUP, 30, 30);
    EXPECT_EQ(sets.Count("up"), 1);
    EXPECT_EQ(engine->pressedActor, nullptr);
}

// With the player's own action sets: a sprite without handlers on top, an
// actor that handles only the right button under it, and at the bottom one
// that handles the left button. Each press reaches the topmost actor that
// handles that button.
TEST_F(EngineEvents, APressPassesThroughActorsThatDoNotHandleItsButton)
{
    InstallActionSets();
    auto pressSet = [](const char* name, uint8_t button, double transparency) {
        ActionRecordBytes press;
        press.Event(kEventMouseButtonDown).U8(48, button);
        press.Action(kActionChangeTransparency).Target("Event Actor").F64(80, transparency);
        ActionSetDesc d;
        d.name = name;
        d.records = {StoredActionRecord(press)};
        return LoadActionSetRecord(d);
    };
    ActionSet* left = pressSet("button", SDL_BUTTON_LEFT, 0.5);
    ActionSet* right = pressSet("menu", SDL_BUTTON_RIGHT, 0.25);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    Run();
    auto box = [&](const char* name, ActionSet* set, int32_t at, int32_t depth) {
        auto* a = new Actor(EngineString(name), nullptr, kActorRegionFilled, 0, 0, set, 1, -1);
        a->PostInit();
        a->Activate(0);
        engine->ProcessPendingActorOps();
        a->rectNode->MoveAndResize(at, at, 50, 50);
        a->SetZDepth(depth);
        a->SetTransparency(0);
        return a;
    };
    Actor* bottom = box("button", left, 10, 1);
    Actor* middle = box("menu", right, 15, 2);
    Actor* top = box("sprite", nullptr, 20, 3);
    render->Draw();

    Button(SDL_MOUSEBUTTONDOWN, 30, 30, SDL_BUTTON_LEFT);
    EXPECT_EQ(bottom->vars->transp, 0.5);
    EXPECT_EQ(middle->vars->transp, 0.0);
    EXPECT_EQ(engine->pressedActor, bottom);
    Button(SDL_MOUSEBUTTONUP, 30, 30, SDL_BUTTON_LEFT);
    Button(SDL_MOUSEBUTTONDOWN, 30, 30, SDL_BUTTON_RIGHT);
    EXPECT_EQ(middle->vars->transp, 0.25);
    EXPECT_EQ(engine->pressedActor, middle);
    Button(SDL_MOUSEBUTTONUP, 30, 30, SDL_BUTTON_RIGHT);

    // An actor whose press event is disabled lets the press through too.
    middle->eventMask &= ~EVENTMOUSEBUTTONDOWN;
    Button(SDL_MOUSEBUTTONDOWN, 30, 30, SDL_BUTTON_RIGHT);
    EXPECT_EQ(engine->pressedActor, nullptr);
    Button(SDL_MOUSEBUTTONUP, 30, 30, SDL_BUTTON_RIGHT);
    EXPECT_EQ(top->vars->transp, 0.0);

    engine->StartGame(0);
    engine->clearingInProgress = 1;
    DestroyAllPooledActors();
    engine->clearingInProgress = 0;
    engine->ProcessPendingActorOps();
    ActionSet::DestroyAll();
}

// A landscape game on a portrait handheld: the picture is turned
// (orientation 1), a stylus point (x, y) on the screen is (320 - y, x) in
// the game, and the screen's left arrow is the game's up. The widgets see the
// turned points and keys, as the engine does.
TEST_F(EngineEvents, WidgetsSeeTheTurnedPointsAndKeysTheEngineSees)
{
    TheDeviceSystem().screenWidth = 240;
    TheDeviceSystem().screenHeight = 320;
    ASSERT_EQ(engine->CheckResolution(nullptr, 320, 240), 1) << SDL_GetError();
    ASSERT_EQ(TheDisplay().orientation, 1);
    GxEventDispatcher* dispatcher = GxEventDispatcher::Instance();
    dispatcher->Reset();
    std::vector<std::string> log;
    auto* widget = new RecordingWidget("W", &log);
    widget->SetPosition(GxFixedFromPixel(200), GxFixedFromPixel(100));
    render->tree->AttachNode(nullptr, widget);
    render->tree->AttachNode(widget, new BoxImage(40, 20, 0xFFFF));
    dispatcher->AddWidget(widget);
    render->tree->UpdateAll();

    // The game's (210, 105) is the screen's (105, 110).
    Motion(105, 110);
    Button(SDL_MOUSEBUTTONDOWN, 105, 110);
    Button(SDL_MOUSEBUTTONUP, 105, 110);
    EXPECT_EQ(engine->mouseX, 210);
    EXPECT_EQ(engine->mouseY, 105);
    EXPECT_EQ(log, (std::vector<std::string>{"W hover 1 down 0", "W move 10,5 down 0", "W click 1 10,5",
                                             "W click 0 10,5"}));
    ASSERT_EQ(dispatcher->SetFocusTo(widget), 1);
    log.clear();
    Key(SDL_KEYDOWN, SDLK_LEFT);
    EXPECT_EQ(engine->lastKey, KEY_POCKET_UP);
    EXPECT_EQ(log, (std::vector<std::string>{"W key 400"}));
    dispatcher->Reset();
}

// The wait hands out what is queued first; a due timer runs and a pending
// tick comes out only once the queue is empty.
TEST_F(EngineEvents, TheWaitGivesQueuedEventsBeforeTimersAndTheTick)
{
    static int fired;
    fired = 0;
    ASSERT_NE(timer_add(10, [](uint32_t, void*) -> uint32_t { return fired++, 0u; }, nullptr), nullptr);
    HandClockNow() += 10;
    ASSERT_EQ(timers_next_due_in(), 0);
    TickPending.store(1);
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    for (uint8_t type : {uint8_t(SDL_USEREVENT + 3), uint8_t(SDL_USEREVENT + 4)}) {
        e.type = type;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    for (uint8_t expected : {uint8_t(SDL_USEREVENT + 3), uint8_t(SDL_USEREVENT + 4)}) {
        ASSERT_EQ(GameWaitEvent(&e), 1);
        EXPECT_EQ(e.type, expected) << "queued events come before the tick";
        EXPECT_EQ(fired, 0) << "no timer runs while events wait";
    }
    ASSERT_EQ(GameWaitEvent(&e), 1);
    EXPECT_EQ(e.type, kTickEvent);
    EXPECT_EQ(fired, 1) << "the due timer ran once the queue was empty";
    TickPending.store(0);
}

TEST_F(EngineEvents, ReleaseAfterADragGoesToTheDraggedActor)
{
    Run();
    FakeSet set;
    set.buttonDownHandlers = true;
    sets.dragOnPress = true;
    Actor* dragged = Box("dragged", &set, 0, 0, 20, 20, 1);
    Actor* other = Box("other", &set, 100, 100, 20, 20, 2);
    render->Draw();
    Button(SDL_MOUSEBUTTONDOWN, 5, 6);
    ASSERT_EQ(engine->dragActor, dragged);
    Motion(105, 106);
    EXPECT_EQ(dragged->vars->x, 100);
    EXPECT_EQ(dragged->vars->y, 100);
    Button(SDL_MOUSEBUTTONUP, 105, 106);
    ASSERT_EQ(sets.Count("up"), 1);
    EXPECT_EQ(sets.events.back().actor, dragged);
    EXPECT_EQ(engine->dragActor, nullptr);
    (void)other;
}

TEST_F(EngineEvents, HoverEntersAndLeaves)
{
    Run();
    FakeSet set;
    Actor* a = Box("a", &set, 0, 0, 20, 20, 1);
    Actor* b = Box("b", &set, 40, 0, 20, 20, 1);
    render->Draw();
    Motion(5, 5);
    Motion(45, 5);
    Motion(200, 200);
    std::vector<std::pair<std::string, Actor*>> seen;
    for (const EventLog& e : sets.events)
        seen.push_back({e.kind, e.actor});
    const std::vector<std::pair<std::string, Actor*>> expected = {
        {"enter", a}, {"leave", a}, {"enter", b}, {"leave", b}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(engine->hoverActor, nullptr);
}

// Mouse motion brings many events a frame: after each, the tree is brought
// up to date from what changed, not walked whole, so a motion costs the
// same whatever the actors; and the hit tests still see an actor that a
// handler moved before the next event.
TEST_F(EngineEvents, AMotionCostsWhatChangedAndHoverSeesAMovedActor)
{
    Run();
    FakeSet set;
    Actor* a = Box("a", &set, 0, 0, 20, 20, 1);
    int32_t made = 0;
    auto stepsAMotion = [&](int32_t fillers) {
        for (; made < fillers; made++)
            Box("filler", nullptr, 100 + made % 40 * 3, 100 + made / 40 * 3, 2, 2, 0);
        render->Draw();
        GxNode::walkSteps = 0;
        for (int i = 0; i < 20; i++)
            Motion(5 + i % 2, 5);
        return GxNode::walkSteps / 20;
    };
    const uint64_t small = stepsAMotion(100), large = stepsAMotion(1000);
    EXPECT_LE(large, small + 8) << small << " node steps a motion among 100 actors";

    // Moved between events, the actor is found where it went once an event
    // (a key here) has brought the tree up to date.
    sets.events.clear();
    Motion(8, 8);
    a->rectNode->MoveAndResize(60, 0, 20, 20);
    Key(SDL_KEYUP, SDLK_a);
    Motion(9, 9);
    Motion(65, 5);
    std::vector<std::pair<std::string, Actor*>> seen;
    for (const EventLog& e : sets.events)
        if (e.kind == "enter" || e.kind == "leave")
            seen.push_back({e.kind, e.actor});
    const std::vector<std::pair<std::string, Actor*>> expected = {{"leave", a}, {"enter", a}};
    EXPECT_EQ(seen, expected);
}

TEST_F(EngineEvents, FocusLossPausesOnlyAfterTheFirstSecond)
{
    Start();
    SpendFirstPauseRequest();
    SDL_Event lost;
    std::memset(&lost, 0, sizeof(lost));
    lost.type = SDL_ACTIVEEVENT;
    lost.active.gain = 0;
    lost.active.state = SDL_APPINPUTFOCUS;
    engine->frameCounter = engine->TickRate();
    engine->HandleEvent(lost);
    EXPECT_EQ(engine->suspended, 0) << "the first second never pauses";
    engine->frameCounter = engine->TickRate() + 1;
    engine->HandleEvent(lost);
    EXPECT_EQ(engine->suspended, 1);
    EXPECT_TRUE(ticks_frozen());
    SDL_Event gained = lost;
    gained.active.gain = 1;
    engine->HandleEvent(gained);
    EXPECT_EQ(engine->suspended, 0);
    EXPECT_FALSE(ticks_frozen());

    engine->pauseOnFocusLoss = 0;
    engine->HandleEvent(lost);
    EXPECT_EQ(engine->suspended, 0) << "the game asked not to pause";
}

TEST_F(EngineEvents, APauseStopsTimersAndTicksAndReleasesHeldKeysAfterIt)
{
    FakeSet set;
    sets.byName["hero"] = &set;
    KeySet("hero", set);
    KeySet("hero", set, true);
    Start();
    Actor* hero = Live("hero", &set);
    hero->framesLeft = 5;
    int timerRuns = 0;
    SDL_TimerID timer = timer_add(
        50, [](uint32_t interval, void* p) -> uint32_t {
            ++*static_cast<int*>(p);
            return interval;
        },
        &timerRuns);
    ASSERT_NE(timer, nullptr);
    Key(SDL_KEYDOWN, SDLK_RIGHT);
    SpendFirstPauseRequest();
    ASSERT_EQ(engine->ShowPauseScreen(1), 1);
    EXPECT_EQ(RecentKeys[0], 0) << "the recent presses are forgotten";
    uint32_t frozenAt = ticks_get();
    uint32_t frames = engine->frameCounter;

    // The key comes up during the pause: swallowed for now.
    Key(SDL_KEYUP, SDLK_RIGHT);
    HandClockNow() += 5000;
    EXPECT_EQ(ticks_get(), frozenAt);
    EXPECT_EQ(timers_run_due(), 0);
    TickAfter(33);
    EXPECT_EQ(engine->frameCounter, frames) << "no tick while suspended";
    EXPECT_EQ(hero->framesLeft, 5) << "no animation while suspended";
    EXPECT_EQ(sets.Count("keyup"), 0);
    sets.keyDowns.clear();

    ASSERT_EQ(engine->ShowPauseScreen(0), 1);
    EXPECT_EQ(ticks_get(), frozenAt) << "the frozen span is not seen";
    HandleQueued();
    EXPECT_EQ(sets.Count("keyup"), 1) << "the key held over the pause is released after it";
    EXPECT_EQ(PressedKeys.count, 0);
    TickAfter(33);
    EXPECT_TRUE(sets.keyDowns.empty()) << "no held-key delivery for the released key";
    HandClockNow() += 20;
    EXPECT_EQ(timers_run_due(), 1) << "the timer runs on the thawed clock";
    EXPECT_EQ(timerRuns, 1);
    timer_remove(timer);
}

TEST_F(EngineEvents, SuspendingTwiceKeepsTheFirstFrozenValue)
{
    engine->Suspend(1);
    uint32_t first = ticks_get();
    HandClockNow() += 300;
    engine->Suspend(1);
    EXPECT_EQ(ticks_get(), first);
    engine->Suspend(0);
    EXPECT_EQ(ticks_get(), first);
}

TEST_F(EngineEvents, InputIsSwallowedWhileSuspended)
{
    FakeSet set;
    KeySet("hero", set);
    Run();
    Live("hero", &set);
    engine->suspended = 1;
    uint32_t start = SDL_GetTicks();
    Key(SDL_KEYDOWN, SDLK_UP);
    EXPECT_GE(SDL_GetTicks() - start, 10u);
    EXPECT_TRUE(sets.keyDowns.empty());
    EXPECT_EQ(PressedKeys.count, 0);
    engine->suspended = 0;
}

TEST_F(EngineEvents, HeldKeysReachEachActorOncePerFrameNumbered)
{
    FakeSet set;
    KeySet("hero", set);
    Run();
    Actor* a = Live("hero", &set);
    Actor* b = Live("hero", &set);
    Actor* asleep = Live("hero", &set);
    asleep->flags &= ~kActorActivated;
    Key(SDL_KEYDOWN, SDLK_UP);
    Key(SDL_KEYDOWN, SDLK_LEFT);
    sets.keyDowns.clear();
    TickAfter(33);
    ASSERT_EQ(sets.keyDowns.size(), 4u);
    std::multiset<std::pair<Actor*, int32_t>> seen;
    for (auto& k : sets.keyDowns)
        seen.insert({k.actor, k.held});
    const std::multiset<std::pair<Actor*, int32_t>> expected = {{a, 1}, {a, 2}, {b, 1}, {b, 2}};
    EXPECT_EQ(seen, expected);
    engine->running = 0;
    sets.keyDowns.clear();
    TickAfter(33);
    EXPECT_TRUE(sets.keyDowns.empty()) << "only while the game runs";
}

TEST_F(EngineEvents, HandlersThatMakeAndDestroyActorsDuringAWalk)
{
    FakeSet set;
    KeySet("hero", set);
    Run();
    std::vector<Actor*> heroes;
    for (int i = 0; i < 20; i++)
        heroes.push_back(Live("hero", &set));
    int calls = 0;
    // Each call makes ten more heroes and destroys the next one of the
    // first twenty outright: the walk goes over the actors there when it
    // began and skips the ones destroyed on the way.
    sets.onKey = [&](Actor* a) {
        calls++;
        for (int i = 0; i < 10; i++)
            Live("hero", &set);
        for (size_t i = 0; i + 1 < heroes.size(); i++)
            if (heroes[i] == a) {
                GameEngine::RecycleActor(heroes[i + 1]);
                heroes[i + 1] = nullptr;
                break;
            }
    };
    Key(SDL_KEYDOWN, SDLK_SPACE);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(ActorsByName.FindStr("hero")->count, 20 - 10 + 100);
    sets.onKey = nullptr;
}

TEST_F(EngineEvents, QuitEndsAPackagedGameOnly)
{
    SDL_Event quit;
    std::memset(&quit, 0, sizeof(quit));
    quit.type = SDL_QUIT;
    EXPECT_EQ(engine->HandleEvent(quit), 1) << "the untitled game goes on";
    EXPECT_EQ(engine->HandleEvent(quit), 1);
    engine->fromPackage = 1;
    EXPECT_EQ(engine->HandleEvent(quit), 0);
    EXPECT_EQ(engine->HandleEvent(quit), 1) << "after the loop ended a quit is an event like any other";
    engine->fromPackage = 0;
}

TEST_F(EngineEvents, LowMemoryPurgesAndGoesOnOrEnds)
{
    SDL_Event low;
    std::memset(&low, 0, sizeof(low));
    low.type = kLowMemoryEvent;
    static void* block = nullptr;
    ASSERT_NE(AllocPurgeableBlock(&block, 1 << 20), nullptr);
    UnlockPurgeableBlock(&block);
    EXPECT_EQ(engine->HandleEvent(low), 1);
    EXPECT_EQ(block, nullptr) << "purged";
    // Nothing left to release: the out-of-memory end.
    EXPECT_EXIT(engine->HandleEvent(low), ::testing::ExitedWithCode(5), "Not Enough Memory");
}

TEST_F(EngineEvents, AFailedLoadOfAnUntitledGameQueuesAQuitAndStarts)
{
    engine->loadPath = EngineString("/nonexistent/game.dat");
    EXPECT_EQ(HandleUntitledLoad(), 1);
    EXPECT_TRUE(QuitQueued());
    EXPECT_EQ(engine->running, 1);
    EXPECT_EQ(RecentKeys[0], 0);
}

TEST_F(EngineEvents, ALoadOfAnUntitledGameReadsTheGameAtTheLoadPath)
{
    // The event hands the load path itself to the load, which empties it
    // before it opens the file.
    ScratchFolder dir;
    GameDescription g;
    g.version = 55;
    g.variables = {VariableRecord{"loaded_mark", 0, 0, 4, "g"}};
    ASSERT_TRUE(WriteFileBytes(dir / "next.dat", WriteGameFile(g)));
    engine->gameFolder = EngineString(dir.path.c_str());
    engine->loadPath = EngineString("next.dat");
    EXPECT_EQ(HandleUntitledLoad(), 1);
    EXPECT_FALSE(QuitQueued()) << SDL_GetError();
    EXPECT_STREQ(engine->gameName.GetChars(), "next.dat");
    EXPECT_NE(engine->gameVariables.Find(EngineString("loaded_mark")), nullptr);
    EXPECT_EQ(engine->loadPath.Length(), 0);
    engine->gameFolder = EngineString();
}

TEST(MotionFilter, RepeatedPointsAreDropped)
{
    SDL_Event m;
    std::memset(&m, 0, sizeof(m));
    m.type = SDL_MOUSEMOTION;
    auto at = [&](int x, int y) {
        m.motion.x = static_cast<Uint16>(x);
        m.motion.y = static_cast<Uint16>(y);
        return PassesMotionFilter(m);
    };
    SDL_Event key;
    std::memset(&key, 0, sizeof(key));
    key.type = SDL_KEYDOWN;
    EXPECT_TRUE(at(0, 0)) << "the first motion always passes";
    EXPECT_FALSE(at(0, 0));
    EXPECT_TRUE(PassesMotionFilter(key));
    EXPECT_FALSE(at(0, 0)) << "other events between them change nothing";
    EXPECT_TRUE(at(1, 0));
    EXPECT_TRUE(at(0, 0));
}

} // namespace
