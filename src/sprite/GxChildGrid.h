// GxChildGrid: the children of one node found by the rectangle their own
// bounds may meet, so that a collision count against a node with a long
// child list (GxNodeTree::CollideNode against a tile matrix's thousands of
// tiles) costs the children near the node counted, not the list.
//
// Made from the list by the first count that needs it, each child an item
// numbered by its place in the list, so that what a count finds goes back
// into list order by a sort of the few found; dropped when a child joins
// or leaves the list, or a child gains a child (made again at the next
// count: a tile matrix's list never changes once its tiles are made), and
// with its node. A walk over a subtree (GxNodeTree::CollideAll) asks it
// too where no child has children of its own.
//
// Rectangles are kept relative to the node's composite position in whole
// pixels (the origin) and widened by a pixel a side: a child's own bounds
// come from its composite transform, the node's composed with the child's
// own, so a node that moves (a tile matrix whose actor moves) carries its
// children's rectangles along to within the pixel that rounding can take.
//
// The invariant that keeps a count exact: a node's own bounds change only
// in its ComputeTransform, which tells the parent's grid of the child
// before it writes them (the collision counts and a canvas drawing that
// swap bounds in put them back before anything else reads them). Before
// each count the grid reads again the children it was told of, or every
// child when the origin moved, and places again each one whose rectangle
// relative to the origin now left the one kept. So every child whose own
// bounds meet the counted rectangle as the tree holds them now is found.
//
// Costs: making O(children), looking at the stop request between steps;
// reading a child again O(1) (its place comes from a table of the
// children); a count O(the children read again + the
// cells and children near the rectangle), the first after the node moved
// O(children), as the walk that moved them was; a count that would find
// more than a sixteenth of the list walks the list instead. Memory
// O(children), from the engine's allocation wrappers.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"
#include "sprite/GxBoundsGrid.h"
#include "sprite/GxTypes.h"

class GxNode;

class GxChildGrid {
public:
    // The lists at least this long get a grid at their first count.
    static constexpr int32_t kMinChildren = 32;

    // The grid of node's list; none when the storage could not grow or
    // `stop` (may be none) answered true between steps.
    static GxChildGrid* Make(GxNode* node, bool (*stop)());

    // Whether no child had children when the grid was made (a child that
    // gains one drops its parent's grid).
    bool Leaves() const { return leaves_; }

    // The child may be about to change its own bounds. Past as many tellings
    // as children, the next count reads every child instead.
    void Told(GxNode* child)
    {
        if (lost_)
            return;
        if (told_.count >= children_.count || told_.PushBack(child) < 0)
            lost_ = true;
    }

    // Puts in `out`, in list order, the children of `node` (whose grid this
    // is) whose own bounds may meet r. 1: done; 0: they are more than a
    // sixteenth of the list, and walking it costs no more; -1: the storage
    // could not grow, and the grid can no longer serve (the caller drops it
    // and walks the list).
    int Near(GxNode* node, const GxRect& r, DynArray<GxNode*>& out);

private:
    GxChildGrid() = default;
    // The child's own bounds relative to the origin, normalised, widened
    // by `slack` a side.
    GxRect Relative(const GxRect& bounds, int32_t slack) const;
    bool Read(int32_t slot);
    bool Refresh(GxNode* node);
    // The child's place in the list: open addressing over slotOf_.
    uint32_t Hash(const GxNode* child) const;
    int32_t SlotOf(const GxNode* child) const;

    GxBoundsGrid grid_;
    DynArray<GxNode*> children_; // by place in the list
    struct Place {
        const GxNode* child;
        int32_t slot;
    };
    DynArray<Place> slotOf_; // twice as many as children, a power of two
    DynArray<GxNode*> told_;
    DynArray<int32_t> found_;
    int64_t originX_ = 0, originY_ = 0;
    // The tellings could not all be kept: the next count reads every child.
    bool lost_ = false;
    bool leaves_ = true;
};
