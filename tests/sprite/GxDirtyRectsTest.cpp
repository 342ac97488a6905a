// Dirty-rectangle set: the trim and merge table, clipping, collapse, and a
// seeded random check that the set always covers what was added.
#include "sprite/GxDirtyRects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Bounds are inclusive on both ends, so a 320 x 240 screen is passed as {0, 0, 319, 239}. Passing
// w and h themselves would add a column and a row and shift the cell sizes the tests rely on.
GxDirtyRects MakeSet(int w, int h)
{
    GxDirtyRects set;
    set.Clear();
    set.SetScreen(GxRect{0, 0, w - 1, h - 1});
    return set;
}

// Copies the rectangles in stored order and leaves the masks behind, so a comparison with an
// expected list checks geometry, count and order together.
std::vector<GxRect> Rects(const GxDirtyRects& set)
{
    std::vector<GxRect> out;
    for (int i = 0; i < set.Count(); ++i)
        out.push_back(set[i].rect);
    return out;
}

// Rectangles far outside the grid (node bounds are not clipped) map onto
// its edge cells, however near the 32-bit limits they reach.
TEST(GxDirtyRects, CellMasksOfRectanglesNearTheIntegerLimits)
{
    GxDirtyRects set;
    set.Clear();
    // The origin is deliberately not zero. The 320 x 240 area gives cells of 40 x 60 starting at
    // (10, 20), so y 259 falls in row (259 - 20) / 60 = 3, and together with column 7 that is bit
    // 3 * 8 + 7 = 31.
    set.SetScreen(GxRect{10, 20, 329, 259});
    struct Case {
        GxRect rect;
        uint32_t mask;
    } cases[] = {
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0xFFFFFFFFu},
        {{INT32_MIN, 20, INT32_MIN + 5, 20}, 0x1u},
        {{INT32_MAX - 5, 259, INT32_MAX, INT32_MAX}, 0x80000000u},
        {{INT32_MIN, 25, 10, 30}, 0x1u},
    };
    for (const Case& c : cases) {
        GxDirtyRects::Entry e{c.rect, 0};
        set.CellMask(e);
        EXPECT_EQ(e.mask, c.mask) << c.rect.x0 << "," << c.rect.y0 << "," << c.rect.x1 << "," << c.rect.y1;
    }
}

// A mask bit per grid cell the rectangle touches: (v - origin) / size by
// division, clamped to the grid, on random grids and rectangles.
TEST(GxDirtyRects, CellMasksMatchTheGridDivision)
{
    std::mt19937 rng(3);
    // Works in 64 bits so that v - origin cannot overflow. Division truncates toward zero, which
    // is harmless here: a slightly negative offset gives 0 and a larger one gives a negative
    // quotient, and the clamp turns both into cell 0.
    auto cell = [](int64_t v, int64_t origin, int64_t size, int64_t last) {
        return std::clamp<int64_t>((v - origin) / size, 0, last);
    };
    for (int i = 0; i < 20000; ++i) {
        GxDirtyRects set;
        set.Clear();
        const int32_t x0 = (int32_t)(rng() % 200) - 100, y0 = (int32_t)(rng() % 200) - 100;
        // The screen can be as small as one pixel in either direction, and the expected mask
        // divides by the cell size, so SetScreen must produce nonzero cells even then.
        set.SetScreen(GxRect{x0, y0, x0 + (int32_t)(rng() % 700), y0 + (int32_t)(rng() % 500)});
        // The cast comes before the subtraction because the generator returns an unsigned value,
        // which would wrap instead of going below zero.
        auto coordinate = [&] { return (int32_t)(rng() % 1000) - 300; };
        // The corners are drawn independently, so x1 may lie left of x0 or y1 above y0. When the
        // cell range is reversed as well, the loops below do not run and the mask must be 0.
        // Braced initialisers evaluate left to right, which keeps the sequence repeatable for the
        // fixed seed.
        GxDirtyRects::Entry e{GxRect{coordinate(), coordinate(), coordinate(), coordinate()}, 0};
        set.CellMask(e);
        uint32_t expected = 0;
        for (int64_t row = cell(e.rect.y0, set.gridY, set.cellHeight, 3);
             row <= cell(e.rect.y1, set.gridY, set.cellHeight, 3); ++row)
            for (int64_t column = cell(e.rect.x0, set.gridX, set.cellWidth, 7);
                 column <= cell(e.rect.x1, set.gridX, set.cellWidth, 7); ++column)
                expected |= 1u << (row * 8 + column);
        ASSERT_EQ(e.mask, expected) << e.rect.x0 << "," << e.rect.y0 << "," << e.rect.x1 << "," << e.rect.y1
                                    << " on cells " << set.cellWidth << " x " << set.cellHeight;
    }
}

struct AddCase {
    const char* name;
    std::vector<GxRect> adds;
    std::vector<GxRect> expected;
};

// The table fixes three outcomes for a partial overlap. A new rectangle that sticks out on one
// side is trimmed: with 10..20 stored, 15..30 becomes 21..30, since x 20 is already covered. One
// that sticks out on three sides stays whole and the stored one is trimmed instead. Where trimming
// would not leave a single rectangle, as at a corner, both become their union. Expected lists also
// pin the order, with a trimmed entry keeping its place.
TEST(GxDirtyRects, TrimAndMergeRules)
{
    const AddCase cases[] = {
        {"equal", {{10, 10, 20, 20}, {10, 10, 20, 20}}, {{10, 10, 20, 20}}},
        {"covered", {{10, 10, 20, 20}, {12, 12, 18, 18}}, {{10, 10, 20, 20}}},
        {"covers", {{12, 12, 18, 18}, {10, 10, 20, 20}}, {{10, 10, 20, 20}}},
        {"right only", {{10, 10, 20, 20}, {15, 12, 30, 18}}, {{10, 10, 20, 20}, {21, 12, 30, 18}}},
        {"left only", {{10, 10, 20, 20}, {2, 12, 15, 18}}, {{10, 10, 20, 20}, {2, 12, 9, 18}}},
        {"top only", {{10, 10, 20, 20}, {12, 2, 18, 15}}, {{10, 10, 20, 20}, {12, 2, 18, 9}}},
        {"bottom only", {{10, 10, 20, 20}, {12, 15, 18, 30}}, {{10, 10, 20, 20}, {12, 21, 18, 30}}},
        {"left right top", {{10, 10, 20, 20}, {5, 5, 25, 15}}, {{10, 16, 20, 20}, {5, 5, 25, 15}}},
        {"left right bottom", {{10, 10, 20, 20}, {5, 15, 25, 25}}, {{10, 10, 20, 14}, {5, 15, 25, 25}}},
        {"left top bottom", {{10, 10, 20, 20}, {5, 5, 15, 25}}, {{16, 10, 20, 20}, {5, 5, 15, 25}}},
        {"right top bottom", {{10, 10, 20, 20}, {15, 5, 25, 25}}, {{10, 10, 14, 20}, {15, 5, 25, 25}}},
        {"right and bottom", {{10, 10, 20, 20}, {15, 15, 30, 30}}, {{10, 10, 30, 30}}},
        {"same x range, one shared row", {{10, 10, 20, 20}, {10, 20, 20, 30}}, {{10, 10, 20, 30}}},
        {"same y range", {{10, 10, 20, 20}, {15, 10, 40, 20}}, {{10, 10, 40, 20}}},
        {"disjoint", {{10, 10, 20, 20}, {100, 100, 120, 120}}, {{10, 10, 20, 20}, {100, 100, 120, 120}}},
        // The union of the third with the second now meets the first: merged too.
        {"merge restarts scan",
         {{0, 0, 10, 10}, {30, 30, 40, 40}, {35, 35, 50, 50}, {5, 5, 45, 45}},
         {{0, 0, 50, 50}}},
        {"outside clip", {{400, 10, 420, 20}}, {}},
        {"zero width after clip", {{-20, 10, -1, 20}}, {}},
        {"clipped", {{-5, -5, 5, 5}}, {{0, 0, 5, 5}}},
        {"invalid", {{10, 10, 9, 20}}, {}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        GxDirtyRects set = MakeSet(320, 240);
        for (const GxRect& r : c.adds)
            set.AddRect(r);
        EXPECT_EQ(Rects(set), c.expected);
        for (int i = 0; i < set.Count(); ++i) {
            // Works on a copy, so recomputing the mask leaves the set untouched. Trimming and
            // merging change a stored rectangle, and its mask has to follow or it would describe
            // cells of the old shape.
            GxDirtyRects::Entry e = set[i];
            uint32_t stored = e.mask;
            set.CellMask(e);
            EXPECT_EQ(stored, e.mask) << "entry " << i << " carries a stale mask";
        }
    }
}

TEST(GxDirtyRects, GridFromScreen)
{
    GxDirtyRects set = MakeSet(320, 240);
    EXPECT_EQ(set.cellWidth, 40);
    EXPECT_EQ(set.cellHeight, 60);
    GxDirtyRects::Entry e{{0, 0, 319, 239}, 0};
    set.CellMask(e);
    EXPECT_EQ(e.mask, 0xFFFFFFFFu);
    // The same entry is reused without clearing its mask, so CellMask has to overwrite the old
    // bits rather than add to them. This rectangle is exactly row 1, column 1, hence bit 1 * 8 + 1
    // = 9.
    e.rect = {40, 60, 79, 119};
    set.CellMask(e);
    EXPECT_EQ(e.mask, 1u << 9);
    // Two pixels either side of a cell border: x 39 is in column 0 and x 40 in column 1, giving
    // bits 0 and 1.
    e.rect = {39, 0, 40, 0};
    set.CellMask(e);
    EXPECT_EQ(e.mask, 3u);
}

// 129 distinct small rectangles, one per 20-pixel step so none meet.
void FillDistinct(GxDirtyRects& set, int w, int h, int n)
{
    int placed = 0;
    for (int y = 0; y + 4 < h && placed < n; y += 20)
        for (int x = 0; x + 4 < w && placed < n; x += 20, ++placed)
            set.AddRect(GxRect{x, y, x + 4, y + 4});
    // Fails if the screen is too small for n; 320 x 240 has room for 16 * 12 = 192. A fatal
    // assertion returns only from this helper, so the calling test carries on.
    ASSERT_EQ(placed, n);
}

TEST(GxDirtyRects, CollapseIntoCellsOnLargeCells)
{
    GxDirtyRects set = MakeSet(320, 240);
    FillDistinct(set, 320, 240, 128);
    EXPECT_EQ(set.Count(), 128);
    // Lies in column 300 / 40 = 7 and row 230 / 60 = 3, and meets none of the others, so it needs
    // a 129th entry and forces the collapse.
    set.AddRect(GxRect{300, 230, 302, 232});
    // The first 128 rectangles reach down to y 144, touching every cell of
    // rows 0..2; the 129th adds one cell of row 3. Full rows become one
    // rectangle each, the lone cell stays a cell.
    ASSERT_LE(set.Count(), 32);
    std::vector<GxRect> rects = Rects(set);
    EXPECT_EQ(rects[0], (GxRect{0, 0, 319, 59}));
    EXPECT_EQ(rects[1], (GxRect{0, 60, 319, 119}));
    EXPECT_EQ(rects[2], (GxRect{0, 120, 319, 179}));
    for (size_t i = 3; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].Width(), 40);
        EXPECT_EQ(rects[i].y0, 180);
    }
}

TEST(GxDirtyRects, CollapseIntoBoundsOnSmallCells)
{
    GxDirtyRects set = MakeSet(240, 320);
    EXPECT_EQ(set.cellWidth, 30);
    FillDistinct(set, 240, 320, 128);
    EXPECT_EQ(set.Count(), 128);
    set.AddRect(GxRect{230, 310, 232, 312});
    ASSERT_EQ(set.Count(), 1);
    // The left and top edges come from the first small rectangle, the right and bottom ones from
    // the last added, because the fill itself reaches only x 224 and y 204.
    EXPECT_EQ(set[0].rect, (GxRect{0, 0, 232, 312}));
}

TEST(GxDirtyRects, CollapseOfEveryCellIsTheClip)
{
    GxDirtyRects set = MakeSet(320, 240);
    FillDistinct(set, 320, 240, 128);
    // Only the last cell of row 3 is touched, so it supplies the fourth entry after the three rows
    // filled above.
    set.AddRect(GxRect{310, 230, 319, 239});
    ASSERT_EQ(set.Count(), 4);  // four full rows
    set.Reset();
    FillDistinct(set, 320, 240, 128);
    set.AddRect(GxRect{0, 0, 319, 239});  // covers all: merges, no collapse
    EXPECT_EQ(Rects(set), std::vector<GxRect>{(GxRect{0, 0, 319, 239})});
}

// Without SetScreen, coordinates far from the origin must still be accepted. The third rectangle
// overlaps the corner of the first and merges with it, while the second stays separate, which
// leaves two entries.
TEST(GxDirtyRects, BeforeSetUpMasksStayInTheGrid)
{
    GxDirtyRects set;
    set.Clear();
    set.AddRect(GxRect{5000, 5000, 6000, 6000});
    set.AddRect(GxRect{-6000, -6000, -5000, -5000});
    set.AddRect(GxRect{5500, 5500, 7000, 7000});
    EXPECT_EQ(set.Count(), 2);
}

// Random additions: every added (clipped) pixel stays covered, stored
// rectangles are valid, inside the clip, disjoint, and never more than 128.
TEST(GxDirtyRects, RandomAdditionsStayCoveredDisjointAndBounded)
{
    // The first two sizes take different collapse paths: 40-pixel cells become cell rectangles,
    // 30-pixel cells a single bounding rectangle.
    for (auto [w, h] : {std::pair{320, 240}, std::pair{240, 320}, std::pair{640, 480}}) {
        std::mt19937 rng(1234 + w);
        for (int round = 0; round < 40; ++round) {
            GxDirtyRects set = MakeSet(w, h);
            std::vector<uint8_t> added((size_t)w * h, 0);
            int adds = 1 + (int)(rng() % 400);
            for (int k = 0; k < adds; ++k) {
                int x0 = (int)(rng() % (w + 40)) - 20, y0 = (int)(rng() % (h + 40)) - 20;
                int size = (rng() % 8 == 0) ? 120 : 24;
                // Offsets are never negative, so the rectangle is always valid, but it may lie
                // partly or wholly off screen. In the latter case the marking loops below run zero
                // times and nothing is expected to be covered.
                GxRect r{x0, y0, x0 + (int)(rng() % size), y0 + (int)(rng() % size)};
                set.AddRect(r);
                for (int y = std::max(r.y0, 0); y <= std::min(r.y1, h - 1); ++y)
                    for (int x = std::max(r.x0, 0); x <= std::min(r.x1, w - 1); ++x)
                        added[(size_t)y * w + x] = 1;
                // Checked after every addition, not just at the end, since a later merge or
                // collapse could hide a count that had gone over the limit.
                ASSERT_LE(set.Count(), 128);
            }
            std::vector<uint8_t> covered((size_t)w * h, 0);
            bool disjoint = true;
            for (int i = 0; i < set.Count(); ++i) {
                const GxRect& r = set[i].rect;
                ASSERT_TRUE(r.Valid());
                ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 < w && r.y1 < h);
                for (int y = r.y0; y <= r.y1; ++y)
                    for (int x = r.x0; x <= r.x1; ++x) {
                        uint8_t& c = covered[(size_t)y * w + x];
                        // A pixel already marked belongs to an earlier entry. The flag is reported
                        // once after the scan, so one overlap does not produce a failure per
                        // pixel.
                        if (c)
                            disjoint = false;
                        c = 1;
                    }
            }
            // A collapse into the bounding rectangle may only cover more.
            for (size_t p = 0; p < added.size(); ++p)
                ASSERT_TRUE(!added[p] || covered[p]) << "pixel " << p % w << "," << p / w << " lost";
            EXPECT_TRUE(disjoint) << "overlapping entries after " << adds << " adds";
        }
    }
}

}  // namespace
