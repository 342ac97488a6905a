/*
 * Finds the children of a node that lie near a rectangle without walking the whole child list.
 * Child rectangles are kept in a bounds grid relative to the parent's whole-pixel origin, under
 * slot numbers that follow sibling order, and a hash table leads from a child back to its slot.
 * Each query first brings the grid up to date: only the children told of are read again, or all of
 * them when the origin moved or the grid was marked lost.
 */
#include "sprite/GxChildGrid.h"

#include <algorithm>
#include <climits>
#include <new>

#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"

namespace {

int32_t Clamped(int64_t v)
{
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Whole pixels, rounded down.
int64_t Origin(GxFixed v)
{
    return int64_t(v) >> kGxFixedShift;
}

} // namespace

// Returns null when stop asks to end or storage runs out, deleting the partial grid; otherwise the
// caller owns the result.
GxChildGrid* GxChildGrid::Make(GxNode* node, bool (*stop)())
{
    auto* made = new (std::nothrow) GxChildGrid;
    if (!made)
        return nullptr;
    made->originX_ = Origin(node->compositeTransform.x);
    made->originY_ = Origin(node->compositeTransform.y);
    int32_t slot = 0;
    for (GxNode* child = node->FirstChild(); child; child = child->NextSibling(), slot++) {
        // The look comes at the last child of each group of kStepsPerLook, so a shorter list never
        // calls stop.
        if (stop && slot % GxNodeTree::kStepsPerLook == GxNodeTree::kStepsPerLook - 1 && stop()) {
            delete made;
            return nullptr;
        }
        made->leaves_ = made->leaves_ && !child->FirstChild();
        if (made->children_.PushBack(child) < 0 || !made->grid_.Place(slot, true, made->Relative(child->ownBounds, 1))) {
            delete made;
            return nullptr;
        }
    }
    // The table is a power of two, so a mask can replace a division, and at least twice the child
    // count, so a probe always meets an empty place. Five children give 16 places.
    int32_t places = 2;
    while (places < 2 * slot)
        places *= 2;
    while (made->slotOf_.count < places)
        if (made->slotOf_.PushBack(Place{nullptr, -1}) < 0) {
            delete made;
            return nullptr;
        }
    for (int32_t k = 0; k < slot; k++) {
        const uint32_t mask = uint32_t(places - 1);
        uint32_t i = made->Hash(made->children_.data[k]) & mask;
        while (made->slotOf_.data[i].child)
            i = (i + 1) & mask;
        made->slotOf_.data[i] = Place{made->children_.data[k], k};
    }
    return made;
}

uint32_t GxChildGrid::Hash(const GxNode* child) const
{
    // The upper half of the product is taken because the low bits of aligned addresses hardly
    // differ.
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(child)) * 0x9E3779B97F4A7C15ull) >> 32);
}

int32_t GxChildGrid::SlotOf(const GxNode* child) const
{
    const uint32_t mask = uint32_t(slotOf_.count - 1);
    for (uint32_t i = Hash(child) & mask;; i = (i + 1) & mask) {
        const Place& p = slotOf_.data[i];
        // An empty place holds slot -1, so one return serves both a found child and an unknown
        // one.
        if (p.child == child || !p.child)
            return p.slot;
    }
}

GxRect GxChildGrid::Relative(const GxRect& bounds, int32_t slack) const
{
    // The subtraction is done in 64 bits and then clamped, so extreme bounds cannot wrap. With the
    // origin at 100, bounds 110 to 119 and slack 1 give 9 to 20.
    const GxRect n = GxBoundsGrid::Normalised(bounds);
    GxRect r;
    r.x0 = Clamped(int64_t(n.x0) - originX_ - slack);
    r.y0 = Clamped(int64_t(n.y0) - originY_ - slack);
    r.x1 = Clamped(int64_t(n.x1) - originX_ + slack);
    r.y1 = Clamped(int64_t(n.y1) - originY_ + slack);
    return r;
}

// Places the child again when its rectangle left the one kept; false when
// the storage could not grow.
bool GxChildGrid::Read(int32_t slot)
{
    ++GxNode::walkSteps;
    const GxRect& bounds = children_.data[slot]->ownBounds;
    const GxRect now = Relative(bounds, 0);
    const GxRect& kept = grid_.RectOf(slot);
    // The kept rectangle is a pixel wider on each side, so small moves cost nothing. With 9 to 20
    // kept, 11 to 20 stays, while 12 to 21 is placed again as 11 to 22.
    if (now.x0 >= kept.x0 && now.x1 <= kept.x1 && now.y0 >= kept.y0 && now.y1 <= kept.y1)
        return true;
    return grid_.Place(slot, true, Relative(bounds, 1));
}

bool GxChildGrid::Refresh(GxNode* node)
{
    const int64_t x = Origin(node->compositeTransform.x), y = Origin(node->compositeTransform.y);
    if (lost_ || x != originX_ || y != originY_) {
        originX_ = x;
        originY_ = y;
        lost_ = false;
        told_.Truncate();
        for (int32_t slot = 0; slot < children_.count; slot++)
            if (!Read(slot))
                return false;
        return true;
    }
    // A child told of is one of the list's: a joining one drops the grid.
    for (GxNode* child : told_) {
        const int32_t slot = SlotOf(child);
        if (slot >= 0 && !Read(slot))
            return false;
    }
    told_.Truncate();
    return true;
}

// Returns 1 with the children in out, 0 when there are too many to be worth it, and -1 when
// storage could not grow. Kept rectangles may be wider than the bounds, so a child in out can
// still miss r.
int GxChildGrid::Near(GxNode* node, const GxRect& r, DynArray<GxNode*>& out)
{
    out.Truncate();
    if (!Refresh(node))
        return -1;
    found_.Truncate();
    // Past a sixteenth of the list, walking the list costs no more.
    const int32_t most = children_.count / 16;
    bool many = false;
    if (!grid_.Query(Relative(r, 0), [&](int32_t slot) {
            // Records a deliberate stop, to tell it from a failed PushBack. With 100 children the
            // limit is 6 and the seventh find stops the query; below 16 children the first find
            // does.
            many = found_.count >= most;
            return !many && found_.PushBack(slot) >= 0;
        }))
        return many ? 0 : -1;
    // Slots follow sibling order, so sorting them returns the children in list order.
    std::sort(found_.begin(), found_.end());
    for (int32_t slot : found_)
        if (out.PushBack(children_.data[slot]) < 0)
            return -1;
    return 1;
}
