// The node tree: attach, delete and re-parent by z depth, the id map, the
// per-frame walk and the spatial queries. Queries prune by subtree bounds,
// which the walk keeps as the merge of each node's own bounds and its
// children's subtree bounds. Every walk runs on a stack of its own whose
// entries are a node and the next of its children to visit; deletion needs
// none: it goes down to a leaf, deletes it and climbs back to its parent.
#include "sprite/GxNodeTree.h"

#include <algorithm>
#include <new>

#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"

GxNodeTree::CollideFn GxNodeTree::collideHook = [](GxImage* a, GxImage* b) { return GxNode::Collide(a, b); };
GxNodeTree::GameRunningFn GxNodeTree::gameRunningHook = nullptr;
GxNodeTree::StopFn GxNodeTree::stopHook = nullptr;
uint32_t GxNodeTree::walkSerial = 0;
uint64_t GxNodeTree::frameWalks = 0;
bool GxNodeTree::changedWalksWhole = false;
int32_t GxNodeTree::walking = 0;
void (*GxNodeTree::changedHook)(GxNode*) = nullptr;

namespace {

// Wide bounds for the two roots, so that every query passes them until the
// first walk replaces them with the merge of their children.
constexpr GxRect kWideBounds{-1048575, -1048575, 1048575, 1048575};

int32_t Collide(GxImage* a, GxImage* b)
{
    return GxNodeTree::collideHook ? GxNodeTree::collideHook(a, b) : 0;
}

}  // namespace

// The dirty rectangles as bit sets: a node's set is the part of its parent's
// set that meets its subtree bounds. Candidates come from the cells the
// bounds touch (per cell, the rectangles that touch it), so a node in a
// crowded frame is tested exactly only against its neighbours.
struct GxNodeTree::ClipBits {
    uint64_t w[2] = {0, 0};
    bool Empty() const { return (w[0] | w[1]) == 0; }
};

// A clip walk's stack entry: a node, the next of its children to visit, and
// the rectangles its subtree meets. Complete before the constructor, which
// destroys the stack if it throws.
struct GxNodeTree::ClipFrame {
    GxNode* node;
    GxNodeLink* next;
    ClipBits within;
};

GxNodeTree::GxNodeTree(GxRenderEngine* owner) : engine(owner)
{
    root = new GxNode();
    defaultParent = new GxNode();
    root->subtreeBounds = kWideBounds;
    defaultParent->subtreeBounds = kWideBounds;
    AttachNode(root, defaultParent);
    if (engine) {
        root->SetPosition(GxFixedFromPixel(engine->screenRect.x0), GxFixedFromPixel(engine->screenRect.y0));
    }
    root->ComputeTransform();
}

GxNodeTree::~GxNodeTree()
{
    // No RemovedFromTree and no id removal node by node: the map goes whole.
    idMap.Clear();
    DeleteSubtree(root);
    root = defaultParent = nullptr;
}

namespace {

// Deletes the subtree of top, children before their parent, one node at a
// time through `one` (which unlinks the node from its parent); each node is
// passed going down once and going up once.
template <class DeleteOne>
void DeleteBottomUp(GxNode* top, DeleteOne one)
{
    GxNode* n = top;
    for (;;) {
        while (GxNode* child = n->FirstChild())
            n = child;
        if (n == top)
            return;
        GxNode* up = n->parent;
        one(n);
        n = up;
    }
}

} // namespace

void GxNodeTree::DeleteSubtree(GxNode* node)
{
    auto one = [](GxNode* n) {
        ++GxNode::walkSteps;
        if (n->parent)
            n->parent->UnlinkChild(n);
        n->parent = nullptr;
        n->id = -1;
        delete n;
    };
    DeleteBottomUp(node, one);
    one(node);
}

void GxNodeTree::DeleteDetached(GxNode* node)
{
    if (!node)
        return;
    // A node's destructor takes it out of its parent's list.
    auto one = [](GxNode* n) {
        ++GxNode::walkSteps;
        delete n;
    };
    DeleteBottomUp(node, one);
    one(node);
}

void GxNodeTree::AttachNode(GxNode* parent, GxNode* node)
{
    if (!node || node->parent || node->siblingLink.IsLinked() || node == root)
        return;
    if (!parent)
        parent = defaultParent;
    if (!parent)
        return;
    node->parent = parent;
    node->TransformInputsChanged();
    parent->LinkChild(node, false);
    GxNode::VisibilityChanged();
    node->MarkDirty();
    if (node->id >= 0)
        RegisterId(node->id, node);
    node->AddedToTree();
}

int GxNodeTree::DeleteNode(GxNode* node)
{
    if (!node || node == root)
        return 0;
    GxNode::LoosenUp(node->parent);
    DeleteBottomUp(node, [this](GxNode* n) { DeleteLeaf(n); });
    return DeleteLeaf(node);
}

int GxNodeTree::DeleteLeaf(GxNode* node)
{
    ++GxNode::walkSteps;
    if (node->parent)
        node->parent->UnlinkChild(node);
    node->RemovedFromTree();
    node->parent = nullptr;
    int result = 1;
    if (node->id >= 0) {
        result = ForgetId(node->id, node) ? 1 : 0;
        node->id = -1;
    }
    if (node == defaultParent)
        defaultParent = nullptr;
    delete node;
    return result;
}

namespace {

// Whether below is top or lies in its subtree: a climb from below to the
// root and a walk of top's subtree, a step of each in turn, so that the
// answer costs the shorter of the two (O(1) when a new leaf goes under a
// deep node, and when a node with a deep subtree goes under a new one). A
// node of the subtree lies fewer levels below top than the subtree has
// nodes, and the walk takes a step for each of them before it ends, so the
// climb from such a node meets top first: the walk's end only says no.
bool InSubtree(const GxNode* top, const GxNode* below)
{
    const GxNode* up = below;
    // The walk is in preorder; back: down's subtree is done.
    const GxNode* down = top;
    bool back = false;
    for (;;) {
        ++GxNode::walkSteps;
        if (up == top)
            return true;
        up = up->parent;
        if (!up)
            return false;
        ++GxNode::walkSteps;
        if (!back) {
            if (GxNode* child = down->FirstChild()) {
                down = child;
                continue;
            }
            back = true;
        }
        if (down == top)
            return false;
        if (GxNode* next = down->NextSibling()) {
            down = next;
            back = false;
        } else {
            down = down->parent;
        }
    }
}

} // namespace

int GxNodeTree::Reparent(GxNode* newParent, GxNode* node)
{
    if (!newParent || !node || !node->parent || node->parent == newParent)
        return 0;
    if (InSubtree(node, newParent))
        return 0;
    GxNode::LoosenUp(node->parent);
    node->parent->UnlinkChild(node);
    node->parent = newParent;
    node->TransformInputsChanged();
    newParent->LinkChild(node, false);
    GxNode::VisibilityChanged();
    if (node->id >= 0)
        RegisterId(node->id, node);
    // Mark it so the next walk recomputes it even when the caller sets an
    // unchanged position.
    node->MarkDirty();
    if (engine)
        engine->dirtyRects.AddRect(engine->surfaceRect);
    return 1;
}

GxNode* GxNodeTree::FindById(GxNodeId id)
{
    if (id < 0)
        return nullptr;
    GxNode** found = idMap.Find((uint64_t)id);
    return found ? *found : nullptr;
}

void GxNodeTree::RegisterId(GxNodeId id, GxNode* node)
{
    if (id >= 0)
        idMap.Add((uint64_t)id, node);
}

bool GxNodeTree::ForgetId(GxNodeId id, GxNode* node)
{
    if (id < 0)
        return false;
    GxNode** found = idMap.Find((uint64_t)id);
    if (!found || *found != node)
        return false;
    idMap.Remove((uint64_t)id);
    return true;
}

// --- the walk ----------------------------------------------------------------

bool GxNodeTree::OwnsChanges() const
{
    GxRenderEngine* current = GxRenderEngine::Instance();
    return current ? current->tree == this : true;
}

void GxNodeTree::UpdateAll()
{
    walkCounter = 1;
    ++walkSerial;
    ++frameWalks;
    // A walk cut short leaves its dirty nodes listed.
    if (!Walk(root, root->dirty != 0, root->visible != 0, false) || !OwnsChanges())
        return;
    // What is left is off the tree: a node that joins it is listed again.
    DynArray<GxNode*>& changed = GxNode::ChangedNodes();
    for (GxNode* node : changed)
        node->changedAt = -1;
    changed.Truncate();
    GxNode::changesLost = false;
}

void GxNodeTree::UpdateChanged()
{
    if (GxNode::changesLost || changedWalksWhole || !OwnsChanges()) {
        UpdateAll();
        return;
    }
    DynArray<GxNode*>& changed = GxNode::ChangedNodes();
    if (changed.count == 0)
        return;
    ++walkSerial;
    const bool recompute = root->visible != 0;
    // The list may grow meanwhile (nothing a walk calls lists a node of the
    // walk's subtree, which leaves the list as it is entered): each node is
    // taken off before it is brought up to date.
    while (changed.count > 0) {
        GxNode* node = changed.data[changed.count - 1];
        node->UnlistChanged();
        if (!node->dirty) {
            // Its own bounds changed outside a walk: they join the subtree
            // bounds, which keep what they held.
            if (!recompute)
                continue;
            node->subtreeBounds.Merge(node->ownBounds);
            node->looseBounds = 1;
            if (changedHook)
                changedHook(node);
            GrowAncestors(node);
            continue;
        }
        // A dirty ancestor's walk takes this node too, and one is listed
        // (every dirty node of the tree is, or lies under a listed dirty
        // one); a node whose climb ends elsewhere than at the root is off
        // the tree, and the walk that attaches it takes it.
        GxNode* top = node;
        bool dirtyAbove = false;
        for (GxNode* p = node->parent; p && !dirtyAbove; p = p->parent) {
            ++GxNode::walkSteps;
            dirtyAbove = p->dirty != 0;
            top = p;
        }
        if (dirtyAbove || top != root)
            continue;
        if (!Walk(node, false, recompute, true)) {
            node->ListChanged();
            return;
        }
        if (recompute)
            GrowAncestors(node);
    }
}

// Never destroyed: a tree may be taken apart after the static objects.
std::vector<GxNodeTree::ExactFrame>& GxNodeTree::ExactStack()
{
    alignas(std::vector<ExactFrame>) static unsigned char storage[sizeof(std::vector<ExactFrame>)];
    static std::vector<ExactFrame>* stack = new (storage) std::vector<ExactFrame>;
    return *stack;
}

void GxNodeTree::ReleaseWalkStorage()
{
    // Only between walks: each leaves its stack as it found it.
    if (walkStack.empty())
        std::vector<WalkFrame>().swap(walkStack);
    if (clipStack.empty())
        std::vector<ClipFrame>().swap(clipStack);
    std::vector<uint64_t>().swap(coverage.bits);
    coverage.area = GxRect{};
    coverage.words = 0;
    if (ExactStack().empty())
        std::vector<ExactFrame>().swap(ExactStack());
    GxNode::ReleaseWalkPaths();
}

void GxNodeTree::WalkSubtree(GxNode* node, bool forced, bool recompute)
{
    ++walkSerial;
    if (Walk(node, forced, recompute, true) && recompute)
        GrowAncestors(node);
}

// Containment holds above node's parent: a climb ends at the first ancestor
// that held node's new bounds already and was loose, since those above it
// hold its bounds and are loose.
void GxNodeTree::GrowAncestors(GxNode* node)
{
    for (GxNode *child = node, *p = node->parent; p; child = p, p = p->parent) {
        ++GxNode::walkSteps;
        const GxRect before = p->subtreeBounds;
        p->subtreeBounds.Merge(child->subtreeBounds);
        const bool grew = !(p->subtreeBounds == before);
        const bool wasLoose = p->looseBounds != 0;
        p->looseBounds = 1;
        if (grew) {
            if (p->boundsWatched && GxNode::boundsObserver)
                GxNode::boundsObserver(p);
            if (changedHook)
                changedHook(p);
        } else if (wasLoose) {
            return;
        }
    }
}

const GxRect& GxNodeTree::ExactSubtreeBounds(GxNode* top)
{
    if (!top->looseBounds)
        return top->subtreeBounds;
    // Down the loose nodes only: the others are exact. A node is merged
    // from its children once the loose ones among them are done.
    std::vector<ExactFrame>& stack = ExactStack();
    const size_t base = stack.size();
    auto enter = [&](GxNode* node) {
        node->subtreeBounds = node->ownBounds;
        stack.push_back(ExactFrame{node, node->childHead.next});
    };
    enter(top);
    while (stack.size() > base) {
        ExactFrame& f = stack.back();
        if (f.next != &f.node->childHead) {
            GxNode* child = f.next->owner;
            f.next = f.next->next;
            ++GxNode::walkSteps;
            if (child->looseBounds)
                enter(child);
            else
                f.node->subtreeBounds.Merge(child->subtreeBounds);
            continue;
        }
        GxNode* node = f.node;
        stack.pop_back();
        node->looseBounds = 0;
        if (stack.size() > base)
            stack.back().node->subtreeBounds.Merge(node->subtreeBounds);
    }
    return top->subtreeBounds;
}

// Each node is entered before its children and left after them. Entering
// hands it its ancestors' visibility (left in the node, where its
// invalidation reads it) and whether an ancestor changed, and takes it off
// the changed nodes; leaving merges its subtree bounds into its parent's.
bool GxNodeTree::Walk(GxNode* top, bool forced, bool recompute, bool report)
{
    const size_t base = walkStack.size();
    ++walking;
    auto enter = [&](GxNode* node, bool forcedAbove, uint8_t shownAbove) {
        ++GxNode::walkSteps;
        if (node->changedAt >= 0)
            node->UnlistChanged();
        const uint8_t shown = GxNode::ShownBelow(shownAbove, node->visible);
        node->RememberShown(shown);
        bool forcedHere = forcedAbove;
        if (forcedHere || node->dirty) {
            node->Invalidate(0);
            if (recompute) {
                node->ComputeTransform();
                node->Invalidate(1);
            }
            forcedHere = true;
        }
        node->walkStamp = ++walkCounter;
        if (recompute) {
            node->subtreeBounds = node->ownBounds;
            node->looseBounds = 0;
        }
        walkStack.push_back(WalkFrame{node, node->childHead.next, shown, forcedHere});
    };
    enter(top, forced, GxNode::ShownBits(top->parent));
    while (walkStack.size() > base) {
        if (StopAsked()) {
            walkStack.resize(base);
            --walking;
            return false;
        }
        WalkFrame& f = walkStack.back();
        if (f.next != &f.node->childHead) {
            GxNodeLink* l = f.next;
            f.next = l->next;
            GxPrefetchLinkedNode(l->next);
            const bool forcedHere = f.forced;
            const uint8_t shown = f.shown;
            enter(l->owner, forcedHere, shown);
            continue;
        }
        GxNode* node = f.node;
        walkStack.pop_back();
        node->dirty = 0;
        if (recompute && node->boundsWatched && GxNode::boundsObserver)
            GxNode::boundsObserver(node);
        if (report && changedHook)
            changedHook(node);
        if (recompute && walkStack.size() > base)
            walkStack.back().node->subtreeBounds.Merge(node->subtreeBounds);
    }
    --walking;
    return true;
}

void GxNodeTree::RecomputeBounds(GxNode* node)
{
    if (!node)
        return;
    node->ComputeTransform();
    node->subtreeBounds = node->ownBounds;
    for (GxNode* child = node->FirstChild(); child; child = child->NextSibling())
        node->subtreeBounds.Merge(child->subtreeBounds);
    // Listed by its recompute: the next update passes the bounds upwards.
}

void GxNodeTree::RecomputeSubtree(GxNode* top)
{
    if (!top)
        return;
    const size_t base = walkStack.size();
    top->ComputeTransform();
    PushFrame(top);
    while (walkStack.size() > base) {
        GxNode* child = NextChildOfTop();
        if (!child)
            continue;
        ++GxNode::walkSteps;
        child->ComputeTransform();
        PushFrame(child);
    }
}

// --- drawing -----------------------------------------------------------------

void GxNodeTree::DrawTree(const GxRect& clip, GxPaintTarget& target)
{
    if (root->subtreeBounds.Valid() && root->subtreeBounds.Meets(clip))
        DrawNode(root, clip, target);
}

void GxNodeTree::DrawNode(GxNode* node, const GxRect& clip, GxPaintTarget& target)
{
    DrawVisible(node, GxNode::IsVisibleInTree(node->parent, false), clip, target);
}

// Draws node when it and its ancestors are visible (ancestorsVisible says so
// for the ancestors), then the children that meet the clip. A child is only
// entered when it is visible itself, so below the first level the ancestor
// test is one comparison instead of a walk to the root.
void GxNodeTree::DrawVisible(GxNode* top, bool ancestorsVisible, const GxRect& clip, GxPaintTarget& target)
{
    if (!ancestorsVisible || top->visible == 0)
        return;
    const size_t base = walkStack.size();
    auto enter = [&](GxNode* node) {
        ++GxNode::walkSteps;
        if (node->ownBounds.Valid() && node->ownBounds.Meets(clip)) {
            if (GxImage* image = node->ToImage())
                image->Draw(target, clip);
        }
        if (node->childHead.IsLinked())
            PushFrame(node);
    };
    enter(top);
    while (walkStack.size() > base) {
        GxNode* child = NextChildOfTop();
        if (!child)
            continue;
        if (child->visible != 0 && child->subtreeBounds.Valid() && child->subtreeBounds.Meets(clip))
            enter(child);
    }
}

struct GxNodeTree::ClipSet {
    using Bits = ClipBits;
    const GxDirtyRects* set;
    Bits byCell[32];

    // The rectangles of within that meet bounds.
    Bits Meeting(const Bits& within, const GxRect& bounds) const
    {
        GxDirtyRects::Entry probe{bounds, 0};
        set->CellMask(probe);
        Bits candidates;
        for (uint32_t m = probe.mask; m != 0; m &= m - 1) {
            const Bits& c = byCell[__builtin_ctz(m)];
            candidates.w[0] |= c.w[0];
            candidates.w[1] |= c.w[1];
        }
        Bits out;
        for (int k = 0; k < 2; ++k) {
            for (uint64_t b = candidates.w[k] & within.w[k]; b != 0; b &= b - 1) {
                int i = k * 64 + __builtin_ctzll(b);
                if ((*set)[i].rect.Meets(bounds))
                    out.w[k] |= 1ull << (i - k * 64);
            }
        }
        return out;
    }
};

// Up to four rectangles of a set listed, so that the children of a node
// are tested against them directly: the cells only narrow the candidates.
struct GxNodeTree::FewClips {
    int count = 0; // -1 for more than four
    int index[4];
    GxRect rect[4];

    FewClips(const ClipSet& clips, const ClipBits& within)
    {
        for (int k = 0; k < 2; ++k)
            for (uint64_t b = within.w[k]; b != 0; b &= b - 1) {
                if (count == 4) {
                    count = -1;
                    return;
                }
                index[count] = k * 64 + __builtin_ctzll(b);
                rect[count] = (*clips.set)[index[count]].rect;
                ++count;
            }
    }

    ClipBits Meeting(const GxRect& bounds) const
    {
        ClipBits out;
        for (int i = 0; i < count; ++i)
            if (rect[i].Meets(bounds))
                out.w[index[i] / 64] |= 1ull << (index[i] % 64);
        return out;
    }
};

void GxNodeTree::DrawRects(const GxDirtyRects& rects, GxPaintTarget& target)
{
    if (rects.Count() == 0 || !root->subtreeBounds.Valid())
        return;
    ClipSet clips{&rects, {}};
    ClipBits all;
    for (int i = 0; i < rects.Count(); ++i) {
        all.w[i / 64] |= 1ull << (i % 64);
        for (uint32_t m = rects[i].mask; m != 0; m &= m - 1)
            clips.byCell[__builtin_ctz(m)].w[i / 64] |= 1ull << (i % 64);
    }
    ClipBits meeting = clips.Meeting(all, root->subtreeBounds);
    if (meeting.Empty())
        return;
    // Sprites that opaque rectangles drawn after them cover wholly would be
    // painted over within the same walk: they are passed over. Found from
    // the top down, over the area of the rectangles on the target.
    GxRect area = rects[0].rect;
    for (int i = 1; i < rects.Count(); ++i)
        area.Merge(rects[i].rect);
    area = area.Intersect(GxRect{0, 0, target.width - 1, target.height - 1});
    coverage.Reset(area);
    if (MarkOccluded(root, clips, meeting, coverage))
        DrawInClips(root, clips, meeting, target);
}

void GxNodeTree::Coverage::Reset(const GxRect& drawn)
{
    area = drawn;
    words = area.Valid() ? (area.x1 - area.x0) / 64 + 1 : 0;
    bits.assign(area.Valid() ? size_t(words) * size_t(area.y1 - area.y0 + 1) : 0, 0);
}

namespace {

// The bits of columns first..last (relative, within one word's span) of a
// word at column 64 * k.
uint64_t SpanMask(int32_t first, int32_t last, int32_t k)
{
    const int32_t lo = std::max(first - 64 * k, 0), hi = std::min(last - 64 * k, 63);
    const uint64_t upTo = hi == 63 ? ~0ull : (1ull << (hi + 1)) - 1;
    return upTo & ~((1ull << lo) - 1);
}

}  // namespace

// A row's span is its first and last word under masks and the full words
// between; sprites span one or two words.
bool GxNodeTree::Coverage::Covers(const GxRect& r) const
{
    const GxRect c = r.Intersect(area);
    if (!c.Valid())
        return false;
    const int32_t first = c.x0 - area.x0, last = c.x1 - area.x0;
    const int32_t k0 = first / 64, k1 = last / 64;
    const uint64_t m0 = SpanMask(first, last, k0), m1 = SpanMask(first, last, k1);
    const uint64_t* row = bits.data() + size_t(c.y0 - area.y0) * size_t(words);
    for (int32_t y = c.y0; y <= c.y1; ++y, row += words) {
        if ((row[k0] & m0) != m0 || (row[k1] & m1) != m1)
            return false;
        for (int32_t k = k0 + 1; k < k1; ++k)
            if (row[k] != ~0ull)
                return false;
    }
    return true;
}

void GxNodeTree::Coverage::Add(const GxRect& r)
{
    const GxRect c = r.Intersect(area);
    if (!c.Valid())
        return;
    const int32_t first = c.x0 - area.x0, last = c.x1 - area.x0;
    const int32_t k0 = first / 64, k1 = last / 64;
    const uint64_t m0 = SpanMask(first, last, k0), m1 = SpanMask(first, last, k1);
    uint64_t* row = bits.data() + size_t(c.y0 - area.y0) * size_t(words);
    for (int32_t y = c.y0; y <= c.y1; ++y, row += words) {
        row[k0] |= m0;
        row[k1] |= m1;
        for (int32_t k = k0 + 1; k < k1; ++k)
            row[k] = ~0ull;
    }
}

// The walk both clip passes share: a node is entered (visit) when it is
// visible and its subtree bounds meet a rectangle of its parent's set, and
// left (leave) after its children, which come first to last or, with
// kLastFirst, last to first. visit returns whether the node is visible, so
// that its children are walked; an invisible node is never left. False when
// it gave up at a stop request.
template <bool kLastFirst, class Visit, class Leave>
bool GxNodeTree::ClipWalk(GxNode* top, const ClipSet& clips, const ClipBits& topWithin, Visit visit, Leave leave)
{
    auto first = [](GxNode* node) { return kLastFirst ? node->childHead.prev : node->childHead.next; };
    const size_t base = clipStack.size();
    auto enter = [&](GxNode* node, const ClipBits& within) {
        ++GxNode::walkSteps;
        if (!visit(node, within))
            return;
        if (node->childHead.IsLinked())
            clipStack.push_back(ClipFrame{node, first(node), within});
        else
            leave(node);
    };
    enter(top, topWithin);
    while (clipStack.size() > base) {
        if (StopAsked()) {
            clipStack.resize(base);
            return false;
        }
        ClipFrame& f = clipStack.back();
        if (f.next == &f.node->childHead) {
            GxNode* node = f.node;
            clipStack.pop_back();
            leave(node);
            continue;
        }
        GxNode* child = f.next->owner;
        f.next = kLastFirst ? f.next->prev : f.next->next;
        GxPrefetchLinkedNode(f.next);
        if (child->visible == 0 || !child->subtreeBounds.Valid())
            continue;
        const FewClips few(clips, f.within);
        ClipBits sub = few.count >= 0 ? few.Meeting(child->subtreeBounds) : clips.Meeting(f.within, child->subtreeBounds);
        if (!sub.Empty())
            enter(child, sub);
    }
    return true;
}

// Visits what DrawInClips will visit, in the opposite order (children from
// the last, then the node); every node it reaches leaves with its mark, so
// the marks DrawInClips reads are this frame's.
bool GxNodeTree::MarkOccluded(GxNode* top, const ClipSet& clips, const ClipBits& topWithin, Coverage& cover)
{
    auto visit = [](GxNode* node, const ClipBits&) {
        node->occluded = 0;
        return node->visible != 0;
    };
    auto markSelf = [&](GxNode* node) {
        GxSprite* sprite = node->ToSprite();
        GxRect drawn;
        if (!sprite || !node->ownBounds.Valid() || !sprite->DrawnArea(drawn))
            return;
        if (cover.Covers(drawn))
            node->occluded = 1;
        else if (sprite->DrawsOpaqueRectangle())
            cover.Add(drawn);
    };
    return ClipWalk<true>(top, clips, topWithin, visit, markSelf);
}

// A node's within holds the rectangles that meet its subtree bounds; its
// ancestors are known to be visible. Parents draw before their children.
void GxNodeTree::DrawInClips(GxNode* top, const ClipSet& clips, const ClipBits& topWithin, GxPaintTarget& target)
{
    auto draw = [&](GxNode* node, const ClipBits& within) {
        if (node->visible == 0)
            return false;
        GxImage* image = node->ToImage();
        if (image && node->ownBounds.Valid() && !node->occluded) {
            // A leaf's own bounds are its subtree bounds: within is already exact.
            ClipBits own = node->ownBounds == node->subtreeBounds ? within : clips.Meeting(within, node->ownBounds);
            for (int k = 0; k < 2; ++k)
                for (uint64_t b = own.w[k]; b != 0; b &= b - 1)
                    image->Draw(target, (*clips.set)[k * 64 + __builtin_ctzll(b)].rect);
        }
        return true;
    };
    ClipWalk<false>(top, clips, topWithin, draw, [](GxNode*) {});
}

// --- queries -----------------------------------------------------------------

void GxNodeTree::HitTestPoint(int32_t x, int32_t y, int32_t flags, GxNodeList& list)
{
    list.Clear();
    bool running = gameRunningHook && gameRunningHook();
    if (engine && !engine->screenRect.Contains(x, y) && !running)
        return;
    if (defaultParent)
        HitTestNode(defaultParent, x, y, flags, list);
}

// Children from the topmost, each before its parent; without "collect
// all" the first hit ends the walk.
int GxNodeTree::HitTestNode(GxNode* top, int32_t x, int32_t y, int32_t flags, GxNodeList& list)
{
    if (!top->subtreeBounds.Contains(x, y))
        return 0;
    const size_t base = walkStack.size();
    walkStack.push_back(WalkFrame{top, top->childHead.prev, 0, false});
    while (walkStack.size() > base) {
        WalkFrame& f = walkStack.back();
        if (f.next != &f.node->childHead) {
            GxNode* child = f.next->owner;
            f.next = f.next->prev;
            GxPrefetchLinkedNode(f.next);
            if (child->subtreeBounds.Contains(x, y))
                walkStack.push_back(WalkFrame{child, child->childHead.prev, 0, false});
            continue;
        }
        GxNode* node = f.node;
        walkStack.pop_back();
        ++GxNode::walkSteps;
        if (node->ToImage() && node->HitTest(x, y, flags, &list) && !(flags & kGxHitCollectAll)) {
            walkStack.resize(base);
            return 1;
        }
    }
    return 0;
}

void GxNodeTree::CollectInRect(GxNode* node, const GxRect& rect, int32_t, GxNodeList& list)
{
    list.Clear();
    if (engine && !rect.Meets(engine->screenRect))
        return;
    if (!node) {
        if (defaultParent)
            CollectNode(defaultParent, rect, list);
        return;
    }
    for (GxNodeLink* l = node->childHead.prev; l != &node->childHead; l = l->prev)
        CollectNode(l->owner, rect, list);
}

// Children from the last, each before its parent. Collection runs with
// "collect all": children never stop the visit.
int GxNodeTree::CollectNode(GxNode* top, const GxRect& rect, GxNodeList& list)
{
    if (!rect.Meets(top->subtreeBounds))
        return 0;
    const size_t base = walkStack.size();
    walkStack.push_back(WalkFrame{top, top->childHead.prev, 0, false});
    while (walkStack.size() > base) {
        WalkFrame& f = walkStack.back();
        if (f.next != &f.node->childHead) {
            GxNode* child = f.next->owner;
            f.next = f.next->prev;
            if (rect.Meets(child->subtreeBounds))
                walkStack.push_back(WalkFrame{child, child->childHead.prev, 0, false});
            continue;
        }
        GxNode* node = f.node;
        walkStack.pop_back();
        ++GxNode::walkSteps;
        list.PushBack(static_cast<GxNode*>(node->ToImage()));
    }
    return 0;
}

int32_t GxNodeTree::CollideNode(GxNode* node, GxNode* other, GxNodeList& list)
{
    list.Clear();
    GxImage* image = node ? node->ToImage() : nullptr;
    if (!image || !other || !image->ownBounds.Meets(other->subtreeBounds))
        return 0;
    int32_t sum = 0;
    for (GxNode* child = other->FirstChild(); child; child = child->NextSibling()) {
        ++GxNode::walkSteps;
        GxImage* childImage = child->ToImage();
        if (child == node || !childImage)
            continue;
        int32_t n = Collide(image, childImage);
        if (n > 0) {
            list.PushBack(child);
            sum += n;
        }
    }
    return sum;
}

int GxNodeTree::CollideAll(GxNode* node, GxNodeList& list, bool (*stop)())
{
    list.Clear();
    GxImage* probe = node ? node->ToImage() : nullptr;
    if (!probe || !defaultParent)
        return 0;
    CollideWalk walk{stop};
    return CollideSubtree(probe, defaultParent, list, walk);
}

// Each child, first to last, then its own children when the probe meets
// its subtree bounds, before the next child.
int GxNodeTree::CollideSubtree(GxImage* probe, GxNode* top, GxNodeList& list, CollideWalk& walk)
{
    // Nodes tested between the looks at the stop test: a pixel count can
    // cost as much as the smaller node's area.
    constexpr uint32_t kNodesPerLook = 16;
    int found = 0;
    const size_t base = walkStack.size();
    PushFrame(top);
    while (walkStack.size() > base) {
        GxNode* child = NextChildOfTop();
        if (!child)
            continue;
        ++GxNode::walkSteps;
        if (walk.stop && ++walk.tested % kNodesPerLook == 0 && walk.stop()) {
            walk.stopped = true;
            walkStack.resize(base);
            break;
        }
        GxImage* childImage = child->ToImage();
        if (child != probe && childImage && Collide(probe, childImage) != 0) {
            found = 1;
            list.PushBack(child);
        }
        if (probe->ownBounds.Meets(child->subtreeBounds))
            PushFrame(child);
    }
    return found;
}
