// The tick: its motion factor, path stepping with wrap-around and the
// path-finish event, velocities, following the mouse, the frames-left count,
// the measured frame rate, the collision pass, the view and the snapshots.
#include "EngineTestSupport.h"

#include <cmath>

#include "actions/PathFinder.h"
#include "support/LoopbackTransport.h"

namespace {

struct FactorCase {
    uint32_t elapsed, interval;
    double factor;
};

TEST(MotionFactor, WholeIntervalsWithAFloor)
{
    const FactorCase cases[] = {
        {10, 33, 0.9}, {0, 33, 0.9}, {32, 33, 0.9}, {33, 33, 1.0}, {65, 33, 1.0},
        {70, 33, 2.0}, {99, 33, 3.0}, {1000, 33, 30.0}, {16, 16, 1.0}, {50, 0, 1.0},
    };
    for (const FactorCase& c : cases)
        EXPECT_DOUBLE_EQ(GameEngine::MotionFactor(c.elapsed, c.interval), c.factor)
            << c.elapsed << " ms at " << c.interval;
}

class EngineTick : public EngineLoopTest {};

TEST_F(EngineTick, VelocitiesScaleByTheMotionFactor)
{
    Run();
    Actor* a = Live("car");
    a->SetPos(100, 50, 0);
    a->vars->xvelocity = 10;
    a->vars->yvelocity = -2;
    FrameInterval.store(33);
    TickAfter(33);
    EXPECT_EQ(a->vars->x, 110);
    EXPECT_EQ(a->vars->y, 48);

    engine->frameRateIndependent = 1;
    const std::pair<uint32_t, double> steps[] = {{10, 0.9}, {70, 2.0}, {99, 3.0}};
    for (auto [ms, factor] : steps) {
        double x = a->vars->x, y = a->vars->y;
        TickAfter(ms);
        EXPECT_DOUBLE_EQ(engine->motionFactor, factor);
        EXPECT_DOUBLE_EQ(a->vars->x, x + 10 * factor);
        EXPECT_DOUBLE_EQ(a->vars->y, y - 2 * factor);
    }
}

TEST_F(EngineTick, BothPathsWalkByTheXDirectionAndWrapAtTheXLength)
{
    Run();
    FakeSet set;
    sets.byName["walker"] = &set;
    Actor* a = Live("walker", &set);
    Path* x = MakePath({0, 10, 20, 30}, {});
    Path* y = MakePath({}, {0, 1, 2, 3, 4, 5});
    ASSERT_EQ(x->lastFrame, 3);
    a->xPath = x;
    a->yPath = y;
    a->originX = 100;
    a->originY = 200;
    a->xPathDirection = FORWARD;
    a->yPathDirection = BACKWARD; // not used while both paths are set
    std::vector<std::pair<double, double>> seen;
    for (int i = 0; i < 5; i++) {
        TickAfter(33);
        seen.push_back({a->vars->pathxpos, a->vars->pathypos});
    }
    const std::vector<std::pair<double, double>> expected = {{1, 1}, {2, 2}, {0, 0}, {1, 1}, {2, 2}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sets.Count("pathfinish"), 1);
    EXPECT_EQ(a->vars->x, 120);
    EXPECT_EQ(a->vars->y, 202);

    // Backward from 0: the finish event, then the frame before the last of
    // each path.
    a->vars->pathxpos = a->vars->pathypos = 0;
    a->xPathDirection = BACKWARD;
    TickAfter(33);
    EXPECT_EQ(sets.Count("pathfinish"), 2);
    EXPECT_EQ(a->vars->pathxpos, 2);
    EXPECT_EQ(a->vars->pathypos, 4);
    EXPECT_EQ(a->vars->x, 120);
    EXPECT_EQ(a->vars->y, 204);

    a->xPath = a->yPath = nullptr;
    delete x;
    delete y;
}

TEST_F(EngineTick, OneAxisPathsKeepTheOtherAxisAndItsVelocity)
{
    Run();
    Actor* a = Live("rider");
    a->SetPos(7.75, 30, 0);
    Path* x = MakePath({0, 5, 10, 15}, {});
    a->xPath = x;
    a->originX = 40;
    a->vars->yvelocity = 3;
    a->vars->xvelocity = 100; // not used while an x path is set
    TickAfter(33);
    EXPECT_EQ(a->vars->pathxpos, 1);
    EXPECT_EQ(a->vars->x, 45);
    EXPECT_EQ(a->vars->y, 33);
    a->xPath = nullptr;
    delete x;

    Path* y = MakePath({}, {0, 6, 12});
    a->yPath = y;
    a->originY = 10;
    a->yPathDirection = BACKWARD;
    a->vars->pathypos = 0;
    a->vars->xvelocity = 2;
    TickAfter(33);
    // The x velocity moved the actor first; the y path places y and keeps
    // the node's whole-pixel x.
    EXPECT_EQ(a->vars->pathypos, 1);
    EXPECT_EQ(a->vars->y, 16);
    EXPECT_EQ(a->vars->x, 47);
    a->yPath = nullptr;
    delete y;

    // A negative place kept from the node stays put frame after frame.
    a->vars->xvelocity = a->vars->yvelocity = 0;
    a->SetPos(0, -8, 0);
    x = MakePath({0, 1, 2, 3, 4, 5}, {});
    a->xPath = x;
    a->originX = 0;
    a->vars->pathxpos = 0;
    for (int i = 0; i < 4; i++)
        TickAfter(33);
    EXPECT_EQ(a->vars->x, 4);
    EXPECT_EQ(a->vars->y, -8);
    a->xPath = nullptr;
    delete x;
}

TEST_F(EngineTick, NoGameRunningMovesOnlyActorsThatAnimateStopped)
{
    FakeSet set;
    Actor* shown = Live("shown", &set);
    Actor* still = Live("still");
    shown->flags |= kActorAnimatesStopped;
    std::vector<Path*> paths;
    for (Actor* a : {shown, still}) {
        a->flags &= ~kActorAlive;
        a->vars->xvelocity = 5;
        paths.push_back(MakePath({0, 1, 2}, {}));
        a->xPath = paths.back();
    }
    TickAfter(33);
    TickAfter(33);
    TickAfter(33);
    EXPECT_EQ(shown->vars->pathxpos, 1) << "1, wrapped to 0, 1";
    EXPECT_EQ(still->vars->pathxpos, 0) << "never stepped";
    EXPECT_EQ(shown->vars->x, 1);
    EXPECT_EQ(sets.Count("pathfinish"), 0) << "no finish event while no game runs";
    for (Actor* a : {shown, still})
        a->xPath = nullptr;
    for (Path* p : paths)
        delete p;
}

TEST_F(EngineTick, FramesLeftCountsDownToAStop)
{
    Run();
    Actor* a = Live("blink");
    a->framesLeft = 2;
    TickAfter(33);
    EXPECT_EQ(a->framesLeft, 1);
    TickAfter(33);
    EXPECT_EQ(a->framesLeft, 0);
    TickAfter(33);
    EXPECT_EQ(a->framesLeft, 0) << "a stopped animation stays stopped";
    a->framesLeft = -1;
    TickAfter(33);
    EXPECT_EQ(a->framesLeft, -1) << "a negative count runs on";
}

TEST_F(EngineTick, FollowingTheMouseByAxis)
{
    Run();
    Actor* a = Live("pointer");
    a->SetPos(1, 2, 0);
    engine->mouseX = 0;
    a->followMouseAxis = X_AXIS;
    // The tick takes SDL's mouse position: the dummy driver keeps (0, 0).
    TickAfter(33);
    EXPECT_EQ(a->vars->x, 0);
    EXPECT_EQ(a->vars->y, 2);
    a->SetPos(9, 9, 0);
    a->followMouseAxis = NONE_AXIS;
    TickAfter(33);
    EXPECT_EQ(a->vars->x, 9);
}

// On a handheld screen the tick reads SDL's mouse position and takes the
// point an event gives for the same place of the window: turned with the
// picture and kept inside the frame.
TEST_F(EngineTick, TheMouseOfTheTickIsThePointTheEventsGive)
{
    const struct {
        const char* what;
        int screenW, screenH, gameW, gameH;
        int px, py, ex, ey;
    } cases[] = {
        {"turned", 240, 320, 320, 240, 105, 110, 210, 105},
        {"turned, at the corner", 240, 320, 320, 240, 239, 319, 1, 239},
        {"centred frame", 480, 640, 240, 320, 130, 170, 10, 10},
        {"on the border before the frame", 480, 640, 240, 320, 5, 5, 0, 0},
        {"on the border after the frame", 480, 640, 240, 320, 470, 630, 239, 319},
    };
    Run();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TheDeviceSystem().screenWidth = c.screenW;
        TheDeviceSystem().screenHeight = c.screenH;
        ASSERT_EQ(engine->CheckResolution(nullptr, c.gameW, c.gameH), 1) << SDL_GetError();
        Motion(c.px, c.py);
        EXPECT_EQ(engine->mouseX, c.ex);
        EXPECT_EQ(engine->mouseY, c.ey);
        engine->mouseX = engine->mouseY = -1;
        SDL_WarpMouse(Uint16(c.px), Uint16(c.py));
        int sx = -1, sy = -1;
        SDL_GetMouseState(&sx, &sy);
        ASSERT_EQ(sx, c.px);
        ASSERT_EQ(sy, c.py);
        TickAfter(33);
        EXPECT_EQ(engine->mouseX, c.ex);
        EXPECT_EQ(engine->mouseY, c.ey);
        FlushEvents();
    }
    // Other tests find the mouse where the dummy driver starts it.
    SDL_WarpMouse(0, 0);
    FlushEvents();
}

TEST_F(EngineTick, MeasuredFrameRateAndTheCounters)
{
    Run();
    engine->fps = 30;
    uint32_t before = engine->frameCounter;
    TickAfter(10);
    EXPECT_EQ(MeasuredFrameRate, 30u) << "cut to the game's rate while it runs";
    engine->running = 0;
    TickAfter(10);
    EXPECT_EQ(MeasuredFrameRate, 100u);
    TickAfter(0);
    EXPECT_GE(MeasuredFrameRate, 1000u) << "two ticks within a millisecond";
    TickAfter(400);
    EXPECT_EQ(MeasuredFrameRate, 2u);
    EXPECT_EQ(engine->frameCounter, before + 4);
    EXPECT_EQ(engine->network->firstFrameDrawn, 1);
    EXPECT_EQ(engine->firstFrame, 1);
}

// The session hears nothing before the first frame; then the wait pumps it
// and the tick pumps it with the peers' maintenance (which restarts the
// pump count); a stop shuts its transport down.
TEST_F(EngineTick, TheWaitAndTheTickPumpTheSession)
{
    LoopbackHub hub;
    engine->network->Attach(new LoopbackTransport(hub, NetAddress{0x0A000001u, 2000}));
    Start();
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_USEREVENT + 3;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    ASSERT_EQ(GameWaitEvent(&e), 1);
    EXPECT_EQ(engine->network->PumpCounter(), 0) << "no pump before the first frame";
    TickAfter(40);
    EXPECT_EQ(engine->network->firstFrameDrawn, 1);
    for (int i = 1; i <= 3; ++i) {
        e.type = SDL_USEREVENT + 3;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        ASSERT_EQ(GameWaitEvent(&e), 1);
        EXPECT_EQ(engine->network->PumpCounter(), i);
    }
    TickAfter(40);
    EXPECT_EQ(engine->network->PumpCounter(), 0);
    ASSERT_EQ(engine->StartGame(0), 1);
    EXPECT_FALSE(engine->network->HasTransport());
}

TEST_F(EngineTick, SnapshotsKeepTheLastFrameState)
{
    Run();
    Actor* a = Live("mover");
    a->SetPos(10, 20, 0);
    a->vars->xvelocity = 1;
    TickAfter(33);
    EXPECT_TRUE(a->HasFlag(kActorSnapshot));
    EXPECT_EQ(a->anteriorX, 11);
    EXPECT_EQ(a->anteriorY, 20);
}

// Positions floor to whole pixels after a nudge of 1/32 pixel: -3.2 gives -4.
struct ViewCase {
    double x, y;
    int32_t rootX, rootY;
};

TEST_F(EngineTick, TheViewPutsTheRootAtItsWholePixels)
{
    Run();
    Actor* view = Live("view", nullptr, kActorView);
    ASSERT_EQ(engine->viewActor, view);
    const ViewCase cases[] = {{100.4, 50.6, -100, -50}, {100.98, 0, -101, 0}, {0, 0, 0, 0}, {-3.2, 7, 4, -7}};
    for (const ViewCase& c : cases) {
        view->SetPos(c.x, c.y, 0);
        engine->FollowView();
        EXPECT_EQ(engine->rootActor->vars->x, c.rootX) << c.x;
        EXPECT_EQ(engine->rootActor->vars->y, c.rootY) << c.y;
    }
    // Under another parent the difference of the screen places counts, in
    // the root's scale; a root scaled to nothing leaves the root alone.
    Actor* holder = Live("holder");
    holder->SetPos(50, 0, 0);
    view->SetParent(holder);
    view->SetPos(20, 10, 0);
    engine->rootActor->SetPos(0, 0, 0);
    engine->FollowView();
    EXPECT_EQ(engine->rootActor->vars->x, -70);
    EXPECT_EQ(engine->rootActor->vars->y, -10);
    engine->rootActor->ImageNode()->SetScale(0, 0);
    engine->rootActor->SetPos(5, 5, 0);
    engine->FollowView();
    EXPECT_EQ(engine->rootActor->vars->x, 5);
    engine->rootActor->ImageNode()->SetScale(2048, 2048);
}

TEST_F(EngineTick, TheScriptPauseSkipsTheTick)
{
    Run();
    Actor* a = Live("car");
    a->vars->xvelocity = 1;
    engine->scriptPause = 1;
    uint32_t frames = engine->frameCounter;
    TickAfter(33);
    EXPECT_EQ(engine->frameCounter, frames);
    EXPECT_EQ(a->vars->x, 0);
    EXPECT_EQ(ReadyFlag.load(), 1) << "the tail of the event still runs";
    engine->scriptPause = 0;
}

} // namespace

namespace {

struct FramesCase {
    std::vector<PathFinderPoint> points;
    double speed;
    int32_t frames;
};

TEST(FoundPaths, FramesFromLengthAndSpeed)
{
    const FramesCase cases[] = {
        {{{0, 0}, {5, 0}}, 3, 2},            // shorter than twice the speed
        {{{0, 0}, {100, 0}}, 10, 10},
        {{{0, 0}, {100, 0}}, 10.9, 9},        // the whole part of the quotient
        {{{0, 0}, {700, 0}}, 7.9, 88},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 10, 5}, // at least the point count
        {{{0, 0}, {0.7f, 0}, {1.4f, 0}}, 1, 3}, // the sum is truncated segment by segment
        {{{0, 0}, {30, 40}}, 0, 50},          // no speed counts as 1
        {{{0, 0}, {30, 40}}, -4, 50},
        {{{0, 0}, {30, 40}}, 0.5, 100},       // slower than a pixel a frame
        {{{0, 0}, {30, 40}}, 1e-300, kMaxFoundPathFrames},
        {{{0, 0}, {30, 40}}, std::nan(""), 50},
        {{{0, 0}, {1e9f, 0}}, 1, kMaxFoundPathFrames},
        {{{0, 0}, {30, 40}}, 1e300, 2},
    };
    for (const FramesCase& c : cases)
        EXPECT_EQ(FoundPathFrames(c.points.data(), static_cast<int32_t>(c.points.size()), c.speed), c.frames)
            << c.points.size() << " points at " << c.speed;
}

} // namespace

namespace {

class EngineScreen : public EngineLoopTest {};

TEST_F(EngineScreen, ALostDisplayIsMadeAgainOnTheNextTick)
{
    Run();
    SDL_Surface* before = engine->Screen();
    ASSERT_NE(before, nullptr);
    display_mark_lost();
    TickAfter(33);
    EXPECT_FALSE(display_take_lost()) << "taken by the tick";
    ASSERT_NE(engine->Screen(), nullptr);
    EXPECT_EQ(engine->Screen()->w, 320);
    EXPECT_EQ(engine->Screen()->h, 240);
    EXPECT_NE(engine->Screen()->pixels, nullptr);
    EXPECT_STREQ(SDL_GetError(), "");
}

TEST_F(EngineScreen, TheResolutionCheckLeavesAFittingScreenAlone)
{
    Start();
    SDL_Surface* screen = engine->Screen();
    EXPECT_EQ(engine->CheckResolution(screen, 320, 240), 1);
    EXPECT_EQ(engine->Screen(), screen);
    // Another orientation makes the mode again.
    engine->orientationFlag = 1;
    EXPECT_EQ(engine->CheckResolution(screen, 320, 240), 1);
    engine->orientationFlag = 0;
    EXPECT_EQ(engine->CheckResolution(engine->Screen(), 240, 320), 1);
    EXPECT_EQ(engine->Screen()->w, 240);
    EXPECT_EQ(engine->CheckResolution(engine->Screen(), 0, 240), 0);
}

} // namespace
