// Scenes drawn on the 240 x 320 test screen, written as PNG files
// (build/<type>/tests/pictures/scene-*.png) and compared pixel by pixel with
// pictures put together from the scene's description: a canvas drawn on
// with the pen, and a zoomed view.
#include "actors/SceneTestSupport.h"
#include "sprite/GxCanvas.h"

using ScenePictures = SceneTest;

TEST_F(ScenePictures, CanvasDrawing)
{
    // A 40 x 30 canvas at the axis (the screen centre): (120, 160) to
    // (159, 189).
    Actor* a = Make("board", kActorCanvas, nullptr, -1, 40, 30);
    a->Erase(0, 0, 248, 0);
    a->SetPen(248, 0, 0, 0, 3);
    a->MovePenTo(5, 5);
    a->LineTo(30, 5);   // a red bar 3 high from x 4 to 31
    a->SetPen(0, 252, 0, 0, 1);
    a->MovePenTo(-10, 20);
    a->LineTo(100, 20); // a green line across, clipped
    a->SetPen(248, 252, 0, 0, 4);
    a->PutPixel(39, 29); // a yellow dot in the corner, 3 x 3 of it inside
    ScenePicture expected(240, 320);
    expected.Rect(120, 160, 40, 30, kSceneBlue);
    expected.Rect(124, 164, 28, 3, kSceneRed);
    expected.Rect(120, 180, 40, 1, kSceneGreen);
    expected.Rect(157, 187, 3, 3, kSceneYellow);
    EXPECT_EQ(CheckScenePicture(render, screen, "scene-canvas-drawing", expected), 0);
}

TEST_F(ScenePictures, ZoomedView)
{
    // Two 10 x 10 canvases at game (0, 0) and (-30, 20) from the axis, which
    // sits at the screen centre; zoom 2 about the centre doubles them.
    Actor* a = Make("red", kActorCanvas, nullptr, -1, 10, 10);
    a->Erase(248, 0, 0, 0);
    a->SetPos(0, 0, 0);
    Actor* b = Make("green", kActorCanvas, nullptr, -1, 10, 10);
    b->Erase(0, 252, 0, 0);
    b->SetPos(-30, 20, 0);
    axis->SetZoom(2.0);
    ScenePicture expected(240, 320);
    expected.Rect(120, 160, 20, 20, kSceneRed);
    expected.Rect(60, 200, 20, 20, kSceneGreen);
    EXPECT_EQ(CheckScenePicture(render, screen, "scene-zoomed-view", expected), 0);
    // Back to 1: the same game points under the same screen points.
    axis->SetZoom(1.0);
    ScenePicture unzoomed(240, 320);
    unzoomed.Rect(120, 160, 10, 10, kSceneRed);
    unzoomed.Rect(90, 180, 10, 10, kSceneGreen);
    EXPECT_EQ(CheckScenePicture(render, screen, "scene-unzoomed-view", unzoomed), 0);
}
