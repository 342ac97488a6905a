// Node state, child-list order, composite transforms and the image nodes'
// invalidation. All geometry is integer; the unscaled-parent case of the
// transform composition avoids the products entirely.
#include "sprite/GxNode.h"

#include <climits>
#include <iterator>
#include <map>
#include <vector>

#include "foundation/ChunkedBlocks.h"
#include "foundation/Poisoned.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

void GxNodeLink::Unlink()
{
    prev->next = next;
    next->prev = prev;
    next = prev = this;
}

void GxNodeLink::InsertBefore(GxNodeLink* at)
{
    next = at;
    prev = at->prev;
    at->prev->next = this;
    at->prev = this;
}

// The children of one depth are adjacent in the list: the index keeps the
// first and last of each depth present.
struct GxDepthIndex {
    struct Group {
        GxNodeLink* first;
        GxNodeLink* last;
    };
    std::map<int32_t, Group> groups;
};

namespace {

// Lists of at least this many children get an index; one is dropped when its
// list falls below half of it.
constexpr int32_t kIndexedChildren = 32;

GxNodeTree* CurrentTree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

// p * 2048 / scale with a 64-bit product, truncating toward zero, kept in range.
GxFixed ToObject(int64_t delta, GxFixed scale)
{
    int64_t v = delta * kGxFixedOne / scale;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (GxFixed)v;
}

// Sizes up to this go to chunks, 64 bytes a class; larger ones, and every
// node under AddressSanitizer (which must see each node's own block), to
// the heap.
constexpr size_t kChunkedNodeSize = 1024;
constexpr bool kNodesChunked = !PEL_POISONED;

bool Chunked(size_t size)
{
    return kNodesChunked && size > 0 && size <= kChunkedNodeSize;
}

// Never destroyed: nodes may outlive every static object.
ChunkedBlocks& NodeBlocks(size_t size)
{
    static ChunkedBlocks* const* classes = [] {
        auto** made = new ChunkedBlocks*[kChunkedNodeSize / 64];
        for (size_t i = 0; i < kChunkedNodeSize / 64; i++)
            made[i] = new ChunkedBlocks((i + 1) * 64);
        return made;
    }();
    return *classes[(size - 1) / 64];
}

}  // namespace

void* GxNode::operator new(size_t size)
{
    return Chunked(size) ? NodeBlocks(size).Take() : ::operator new(size);
}

void* GxNode::operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Chunked(size) ? NodeBlocks(size).TakeOrNone() : ::operator new(size, std::nothrow);
}

void GxNode::operator delete(void* block, size_t size)
{
    if (!Chunked(size))
        ::operator delete(block);
    else if (block)
        NodeBlocks(size).Give(block);
}

TableGrowth GxNode::ChunkGrowth(size_t added)
{
    TableGrowth g;
    if (kNodesChunked)
        for (size_t size = 64; size <= kChunkedNodeSize; size += 64)
            g += NodeBlocks(size).Growth(added);
    return g;
}

void GxNode::RestChunks(bool (*stop)())
{
    // The list's storage goes with the game: the nodes left on it (the
    // views) are forgotten, and the next update walks the whole tree.
    DynArray<GxNode*>& changed = ChangedNodes();
    for (GxNode* node : changed)
        node->changedAt = -1;
    if (changed.count > 0)
        changesLost = true;
    changed.Clear();
    if (kNodesChunked)
        for (size_t size = 64; size <= kChunkedNodeSize; size += 64)
            NodeBlocks(size).Rest(stop);
}

bool GxNode::changesLost = false;

// Never destroyed: nodes may outlive every static object.
DynArray<GxNode*>& GxNode::ChangedNodes()
{
    alignas(DynArray<GxNode*>) static unsigned char storage[sizeof(DynArray<GxNode*>)];
    static DynArray<GxNode*>* list = new (storage) DynArray<GxNode*>;
    return *list;
}

void GxNode::ListChanged()
{
    DynArray<GxNode*>& list = ChangedNodes();
    const int32_t at = list.PushBack(this);
    if (at < 0) {
        changesLost = true;
        return;
    }
    changedAt = at;
}

void GxNode::UnlistChanged()
{
    DynArray<GxNode*>& list = ChangedNodes();
    GxNode* last = list.data[list.count - 1];
    list.data[changedAt] = last;
    last->changedAt = changedAt;
    list.count--;
    changedAt = -1;
}

uint64_t GxNode::visibilityEpoch = 1;
uint64_t GxNode::transformEpoch = 1;
uint64_t GxNode::walkSteps = 0;
void (*GxNode::boundsObserver)(GxNode*) = nullptr;

GxNode::GxNode() : siblingLink(this)
{
    localColor = GxColorXform::Identity();
    compositeColor = GxColorXform::Identity();
}

GxNode::~GxNode()
{
    if (changedAt >= 0)
        UnlistChanged();
    if (handle) {
        handle->node = nullptr;
        handle = nullptr;
    }
    // A node deleted outside the tree must not leave its id mapped to freed
    // memory, nor its link in a parent's list.
    if (id >= 0) {
        if (GxNodeTree* tree = CurrentTree())
            tree->ForgetId(id, this);
    }
    if (parent && siblingLink.IsLinked()) {
        LoosenUp(parent);
        parent->UnlinkChild(this);
    }
    else
        siblingLink.Unlink();
    // Children still linked here lose their parent rather than point at us.
    if (childHead.IsLinked()) {
        VisibilityChanged();
        ++transformEpoch;
    }
    while (childHead.IsLinked()) {
        GxNodeLink* link = childHead.next;
        link->owner->parent = nullptr;
        link->Unlink();
    }
    delete depthIndex;
}

void GxNode::SetColorXform(const GxColorXform& xform)
{
    if (xform.SameValues(localColor))
        return;
    localColor = xform;
    MarkDirty();
    TransformInputsChanged();
}

int GxNode::HitTest(int32_t, int32_t, int32_t, GxNodeList*)
{
    return 0;
}

void GxNode::SetVisible(int32_t value)
{
    if (visible == value)
        return;
    visible = value;
    MarkDirty();
    VisibilityChanged();
}

void GxNode::Invalidate(int) {}

void GxNode::ComputeTransform()
{
    if (boundsWatched && boundsObserver)
        boundsObserver(this);
    // Bounds recomputed outside a walk reach the subtree bounds above at the
    // next update.
    if (changedAt < 0 && GxNodeTree::walking == 0)
        ListChanged();
    transformMemo = !parent || parent->TransformCurrent() ? transformEpoch : 0;
    compositeTransform = localTransform;
    compositeColor = localColor;
    inheritedScalingQuality = scalingQuality != 0 ? scalingQuality : parent ? parent->inheritedScalingQuality : 0;
    if (!parent)
        return;
    compositeTransform.Compose(parent->compositeTransform);
    if (!parent->compositeColor.identity)
        compositeColor.Compose(parent->compositeColor);
    if (compositeTransform.IsUnscaled())
        compositeScalingQuality = 1;
    else
        compositeScalingQuality = inheritedScalingQuality != 0 ? inheritedScalingQuality : 1;
}

void GxNode::AddedToTree()
{
    if (boundsObserver)
        boundsObserver(this);
    ComputeTransform();
    MarkDirty();
}

GxNode* GxNode::Clone()
{
    return new GxNode();
}

void GxNode::SetPosition(GxFixed x, GxFixed y)
{
    if (localTransform.x == x && localTransform.y == y)
        return;
    localTransform.x = x;
    localTransform.y = y;
    MarkDirty();
    TransformInputsChanged();
}

void GxNode::SetScale(GxFixed xScale, GxFixed yScale)
{
    if (localTransform.xScale == xScale && localTransform.yScale == yScale)
        return;
    localTransform.xScale = xScale;
    localTransform.yScale = yScale;
    MarkDirty();
    TransformInputsChanged();
}

void GxNode::SetScalingQuality(int32_t quality)
{
    if (scalingQuality == quality)
        return;
    scalingQuality = quality;
    MarkDirty();
    TransformInputsChanged();
}

void GxNode::SetZDepth(int32_t depth)
{
    if (zDepth == depth)
        return;
    zDepth = depth;
    MarkDirty();
    if (parent)
        InsertChildByDepth(parent, this);
}

void GxNode::InsertChildByDepth(GxNode* parent, GxNode* child)
{
    GxNodeLink* head = &parent->childHead;
    GxNodeLink* link = &child->siblingLink;
    // Only a node out of order with a neighbour moves; in a sorted list that
    // is the same as placing it anew before (raised) or after (lowered) its
    // equals. A node that stays keeps its place under its new depth.
    bool raised = link->next != head && child->zDepth > link->next->owner->linkedDepth;
    bool lowered = !raised && link->prev != head && child->zDepth < link->prev->owner->linkedDepth;
    if (raised || lowered) {
        parent->UnlinkChild(child);
        parent->LinkChild(child, raised);
        return;
    }
    parent->Unindex(link);
    child->linkedDepth = child->zDepth;
    parent->Index(link);
}

void GxNode::LinkChild(GxNode* child, bool beforeEquals)
{
    GxNodeLink* head = &childHead;
    GxNodeLink* link = &child->siblingLink;
    const int32_t z = child->zDepth;
    child->linkedDepth = z;
    if (!depthIndex && childCount + 1 >= kIndexedChildren) {
        depthIndex = new GxDepthIndex;
        for (GxNodeLink* l = head->next; l != head; l = l->next)
            Index(l);
    }
    ++childCount;
    // Children often come in ascending depth (new actors, glyphs of a line):
    // an append needs no search.
    GxNodeLink* at = head;
    const GxNodeLink* tail = head->prev;
    const bool append =
        tail == head || tail->owner->linkedDepth < z || (tail->owner->linkedDepth == z && !beforeEquals);
    if (!append && depthIndex) {
        // Before the first child of this depth, or of the next deeper one;
        // the tail's depth is not below z, so one of them is there.
        auto& groups = depthIndex->groups;
        auto from = groups.lower_bound(z);
        if (from->first == z && !beforeEquals)
            at = from->second.last->next;
        else
            at = from->second.first;
    } else if (!append) {
        at = head->next;
        while (at != head && (at->owner->linkedDepth < z || (!beforeEquals && at->owner->linkedDepth == z)))
            at = at->next;
    }
    link->InsertBefore(at);
    Index(link);
}

void GxNode::UnlinkChild(GxNode* child)
{
    GxNodeLink* link = &child->siblingLink;
    Unindex(link);
    link->Unlink();
    --childCount;
    if (depthIndex && childCount < kIndexedChildren / 2) {
        delete depthIndex;
        depthIndex = nullptr;
    }
}

// link is in the list, next to the children of its depth or between.
void GxNode::Index(GxNodeLink* link)
{
    if (!depthIndex)
        return;
    auto& groups = depthIndex->groups;
    const int32_t z = link->owner->linkedDepth;
    if (link->next == &childHead && (groups.empty() || groups.rbegin()->first < z)) {
        groups.emplace_hint(groups.end(), z, GxDepthIndex::Group{link, link});
        return;
    }
    auto [at, added] = groups.try_emplace(z, GxDepthIndex::Group{link, link});
    if (added)
        return;
    GxDepthIndex::Group& g = at->second;
    if (link->next == g.first)
        g.first = link;
    else if (link->prev == g.last)
        g.last = link;
}

// link is still in the list.
void GxNode::Unindex(GxNodeLink* link)
{
    if (!depthIndex)
        return;
    auto at = depthIndex->groups.find(link->owner->linkedDepth);
    if (at == depthIndex->groups.end())
        return;
    GxDepthIndex::Group& g = at->second;
    if (g.first == link && g.last == link)
        depthIndex->groups.erase(at);
    else if (g.first == link)
        g.first = link->next;
    else if (g.last == link)
        g.last = link->prev;
}

void GxNode::SetNodeId(GxNodeId newId)
{
    GxNodeTree* tree = CurrentTree();
    if (tree) {
        if (id >= 0)
            tree->ForgetId(id, this);
        if (newId >= 0)
            tree->RegisterId(newId, this);
    }
    id = newId;
}

bool GxNode::IsVisibleInTree(const GxNode* node, bool strict)
{
    return (ShownBits(node) & (strict ? kShownExactly : kShownInTree)) != 0;
}

namespace {

// The ancestors a walk up passes, kept from call to call (one serves every
// call), given back at a game's clear (ReleaseWalkPaths).
thread_local std::vector<const GxNode*> shownPath;
thread_local std::vector<GxNode*> transformPath;

} // namespace

void GxNode::ReleaseWalkPaths()
{
    std::vector<const GxNode*>().swap(shownPath);
    std::vector<GxNode*>().swap(transformPath);
}

uint8_t GxNode::ShownBits(const GxNode* node)
{
    if (!node)
        return kShownInTree | kShownExactly;
    if ((node->shownMemo >> 2) == visibilityEpoch)
        return uint8_t(node->shownMemo & 3);
    // Up to the first ancestor that knows, then down again, leaving the bits
    // in every node passed.
    std::vector<const GxNode*>& path = shownPath;
    path.clear();
    uint8_t above = kShownInTree | kShownExactly;
    for (const GxNode* n = node; n; n = n->parent) {
        ++walkSteps;
        if ((n->shownMemo >> 2) == visibilityEpoch) {
            above = uint8_t(n->shownMemo & 3);
            break;
        }
        path.push_back(n);
    }
    for (size_t i = path.size(); i-- > 0;) {
        above = ShownBelow(above, path[i]->visible);
        path[i]->RememberShown(above);
    }
    return above;
}

void GxNode::RecomputeUp()
{
    // No ComputeTransform calls RecomputeUp: one path serves every call.
    std::vector<GxNode*>& path = transformPath;
    path.clear();
    for (GxNode* n = parent; n && !n->TransformCurrent(); n = n->parent) {
        ++walkSteps;
        path.push_back(n);
    }
    for (size_t i = path.size(); i-- > 0;)
        path[i]->ComputeTransform();
    ++walkSteps;
    ComputeTransform();
}

bool GxNode::ScreenToObject(int32_t x, int32_t y, GxFixed out[2]) const
{
    const GxTransform& t = compositeTransform;
    if (t.xScale == 0 || t.yScale == 0) {
        out[0] = out[1] = 0;
        return false;
    }
    out[0] = ToObject((int64_t)x * kGxFixedOne - t.x, t.xScale);
    out[1] = ToObject((int64_t)y * kGxFixedOne - t.y, t.yScale);
    return true;
}

bool GxNode::ScreenToObjectFixed(GxFixed x, GxFixed y, GxFixed out[2]) const
{
    const GxTransform& t = compositeTransform;
    if (t.xScale == 0 || t.yScale == 0) {
        out[0] = out[1] = 0;
        return false;
    }
    out[0] = ToObject((int64_t)x - t.x, t.xScale);
    out[1] = ToObject((int64_t)y - t.y, t.yScale);
    return true;
}

GxNode* GxNode::NextSibling() const
{
    if (!parent || siblingLink.next == &parent->childHead)
        return nullptr;
    return siblingLink.next->owner;
}

GxNode* GxNode::PrevSibling() const
{
    if (!parent || siblingLink.prev == &parent->childHead)
        return nullptr;
    return siblingLink.prev->owner;
}

// --- GxNodeHandle ----------------------------------------------------------

void GxNodeHandle::Hold(GxNode* n)
{
    if (n == node)
        return;
    Forget();
    if (!n)
        return;
    if (n->handle)
        n->handle->node = nullptr;
    n->handle = this;
    node = n;
}

void GxNodeHandle::Forget()
{
    if (node)
        node->handle = nullptr;
    node = nullptr;
}

void GxNodeHandle::Delete()
{
    GxNode* n = node;
    if (!n)
        return;
    Forget();
    GxNodeTree* tree = CurrentTree();
    if (tree && n->IsAttached())
        tree->DeleteNode(n);
    else
        GxNodeTree::DeleteDetached(n);
}

// --- GxImage ---------------------------------------------------------------

namespace {

void AddDirty(const GxRect& rect)
{
    if (GxRenderEngine* engine = GxRenderEngine::Instance())
        engine->dirtyRects.AddRect(rect);
}

}  // namespace

void GxImage::Invalidate(int)
{
    bool visibleNow = IsVisibleInTree(this, false);
    if (!shown && !visibleNow)
        return;
    AddDirty(ownBounds);
    shown = visibleNow ? 1 : 0;
}

void GxImage::RemovedFromTree()
{
    if (boundsObserver)
        boundsObserver(this);
    if (GxNodeTree::changedHook)
        GxNodeTree::changedHook(this);
    if (shown)
        AddDirty(ownBounds);
}

void GxImage::Draw(GxPaintTarget&, const GxRect&) {}

void GxImage::QueryBoundingBox(GxRect& out)
{
    out = GxRect{-1, -1, 0, 0};
}

void GxImage::Resize(int32_t, int32_t) {}

void GxImage::MoveAndResize(int32_t, int32_t, int32_t, int32_t) {}
