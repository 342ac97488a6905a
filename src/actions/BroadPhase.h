// The collision pass's broad phase: a grid of the bounds of the activated
// actors that the pass's tests can reach, so that an actor of the collision
// set is tested only against the actors whose bounds meet its own instead
// of every actor of the names its handlers target.
//
// Each indexed actor has up to two items: its image node's own bounds (the
// body) and, with a tile matrix, the subtree bounds of its tile node (the
// tiles). Those are the only rectangles the exact test reads before it
// counts pixels, so a pair none of whose items meet counts nothing.
//
// The grid has levels of square cells of 2^level pixels (level 0 to 31): an
// item goes to the finest level at which it covers at most kMaxCells cells,
// and into each of those cells, so that a long thin wall and a bullet both
// sit in a few cells of their own size. A query visits, at every level that
// holds items, the cells its rectangle covers, or the level's item list when
// that is shorter (a huge querier among few small items). Rectangles are
// compared as GxRect::Meets compares them, on their normalised corners, so
// an inverted rectangle finds what Meets would find.
//
// A walk that follows one rectangle as it moves asks for the items of its
// patch (PatchOf: at most two cells a side of a level as coarse as the
// rectangle) one cell at a time, each cell once: a move that stays within
// the cells asked already asks nothing (OrderedMarks and CellSlots keep what
// it found and what it asked).
//
// Costs: adding, moving or removing an item is O(kMaxCells); a query costs
// the cells it covers at the occupied levels (capped by their items) and
// the items in them; memory is O(items), in arrays that keep their storage
// from one pass to the next and are given back at a game's clear (Release).
// Every array comes from the engine's allocation wrappers, so a running
// game's grid is counted in its heap.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxTypes.h"

class Actor;
class GxNode;

// What the exact test of two actors reads before counting: the image's own
// bounds (the body) and the tile node's subtree bounds (the tiles); a pair
// none of whose body-body, tiles-body or body-tiles rectangles meet counts
// nothing (the collision pass, CollisionFree).
struct Rects {
    GxRect body, tiles;
    bool hasBody = false, hasTiles = false;
    bool operator==(const Rects& o) const
    {
        return hasBody == o.hasBody && hasTiles == o.hasTiles && (!hasBody || body == o.body) &&
               (!hasTiles || tiles == o.tiles);
    }
};

GxNode* TileNodeOf(Actor* actor);
Rects RectsOf(Actor* actor);
// GxRect::Meets on normalised corners, as the grid compares.
bool Meet(const GxRect& a, const GxRect& b);
// Whether a test of the two could count anything from their bounds.
bool BoundsMeet(const Rects& a, const Rects& b);

// An open-addressing map of pointers to int32 values whose clearing costs
// O(1): slots of an older round are empty.
namespace broad_phase_detail {

struct PointerSlot {
    const void* key;
    int32_t value;
    uint32_t round;
};

struct CellSlot {
    int64_t x, y;
    int32_t tag; // level and kind
    uint32_t round;
};

// Open addressing whose slots carry the round that filled them: a clear
// starts a new round, and the slots of the rounds before read as empty.
template <typename Slot>
class RoundSlots {
public:
    ~RoundSlots() { Release(); }
    void Clear();
    void Release();

protected:
    bool Full() const { return (used_ + 1) * 2 > mask_ + 1; }
    // Doubles the table (64 slots at first), handing `keep` each slot of the
    // round before to place again; false when the storage could not grow.
    template <typename Keep>
    bool Grow(Keep keep);
    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t round_ = 1;
    uint32_t used_ = 0;
};

} // namespace broad_phase_detail

class PointerSlots : public broad_phase_detail::RoundSlots<broad_phase_detail::PointerSlot> {
public:
    // -1 when absent.
    int32_t Find(const void* key) const;
    // False when the table could not grow.
    bool Set(const void* key, int32_t value);

private:
    using Slot = broad_phase_detail::PointerSlot;
};

// A set of the indexes 0 to size - 1 kept in order: a bit an index, in
// levels of 64-bit words whose every bit says whether the word below it
// holds any. Adding, taking out and finding the next member from an index
// cost a word a level (at most six levels), so a walk in index order over
// a set that grows as it goes costs O(log n) a member, whatever the size.
class OrderedMarks {
public:
    // Keeps the members; false when the storage could not grow.
    bool Resize(int32_t size);
    int32_t Size() const { return size_; }
    // True when i was not a member.
    bool Add(int32_t i);
    void Take(int32_t i);
    // The first member at or after `from`; -1 for none.
    int32_t Next(int32_t from) const;
    void Release();

private:
    static constexpr int32_t kMaxLevels = 6;
    DynArray<uint64_t> words_[kMaxLevels];
    int32_t levels_ = 0;
    int32_t size_ = 0;
};

// A set of grid cells (coordinates at a level, and a kind), with a clearing
// that costs O(1): slots of an older round are empty.
class CellSlots : public broad_phase_detail::RoundSlots<broad_phase_detail::CellSlot> {
public:
    // 1: added; 0: held already; -1: the table could not grow.
    int Add(int64_t x, int64_t y, int32_t level, int32_t kind);

private:
    using Slot = broad_phase_detail::CellSlot;
};

class BoundsGrid {
public:
    static constexpr int32_t kMaxCells = 16;
    static constexpr int32_t kFinestLevel = 0;
    static constexpr int32_t kLevels = 32;

    enum Kind : int32_t { kBody = 0, kTiles = 1 };

    ~BoundsGrid() { Release(); }

    // Forgets every item, keeping the storage.
    void Clear();
    // Gives the storage back (a game's clear).
    void Release();

    // Sets item `id`'s rectangle (`present` false: takes the item out).
    // False when the storage could not grow; the item is then out.
    bool Place(int32_t id, bool present, const GxRect& rect);
    bool Holds(int32_t id) const { return id < items_.count && items_.data[id].level >= 0; }
    const GxRect& RectOf(int32_t id) const { return items_.data[id].rect; }

    // Calls visit(id) once for every item whose rectangle meets r; false,
    // with nothing visited, when the storage could not grow.
    template <class Visit>
    bool Query(const GxRect& r, Visit visit);

    // The cells that r covers at the level of cells as wide as its extent,
    // two at most a side: a neighbourhood of r that small moves of r leave
    // seldom, at a level that only its size sets.
    struct Patch {
        int32_t level;
        int64_t x0, y0, x1, y1;
    };
    static Patch PatchOf(const GxRect& r);
    // The rectangle of a cell.
    static GxRect CellRect(int64_t x, int64_t y, int32_t level);

    // Cells and items the queries of every grid looked at: the work of the
    // broad phase, which the tests bound.
    static uint64_t querySteps;

private:
    struct Item {
        GxRect rect;       // as placed, normalised
        int32_t level = -1; // -1: not in the grid
        int32_t firstNode = -1;
        int32_t levelPlace = -1; // in levels_[level]
        uint32_t stamp = 0;
    };
    struct Node {
        int32_t item;
        int32_t cell;
        int32_t next; // in the cell
        int32_t prev; // in the cell; -1 for the first
        int32_t nextOfItem;
    };
    // A cell of the table: its coordinates at its level (a level of -1:
    // a free slot) and its first node (-1: no item holds it).
    struct Cell {
        int32_t x, y;
        int32_t level;
        int32_t head;
    };
    struct Span {
        int64_t x0, y0, x1, y1;
        int64_t Cells() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
    };
    static Span SpanAt(const GxRect& n, int32_t level);
    static GxRect Normalised(const GxRect& r);
    static uint64_t CellHash(int64_t x, int64_t y, int32_t level);
    int32_t FindCell(int64_t x, int64_t y, int32_t level) const;
    int32_t FindOrAddCell(int64_t x, int64_t y, int32_t level);
    bool RehashCells(uint32_t size);
    void Take(int32_t id);
    void Consider(int32_t id, const GxRect& n, uint32_t stamp);

    DynArray<Item> items_;
    DynArray<Node> nodes_;
    int32_t freeNode_ = -1;
    int32_t liveNodes_ = 0;
    // Open addressing; a cell keeps its slot until the table is rehashed,
    // which leaves behind the cells that no item holds.
    Cell* cells_ = nullptr;
    uint32_t cellMask_ = 0;
    int32_t usedCells_ = 0;
    DynArray<int32_t> levels_[kLevels];
    uint32_t stamp_ = 0;
    DynArray<int32_t> found_;
    bool lost_ = false;
};

inline GxRect BoundsGrid::Normalised(const GxRect& r)
{
    GxRect n;
    n.x0 = r.x0 < r.x1 ? r.x0 : r.x1;
    n.x1 = r.x0 < r.x1 ? r.x1 : r.x0;
    n.y0 = r.y0 < r.y1 ? r.y0 : r.y1;
    n.y1 = r.y0 < r.y1 ? r.y1 : r.y0;
    return n;
}

inline BoundsGrid::Span BoundsGrid::SpanAt(const GxRect& n, int32_t level)
{
    return Span{int64_t(n.x0) >> level, int64_t(n.y0) >> level, int64_t(n.x1) >> level, int64_t(n.y1) >> level};
}

template <class Visit>
bool BoundsGrid::Query(const GxRect& r, Visit visit)
{
    const GxRect n = Normalised(r);
    if (++stamp_ == 0) {
        for (Item& item : items_)
            item.stamp = 0;
        stamp_ = 1;
    }
    // Found first, visited after: a visit may move items.
    found_.Truncate();
    lost_ = false;
    for (int32_t level = kFinestLevel; level < kLevels; level++) {
        const DynArray<int32_t>& members = levels_[level];
        if (members.count == 0)
            continue;
        const Span s = SpanAt(n, level);
        if (s.Cells() > int64_t(members.count)) {
            querySteps += uint64_t(members.count);
            for (int32_t id : members)
                Consider(id, n, stamp_);
            continue;
        }
        for (int64_t y = s.y0; y <= s.y1; y++)
            for (int64_t x = s.x0; x <= s.x1; x++) {
                ++querySteps;
                const int32_t cell = FindCell(x, y, level);
                if (cell < 0)
                    continue;
                for (int32_t k = cells_[cell].head; k >= 0; k = nodes_.data[k].next) {
                    ++querySteps;
                    Consider(nodes_.data[k].item, n, stamp_);
                }
            }
    }
    if (lost_)
        return false;
    for (int32_t id : found_)
        visit(id);
    return true;
}

inline void BoundsGrid::Consider(int32_t id, const GxRect& n, uint32_t stamp)
{
    Item& item = items_.data[id];
    if (item.stamp == stamp)
        return;
    item.stamp = stamp;
    const GxRect& m = item.rect;
    if (m.x1 >= n.x0 && m.x0 <= n.x1 && m.y1 >= n.y0 && m.y0 <= n.y1 && found_.PushBack(id) < 0)
        lost_ = true;
}
