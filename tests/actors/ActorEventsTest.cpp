// The event entry points: which events an actor takes, the serial and the
// input-event byte each stamps, the move-finish detour of path ends, and
// the edit-mode resize handles.
#include "actors/ActorTestSupport.h"
#include "sprite/SpriteFixtures.h"

class ActorEvents : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        engine->running = 1;
    }
    void TearDown() override
    {
        engine->running = 0;
        ActorTest::TearDown();
    }
};

TEST_F(ActorEvents, EachKindStampsItsSerialAndInputByte)
{
    FakeSet set;
    Actor* a = MakeWithSet("a", set);
    a->Activate(0);
    struct Case {
        const char* kind;
        std::function<void()> deliver;
        uint8_t input;
    };
    Path* path = reinterpret_cast<Path*>(&set);
    a->xPath = path;
    std::vector<Case> cases = {
        {"down", [&] { a->OnMouseButtonDown(0, 0, 1); }, 1},
        {"up", [&] { a->OnMouseButtonUp(0, 0, 1); }, 1},
        {"draw", [&] { a->OnDraw(); }, 0},
        {"animfinish", [&] { a->OnAnimationFinish(); }, 0},
        {"pathfinish", [&] { a->OnPathFinish(); }, 0},
        {"enter", [&] { a->OnMouseEnter(); }, 1},
        {"leave", [&] { a->OnMouseLeave(); }, 1},
        {"keydown", [&] { a->OnKeyDown(97, 0); }, 1},
        {"keyup", [&] { a->OnKeyUp(97); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        uint32_t serial = EventSerial;
        InputEvent = 1 - c.input;
        c.deliver();
        ASSERT_FALSE(sets.events.empty());
        EXPECT_EQ(sets.events.back().kind, c.kind);
        EXPECT_EQ(sets.events.back().serial, serial);
        EXPECT_EQ(sets.events.back().input, c.input);
        EXPECT_EQ(EventSerial, serial + 1);
    }
    // Timers and collisions take no serial here and leave the input byte.
    uint32_t serial = EventSerial;
    InputEvent = 1;
    a->OnTimer(nullptr);
    a->OnCollision(a);
    EXPECT_EQ(EventSerial, serial);
    EXPECT_EQ(sets.Count("timer"), 1);
    EXPECT_EQ(sets.Count("collision"), 1);
    EXPECT_EQ(sets.events.back().input, 1);
    a->xPath = nullptr;
}

TEST_F(ActorEvents, ADisabledKindIsIgnoredWithoutASerial)
{
    FakeSet set;
    Actor* a = MakeWithSet("a", set);
    a->Activate(0);
    a->EnableEvents(EVENTKEYDOWN, false);
    uint32_t serial = EventSerial;
    EXPECT_EQ(a->OnKeyDown(97, 0), 0);
    EXPECT_EQ(EventSerial, serial);
    EXPECT_EQ(sets.Count("keydown"), 0);
    a->OnKeyUp(97);
    EXPECT_EQ(sets.Count("keyup"), 1);
    // Without an action set nothing is delivered.
    Actor* b = Make("b");
    b->Activate(0);
    EXPECT_EQ(b->OnKeyDown(97, 0), 0);
    EXPECT_EQ(EventSerial, serial + 1);
}

TEST_F(ActorEvents, ActorsNotAliveTakeOnlyButtonsAndFrameEvents)
{
    FakeSet set;
    Actor* a = MakeWithSet("a", set);
    a->OnKeyDown(1, 0);
    a->OnKeyUp(1);
    a->OnMouseEnter();
    a->OnMouseLeave();
    a->OnTimer(nullptr);
    a->OnCollision(a);
    EXPECT_TRUE(sets.events.empty());
    a->OnMouseButtonDown(0, 0, 1);
    a->OnMouseButtonUp(0, 0, 1);
    a->OnDraw();
    EXPECT_EQ(sets.events.size(), 3u);
}

TEST_F(ActorEvents, APathEndingDuringAMoveFinishesTheMove)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    Actor* a = MakeWithSet("a", set);
    a->Activate(0);
    Path* path = reinterpret_cast<Path*>(&set);
    a->xPath = a->yPath = path;
    a->moveTargetX = 40;
    a->moveTargetY = 50;
    a->vars->xvelocity = 2;
    a->flags |= kActorMoveToRunning;
    a->OnPathFinish();
    EXPECT_EQ(sets.Count("pathfinish"), 0);
    EXPECT_EQ(sets.Count("movefinish"), 1);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(a->xPath, nullptr);
    EXPECT_EQ(a->vars->xvelocity, 0.0);
    EXPECT_EQ(a->vars->x, 40.0) << "a straight move snaps to its target";
    // Not moving: the end of a path is a path event, with no path none (but
    // the serial is taken first).
    uint32_t serial = EventSerial;
    a->OnPathFinish();
    EXPECT_EQ(sets.Count("pathfinish"), 0);
    EXPECT_EQ(EventSerial, serial + 1);
    a->yPath = path;
    a->OnPathFinish();
    EXPECT_EQ(sets.Count("pathfinish"), 1);
    a->yPath = nullptr;
}

TEST_F(ActorEvents, EditModeButtonsPickResizeHandles)
{
    engine->running = 0;
    Actor* region = Make("zone", kActorRegionWire);
    region->SetPos(0, 0, 0);
    render->tree->UpdateAll();
    struct Case {
        int32_t x, y, result, handle;
    };
    for (const Case& c : std::vector<Case>{{2, 2, 0, 0}, {195, 3, 0, 1}, {1, 190, 0, 2}, {199, 199, 0, 3},
                                           {100, 100, 1, -1}}) {
        ResizeTarget = nullptr;
        EXPECT_EQ(region->OnMouseButtonDown(c.x, c.y, 1), c.result) << c.x << "," << c.y;
        if (c.handle >= 0) {
            EXPECT_EQ(ResizeTarget, region);
            EXPECT_EQ(region->resizeHandle, c.handle);
            EXPECT_EQ(region->boxWidth, 200);
        } else {
            EXPECT_EQ(ResizeTarget, nullptr);
        }
    }
    // A release always drops the target, action set or none.
    ResizeTarget = region;
    region->OnMouseButtonUp(0, 0, 1);
    EXPECT_EQ(ResizeTarget, nullptr);
    EXPECT_TRUE(sets.events.empty());
}

TEST_F(ActorEvents, TheFrameUpdateRunsVisionDrawAnimationAndWaitingActions)
{
    FakeSet set;
    Make("view", kActorView);
    engine->vault->AddResource(MakeSpriteResource("a", {ActionSpec{"still", 1, 30, {FrameSpec::Solid(8, 8, 1)}}}));
    Actor* a = MakeWithSet("a", set);
    a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
    a->Activate(0);
    a->UpdateForFrame(true, false);
    EXPECT_EQ(sets.Count("draw"), 1);
    EXPECT_FALSE(a->HasFlag(kActorInVision)) << "no vision test on the first frame of a run";
    a->UpdateForFrame(true, true);
    EXPECT_TRUE(a->HasFlag(kActorInVision));
    // Out of the activated map: no draw event (the vision test would bring
    // it back while it is in view).
    a->flags &= ~kActorActivated;
    a->UpdateForFrame(true, false);
    EXPECT_EQ(sets.Count("draw"), 2);
    // An actor that is not alive does nothing, unless it animates while no
    // game runs.
    Actor* b = MakeWithSet("b", set);
    b->UpdateForFrame(true, true);
    EXPECT_EQ(sets.Count("draw"), 2);
    b->framesLeft = 3;
    b->UpdateForFrame(false, false);
    EXPECT_EQ(b->framesLeft, 3);
    b->flags |= kActorAnimatesStopped;
    b->UpdateForFrame(false, false);
    EXPECT_EQ(b->framesLeft, 2);
}
