// Axis, the activation-events canvas, the default view and path points:
// construction at the screen centre, screen sizes, zoom about the screen
// centre, grid snapping, the canvas that is never hit, and the chains of
// path points with their destruction from either end.
#include <cmath>

#include "actors/ActivationEventsCanvas.h"
#include "actors/DefaultView.h"
#include "actors/PathPoint.h"
#include "actors/SceneTestSupport.h"

using AxisTest = SceneTest;

TEST_F(AxisTest, IsTheRootAtTheScreenCentreWithItsCanvas)
{
    EXPECT_EQ(TheAxis, axis);
    EXPECT_EQ(engine->rootActor, axis);
    ASSERT_NE(axis->rectNode, nullptr);
    EXPECT_EQ(axis->rectNode->localTransform.x, GxFixedFromPixel(120));
    EXPECT_EQ(axis->rectNode->localTransform.y, GxFixedFromPixel(160));
    EXPECT_EQ(axis->rectNode->zDepth, 0);
    // Bounds include their last column and row, so a 240 by 320 screen ends at 239 and 319.
    EXPECT_EQ(axis->rectNode->ownBounds, (GxRect{0, 0, 239, 319}));
    EXPECT_EQ(axis->screenWidth, 240);
    EXPECT_EQ(axis->zoom, 1.0);
    // An actor without a parent hangs under the axis.
    Actor* a = Make("ball");
    EXPECT_EQ(a->parent, axis);
    EXPECT_EQ(a->ImageNode()->parent, axis->rectNode);

    ActivationEventsCanvas* canvas = TheActivationEventsCanvas;
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas, axis->eventsCanvas);
    EXPECT_EQ(canvas->rectNode->parent, axis->rectNode);
    EXPECT_EQ(canvas->rectNode->zDepth, 60500);
    GxNodeList hits;
    // The points run from the first column of the 240 wide screen to the last, so the canvas gives
    // no hit at its edges either.
    for (int x : {0, 1, 2, 120, 239})
        EXPECT_EQ(canvas->rectNode->HitTest(x, 0, 0, &hits), 0);
    EXPECT_FALSE(IsShownOnActivationEventsCanvas(EngineString("ball.0")));
    canvas->shownNames.Add(EngineString("ball.0"), 1);
    EXPECT_TRUE(IsShownOnActivationEventsCanvas(EngineString("ball.0")));
    // The name stays in shownNames here. Hiding the axis's node alone turns the answer to false,
    // so the answer needs both the name in the map and a visible axis.
    axis->rectNode->SetVisible(0);
    EXPECT_FALSE(IsShownOnActivationEventsCanvas(EngineString("ball.0")));
    axis->rectNode->SetVisible(1);

    // Full-screen bounds follow the screen size, not the position.
    axis->SetScreenSize(100, 50);
    EXPECT_EQ(axis->rectNode->ownBounds, (GxRect{0, 0, 99, 49}));
    EXPECT_EQ(canvas->rectNode->ownBounds, (GxRect{0, 0, 99, 49}));
    axis->SetPos(-500, 700, 0);
    EXPECT_EQ(axis->rectNode->ownBounds, (GxRect{0, 0, 99, 49}));
}

TEST_F(AxisTest, ZoomKeepsTheGamePointUnderTheScreenCentre)
{
    // The zooms build on each other: each round starts from the position and scale that the round
    // before left, so an error in keeping the centre would show from any starting zoom. 0.01 lies
    // below the lowest zoom, 1/32.
    for (double zoom : {2.0, 0.5, 3.7, 0.01, 1.0, 40.0}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        GxFixed before[2], after[2];
        // ScreenToObject needs a current transform. It is brought up to date only before the zoom;
        // after SetZoom the point is mapped without another call, so SetZoom must not leave a
        // stale transform behind.
        axis->rectNode->ComputeTransform();
        ASSERT_TRUE(axis->rectNode->ScreenToObject(120, 160, before));
        axis->SetZoom(zoom);
        double stored = zoom < 1.0 / 32 ? 1.0 / 32 : zoom;
        EXPECT_EQ(axis->zoom, stored);
        // Scales are fixed-point with 2048 to the unit, rounded to nearest: 3.7 * 2048 = 7577.6 is
        // stored as 7578.
        EXPECT_EQ(axis->rectNode->localTransform.xScale, GxFixed(std::trunc(stored * 2048 + 0.5)));
        ASSERT_TRUE(axis->rectNode->ScreenToObject(120, 160, after));
        // Within a pixel of the screen (whole-pixel positions).
        EXPECT_NEAR(after[0] / 2048.0, before[0] / 2048.0, 1.0 / stored + 1);
        // The allowance is one screen pixel in game units plus one unit: 0.5 + 1 at zoom 2, and 32
        // + 1 at the lowest zoom.
        EXPECT_NEAR(after[1] / 2048.0, before[1] / 2048.0, 1.0 / stored + 1);
    }
    axis->SetZoom(0.01);
    EXPECT_EQ(axis->zoom, 1.0 / 32);
    EXPECT_EQ(axis->rectNode->localTransform.xScale, 64);
}

TEST_F(AxisTest, GridSnapping)
{
    axis->gridOn = 1;
    axis->snapToGrid = 1;
    struct Case {
        int axisX, x, expected;
    } cases[] = {
        {120, 29, 20}, {120, 30, 40}, {120, 0, 0}, {125, 29, 25}, {125, 36, 45}, {125, -7, 5}, {121, 50, 41},
    };
    for (const Case& c : cases) {
        axis->rectNode->SetPosition(GxFixedFromPixel(c.axisX), GxFixedFromPixel(160));
        int32_t x = c.x, y = 33;
        axis->SnapToGrid(x, y);
        EXPECT_EQ(x, c.expected) << "axis " << c.axisX << " x " << c.x;
        // The axis stays at y 160, a multiple of 20, so 33 goes to 40 in every case.
        EXPECT_EQ(y, 40);
    }
    // Off, or spacing below a pixel at this zoom: unchanged.
    int32_t x = 29, y = 29;
    axis->snapToGrid = 0;
    axis->SnapToGrid(x, y);
    EXPECT_EQ(x, 29);
    axis->snapToGrid = 1;
    // A spacing of 20 is 20 / 32 = 0.625 of a pixel here. Snapping is on again, so only the zoom
    // can keep the values unchanged.
    axis->zoom = 1.0 / 32;
    axis->SnapToGrid(x, y);
    EXPECT_EQ(x, 29);
    EXPECT_EQ(y, 29);

    ViewGridSettings grid;
    grid.snap = 0;
    grid.gridOn = 1;
    grid.spacingX = 8;
    grid.spacingY = 12;
    grid.colour1 = 0x04030201;
    grid.colour2 = 0xFF0000FF;
    axis->ApplyGridSettings(grid);
    EXPECT_EQ(axis->gridSpacingY, 12);
    // Snapping was still on from the steps above, so the 0 must come from the settings.
    EXPECT_EQ(axis->snapToGrid, 0);
    // Colours are unpacked lowest byte first: 0x04030201 gives 1 at index 0 and 4 at index 3.
    EXPECT_EQ(axis->gridColours[2][0], 1);
    EXPECT_EQ(axis->gridColours[2][3], 4);
    EXPECT_EQ(axis->gridColours[3][3], 255);
    EXPECT_EQ(axis->gridColours[0][0], 255);
}

TEST_F(AxisTest, DefaultViewIsAViewClearedWithTheGame)
{
    engine->Services().CreateDefaultView();
    Actor* view = engine->viewActor;
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->destroyAsOwnClass, nullptr);
    EXPECT_EQ(view->type, kActorView);
    EXPECT_TRUE(view->HasFlag(kActorPostInitialised));
    EXPECT_EQ(view->rectNode->width, 240);
    EXPECT_EQ(engine->FindViewActor(), view);
    EXPECT_TRUE(IsPooledActor(view));
    // Shown on the canvas: its end marks the canvas for redrawing.
    TheActivationEventsCanvas->shownNames.Add(view->cloneName, 1);
    // Cleared after the name is added, so the 1 checked below can only come from the view's end.
    TheActivationEventsCanvas->rectNode->dirty = 0;
    ActorRef ref(view);
    GameEngine::RecycleActor(view);
    EXPECT_FALSE(ref.Get());
    EXPECT_EQ(TheActivationEventsCanvas->rectNode->dirty, 1);
    // The engine must drop its pointer too, or it would keep one to a destroyed view.
    EXPECT_EQ(engine->viewActor, nullptr);
}

TEST_F(AxisTest, PathPointChains)
{
    // A null previous point starts a new chain: the point hangs under the axis and raises
    // PathPointChains, which counts chains and not points.
    auto* first = new PathPoint(10, 20, nullptr);
    EXPECT_EQ(PathPointChains, 1);
    EXPECT_TRUE(first->HasFlag(kActorPathPoint));
    EXPECT_FALSE(first->HasFlag(kActorCollisionEnabled));
    EXPECT_EQ(first->framesLeft, 0);
    EXPECT_EQ(first->parent, axis);
    EXPECT_EQ(first->spriteNode->zDepth, 61000);
    EXPECT_EQ(first->spriteNode->localTransform.x, GxFixedFromPixel(10));
    EXPECT_NEAR(first->vars->transp, 0.2, 1e-12);
    EXPECT_STREQ(first->animationName.GetChars(), "iconPath");
    auto* second = new PathPoint(5, 6, first);
    // The test sets the forward links itself after each constructor call; for PlaceByClick the
    // link is checked further down.
    first->next = second;
    auto* third = new PathPoint(7, 8, second);
    second->next = third;
    EXPECT_EQ(PathPointChains, 1);
    EXPECT_EQ(second->parent, first);
    // Later points hang under the first point, not under the one before them, so the third has the
    // first as parent although it follows the second.
    EXPECT_EQ(third->parent, first);
    EXPECT_EQ(third->spriteNode->parent, first->spriteNode);

    // A later point takes the rest of the chain, unlinks itself, and leaves
    // the count.
    ActorRef r2(second), r3(third), r1(first);
    // The references are taken beforehand because the raw pointers to second and third must not be
    // read after this call.
    GameEngine::RecycleActor(second);
    EXPECT_FALSE(r2.Get());
    EXPECT_FALSE(r3.Get());
    EXPECT_TRUE(r1.Get());
    // Without the unlinking, recycling the first point later would follow a pointer to a destroyed
    // one.
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(PathPointChains, 1);
    // The first point takes its chain and the count.
    auto* again = new PathPoint(1, 1, first);
    first->next = again;
    ActorRef ra(again);
    GameEngine::RecycleActor(first);
    EXPECT_FALSE(ra.Get());
    EXPECT_EQ(PathPointChains, 0);

    // Clicks: the first point in the axis's units, later ones in the
    // first point's; a cleared game takes every point.
    PathPoint* a = PathPoint::PlaceByClick(130, 170);
    EXPECT_EQ(LastPathPoint, a);
    // The axis is at (120, 160) with zoom 1, so a click at (130, 170) is (10, 10) in its units.
    EXPECT_EQ(a->spriteNode->localTransform.x, GxFixedFromPixel(10));
    EXPECT_EQ(a->spriteNode->localTransform.y, GxFixedFromPixel(10));
    // No frame runs in this test, so the first point's transform is computed by hand before the
    // next click is mapped into its units: 140 - 130 = 10 and 175 - 170 = 5.
    a->spriteNode->ComputeTransform();
    PathPoint* b = PathPoint::PlaceByClick(140, 175);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(b->spriteNode->localTransform.x, GxFixedFromPixel(10));
    EXPECT_EQ(b->spriteNode->localTransform.y, GxFixedFromPixel(5));
    EXPECT_EQ(LastPathPoint, b);
    // The flag is raised only around the clearing and lowered again, so that nothing after it sees
    // a clearing still in progress.
    engine->clearingInProgress = 1;
    DestroyAllPooledActors();
    engine->clearingInProgress = 0;
    EXPECT_EQ(PathPointChains, 0);
    // LastPathPoint was b until the clearing, so null shows that the shared pointer was reset
    // along with the count and the name entry.
    EXPECT_EQ(LastPathPoint, nullptr);
    EXPECT_EQ(ActorsByName.FindStr("PathPoint"), nullptr);
}
