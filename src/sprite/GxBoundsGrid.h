// GxBoundsGrid: rectangles (items, by a dense id) found by the rectangles
// they meet; the index under the collision pass's broad phase, the
// collision-free test of a place, and a long child list's collision counts
// (GxChildGrid).
//
// A loose grid of levels: level L has square cells of 2^L pixels, and an
// item lies at the finest level whose cells are wider than its extent, in
// the one cell that holds its top left corner; it reaches at most into the
// next cell to the right and below. So a query looks, at each level that
// holds any item, at the cells of its rectangle widened by a cell less a
// pixel to the left and above, or at the level's item list when that is
// shorter (a huge querier among few small items). A cell is an entry of
// one open-addressing table for every level, found by a multiply-shift
// hash of its level and coordinates; its items are a list through their
// records, which hold their rectangles, so a query reads a table slot per
// cell and an item record per item in the cells, and never meets an item
// twice. The levels that hold items are the bits of a word.
//
// Rectangles are compared as GxRect::Meets compares them, on their
// normalised corners, so an inverted rectangle finds what Meets would find.
//
// Costs: placing, moving or taking out an item is O(1) (a table look-up);
// a query costs its cells at the occupied levels (capped by their items)
// and the items in them; memory is O(items), in arrays that keep their
// storage from one use to the next until Release. Every array comes from
// the engine's allocation wrappers, so a running game's grid is counted in
// its heap.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxTypes.h"

class GxBoundsGrid {
public:
    static constexpr int32_t kLevels = 33;

    GxBoundsGrid() = default;
    ~GxBoundsGrid() { Release(); }
    GxBoundsGrid(const GxBoundsGrid&) = delete;
    GxBoundsGrid& operator=(const GxBoundsGrid&) = delete;

    // Forgets every item, keeping the storage.
    void Clear();
    // Gives the storage back.
    void Release();

    // Sets item `id`'s rectangle (`present` false: takes the item out).
    // False when the storage could not grow; the item is then out.
    bool Place(int32_t id, bool present, const GxRect& rect);
    bool Holds(int32_t id) const { return id < items_.count && items_.data[id].level >= 0; }
    // The item's rectangle, normalised.
    const GxRect& RectOf(int32_t id) const { return items_.data[id].rect; }

    // Calls visit(id) for every item whose rectangle meets r, once each,
    // while it answers true; false when a visit answered false. A visit
    // must not change this grid.
    template <class Visit>
    bool Query(const GxRect& r, Visit visit) const;

    // The cells that r covers at the level of cells as wide as its extent,
    // two at most a side: a neighbourhood of r that small moves of r leave
    // seldom, at a level that only its size sets.
    struct Patch {
        int32_t level;
        int64_t x0, y0, x1, y1;
    };
    static Patch PatchOf(const GxRect& r);
    // The rectangle of a cell, or of the cells from (x0, y0) to (x1, y1).
    static GxRect CellRect(int64_t x, int64_t y, int32_t level) { return CellsRect(x, y, x, y, level); }
    static GxRect CellsRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t level);

    static GxRect Normalised(const GxRect& r);
    static bool NormalisedMeet(const GxRect& a, const GxRect& b)
    {
        return a.x1 >= b.x0 && a.x0 <= b.x1 && a.y1 >= b.y0 && a.y0 <= b.y1;
    }

    // Cells and items the queries of every grid looked at: the work of the
    // broad phase, which the tests bound.
    static uint64_t querySteps;

private:
    struct Item {
        GxRect rect;        // as placed, normalised
        int32_t level = -1; // -1: not in the grid
        int32_t cell = -1;  // its slot in the table
        int32_t next = -1, prev = -1; // in the cell; prev -1 for the first
        int32_t levelPlace = -1;      // in levels_[level]
    };
    // A slot of the table: a cell's level (-1: a free slot) and
    // coordinates, and its first item (-1: none holds it now).
    struct Cell {
        int32_t x, y;
        int32_t level;
        int32_t head;
    };
    static int32_t LevelOf(const GxRect& n);
    uint32_t SlotOf(int64_t x, int64_t y, int32_t level) const;
    int32_t FindCell(int64_t x, int64_t y, int32_t level) const;
    int32_t FindOrAddCell(int64_t x, int64_t y, int32_t level);
    bool Rehash();
    void Take(int32_t id);

    DynArray<Item> items_;
    Cell* cells_ = nullptr;
    uint32_t cellBits_ = 0; // the table has 2^cellBits_ slots
    int32_t usedCells_ = 0; // slots taken, held or not
    int32_t heldCells_ = 0; // cells some item holds
    DynArray<int32_t> levels_[kLevels];
    uint64_t occupied_ = 0; // bit L: levels_[L] holds items
};

inline GxRect GxBoundsGrid::Normalised(const GxRect& r)
{
    GxRect n;
    n.x0 = r.x0 < r.x1 ? r.x0 : r.x1;
    n.x1 = r.x0 < r.x1 ? r.x1 : r.x0;
    n.y0 = r.y0 < r.y1 ? r.y0 : r.y1;
    n.y1 = r.y0 < r.y1 ? r.y1 : r.y0;
    return n;
}

inline uint32_t GxBoundsGrid::SlotOf(int64_t x, int64_t y, int32_t level) const
{
    const uint64_t key = (uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32) ^ (uint64_t(level) << 58);
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> (64 - cellBits_));
}

inline int32_t GxBoundsGrid::FindCell(int64_t x, int64_t y, int32_t level) const
{
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return -1;
    const uint32_t mask = (1u << cellBits_) - 1;
    for (uint32_t i = SlotOf(x, y, level);; i = (i + 1) & mask) {
        const Cell& c = cells_[i];
        if (c.level < 0)
            return -1;
        if (c.x == x && c.y == y && c.level == level)
            return int32_t(i);
    }
}

template <class Visit>
bool GxBoundsGrid::Query(const GxRect& r, Visit visit) const
{
    const GxRect n = Normalised(r);
    for (uint64_t levels = occupied_; levels; levels &= levels - 1) {
        const int32_t level = __builtin_ctzll(levels);
        const DynArray<int32_t>& members = levels_[level];
        // The cells whose items can reach n: an item's corner lies less
        // than a cell's width left of and above n's.
        const int64_t reach = (int64_t(1) << level) - 1;
        const int64_t x0 = (n.x0 - reach) >> level, y0 = (n.y0 - reach) >> level;
        const int64_t x1 = int64_t(n.x1) >> level, y1 = int64_t(n.y1) >> level;
        const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1, count = members.count;
        if (w > count || h > count || w * h > count) {
            querySteps += uint64_t(members.count);
            for (int32_t id : members)
                if (NormalisedMeet(items_.data[id].rect, n) && !visit(id))
                    return false;
            continue;
        }
        for (int64_t y = y0; y <= y1; y++)
            for (int64_t x = x0; x <= x1; x++) {
                ++querySteps;
                const int32_t cell = FindCell(x, y, level);
                if (cell < 0)
                    continue;
                for (int32_t k = cells_[cell].head; k >= 0;) {
                    ++querySteps;
                    const Item& item = items_.data[k];
                    const int32_t next = item.next;
                    if (NormalisedMeet(item.rect, n) && !visit(k))
                        return false;
                    k = next;
                }
            }
    }
    return true;
}
