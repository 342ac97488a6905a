// The structures under the collision pass's broad phase: the grid of
// rectangles against a brute force over generated placings, moves and
// removals, at every scale and at the ends of the coordinates; the ordered
// marks against std::set over generated additions, removals and growths;
// the cell set against std::set; the patch of a rectangle, which holds it
// within two cells a side of a level that its size alone sets, wherever it
// lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <tuple>

#include "actions/BroadPhase.h"

namespace {

GxRect Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    GxRect r;
    r.x0 = x0;
    r.y0 = y0;
    r.x1 = x1;
    r.y1 = y1;
    return r;
}

} // namespace

TEST(BoundsGrid, FindsWhatABruteForceFinds)
{
    std::mt19937 rng(7);
    // Sizes from a pixel to the whole coordinate range, places near the
    // origin and at its ends, inverted corners.
    auto coordinate = [&]() -> int32_t {
        switch (rng() % 8) {
        case 0:
            return int32_t(rng());
        case 1:
            return INT32_MAX - int32_t(rng() % 100);
        case 2:
            return INT32_MIN + int32_t(rng() % 100);
        default:
            return int32_t(rng() % 2000) - 1000;
        }
    };
    auto rect = [&]() {
        const int32_t x = coordinate(), y = coordinate();
        const int32_t span = rng() % 4 == 0 ? int32_t(rng() % 100000) : int32_t(rng() % 40);
        const int64_t w = rng() % 8 == 0 ? -int64_t(span) : span, h = rng() % 8 == 0 ? -int64_t(rng() % 40) : int64_t(rng() % 40);
        const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        return Rect(x, y, clamp(x + w), clamp(y + h));
    };
    auto meets = [](const GxRect& a, const GxRect& b) {
        return std::max(a.x0, a.x1) >= std::min(b.x0, b.x1) && std::min(a.x0, a.x1) <= std::max(b.x0, b.x1) &&
               std::max(a.y0, a.y1) >= std::min(b.y0, b.y1) && std::min(a.y0, a.y1) <= std::max(b.y0, b.y1);
    };
    BoundsGrid grid;
    std::vector<std::pair<bool, GxRect>> model(600);
    for (int round = 0; round < 3; round++) {
        for (int op = 0; op < 20000; op++) {
            const int32_t id = int32_t(rng() % model.size());
            if (rng() % 3 != 0) {
                // Placed, moved a little (often within its cell) or taken out.
                GxRect r = model[id].first && rng() % 2 ? model[id].second : rect();
                if (rng() % 2 && r.x1 < INT32_MAX && r.x0 < INT32_MAX) {
                    r.x0++;
                    r.x1++;
                }
                const bool present = rng() % 8 != 0;
                ASSERT_TRUE(grid.Place(id, present, r));
                model[id] = {present, r};
                continue;
            }
            const GxRect q = rect();
            std::set<int32_t> found, expected;
            grid.Query(q, [&](int32_t item) {
                EXPECT_TRUE(found.insert(item).second) << "item " << item << " met twice";
                return true;
            });
            for (int32_t k = 0; k < int32_t(model.size()); k++)
                if (model[k].first && meets(model[k].second, q))
                    expected.insert(k);
            ASSERT_EQ(found, expected) << "round " << round << ", step " << op;
            // A visit that answers false ends the query.
            int32_t visits = 0;
            EXPECT_EQ(grid.Query(q, [&](int32_t) { return ++visits < 2; }), expected.size() < 2);
            EXPECT_EQ(visits, std::min<int32_t>(2, int32_t(expected.size())));
        }
        grid.Clear();
        for (auto& m : model)
            m.first = false;
    }
}

TEST(OrderedMarks, FindsTheNextMemberAsAnOrderedSetDoes)
{
    // Sizes across one, two and three levels, grown as the set is used.
    for (const int32_t size : {1, 63, 64, 65, 4095, 4097, 300000}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::mt19937 rng{uint32_t(size)};
        OrderedMarks marks;
        std::set<int32_t> model;
        int32_t held = size / 3 + 1;
        ASSERT_TRUE(marks.Resize(held));
        for (int op = 0; op < 20000; op++) {
            const uint32_t what = rng() % 16;
            // Clustered and spread indexes alike.
            const int32_t i = rng() % 2 ? int32_t(rng() % uint32_t(held)) : int32_t(rng() % 200) % held;
            if (what == 0 && held < size) {
                held = std::min(size, held + 1 + int32_t(rng() % uint32_t(size)));
                ASSERT_TRUE(marks.Resize(held));
            } else if (what < 7) {
                EXPECT_EQ(marks.Add(i), model.insert(i).second) << "add " << i;
            } else if (what < 11) {
                marks.Take(i);
                model.erase(i);
            } else {
                const auto it = model.lower_bound(i);
                ASSERT_EQ(marks.Next(i), it == model.end() ? -1 : *it) << "next from " << i;
            }
        }
        // Every member in order, then none.
        int32_t at = -1;
        for (const int32_t m : model) {
            at = marks.Next(at + 1);
            ASSERT_EQ(at, m);
        }
        EXPECT_EQ(marks.Next(at + 1), -1);
        EXPECT_EQ(marks.Next(held), -1);
        for (const int32_t m : model)
            marks.Take(m);
        EXPECT_EQ(marks.Next(0), -1);
    }
}

TEST(OrderedMarks, KeepsItsMembersWhenItGainsALevel)
{
    OrderedMarks marks;
    ASSERT_TRUE(marks.Resize(10));
    marks.Add(3);
    marks.Add(9);
    ASSERT_TRUE(marks.Resize(1 << 20));
    EXPECT_EQ(marks.Next(0), 3);
    EXPECT_EQ(marks.Next(4), 9);
    EXPECT_EQ(marks.Next(10), -1);
    marks.Add((1 << 20) - 1);
    EXPECT_EQ(marks.Next(10), (1 << 20) - 1);
    marks.Release();
    EXPECT_EQ(marks.Next(0), -1);
}

TEST(CellSlots, HoldsEachCellOnceUntilCleared)
{
    std::mt19937 rng(5);
    CellSlots cells;
    std::set<std::tuple<int64_t, int64_t, int32_t, int32_t>> model;
    for (int round = 0; round < 3; round++) {
        for (int op = 0; op < 5000; op++) {
            const int64_t x = int64_t(rng() % 50) - 25, y = rng() % 2 ? int64_t(rng() % 50) : -(int64_t(1) << 31);
            const int32_t level = int32_t(rng() % 32), kind = int32_t(rng() % 2);
            EXPECT_EQ(cells.Add(x, y, level, kind), model.insert({x, y, level, kind}).second ? 1 : 0);
        }
        cells.Clear();
        model.clear();
    }
}

TEST(BoundsGridPatch, HoldsTheRectangleInCellsAsWideAsItWhereverItLies)
{
    const GxRect cases[] = {
        Rect(0, 0, 0, 0),     Rect(0, 0, 1, 1),       Rect(1, 1, 2, 2),   Rect(5, -7, 9, 20),
        Rect(9, 20, 5, -7), // inverted
        Rect(-3, -3, 60, 2),  Rect(100, 100, 227, 101), Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
        Rect(INT32_MAX - 1, 0, INT32_MAX, 3),
    };
    for (const GxRect& r : cases) {
        SCOPED_TRACE(std::to_string(r.x0) + "," + std::to_string(r.y0) + " " + std::to_string(r.x1) + "," +
                     std::to_string(r.y1));
        const int64_t extent = std::max(std::abs(int64_t(r.x1) - r.x0), std::abs(int64_t(r.y1) - r.y0));
        const BoundsGrid::Patch first = BoundsGrid::PatchOf(r);
        for (int32_t shift = 0; shift < 70; shift += 7) {
            // The same rectangle moved: the same level, a new place.
            GxRect m = r;
            if (int64_t(std::max(r.x0, r.x1)) + shift <= INT32_MAX) {
                m.x0 += shift;
                m.x1 += shift;
            }
            const BoundsGrid::Patch p = BoundsGrid::PatchOf(m);
            EXPECT_EQ(p.level, first.level);
            ASSERT_LE(p.x1 - p.x0, 1);
            ASSERT_LE(p.y1 - p.y0, 1);
            const GxRect low = BoundsGrid::CellRect(p.x0, p.y0, p.level);
            const GxRect high = BoundsGrid::CellRect(p.x1, p.y1, p.level);
            EXPECT_LE(low.x0, std::min(m.x0, m.x1));
            EXPECT_LE(low.y0, std::min(m.y0, m.y1));
            EXPECT_GE(high.x1, std::max(m.x0, m.x1));
            EXPECT_GE(high.y1, std::max(m.y0, m.y1));
        }
        // Cells as wide as the extent, not wider.
        EXPECT_GE(int64_t(1) << first.level, std::min<int64_t>(extent, int64_t(1) << 31));
        if (first.level > 0) {
            EXPECT_LT(int64_t(1) << (first.level - 1), extent);
        }
    }
}
