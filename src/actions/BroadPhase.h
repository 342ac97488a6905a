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
// The grid (GxBoundsGrid) puts each item in one cell of a level whose
// cells are wider than the item, so that a long thin wall and a bullet each
// sit in a cell of their own size, and a query reads a few cells at each
// level that holds items.
//
// A walk asks for the items that meet its actor's rectangles; once the
// actor moves out of them, for the items of its new rectangle's patch
// (PatchOf: at most two cells a side of a level as coarse as the rectangle)
// one cell at a time, each cell once: a move that stays within what was
// asked already asks nothing (OrderedMarks and CellSlots keep what it found
// and what it asked).
//
// Costs: adding, moving or removing an item is O(1); a query costs the
// cells it covers at the occupied levels (capped by their items) and the
// items in them; memory is O(items), in arrays that keep their storage
// from one pass to the next and are given back at a game's clear (Release).
// Every array comes from the engine's allocation wrappers, so a running
// game's grid is counted in its heap.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxBoundsGrid.h"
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

// The grid of the broad phase: an indexed entry e has two items, its body
// 2e + kBody and its tiles 2e + kTiles.
class BoundsGrid : public GxBoundsGrid {
public:
    enum Kind : int32_t { kBody = 0, kTiles = 1 };
};
