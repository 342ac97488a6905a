// The mouse cursor: the cursor record of an actor, the cursor nodes made on
// first use and found again by the hash of their image's file name, the
// switch between cursors and back to the system cursor, animation, and a
// missing image that changes nothing.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include "foundation/ByteStream.h"
#include "game/MouseCursor.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxResource.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"
#include "support/GameFileWriter.h"
#include "support/VaultWriter.h"

namespace {

// Makes count images of 2 by 2 pixels whose first pixel rises by one per frame, from 0xFFFF0000 to
// 0xFFFF0003 for four frames, so no two frames are alike.
SpriteActionRecord Frames(const std::string& name, int count)
{
    SpriteActionRecord a{name, 1, {}};
    for (int i = 0; i < count; i++) {
        FrameImage img{2, 2, {0xFFFF0000u + static_cast<uint32_t>(i), 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}};
        a.frames.push_back(FrameRecord::FromImage(img, 0, 0));
    }
    return a;
}

CursorRecord Cursor(const char* image, uint8_t animate = 0)
{
    CursorRecord r;
    r.image = EngineString(image);
    r.animate = animate;
    return r;
}

} // namespace

class MouseCursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before SDL_Init, which picks the video driver; the final 0 keeps a driver already
        // chosen in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        ASSERT_NE(screen, nullptr);
        render = new GxRenderEngine(screen);
        VaultWriter w("2.1.5");
        // "ab" and "qb" share a hash, so they share a cursor node.
        for (const char* name : {"hand", "arrow", "ab", "qb"})
            w.Add(name, kGxTagSprite, w.SpriteBody(name, 1, {Frames("idle", 1)}));
        // The only image with more than one frame, which the animation test needs to see steps and
        // the wrap back to frame 0.
        w.Add("spinner", kGxTagSprite, w.SpriteBody("spinner", 2, {Frames("spin", 4)}));
        vaultBytes = w.Build();
        ASSERT_TRUE(render->vault->LoadIndex(rw_from_mem(vaultBytes.data(), static_cast<int>(vaultBytes.size()))));
        // The reset takes no engine: the cursor state it clears is not part of render and would
        // otherwise carry over from an earlier test.
        ResetMouseCursor();
    }
    void TearDown() override
    {
        // Runs while the engine and its nodes still exist; the screen surface belongs to SDL and
        // goes with SDL_Quit, after the engine that draws on it.
        ResetMouseCursor();
        delete render;
        SDL_Quit();
    }
    // Null when no node was made for the image. The id comes from the file name alone, so "hand"
    // finds the node made for "cursors\\hand".
    GxNode* NodeOf(const char* image) { return render->tree->FindById(CursorNodeId(EngineString(image))); }
    // Counts direct children of the default parent, hidden ones included, which shows whether a
    // call made a new node or reused one.
    int Children()
    {
        int n = 0;
        for (GxNode* c = render->tree->defaultParent->FirstChild(); c; c = c->NextSibling())
            n++;
        return n;
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    std::vector<uint8_t> vaultBytes;
};

TEST_F(MouseCursor, TheRecordReadsItsFieldsAndDropsTheLastByte)
{
    std::vector<uint8_t> bytes;
    GameStrings(55).Text(bytes, "cursors\\hand");
    // In the order of the record: horizontal frames, vertical frames, hot spot x, hot spot y.
    for (uint16_t v : {3, 2, 7, 9})
        AppendU16(bytes, v);
    bytes.push_back(1);
    // The record's last byte: it is consumed but lands in no field, so just the 0x42 after it may
    // be left over.
    bytes.push_back(0xEE);
    bytes.push_back(0x42); // what follows the record
    ByteReader in(bytes.data(), bytes.size());
    CursorRecord r;
    ASSERT_TRUE(ReadActorIconRecord(r, in));
    EXPECT_STREQ(r.image.GetChars(), "cursors\\hand");
    EXPECT_EQ(r.horizontalFrames, 3);
    EXPECT_EQ(r.verticalFrames, 2);
    EXPECT_EQ(r.hotSpotX, 7);
    EXPECT_EQ(r.hotSpotY, 9);
    EXPECT_EQ(r.animate, 1);
    EXPECT_EQ(in.BytesLeft(), 1u);
    // Tries every length short of a full record. The bound leaves out size - 1, which is the
    // complete record without the trailing 0x42; the longest cut lacks only the dropped byte and
    // must still fail.
    for (size_t cut = 0; cut + 1 < bytes.size(); cut++) {
        ByteReader shorter(bytes.data(), cut);
        CursorRecord s;
        EXPECT_FALSE(ReadActorIconRecord(s, shorter)) << cut;
    }
}

TEST_F(MouseCursor, ACursorNodeIsMadeOnceAboveEverythingAndFollowsThePointer)
{
    CursorRecord hand = Cursor("cursors\\hand");
    ASSERT_EQ(SetMouseCursor(render, &hand, 10, 20), 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    GxNode* node = NodeOf("hand");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->ToSprite(), nullptr);
    EXPECT_EQ(node->parent, render->tree->defaultParent);
    EXPECT_EQ(node->zDepth, 0xFFFF);
    // The node sits on top right at the pointer, so if it took part in hit tests it would be found
    // in place of what lies below.
    EXPECT_EQ(node->hitTestable, 0);
    EXPECT_EQ(node->visible, 1);
    // Positions are fixed point with 2048 units to the pixel, so x = 10 is stored as 20480.
    EXPECT_EQ(node->localTransform.x, 10 * 2048);
    EXPECT_EQ(node->localTransform.y, 20 * 2048);
    EXPECT_GE(node->ToSprite()->Resource()->refCount, 1u);
    // The same record at a new place must move the existing node, not add a second one.
    ASSERT_EQ(SetMouseCursor(render, &hand, 11, 5), 1);
    EXPECT_EQ(NodeOf("hand"), node);
    EXPECT_EQ(Children(), 1);
    EXPECT_EQ(node->localTransform.x, 11 * 2048);
    EXPECT_EQ(node->localTransform.y, 5 * 2048);
    render->Draw();
}

TEST_F(MouseCursor, SwitchingCursorsHidesOneNodeAndShowsAnother)
{
    CursorRecord hand = Cursor("hand"), arrow = Cursor("arrow");
    ASSERT_EQ(SetMouseCursor(render, &hand, 1, 1), 1);
    ASSERT_EQ(SetMouseCursor(render, &arrow, 2, 2), 1);
    EXPECT_EQ(NodeOf("hand")->visible, 0);
    EXPECT_EQ(NodeOf("arrow")->visible, 1);
    ASSERT_EQ(SetMouseCursor(render, &hand, 3, 3), 1);
    EXPECT_EQ(NodeOf("hand")->visible, 1);
    EXPECT_EQ(NodeOf("arrow")->visible, 0);
    // Hidden nodes stay in the tree for reuse: three switches between two images leave two nodes.
    EXPECT_EQ(Children(), 2);

    // Back to the system cursor: the area around the pointer is repainted.
    render->dirtyRects.Reset();
    ASSERT_EQ(SetMouseCursor(render, nullptr, 50, 60), 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(NodeOf("hand")->visible, 0);
    ASSERT_EQ(render->dirtyRects.Count(), 1);
    // The area reaches 8 pixels each way from the pointer at (50, 60): 50 - 8 = 42, 60 - 8 = 52,
    // 50 + 8 = 58, 60 + 8 = 68.
    EXPECT_EQ(render->dirtyRects[0].rect, (GxRect{42, 52, 58, 68}));
    render->Draw();
}

TEST_F(MouseCursor, AnImageMissingFromTheVaultChangesNothing)
{
    CursorRecord hand = Cursor("hand"), missing = Cursor("nowhere");
    ASSERT_EQ(SetMouseCursor(render, &hand, 4, 4), 1);
    // The failed call must have no partial effect: the old cursor stays visible at (4, 4), not (9,
    // 9), and no node is left for the missing name.
    EXPECT_EQ(SetMouseCursor(render, &missing, 9, 9), 0);
    EXPECT_EQ(NodeOf("hand")->visible, 1);
    EXPECT_EQ(NodeOf("hand")->localTransform.x, 4 * 2048);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(NodeOf("nowhere"), nullptr);
    // Without a cursor before, the system cursor stays.
    ASSERT_EQ(SetMouseCursor(render, nullptr, 0, 0), 1);
    // Failing must not hide the system cursor either, or the player would be left with no pointer
    // at all.
    EXPECT_EQ(SetMouseCursor(render, &missing, 9, 9), 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(MouseCursor, AnAnimatedCursorStepsOnEveryCall)
{
    // Both records name the same image and so share one node and sprite; only the animate flag of
    // the record passed decides whether a call steps.
    CursorRecord still = Cursor("spinner", 0), spinning = Cursor("spinner", 1);
    ASSERT_EQ(SetMouseCursor(render, &still, 0, 0), 1);
    GxSprite* sprite = NodeOf("spinner")->ToSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->Frame(), 0);
    ASSERT_EQ(SetMouseCursor(render, &still, 0, 0), 1);
    EXPECT_EQ(sprite->Frame(), 0);
    std::vector<int> frames;
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(SetMouseCursor(render, &spinning, 0, 0), 1);
        frames.push_back(sprite->Frame());
    }
    // The sprite stands at frame 0 after the still calls and steps once per call, so the first
    // spinning call already shows 1; with four frames, the fourth call wraps to 0.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 0, 1}));
}

TEST_F(MouseCursor, NamesOfEqualHashShareOneNode)
{
    // Kept as it always was: the node id is a weak hash of the name.
    ASSERT_EQ(CursorNodeId(EngineString("ab")), CursorNodeId(EngineString("qb")));
    CursorRecord ab = Cursor("ab"), qb = Cursor("qb");
    ASSERT_EQ(SetMouseCursor(render, &ab, 0, 0), 1);
    ASSERT_EQ(SetMouseCursor(render, &qb, 0, 0), 1);
    EXPECT_EQ(Children(), 1);
    EXPECT_EQ(NodeOf("qb")->visible, 1);
    // The second call found the node by its id and did not load "qb", so the sprite still shows
    // the image that came first.
    EXPECT_TRUE(NodeOf("qb")->ToSprite()->Resource()->name.EqualsChars("ab"));
}
