// Rectangle nodes: fixed-point bounds, the filled and wire-frame hit tests,
// hits through invisible ancestors and zero alpha, and sizing against the
// minimum size.
#include "actors/ActorTestSupport.h"
#include "sprite/GxColorXform.h"

using RectNodes = ActorTest;

TEST_F(RectNodes, AWireFrameIsHitNearItsEdgesOnly)
{
    Actor* wire = Make("wire", kActorRegionWire);
    Actor* filled = Make("filled", kActorRegionFilled);
    wire->SetPos(0, 0, 0);
    filled->SetPos(0, 0, 0);
    render->tree->UpdateAll();
    RectNode* w = wire->rectNode;
    RectNode* f = filled->rectNode;
    // Bounds are inclusive at both ends, so 0 to 199 covers 200 pixels.
    EXPECT_EQ(w->ownBounds, (GxRect{0, 0, 199, 199}));
    struct Case {
        int32_t x, y;
        int wireHit, filledHit;
    };
    // The wire frame's hit band reaches 3 pixels to either side of an edge. Around the left edge
    // at 0, x from -3 to 3 hits and -4 and 4 miss; inside the right edge at 199, 196 hits and 195
    // misses. The filled region takes the whole inside and nothing beyond its bounds.
    for (const Case& c : std::vector<Case>{{3, 100, 1, 1},
                                           {4, 100, 0, 1},
                                           {100, 100, 0, 1},
                                           {196, 100, 1, 1},
                                           {195, 100, 0, 1},
                                           {100, 200, 1, 0},
                                           {100, 203, 0, 0},
                                           {-3, 100, 1, 0},
                                           {-4, 100, 0, 0},
                                           {100, 202, 1, 0}}) {
        EXPECT_EQ(w->HitTest(c.x, c.y, 0, nullptr), c.wireHit) << c.x << "," << c.y;
        EXPECT_EQ(f->HitTest(c.x, c.y, 0, nullptr), c.filledHit) << c.x << "," << c.y;
    }
    // No hits through an invisible ancestor or at alpha 0.
    root->rectNode->SetVisible(0);
    EXPECT_EQ(f->HitTest(100, 100, 0, nullptr), 0);
    // Shown again first, so that the next miss can come only from the transparency.
    root->rectNode->SetVisible(1);
    filled->SetTransparency(1);
    render->tree->UpdateAll();
    EXPECT_EQ(f->HitTest(100, 100, 0, nullptr), 0);
    // An owned wire frame that takes no hits.
    w->ownedWithoutHits = 1;
    // The same point hit in the table above, so the flag alone makes it miss.
    EXPECT_EQ(w->HitTest(3, 100, 0, nullptr), 0);
}

TEST_F(RectNodes, SizesBelowTheMinimumAreRefused)
{
    Actor* region = Make("zone", kActorRegionFilled);
    RectNode* r = region->rectNode;
    r->MoveAndResize(30, 40, 300, 120);
    EXPECT_EQ(r->width, 300);
    // Positions are fixed point with 2048 to the pixel: 30 pixels are stored as 61440.
    EXPECT_EQ(r->localTransform.x, 30 * 2048);
    EXPECT_EQ(region->boxWidth, 300);
    EXPECT_EQ(region->vars->height, 120);
    // Each axis is judged by itself: the width of 10 is refused together with its x, while the
    // height of 100 is taken together with its y.
    r->MoveAndResize(50, 60, 10, 100);
    EXPECT_EQ(r->width, 300) << "10 is below the minimum of 15";
    EXPECT_EQ(r->localTransform.x, 30 * 2048) << "nor does x move";
    EXPECT_EQ(r->height, 100);
    EXPECT_EQ(r->localTransform.y, 60 * 2048);
    r->Resize(5, 20);
    EXPECT_EQ(r->width, 300);
    EXPECT_EQ(r->height, 20);
}

TEST_F(RectNodes, BoundsFollowScaleOrTheScreen)
{
    Actor* region = Make("zone", kActorRegionWire);
    RectNode* r = region->rectNode;
    r->MoveAndResize(10, 20, 100, 50);
    // A scale of 2048 is 1.0, so 3072 is 1.5: the width of 100 becomes 150 and the height stays
    // 50.
    r->SetScale(3 * 1024, 2048);
    r->ComputeTransform();
    EXPECT_EQ(r->ownBounds, (GxRect{10, 20, 10 + 150 - 1, 20 + 50 - 1}));
    GxRect box;
    r->QueryBoundingBox(box);
    EXPECT_EQ(box, r->ownBounds);
    r->fullScreen = 1;
    r->screenWidth = 240;
    r->screenHeight = 320;
    // With the flag set, position and scale no longer count: the bounds run from 0 to the screen
    // size less one.
    r->ComputeTransform();
    EXPECT_EQ(r->ownBounds, (GxRect{0, 0, 239, 319}));
    r->QueryBoundingBox(box);
    EXPECT_EQ(box, (GxRect{10, 20, 159, 69})) << "the box itself, whatever the full-screen flag";
}
