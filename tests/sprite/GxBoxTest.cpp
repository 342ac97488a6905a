// Box resources and box nodes: floored bounds, the three kinds drawn and
// clipped (filled boxes byte for byte like SDL_FillRect on the RGB565
// screen), translucent colours blended, hit tests, and sizes that no
// screen holds.
#include <gtest/gtest.h>

#include "DrawFixtures.h"
#include "SpriteTestScreen.h"
#include "SurfaceFixtures.h"
#include "sprite/GxBox.h"
#include "sprite/GxBoxResource.h"
#include "sprite/GxBlitters.h"

namespace {

using BoxTest = ScreenTest;

const GxTransform BoxAt(int x, int y) { return GxTransform{GxFixedFromPixel(x), GxFixedFromPixel(y), 2048, 2048}; }

// Draws a box into a 32 x 24 buffer and returns the pixels it changed as a
// picture of '#' and '.'.
std::vector<std::string> Drawn(const GxBoxResource& box, const GxTransform& t, const GxRect& clip)
{
    BufferTarget b(32, 24);
    box.Draw(b.target, t, GxColorXform::Identity(), clip, 0);
    std::vector<std::string> rows;
    for (int y = 0; y < 24; y++) {
        std::string row;
        for (int x = 0; x < 32; x++)
            row += b.At(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Expected(const std::vector<std::pair<int, int>>& pixels)
{
    std::vector<std::string> rows(24, std::string(32, '.'));
    for (auto [x, y] : pixels)
        rows[(size_t)y][(size_t)x] = '#';
    return rows;
}

TEST_F(BoxTest, BoundsFloorEachEdge)
{
    GxBoxResource cross(EngineString("c"), 5, 4, 0xFFFFFFFFu, GxBoxResource::kCrossHair);
    EXPECT_EQ(cross.HotX(), 2);
    EXPECT_EQ(cross.HotY(), 2);
    EXPECT_EQ(cross.Bounds(BoxAt(10, 10)), (GxRect{8, 8, 12, 11}));
    GxBoxResource plain(EngineString("p"), 5, 4, 0xFFFFFFFFu, GxBoxResource::kFilled);
    // 10.984375 pixels: a box starts at 10 where a frame would start at 11.
    EXPECT_EQ(plain.Bounds(GxTransform{22496, 0, 2048, 2048}).x0, 10);
    EXPECT_EQ(plain.Bounds(GxTransform{0, 0, 4096, 1024}), (GxRect{0, 0, 8, 1}));
    EXPECT_FALSE(GxBoxResource(EngineString("z"), 0, 4, 0, 1).Bounds(BoxAt(0, 0)).Valid());
    // Sizes far beyond any screen: bounds saturate, drawing stays in the clip.
    GxBoxResource huge(EngineString("h"), INT32_MAX, INT32_MAX, 0xFF00FF00u, GxBoxResource::kFilled);
    GxRect hb = huge.Bounds(GxTransform{0, 0, 0x7FFFFFFF, 0x7FFFFFFF});
    EXPECT_EQ(hb.x1, INT32_MAX);
    EXPECT_EQ(Drawn(huge, GxTransform{0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, GxRect{30, 22, 40, 40}),
              Expected({{30, 22}, {31, 22}, {30, 23}, {31, 23}}));
}

TEST_F(BoxTest, TheThreeKindsClipAsSpecified)
{
    GxBoxResource outline(EngineString("o"), 6, 5, 0xFFFFFFFFu, GxBoxResource::kOutline);
    std::vector<std::pair<int, int>> frame;
    for (int x = 2; x <= 7; x++)
        frame.insert(frame.end(), {{x, 3}, {x, 7}});
    for (int y = 4; y <= 6; y++)
        frame.insert(frame.end(), {{2, y}, {7, y}});
    EXPECT_EQ(Drawn(outline, BoxAt(2, 3), GxRect{0, 0, 31, 23}), Expected(frame));
    // Clipped on its left: no left edge, the top and bottom rows from the clip on.
    std::vector<std::pair<int, int>> clipped;
    for (int x = 3; x <= 7; x++)
        clipped.insert(clipped.end(), {{x, 3}, {x, 7}});
    for (int y = 4; y <= 6; y++)
        clipped.push_back({7, y});
    EXPECT_EQ(Drawn(outline, BoxAt(2, 3), GxRect{3, 0, 31, 23}), Expected(clipped));
    // Clipped above: no top row.
    EXPECT_EQ(Drawn(outline, BoxAt(2, 3), GxRect{0, 6, 31, 23}), Expected({{2, 6}, {7, 6}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}}));

    GxBoxResource cross(EngineString("x"), 5, 5, 0xFFFFFFFFu, GxBoxResource::kCrossHair);
    // At (10, 10) it covers 8..12: centre (10, 10).
    std::vector<std::pair<int, int>> plus;
    for (int i = 8; i <= 12; i++)
        plus.insert(plus.end(), {{i, 10}, {10, i}});
    std::sort(plus.begin(), plus.end());
    plus.erase(std::unique(plus.begin(), plus.end()), plus.end());
    EXPECT_EQ(Drawn(cross, BoxAt(10, 10), GxRect{0, 0, 31, 23}), Expected(plus));
    // Its centre outside the clip: nothing, though part of its row is inside.
    EXPECT_EQ(Drawn(cross, BoxAt(10, 10), GxRect{0, 0, 9, 23}), Expected({}));

    GxBoxResource filled(EngineString("f"), 3, 2, 0xFFFFFFFFu, GxBoxResource::kFilled);
    EXPECT_EQ(Drawn(filled, BoxAt(30, 22), GxRect{0, 0, 31, 23}), Expected({{30, 22}, {31, 22}, {30, 23}, {31, 23}}));
}

TEST_F(BoxTest, FilledBoxesMatchSdlFillRectOnTheScreen)
{
    SDL_Surface* ours = Make565(64, 48);
    SDL_Surface* sdl = Make565(64, 48);
    FillRandom(ours, 3);
    FillRandom(sdl, 3);
    GxPaintTarget target(ours);
    const uint32_t colours[] = {0xFF123456u, 0xFFFFFFFFu, 0xFF000000u, 0xFF80FF01u};
    int i = 0;
    for (uint32_t colour : colours) {
        GxBoxResource box(EngineString("b"), 7 + 11 * i, 5 + 3 * i, colour, GxBoxResource::kFilled);
        box.Draw(target, BoxAt(3 + 9 * i, 2 + 7 * i), GxColorXform::Identity(), GxRect{0, 0, 63, 47}, 0);
        SDL_Rect r{(Sint16)(3 + 9 * i), (Sint16)(2 + 7 * i), (Uint16)(7 + 11 * i), (Uint16)(5 + 3 * i)};
        SDL_FillRect(sdl, &r, SDL_MapRGB(sdl->format, (colour >> 16) & 255, (colour >> 8) & 255, colour & 255));
        i++;
    }
    EXPECT_EQ(Bytes(ours), Bytes(sdl));
    SDL_FreeSurface(ours);
    SDL_FreeSurface(sdl);
}

TEST_F(BoxTest, TranslucentColoursBlend)
{
    GxBoxResource box(EngineString("t"), 4, 1, 0x80C08040u, GxBoxResource::kFilled);
    EXPECT_EQ(box.translucent, 1);
    BufferTarget b(4, 1, 0xFF204060u);
    box.Draw(b.target, BoxAt(0, 0), GxColorXform::Identity(), b.Whole(), 0);
    using GxBlitters::Blend;
    const uint32_t expected = 0x80u << 24 | Blend(0x20, 0xC0, 0x80) << 16 | Blend(0x40, 0x80, 0x80) << 8 |
                              Blend(0x60, 0x40, 0x80);
    for (uint32_t p : b.pixels)
        EXPECT_EQ(p, expected);
    EXPECT_EQ(GxBoxResource(EngineString("o"), 1, 1, 0xFF000000u, 1).translucent, 0);

    // A translucent outline one pixel high or wide is blended once per pixel.
    for (auto [w, h] : {std::pair{4, 1}, {1, 3}}) {
        GxBoxResource line(EngineString("l"), w, h, 0x80C08040u, GxBoxResource::kOutline);
        BufferTarget t(4, 3, 0xFF204060u);
        line.Draw(t.target, BoxAt(0, 0), GxColorXform::Identity(), t.Whole(), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                EXPECT_EQ(t.At(x, y), expected) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST_F(BoxTest, NodesHitTestFilledAndOutlineBoxes)
{
    GxBox* outline = new GxBox(6, 5, 0xFFFFFFFFu, GxBoxResource::kOutline);
    outline->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(30));
    tree->AttachNode(nullptr, outline);
    EXPECT_EQ(outline->ownBounds, (GxRect{20, 30, 25, 34}));
    EXPECT_EQ(outline->HitTest(20, 32, 0, nullptr), 1);
    EXPECT_EQ(outline->HitTest(25, 34, 0, nullptr), 1);
    EXPECT_EQ(outline->HitTest(22, 32, 0, nullptr), 0);
    EXPECT_EQ(outline->HitTest(22, 32, kGxHitBoxFilled, nullptr), 1);
    EXPECT_EQ(outline->HitTest(26, 32, kGxHitBoxFilled, nullptr), 0);
    outline->hitTestable = 0; // not consulted by boxes
    EXPECT_EQ(outline->HitTest(20, 32, 0, nullptr), 1);

    GxBox* filled = static_cast<GxBox*>(outline->Clone());
    EXPECT_NE(filled->Resource(), outline->Resource());
    EXPECT_EQ(filled->Resource()->width, 6);
    EXPECT_EQ(filled->Resource()->type, GxBoxResource::kOutline);
    EXPECT_EQ(filled->Resource()->name, EngineString("created"));
    delete filled;

    // A box draws at any visible value other than 0.
    outline->SetVisible(3);
    tree->UpdateAll();
    BufferTarget b(64, 64);
    outline->Draw(b.target, b.Whole());
    EXPECT_EQ(b.At(20, 30), 0xFFFFFFFFu);
    outline->SetColorXform(GxColorXform::Make(255, 255, 255, 0, 0, 0, 0));
    tree->UpdateAll();
    EXPECT_EQ(outline->HitTest(20, 32, 0, nullptr), 0);
    tree->DeleteNode(outline);
}

TEST_F(BoxTest, ResourcesAreBoxesWithTheirOwnSerial)
{
    GxBoxResource a(EngineString("dir\\a"), 1, 1, 0, 1);
    GxBoxResource b(EngineString("b"), 1, 1, 0, 1);
    EXPECT_EQ(a.name, EngineString("a"));
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_EQ(b.TypeId(), 6u);
    EXPECT_EQ(b.TypeName(), EngineString("Box"));
    EXPECT_EQ(b.ToBoxResource(), &b);
    EXPECT_EQ(b.GetCollisionBits(nullptr), nullptr);
    EXPECT_FALSE(b.IsScaleCached(2048, 2048));
    // A node over a kept resource leaves it to its maker.
    GxBoxResource* kept = new GxBoxResource(EngineString("TextWidget Plate"), 3, 3, 0xFF000000u, 1);
    delete new GxBox(kept);
    EXPECT_EQ(kept->width, 3);
    delete kept;
}

} // namespace
