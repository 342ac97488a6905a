// Sprite nodes: frame selection and stepping on the action's schedule,
// tiling, hit tests on the frame's pixels, cloning, and the degenerate cases
// (no frames, no actions, zero scale, never attached) that must not crash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SpriteFixtures.h"
#include "SpriteTestScreen.h"
#include "foundation/EngineString.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxSpriteResource.h"

namespace {

class SpriteTest : public ScreenTest {
protected:
    void TearDown() override
    {
        ScreenTest::TearDown();  // nodes go with the tree, before their resource
        delete resource;
    }
    GxSpriteResource* resource = nullptr;
};

// A 4-frame action "walk" of 4 x 3 frames with the hot spot at the top-left,
// each frame filled with its own colour, and an action "cross" whose single
// frame has a transparent centre.
GxSpriteResource* WalkAndCross(int16_t walkRate = 0)
{
    std::vector<FrameSpec> walk;
    for (int i = 0; i < 4; ++i)
        walk.push_back(FrameSpec::Solid(4, 3, (uint16_t)(0x1000 * (i + 1))));
    std::vector<FrameSpec> cross{FrameSpec::Rows({"ABA", "B.B", "ABA"}, -1, -1)};
    return MakeSpriteResource("hero", {{"walk", 7, walkRate, walk}, {"cross", 9, 0, cross}});
}

TEST_F(SpriteTest, SetFrameClampsAndOnlyMarksRealChanges)
{
    resource = WalkAndCross();
    GxSprite* s = new GxSprite(resource, nullptr);
    tree->AttachNode(nullptr, s);
    tree->UpdateAll();
    struct Case {
        int32_t set, expected;
    };
    for (Case c : {Case{2, 2}, Case{-5, 0}, Case{14, 3}, Case{1, 1}}) {
        s->SetFrame(c.set);
        EXPECT_EQ(s->Frame(), c.expected) << "SetFrame(" << c.set << ")";
    }
    tree->UpdateAll();
    s->SetFrame(1);
    EXPECT_EQ(s->dirty, 0);

    EXPECT_TRUE(s->SetActionByName(EngineString("cross")));
    EXPECT_EQ(s->Frame(), 0);  // clamped to the one frame
    EXPECT_EQ(s->dirty, 1);
    EXPECT_FALSE(s->SetActionByName(EngineString("jump")));
    EXPECT_EQ(s->Action()->id, 9u);
    EXPECT_FALSE(s->SetActionById(1234));
    EXPECT_TRUE(s->SetActionById(7));
    EXPECT_EQ(s->Action()->id, 7u);
}

TEST_F(SpriteTest, StepsFollowTheDirectionAndReportTheLastFrame)
{
    resource = WalkAndCross(30);
    GxSprite* s = new GxSprite(resource, nullptr);
    tree->AttachNode(nullptr, s);
    // Forward: 0 -> 1 -> 2 -> 3 (reports) -> 0.
    std::vector<std::pair<int32_t, int>> forward;
    for (int i = 0; i < 5; ++i) {
        int r = s->DoStep(true, 30);
        forward.push_back({s->Frame(), r});
    }
    EXPECT_EQ(forward, (std::vector<std::pair<int32_t, int>>{{1, 0}, {2, 0}, {3, 1}, {0, 0}, {1, 0}}));
    // Backward: 1 -> 0 (reports) -> 3 -> 2.
    std::vector<std::pair<int32_t, int>> backward;
    for (int i = 0; i < 3; ++i) {
        int r = s->DoStep(false, 30);
        backward.push_back({s->Frame(), r});
    }
    EXPECT_EQ(backward, (std::vector<std::pair<int32_t, int>>{{0, 1}, {3, 0}, {2, 0}}));

    // A one-frame action never reports.
    s->SetActionByName(EngineString("cross"));
    EXPECT_EQ(s->DoStep(true, 30), 0);
    EXPECT_EQ(s->DoStep(false, 30), 0);
}

TEST_F(SpriteTest, StepsComeOnTheActionSchedule)
{
    struct Case {
        int16_t rate;
        double basis;
        std::vector<int> dueTicks;  // 1-based, within the first 70 ticks
    };
    const Case cases[] = {
        {15, 30, {}},  // every other tick, checked below
        {30, 30, {}},
        {-10000, 30, {1, 32, 63}},  // one frame a second
    };
    for (const Case& c : cases) {
        delete resource;
        resource = WalkAndCross(c.rate);
        GxSprite* s = new GxSprite(resource, nullptr);
        tree->AttachNode(nullptr, s);
        std::vector<int> due;
        int32_t last = s->Frame();
        for (int tick = 1; tick <= 70; ++tick) {
            s->DoStep(true, c.basis);
            if (s->Frame() != last)
                due.push_back(tick);
            last = s->Frame();
        }
        if (c.rate == 15) {
            ASSERT_EQ(due.size(), 35u);
            for (size_t i = 0; i < due.size(); ++i)
                EXPECT_EQ(due[i], (int)(1 + 2 * i));
        } else if (c.rate == 30) {
            EXPECT_EQ(due.size(), 70u);
        } else {
            EXPECT_EQ(due, c.dueTicks);
        }
        tree->DeleteNode(s);
    }
}

TEST_F(SpriteTest, BoundsDrawingAndHitTests)
{
    resource = WalkAndCross();
    GxSprite* s = new GxSprite(resource, nullptr);
    s->SetActionByName(EngineString("cross"));
    s->SetPosition(GxFixedFromPixel(11), GxFixedFromPixel(21));
    tree->AttachNode(nullptr, s);
    engine->Draw();
    EXPECT_EQ(s->ownBounds, (GxRect{10, 20, 12, 22}));
    GxRect box;
    s->QueryBoundingBox(box);
    EXPECT_EQ(box, s->ownBounds);
    EXPECT_EQ(PixelAt(screen, 10, 20), FrameSpec::Colour('A'));
    EXPECT_EQ(PixelAt(screen, 11, 20), FrameSpec::Colour('B'));
    EXPECT_EQ(PixelAt(screen, 11, 21), 0);

    NodeList list;
    tree->HitTestPoint(10, 20, 0, list);
    EXPECT_EQ(list.count, 1);
    tree->HitTestPoint(11, 21, 0, list);  // transparent centre, inside the bounds
    EXPECT_EQ(list.count, 0);

    // Visible value 2: not drawn, still hit.
    s->SetVisible(2);
    engine->Draw();
    EXPECT_EQ(PixelAt(screen, 10, 20), 0);
    tree->HitTestPoint(10, 20, 0, list);
    EXPECT_EQ(list.count, 1);
    // Transparent by its colour transform, or not hit-testable: never hit.
    s->SetColorXform(GxColorXform::Make(255, 255, 255, 0, 0, 0, 0));
    tree->UpdateAll();
    tree->HitTestPoint(10, 20, 0, list);
    EXPECT_EQ(list.count, 0);
}

TEST_F(SpriteTest, TiledSpritesSpanTheScreen)
{
    resource = MakeSpriteResource(
        "tile", {{"a", 1, 0, {FrameSpec::Rows({"AB..", "B...", "....", "...C"}, 0, 0)}}});
    GxSprite* s = new GxSprite(resource, nullptr);
    s->tilingMode = GxSprite::kTileHorizontal;
    s->SetPosition(GxFixedFromPixel(-37), GxFixedFromPixel(50));
    tree->AttachNode(nullptr, s);
    engine->Draw();
    EXPECT_EQ(s->ownBounds, (GxRect{0, 50, 319, 53}));
    GxRect base;
    s->QueryBoundingBox(base);
    EXPECT_EQ(base, (GxRect{-37, 50, -34, 53}));
    // Tiles repeat every 4 pixels from x = -37: columns 3, 7, 11, ... hold 'A'.
    for (int x = 3; x + 2 < 320; x += 4) {
        ASSERT_EQ(PixelAt(screen, x, 50), FrameSpec::Colour('A')) << x;
        ASSERT_EQ(PixelAt(screen, x + 1, 50), FrameSpec::Colour('B')) << x;
        ASSERT_EQ(PixelAt(screen, x + 2, 50), 0) << x;
    }
    EXPECT_EQ(PixelAt(screen, 2, 53), FrameSpec::Colour('C'));
    EXPECT_EQ(PixelAt(screen, 3, 49), 0);

    // Hit tests wrap into the base tile.
    NodeList list;
    tree->HitTestPoint(203, 50, 0, list);
    EXPECT_EQ(list.count, 1);
    tree->HitTestPoint(205, 50, 0, list);
    EXPECT_EQ(list.count, 0);

    // Both axes: the whole screen.
    s->tilingMode = GxSprite::kTileBoth;
    s->MarkDirty();
    engine->Draw();
    EXPECT_EQ(s->ownBounds, (GxRect{0, 0, 319, 239}));
    EXPECT_EQ(PixelAt(screen, 3, 2), FrameSpec::Colour('A'));
    EXPECT_EQ(PixelAt(screen, 2, 237), FrameSpec::Colour('C'));
    tree->HitTestPoint(3, 230, 0, list);
    EXPECT_EQ(list.count, 1);
}

// Tiles sit on whole pixels; a scaled frame at a fractional position, or one
// whose hot spot lies outside it, must still give the same picture whether
// the screen is repainted whole or in bands.
TEST_F(SpriteTest, TiledDrawingDoesNotDependOnTheClip)
{
    resource = MakeSpriteResource("tile", {{"a", 1, 0,
                                            {FrameSpec::Rows({"AB.C", "BCD.", "..EA"}, -1, -1),
                                             FrameSpec::Rows({"AAB", "C.D"}, 17, -23)}}});
    struct Case {
        int32_t frame, mode;
        GxFixed x, y, xScale, yScale;
    };
    const Case cases[] = {
        {0, GxSprite::kTileBoth, 471181, 134548, 2816, 626},
        {0, GxSprite::kTileVertical, 5000, 7777, 3000, 5000},
        {1, GxSprite::kTileBoth, 12345, 54321, 2048, 2048},
        {1, GxSprite::kTileHorizontal, -9999, 99999, 1500, 2600},
    };
    GxSprite* s = new GxSprite(resource, nullptr);
    tree->AttachNode(nullptr, s);
    for (const Case& c : cases) {
        s->SetFrame(c.frame);
        s->tilingMode = c.mode;
        s->SetPosition(c.x, c.y);
        s->SetScale(c.xScale, c.yScale);
        s->MarkDirty();
        engine->dirtyRects.AddRect(engine->screenRect);
        engine->Draw();
        std::vector<uint8_t> full = ScreenBytes(screen);
        std::memset(screen->pixels, 0x55, (size_t)screen->pitch * screen->h);
        for (int y = 0; y < 240; y += 13)
            engine->dirtyRects.AddRect(GxRect{0, y, 319, y + 12});
        ASSERT_GT(engine->dirtyRects.Count(), 1);
        engine->Draw();
        EXPECT_TRUE(ScreenBytes(screen) == full) << "frame " << c.frame << " mode " << c.mode;
    }
}

// Along its untiled axis a tiled sprite draws where its bounds say, also at
// a position just below a whole pixel, so moving it away leaves nothing.
TEST_F(SpriteTest, TiledSpritesLeaveNoTrailAlongTheUntiledAxis)
{
    resource = MakeSpriteResource("bar", {{"a", 1, 0, {FrameSpec::Solid(3, 2, 0xFFFF)}}});
    GxSprite* s = new GxSprite(resource, nullptr);
    s->tilingMode = GxSprite::kTileVertical;
    s->SetPosition(GxFixedFromPixel(10) + 2000, 0);
    tree->AttachNode(nullptr, s);
    engine->Draw();
    EXPECT_EQ(s->ownBounds, (GxRect{11, 0, 13, 239}));
    EXPECT_EQ(PixelAt(screen, 11, 100), 0xFFFF);
    EXPECT_EQ(PixelAt(screen, 10, 100), 0);
    s->SetPosition(GxFixedFromPixel(100), 0);
    engine->Draw();
    for (int x = 0; x < 50; ++x)
        ASSERT_EQ(PixelAt(screen, x, 100), 0) << x;
}

TEST_F(SpriteTest, OwnersWithTileMatricesNeedStrictVisibility)
{
    resource = WalkAndCross();
    int owner = 0;
    GxNode* parent = new GxNode();
    parent->SetVisible(2);
    tree->AttachNode(nullptr, parent);
    GxSprite* s = new GxSprite(resource, &owner);
    tree->AttachNode(parent, s);
    engine->Draw();
    EXPECT_EQ(PixelAt(screen, 0, 0), 0x1000);
    GxSprite::ownerHasTileMatrixHook = [](void* o) { return o != nullptr; };
    s->MarkDirty();
    engine->Draw();
    GxSprite::ownerHasTileMatrixHook = nullptr;
    EXPECT_EQ(PixelAt(screen, 0, 0), 0);
}

TEST_F(SpriteTest, CloneKeepsActionAndFrameOnly)
{
    resource = WalkAndCross();
    int owner = 0;
    GxSprite* s = new GxSprite(resource, &owner);
    s->SetFrame(2);
    s->SetPosition(100, 100);
    s->zDepth = 4;
    s->tilingMode = GxSprite::kTileVertical;
    GxSprite* copy = static_cast<GxNode*>(s)->Clone()->ToSprite();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Action(), s->Action());
    EXPECT_EQ(copy->Frame(), 2);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->localTransform, GxTransform{});
    EXPECT_EQ(copy->zDepth, 0);
    EXPECT_EQ(copy->tilingMode, 0);
    EXPECT_EQ(copy->GetResource(), resource);
    delete copy;
    delete s;
}

TEST_F(SpriteTest, DegenerateSpritesDoNotCrash)
{
    resource = MakeSpriteResource("odd", {{"empty", 3, 0, {}}, {"one", 4, 0, {FrameSpec::Solid(2, 2, 0xFFFF)}}});
    // An action without frames.
    GxSprite* empty = new GxSprite(resource, nullptr);
    ASSERT_EQ(empty->FrameCount(), 0);
    empty->SetFrame(3);
    EXPECT_EQ(empty->Frame(), 0);
    EXPECT_EQ(empty->DoStep(true, 30), 0);
    EXPECT_EQ(empty->DoStep(false, 30), 0);
    tree->AttachNode(nullptr, empty);
    GxRect r;
    empty->QueryBoundingBox(r);
    EXPECT_FALSE(r.Valid());
    NodeList list;
    engine->Draw();
    tree->HitTestPoint(0, 0, 0, list);
    EXPECT_EQ(list.count, 0);
    empty->tilingMode = GxSprite::kTileBoth;
    empty->MarkDirty();
    engine->Draw();

    // Zero scale, plain and tiled.
    GxSprite* flat = new GxSprite(resource, nullptr);
    flat->SetActionByName(EngineString("one"));
    flat->SetScale(0, 0);
    flat->tilingMode = GxSprite::kTileBoth;
    tree->AttachNode(nullptr, flat);
    engine->Draw();
    tree->HitTestPoint(0, 0, kGxHitCollectAll, list);
    EXPECT_EQ(list.count, 0);
    flat->tilingMode = GxSprite::kTileNone;
    flat->MarkDirty();
    engine->Draw();
    int32_t x = 5, y = 5;
    flat->WrapToTile(x, y);

    // A resource without actions.
    GxSpriteResource* bare = MakeSpriteResource("bare", {});
    GxSprite* none = new GxSprite(bare, nullptr);
    EXPECT_EQ(none->Action(), nullptr);
    EXPECT_EQ(none->DoStep(true, 30), 0);
    EXPECT_FALSE(none->SetActionByName(EngineString("x")));
    tree->AttachNode(nullptr, none);
    engine->Draw();
    EXPECT_EQ(none->HitTest(0, 0, 0, nullptr), 0);
    tree->DeleteNode(none);
    delete bare;

    // A sprite never attached: its operations work on its own fields.
    GxSprite loose(resource, nullptr);
    loose.SetActionByName(EngineString("one"));
    loose.SetPosition(GxFixedFromPixel(5), 0);
    loose.ComputeTransform();
    EXPECT_EQ(loose.ownBounds, (GxRect{5, 0, 6, 1}));
    loose.Draw(engine->paintTarget, engine->screenRect);
    EXPECT_EQ(loose.HitTest(5, 0, 0, &list), 1);
    loose.Invalidate(0);
}

}  // namespace
