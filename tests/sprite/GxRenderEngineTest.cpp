// The frame: drawing through the dirty rectangles equals a full repaint of
// the same scene over a seeded random sequence of changes; sprites under
// opaque ones are passed over only where nothing would show them; a frame
// without changes sends nothing to the display; the fill rules and the lost
// screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "SpriteFixtures.h"
#include "foundation/Allocation.h"
#include "SpriteTestScreen.h"
#include "sprite/GxSprite.h"

namespace {

// Sprites made by a test refer to the one resource kept here. Tests that use only boxes leave it
// null, which is harmless since deleting a null pointer does nothing.
class RenderEngineTest : public ScreenTest {
protected:
    void TearDown() override
    {
        // The base fixture finishes first, because sprites still in the tree were built with a
        // pointer to the resource and must not outlive it.
        ScreenTest::TearDown();
        delete resource;
    }
    GxSpriteResource* resource = nullptr;
};

// Redraws the whole screen from the current scene and answers whether it
// equals what the incremental frames left there.
::testing::AssertionResult MatchesFullRepaint(GxRenderEngine* engine, SDL_Surface* screen)
{
    // The copy has to be taken before the repaint, as Draw writes to the same surface. After the
    // call the screen holds the full repaint, so the next incremental frame starts from that
    // picture.
    std::vector<uint8_t> incremental = ScreenBytes(screen);
    // Marking the whole screen dirty forces Draw to rebuild every pixel from the scene, whatever
    // the earlier frames left there.
    engine->dirtyRects.AddRect(engine->screenRect);
    engine->Draw();
    std::vector<uint8_t> full = ScreenBytes(screen);
    // Pixels are 16 bits wide, so the index moves two bytes at a time and both bytes are compared.
    for (size_t i = 0; i < full.size(); i += 2) {
        if (full[i] != incremental[i] || full[i + 1] != incremental[i + 1]) {
            size_t px = i / 2;
            // The position follows from the pitch, not from the visible width. With a pitch of 640
            // bytes a row has 320 pixels, so byte 1300 is pixel 650, that is x 10, y 2.
            int x = (int)(px % (screen->pitch / 2)), y = (int)(px / (screen->pitch / 2));
            auto failure = ::testing::AssertionFailure();
            failure << "pixel (" << x << ", " << y << ") differs";
            uint16_t inc, ful;
            std::memcpy(&inc, &incremental[i], 2);
            std::memcpy(&ful, &full[i], 2);
            failure << " inc " << inc << " full " << ful;
            NodeList hits;
            // Rectangles include both corners, so x, y, x, y is a single pixel. The message then
            // lists the nodes found there with the state that decides how they draw.
            engine->tree->CollectInRect(nullptr, GxRect{x, y, x, y}, 0, hits);
            for (GxNode* n : hits) {
                if (!n) continue;
                const GxTransform& t = n->compositeTransform;
                failure << "\n node " << (n->ToSprite() ? "sprite" : "box") << " vis " << n->visible << " t " << t.x << "," << t.y << " s " << t.xScale << "," << t.yScale
                        << " b " << n->ownBounds.x0 << "," << n->ownBounds.y0 << "," << n->ownBounds.x1 << "," << n->ownBounds.y1
                        << " tile " << (n->ToSprite() ? n->ToSprite()->tilingMode : 0) << " frame " << (n->ToSprite() ? n->ToSprite()->Frame() : -1)
                        << " alpha " << (int)n->compositeColor.alpha << " id " << (int)n->compositeColor.identity;
            }
            // Only the first differing pixel is reported; one wrong rectangle would otherwise
            // flood the log.
            return failure;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(RenderEngineTest, DirtyFramesEqualFullRepaintsOverRandomChanges)
{
    // Sprite frames with holes and an off-centre hot spot, and plain boxes.
    resource = MakeSpriteResource(
        "mix", {{"a", 1, 0,
                 {FrameSpec::Rows({"..AAAA..", ".ABBBBA.", "ABB..BBA", "ABB..BBA", ".ABBBBA.", "..AAAA.."}, -3, -2),
                  FrameSpec::Solid(13, 7, 0x7BEF, 2, 1), FrameSpec::Rows({"C.C.C", ".D.D.", "C.C.C"}, 0, 0),
                  // hot spot far outside the frame
                  FrameSpec::Rows({"EEF", "F.E"}, 9, -7)}}});
    // Each seed gives its own sequence of 300 steps and is named in the failure trace, so a
    // failing run can be repeated by itself.
    for (uint32_t seed : {20261214u, 7u, 99u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        uint32_t background = 0xFF203040;
        engine->SetBackground(&background);
        std::vector<GxNode*> nodes;
        GxNode* group = new GxNode();
        tree->AttachNode(nullptr, group);
        // Gives whole pixels from -20 to 339 plus a fraction below one pixel, so nodes also land
        // partly or wholly off the screen. Callers take 3/4 of it for y, roughly -15 to 254, to
        // suit the lower height.
        auto randomPosition = [&] { return GxFixedFromPixel((int)(rng() % 360) - 20) + (GxFixed)(rng() % 2048); };
        auto add = [&] {
            GxImage* n;
            if (rng() % 2) {
                n = new BoxImage(1 + rng() % 40, 1 + rng() % 40, (uint16_t)rng());
            } else {
                GxSprite* s = new GxSprite(resource, nullptr);
                s->SetFrame((int32_t)(rng() % 4));
                if (rng() % 8 == 0)
                    s->tilingMode = 1 + rng() % 3;
                n = s;
            }
            n->SetPosition(randomPosition(), randomPosition() * 3 / 4);
            // Only five depths are shared by twenty or more nodes, so ties are common and the
            // order among equal depths is tested along with the depths themselves.
            n->zDepth = (int32_t)(rng() % 5);
            // About a third of the nodes hang under the group, so that moving it shifts several
            // nodes without any of them being changed directly.
            tree->AttachNode(rng() % 3 == 0 ? group : nullptr, n);
            nodes.push_back(n);
        };
        for (int i = 0; i < 20; ++i)
            add();
        // Brings the screen up to date with the starting scene; the comparisons below concern what
        // later frames add to it.
        engine->Draw();

        for (int step = 0; step < 300; ++step) {
            int changes = 1 + rng() % 6;
            for (int k = 0; k < changes; ++k) {
                // Deletions can empty the list. The node is then null and the cases that need one
                // do nothing, while adding a node and moving the group still work.
                GxNode* n = nodes.empty() ? nullptr : nodes[rng() % nodes.size()];
                switch (rng() % 10) {
                case 0:
                case 1:
                    if (n)
                        n->SetPosition(randomPosition(), randomPosition() * 3 / 4);
                    break;
                case 2:
                    // Scales run from 512 to 4607 where 2048 is full size, so from a quarter to
                    // about 2.25 times, separately for each axis.
                    if (n)
                        n->SetScale(512 + rng() % 4096, 512 + rng() % 4096);
                    break;
                case 3:
                    // The last value is the opacity. Half the time it is 255, so nodes keep
                    // switching between covering what lies below and letting it through.
                    if (n)
                        n->SetColorXform(GxColorXform::Make(128 + rng() % 128, 255, 128 + rng() % 128, rng() % 64, 0,
                                                            rng() % 64, rng() % 2 ? 255 : 64 + rng() % 192));
                    break;
                case 4:
                    if (n)
                        n->SetVisible(n->visible ? 0 : 1);
                    break;
                case 5:
                    // The new depth may equal the old one, so a change that changes nothing is
                    // part of the mix.
                    if (n)
                        n->SetZDepth((int32_t)(rng() % 5));
                    break;
                case 6:
                    add();
                    break;
                case 7:
                    if (n) {
                        tree->DeleteNode(n);
                        // The pointer must leave the list as well, or a later step could pick a
                        // node that no longer exists.
                        nodes.erase(std::find(nodes.begin(), nodes.end(), n));
                    }
                    break;
                case 8:
                    // Dividing by 8 keeps the group within about -3 to 43 pixels, so its children
                    // stay mostly on the screen while all of them move at once.
                    group->SetPosition(randomPosition() / 8, randomPosition() / 8);
                    break;
                case 9:
                    // Whatever in the list is not a sprite was made by add as a BoxImage, which is
                    // what makes the cast below valid. Writing its pixel directly tells the engine
                    // nothing, hence the MarkDirty after it.
                    if (n && n->ToSprite())
                        n->ToSprite()->SetFrame((int32_t)(rng() % 4));
                    else if (n)
                        static_cast<BoxImage*>(n)->pixel = (uint16_t)rng(), n->MarkDirty();
                    break;
                }
            }
            // This frame may rely only on the dirty rectangles the changes left. Checking after
            // every step ties a difference to the few changes just made.
            engine->Draw();
            ASSERT_TRUE(MatchesFullRepaint(engine, screen)) << "after step " << step;
        }
        // Nodes under the group are left to the deletion of the group. That comes last because the
        // loop still reads the parent of every node in the list.
        for (GxNode* n : nodes)
            if (n->parent != group)
                tree->DeleteNode(n);
        tree->DeleteNode(group);
    }
}

// A sprite under opaque sprites drawn after it is passed over only where
// they wholly cover it; the picture shows it wherever anything lets it
// through. Each scene is drawn with the lower sprite and again without it:
// the two pictures differ exactly when it must show.
TEST_F(RenderEngineTest, OccludedSpritesArePassedOverOnlyWhereNothingShowsThem)
{
    std::vector<std::string> holed(16, std::string(16, 'A'));
    // The hole covers columns and rows 7 and 8. With the sprite at (16, 16) it lies at 23 and 24,
    // inside the lower sprite's 20 to 27.
    holed[7][7] = holed[7][8] = holed[8][7] = holed[8][8] = '.';
    resource = MakeSpriteResource(
        "occ", {{"a", 1, 0,
                 {FrameSpec::Solid(16, 16, 0x07E0), FrameSpec::Solid(8, 8, 0xF800), FrameSpec::Rows(holed, 0, 0),
                  FrameSpec::Solid(16, 16, 0x001F, 4, 0)}}});
    uint32_t background = 0xFF203040;
    engine->SetBackground(&background);

    struct Scene {
        GxSpriteResource* resource;
        GxNodeTree* tree;
        // Holds only nodes without a parent. Children go with their parent, so listing them too
        // would delete them twice.
        std::vector<GxNode*> roots;
        // New sprites keep the default depth, so among siblings the order of these calls is the
        // drawing order on which the cases depend.
        GxSprite* Sprite(int frame, int x, int y, GxNode* parent = nullptr)
        {
            GxSprite* s = new GxSprite(resource, nullptr);
            s->SetFrame(frame);
            s->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
            tree->AttachNode(parent, s);
            if (!parent)
                roots.push_back(s);
            return s;
        }
        GxNode* Group()
        {
            GxNode* g = new GxNode();
            tree->AttachNode(nullptr, g);
            roots.push_back(g);
            return g;
        }
    };
    // The lower sprite is 8 x 8 at (20, 20); each scene adds it where the
    // comment says, and what goes over it.
    struct Case {
        const char* name;
        bool shows;
        // The lambdas capture nothing and so convert to a plain function pointer; everything they
        // need comes through the scene. Each must set lower, which is read right after the build.
        void (*build)(Scene&, GxSprite*& lower);
    };
    const Case cases[] = {
        {"under an opaque sprite", false, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             s.Sprite(0, 16, 16);
         }},
        {"under two opaque sprites that cover it together", false, [](Scene& s, GxSprite*& lower) {
             // The covers span x 8 to 23 and 24 to 39, and the lower sprite spans 20 to 27.
             // Neither hides it alone, so the seam between 23 and 24 must count as covered.
             lower = s.Sprite(1, 20, 20);
             s.Sprite(0, 8, 16);
             s.Sprite(0, 24, 16);
         }},
        {"under an opaque sprite with its hot spot off its corner", false, [](Scene& s, GxSprite*& lower) {
             // The frame starts 4 pixels right of the position, so a sprite at 12 covers x 16 to
             // 31. The test for cover must use the drawn area, not the position.
             lower = s.Sprite(1, 20, 20);
             s.Sprite(3, 12, 16);
         }},
        {"partly beside an opaque sprite", true, [](Scene& s, GxSprite*& lower) {
             // The lower sprite spans x 28 to 35 and the cover ends at 31, so four columns stay in
             // view.
             lower = s.Sprite(1, 28, 20);
             s.Sprite(0, 16, 16);
         }},
        {"under a sprite with a hole", true, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             s.Sprite(2, 16, 16);
         }},
        {"under a translucent sprite", true, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             s.Sprite(0, 16, 16)->SetColorXform(GxColorXform::Make(255, 255, 255, 0, 0, 0, 128));
         }},
        {"under an opaque sprite in a translucent group", true, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             // The upper sprite's own colour is opaque and the translucency comes from its parent,
             // so only the combined colour gives the right answer.
             GxNode* group = s.Group();
             s.Sprite(0, 16, 16, group);
             group->SetColorXform(GxColorXform::Make(255, 255, 255, 0, 0, 0, 128));
         }},
        {"under a sprite scaled to half", true, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             // At half scale the cover shrinks to 8 x 8 and ends at 23, hiding just a 4 x 4 corner
             // of the lower sprite.
             s.Sprite(0, 16, 16)->SetScale(kGxFixedOne / 2, kGxFixedOne / 2);
         }},
        {"under a hidden sprite", true, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             s.Sprite(0, 16, 16)->SetVisible(0);
         }},
        {"under a sprite of a hidden group", true, [](Scene& s, GxSprite*& lower) {
             lower = s.Sprite(1, 20, 20);
             // The sprite itself stays visible and only its parent is hidden, so the state of the
             // parents has to be taken into account.
             GxNode* group = s.Group();
             s.Sprite(0, 16, 16, group);
             group->SetVisible(0);
         }},
        {"over an opaque sprite drawn before it", true, [](Scene& s, GxSprite*& lower) {
             s.Sprite(0, 16, 16);
             lower = s.Sprite(1, 20, 20);
         }},
        {"a child of an opaque sprite", true, [](Scene& s, GxSprite*& lower) {
             GxSprite* parent = s.Sprite(0, 16, 16);
             // The position is relative to the parent: 16 + 4 puts the child at (20, 20), as in
             // the other cases. It is drawn after its parent and so lies on top.
             lower = s.Sprite(1, 4, 4, parent);
         }},
    };
    // Twice: the frames learn their shape on their first draw.
    auto draw = [&] {
        for (int k = 0; k < 2; ++k) {
            // Without this the second pass would find no change and draw nothing.
            engine->dirtyRects.AddRect(engine->screenRect);
            engine->Draw();
        }
        return ScreenBytes(screen);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene{resource, tree, {}};
        GxSprite* lower = nullptr;
        c.build(scene, lower);
        std::vector<uint8_t> with = draw();
        // The flag describes the last draw and must be read before the sprite is deleted. It
        // catches a hidden sprite that was drawn needlessly, which the pictures cannot reveal.
        EXPECT_EQ(lower->occluded != 0, !c.shows);
        tree->DeleteNode(lower);
        // The deleted sprite must not be deleted again by the loop below. Where it was a child it
        // was never in the list, and the erase removes nothing.
        scene.roots.erase(std::remove(scene.roots.begin(), scene.roots.end(), lower), scene.roots.end());
        std::vector<uint8_t> without = draw();
        // Catches the opposite mistake: a sprite passed over although it shows would leave the two
        // pictures equal.
        EXPECT_EQ(with != without, c.shows);
        for (GxNode* n : scene.roots)
            tree->DeleteNode(n);
    }
}

// A node whose bounds reach the 32-bit limits (a huge scale, a far offset)
// still meets the dirty rectangles it covers.
TEST_F(RenderEngineTest, BoundsNearTheIntegerLimitsStillDraw)
{
    struct Wide : BoxImage {
        Wide() : BoxImage(1, 1, 0x07E0) {}
        void ComputeTransform() override
        {
            GxNode::ComputeTransform();
            // Set after the base computation, which would overwrite it. The width is 4294967294,
            // more than a signed 32-bit number holds, so arithmetic on these bounds must not
            // overflow.
            ownBounds = GxRect{INT32_MIN + 1, -7, INT32_MAX - 1, 40};
        }
    };
    // The grid starts at the screen rectangle's corner, away from (0, 0).
    engine->Init(screen, GxRect{10, 20, 319, 239});
    Wide* wide = new Wide;
    tree->AttachNode(nullptr, wide);
    engine->Draw();
    // The part inside the screen rectangle is x 10 to 319 and y 20 to 40. Row 40 is the last one
    // covered and row 41 must stay background.
    EXPECT_EQ(PixelAt(screen, 10, 20), 0x07E0);
    EXPECT_EQ(PixelAt(screen, 319, 40), 0x07E0);
    EXPECT_EQ(PixelAt(screen, 160, 41), 0);
    // A small change in the grid's first cell is redrawn too.
    wide->pixel = 0xF800;
    engine->dirtyRects.AddRect(GxRect{12, 22, 20, 30});
    engine->Draw();
    EXPECT_EQ(PixelAt(screen, 15, 25), 0xF800);
    EXPECT_EQ(PixelAt(screen, 25, 25), 0x07E0);
}

TEST_F(RenderEngineTest, UnchangedFrameUpdatesNothing)
{
    BoxImage* box = new BoxImage(10, 10, 0xF800);
    tree->AttachNode(nullptr, box);
    DisplayUpdates().calls.clear();
    struct RectList : GxRectList {
        // Empties the list on every way out of the test, including the early return of a failed
        // ASSERT.
        ~RectList() { Clear(); }
    } list;
    engine->Draw(&list);
    ASSERT_EQ(DisplayUpdates().calls.size(), 1u);
    EXPECT_EQ(list.count, 1);  // the first frame repaints the screen
    EXPECT_EQ(PixelAt(screen, 5, 5), 0xF800);

    DisplayUpdates().calls.clear();
    std::vector<uint8_t> before = ScreenBytes(screen);
    engine->Draw(&list);
    engine->Draw();
    EXPECT_TRUE(DisplayUpdates().calls.empty());
    // The list still held the rectangle of the first frame, so a count of 0 shows that Draw
    // replaces the contents instead of adding to them.
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(box->draws, 1);
    EXPECT_EQ(ScreenBytes(screen), before);

    // A move sends exactly the old and the new area.
    box->SetPosition(GxFixedFromPixel(100), 0);
    engine->Draw(&list);
    ASSERT_EQ(DisplayUpdates().calls.size(), 1u);
    const std::vector<SDL_Rect>& sent = DisplayUpdates().calls[0];
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].x, 0);
    EXPECT_EQ(sent[0].w, 10);
    EXPECT_EQ(sent[1].x, 100);
    EXPECT_EQ(sent[1].h, 10);
    EXPECT_EQ(PixelAt(screen, 5, 5), 0);
    EXPECT_EQ(PixelAt(screen, 105, 5), 0xF800);
}

TEST_F(RenderEngineTest, UpdateBufferRefusedWhileShuttingDownSkipsTheUpdate)
{
    struct RectList : GxRectList {
        ~RectList() { Clear(); }
    } list;
    list.PushBack(GxRect{0, 0, 9, 9});
    engine->Present(list);  // the update buffer now holds one rectangle
    // Two rectangles no longer fit the buffer sized for one, so the next Present has to ask for
    // memory, and that request is the one made to fail.
    list.PushBack(GxRect{100, 0, 109, 9});
    // Shutting down cannot be undone, so the refusal runs in a child.
    EXPECT_EXIT(
        {
            SetShuttingDown();
            engine_alloc_fail_next(1);
            DisplayUpdates().calls.clear();
            engine->Present(list);
            std::exit(DisplayUpdates().calls.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child changed only its own copy of the process. Here shutdown was never set and no
    // allocation is told to fail, so the same two rectangles can go out.
    engine->Present(list);
    EXPECT_FALSE(DisplayUpdates().calls.empty());
}

TEST_F(RenderEngineTest, BackgroundFillRules)
{
    BoxImage* box = new BoxImage(10, 10, 0x07E0);
    tree->AttachNode(nullptr, box);
    engine->Draw();
    // Fill off: a moved node leaves its old pixels behind.
    engine->SetBackground(nullptr);
    // A null colour switches the fill off and also resets the stored colour to opaque black.
    EXPECT_EQ(engine->fill, 0);
    EXPECT_EQ(engine->backgroundColor, 0xFF000000u);
    EXPECT_EQ(engine->dirtyRects.Count(), 1);  // the screen, still invalidated
    // Uses up the full repaint left by SetBackground, so that the next frame redraws only what the
    // move touches.
    engine->Draw();
    box->SetPosition(GxFixedFromPixel(20), 0);
    engine->Draw();
    EXPECT_EQ(PixelAt(screen, 5, 5), 0x07E0);
    EXPECT_EQ(PixelAt(screen, 25, 5), 0x07E0);

    // A coloured full repaint fills the screen with the mapped colour; with
    // two dirty rectangles only those are filled.
    uint32_t blue = 0xFF0000FF;
    engine->SetBackground(&blue);
    engine->Draw();
    // The stale copy of the box at x 0 to 9 is painted over, while the box itself, now at x 20 to
    // 29, is drawn on top of the fill.
    EXPECT_EQ(PixelAt(screen, 5, 5), 0x001F);
    EXPECT_EQ(PixelAt(screen, 319, 239), 0x001F);
    EXPECT_EQ(PixelAt(screen, 25, 5), 0x07E0);
    uint32_t red = 0xFFFF0000;
    engine->backgroundColor = red;  // written directly, as the game's properties do
    // Writing the colour directly invalidates nothing, so the two small rectangles are all that
    // turns red and (100, 100) keeps the earlier blue.
    engine->dirtyRects.AddRect(GxRect{0, 0, 3, 3});
    engine->dirtyRects.AddRect(GxRect{300, 200, 303, 203});
    engine->Draw();
    EXPECT_EQ(PixelAt(screen, 0, 0), 0xF800);
    EXPECT_EQ(PixelAt(screen, 303, 203), 0xF800);
    EXPECT_EQ(PixelAt(screen, 100, 100), 0x001F);
}

TEST_F(RenderEngineTest, InitClipsTheScreenAndKeepsTheTree)
{
    GxNodeTree* before = tree;
    engine->Init(screen, GxRect{-10, 20, 1000, 200});
    // Each side is limited to the 320 x 240 surface: -10 becomes 0 and 1000 becomes 319, while 20
    // and 200 already fit.
    EXPECT_EQ(engine->screenRect, (GxRect{0, 20, 319, 200}));
    EXPECT_EQ(engine->tree, before);
    EXPECT_EQ(engine->dirtyRects.Count(), 1);
    EXPECT_EQ(engine->dirtyRects[0].rect, engine->screenRect);
    // Clipping leaves y 20 to 50, which lies inside the full-screen rectangle already waiting, so
    // no second entry appears.
    engine->dirtyRects.AddRect(GxRect{0, 0, 50, 50});
    EXPECT_EQ(engine->dirtyRects.Count(), 1);  // clipped to the new screen: covered
}

TEST_F(RenderEngineTest, LostScreenKeepsChangesForLater)
{
    // The hook is a lambda without captures and can reach only a static counter. It is set to 0
    // again because a static keeps its value if the test is repeated in one process.
    static int lost = 0;
    lost = 0;
    GxRenderEngine::lostScreenHook = [] { ++lost; };
    BoxImage* box = new BoxImage(10, 10, 0xFFFF);
    tree->AttachNode(nullptr, box);
    engine->Draw();
    DisplayUpdates().calls.clear();

    // A null pixel pointer stands for the lost screen. The real pointer is kept so that the
    // surface gets its memory back.
    void* pixels = screen->pixels;
    screen->pixels = nullptr;
    box->SetPosition(GxFixedFromPixel(50), GxFixedFromPixel(50));
    engine->Draw();
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(DisplayUpdates().calls.empty());
    screen->pixels = pixels;
    // The hook is static to the class and would otherwise still be called in later tests.
    GxRenderEngine::lostScreenHook = nullptr;

    // Nothing has changed since the failed frame, so this draw works only from the rectangles kept
    // through it. The checks need both: the new place at (55, 55) and the old one at (5, 5).
    engine->Draw();
    EXPECT_EQ(DisplayUpdates().calls.size(), 1u);
    EXPECT_EQ(PixelAt(screen, 55, 55), 0xFFFF);
    EXPECT_EQ(PixelAt(screen, 5, 5), 0);
}

}  // namespace
