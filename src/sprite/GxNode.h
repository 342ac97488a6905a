// GxNode: the base of every node of the retained image tree. A node holds
// its place in the tree (parent, its link in the parent's child list, its own
// child list kept in ascending z depth), its local position, scale and colour
// transform, and what the per-frame walk derives from them: the composite
// transform and colour transform, its own screen bounds and those of its
// whole subtree. Every change only sets the dirty flag and lists the node
// among the changed ones (MarkDirty); the frame's walk (GxNodeTree::UpdateAll)
// turns dirty nodes into fresh transforms and dirty screen rectangles once
// per frame, and GxNodeTree::UpdateChanged does the same between frames for
// the listed nodes alone.
//
// Ownership: the tree owns every node attached to it, and deleting a node
// deletes its whole subtree, whoever made the nodes in it (an actor's image
// node under its parent's, a text's widget, the sprites of a tile matrix).
// Whoever made a node and keeps a pointer to it keeps that pointer in a
// GxNodeHandle (below): the node empties its handle when it is deleted, so
// the maker only forgets a node that went with an ancestor, and deletes a
// node itself only while its handle still holds it.
//
// What a node inherits from its ancestors (composite transform, colour,
// scaling quality, visibility) travels down the walks from parent to child;
// no walk asks each node for its ancestors. The walks keep their own stacks,
// so a tree as deep as a game makes it never deepens the host's stack.
//
// A node remembers whether its composite is current: computed from a
// current parent since the last change that could alter it. A change of
// what ComputeTransform reads of a node (local transform, colour, scaling
// quality, parent) makes a leaf's composite alone stale, and moves the
// tree-wide transformEpoch when the node has children, which makes every
// composite stale at once. RecomputeUp therefore climbs only to the first
// current ancestor: re-parenting under a deep node costs O(1) while nothing
// above it moved, and a climb of d nodes after a move makes them current.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/ChunkedBlocks.h"
#include "foundation/DynArray.h"
#include "sprite/GxColorXform.h"
#include "sprite/GxTypes.h"

class GxNode;
class GxImage;
class GxSprite;
class GxCanvas;
class GxTextBlock;
class GxBox;
class GxWidget;

// Node ids are 64 bits wide: actors use their node's address as its id, and
// an address is never truncated to fit. Negative ids mean "none".
using GxNodeId = int64_t;

// Hit-test flags handed unchanged to every node's HitTest.
enum : int32_t {
    kGxHitBoxFilled = 1,  // box nodes answer as if filled
    kGxHitCollectAll = 4, // collect every node hit, not only the topmost
};

// One entry of a doubly linked child list. A node's sibling link is owned by
// the node; the child-list head is a sentinel with no owner. A detached link
// points at itself.
struct GxNodeLink {
    GxNodeLink* next = this;
    GxNodeLink* prev = this;
    GxNode* owner = nullptr;

    GxNodeLink() = default;
    explicit GxNodeLink(GxNode* o) : owner(o) {}
    GxNodeLink(const GxNodeLink&) = delete;
    GxNodeLink& operator=(const GxNodeLink&) = delete;

    bool IsLinked() const { return next != this; }
    void Unlink();
    void InsertBefore(GxNodeLink* at);
};

// Walks over long child lists wait mostly for memory: they ask for the next
// sibling's lines while working on a node. A node's sibling link lies at its
// start, and the lines from the link on cover what the walks read; a
// prefetch never faults, so the head sentinel, which has no node around it,
// does no harm.
inline void GxPrefetchLinkedNode(const GxNodeLink* link)
{
    PrefetchLines(link, 4);
}

using GxNodeList = DynArray<GxNode*>;

class GxNodeHandle;

// The ordered index of a long child list: per depth, its first and last child.
struct GxDepthIndex;

class GxNode {
public:
    GxNode();
    virtual ~GxNode();
    // Nodes come from chunks of their size class (ChunkedBlocks), so that
    // the nodes of thousands of actors lie together for the per-frame walks.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, size_t size);
    // The chunks of every size class, and those that `added` more nodes of
    // each class would ask for (TableGrowth).
    static TableGrowth ChunkGrowth(size_t added);
    // Rests the size classes none of whose nodes is in use, and gives back
    // the storage of the changed nodes' list (a game's end).
    static void RestChunks(bool (*stop)() = nullptr);
    GxNode(const GxNode&) = delete;
    GxNode& operator=(const GxNode&) = delete;

    // Virtual operations.
    virtual void SetColorXform(const GxColorXform& xform);
    virtual GxImage* ToImage() { return nullptr; }
    virtual GxSprite* ToSprite() { return nullptr; }
    virtual GxCanvas* ToCanvas() { return nullptr; }
    virtual GxTextBlock* ToTextBlock() { return nullptr; }
    virtual GxBox* ToBox() { return nullptr; }
    virtual GxWidget* ToWidget() { return nullptr; }
    // Appends the node to list (when given) and answers 1 when (x, y) hits it.
    virtual int HitTest(int32_t x, int32_t y, int32_t flags, GxNodeList* list);
    virtual void SetVisible(int32_t value);
    virtual void Invalidate(int which);
    virtual void ComputeTransform();
    virtual void AddedToTree();
    virtual void RemovedFromTree() {}
    virtual GxNode* Clone();

    void SetPosition(GxFixed x, GxFixed y);
    void SetScale(GxFixed xScale, GxFixed yScale);
    void SetScalingQuality(int32_t quality);
    void SetZDepth(int32_t depth);
    void SetNodeId(GxNodeId newId);
    // Every change a walk must pass on comes here: the node is dirty and
    // listed among the changed nodes (once, however often it changes).
    void MarkDirty()
    {
        dirty = 1;
        if (changedAt < 0)
            ListChanged();
    }

    // Moves child's sibling link so that parent's list stays in ascending z
    // depth: a raised node lands before siblings of equal depth, a lowered
    // one after them.
    static void InsertChildByDepth(GxNode* parent, GxNode* child);

    // Links child (whose parent is this node, not yet in the list) at its z
    // depth: before the children of equal depth when beforeEquals, else
    // after them. UnlinkChild takes it out of the list again.
    void LinkChild(GxNode* child, bool beforeEquals);
    void UnlinkChild(GxNode* child);

    // True when node and every ancestor are visible; strict asks for exactly 1.
    // Answered from what the node remembers of its ancestors while no
    // visible value and no parent changed since (the walks leave it in every
    // node they pass); otherwise found by one climb, which leaves it in every
    // node on the way: asking every node of a tree costs a step a node.
    static bool IsVisibleInTree(const GxNode* node, bool strict);
    enum : uint8_t { kShownInTree = 1, kShownExactly = 2 };
    // The kShown bits of node (3 for none).
    static uint8_t ShownBits(const GxNode* node);
    // Gives back what the walks up to the ancestors grew (a game's clear).
    static void ReleaseWalkPaths();
    // The bits of a node of that visible value under ancestors of `above`.
    static uint8_t ShownBelow(uint8_t above, int32_t visibleValue)
    {
        return above & uint8_t((visibleValue != 0 ? kShownInTree : 0) | (visibleValue == 1 ? kShownExactly : 0));
    }
    void RememberShown(uint8_t bits) const { shownMemo = visibilityEpoch << 2 | bits; }
    // Moves at every change of a visible value or of a parent: a node's
    // remembered visibility holds only while it has not moved.
    static uint64_t visibilityEpoch;
    static void VisibilityChanged() { ++visibilityEpoch; }
    // Told of every node that joins the tree or, an image, leaves it, and of
    // every watched node (boundsWatched) whose own bounds may be about to
    // change (ComputeTransform, which every setter of ownBounds runs first)
    // or whose subtree bounds a walk set; none most of the time. Whoever
    // listens reads the bounds later, once the change is done.
    static void (*boundsObserver)(GxNode* node);
    // Node steps taken by the walks over the tree and by climbs to the
    // root; the tests count the work of a walk by it.
    static uint64_t walkSteps;

    // Recomputes the parent chain from the root down, then this node; the
    // ancestors whose composites are current, and those above them, are
    // left as they are.
    void RecomputeUp();

    // Whether the composite transform, colour and scaling quality are what a
    // recompute from the root would give.
    bool TransformCurrent() const { return transformMemo == transformEpoch; }
    // Called at every change of what ComputeTransform reads of the node.
    void TransformInputsChanged()
    {
        if (childHead.IsLinked())
            ++transformEpoch;
        else
            transformMemo = 0;
    }
    // Moves at every change of what ComputeTransform reads of a node that
    // has children; never 0.
    static uint64_t transformEpoch;

    // Collisions (GxCollision.cpp): the number of screen pixels opaque in
    // both nodes, 0 for none; and the count differences one pixel to either
    // side of the node's position (dx, dy > 0: more overlap towards +x, +y).
    static int32_t Collide(GxNode* a, GxNode* b);
    static void MoveAndCollide(GxNode* node, GxNode* other, int32_t& dx, int32_t& dy, bool withChildren);

    // Screen pixel to object coordinates (GxFixed). False, with out zeroed,
    // when a composite scale is 0 and the node maps no screen point.
    bool ScreenToObject(int32_t x, int32_t y, GxFixed out[2]) const;
    bool ScreenToObjectFixed(GxFixed x, GxFixed y, GxFixed out[2]) const;

    // Child list in ascending z depth (bottom first).
    GxNode* FirstChild() const { return childHead.next != &childHead ? childHead.next->owner : nullptr; }
    GxNode* LastChild() const { return childHead.prev != &childHead ? childHead.prev->owner : nullptr; }
    GxNode* NextSibling() const;
    GxNode* PrevSibling() const;
    bool IsAttached() const { return parent != nullptr; }

    GxNodeLink siblingLink;
    GxNodeLink childHead;
    void* owner = nullptr;            // the game object shown, e.g. an actor
    uint8_t hitTestable = 1;
    uint8_t partOfOwner = 0;
    int32_t visible = 1; // changed through SetVisible only (visibilityEpoch)
    int32_t zDepth = 0;
    // localTransform, localColor, scalingQuality and parent change through
    // the setters and the tree only (TransformInputsChanged).
    GxTransform localTransform;
    GxTransform compositeTransform;
    GxColorXform localColor;
    GxColorXform compositeColor;
    GxNode* parent = nullptr;
    int32_t walkStamp = 0;
    GxRect ownBounds;
    GxRect subtreeBounds;
    uint8_t dirty = 1; // cleared by the tree's walks only (GxNodeTree::walkSerial)
    uint8_t occluded = 0; // set by DrawRects for the nodes it passes over
    // Whether boundsObserver hears of this node's changes of bounds.
    uint8_t boundsWatched = 0;
    // The subtree bounds may be wider than the merge of the own bounds and
    // the children's: set by GxNodeTree::UpdateChanged on the ancestors of
    // what it brought up to date, cleared by the walks that set the subtree
    // bounds exactly (see the top of GxNodeTree.h).
    uint8_t looseBounds = 0;
    // Marks node and its ancestors loose, up to the first that is: what
    // leaves a subtree (a deleted or re-parented child) leaves its area in
    // the subtree bounds above it.
    static void LoosenUp(GxNode* node)
    {
        for (; node && !node->looseBounds; node = node->parent)
            node->looseBounds = 1;
    }
    GxNodeId id = -1;
    int32_t scalingQuality = 0;          // 0 = inherit
    int32_t compositeScalingQuality = 1;
    // The own scaling quality, else the nearest ancestor's (0 for none), as
    // ComputeTransform last took it from the parent.
    int32_t inheritedScalingQuality = 0;

private:
    friend class GxNodeHandle;
    friend class GxNodeTree;
    // The node's place in changedNodes; -1 when it is not listed.
    int32_t changedAt = -1;
    GxNodeHandle* handle = nullptr;
    // visibilityEpoch << 2 | the kShown bits, when last found.
    mutable uint64_t shownMemo = 0;
    // transformEpoch when the composite was last computed from a current
    // parent (or none); 0 when it is stale.
    uint64_t transformMemo = 0;
    void Index(GxNodeLink* link);
    void Unindex(GxNodeLink* link);

    // ChangedNodes: the nodes marked dirty, or recomputed outside a walk, since the frame's
    // last walk, in no order: a node joins at its first change and leaves
    // when a walk takes it or when it is deleted (its place is taken by the
    // last one), so listing, leaving and emptying cost O(1) a node.
    // changesLost: a node could not be listed (no memory); the next update
    // walks the whole tree.
    static DynArray<GxNode*>& ChangedNodes();
    static bool changesLost;
    void ListChanged();
    void UnlistChanged();

    // The depth the node was placed by in its parent's list; zDepth differs
    // from it only while SetZDepth moves the node.
    int32_t linkedDepth = 0;
    int32_t childCount = 0;
    // Made once the list is long, so that placing a child by depth costs a
    // lookup rather than a walk; dropped when the list is short again.
    GxDepthIndex* depthIndex = nullptr;
};

// The one pointer that whoever made a node keeps to it (see the top of this
// file): emptied when the node is deleted, with its subtree or alone.
class GxNodeHandle {
public:
    GxNodeHandle() = default;
    ~GxNodeHandle() { Forget(); }
    GxNodeHandle(const GxNodeHandle&) = delete;
    GxNodeHandle& operator=(const GxNodeHandle&) = delete;

    GxNode* Node() const { return node; }
    // Holds n (which no other handle then holds), letting go of the node
    // held before.
    void Hold(GxNode* n);
    // Lets go of the node, which lives on.
    void Forget();
    // Deletes the node held, and its subtree: through the tree while it is
    // attached. Nothing when the node already went.
    void Delete();

protected:
    GxNode* node = nullptr;
    friend class GxNode;
};

// A handle that reads as a pointer to the node's own class.
template <class T>
class GxHeld : public GxNodeHandle {
public:
    GxHeld() = default;
    GxHeld& operator=(T* n)
    {
        Hold(n);
        return *this;
    }
    GxHeld& operator=(std::nullptr_t)
    {
        Forget();
        return *this;
    }
    T* Get() const { return static_cast<T*>(node); }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
};

// Base of the nodes that have pixels. Adds drawing and bounds queries and the
// bookkeeping that puts a node's screen area into the dirty set when it
// changes: the shown byte remembers whether the last invalidation found the
// node on screen, so a node that was and stays hidden adds nothing.
class GxPaintTarget;
class GxResource;

class GxImage : public GxNode {
public:
    GxImage* ToImage() override { return this; }
    void Invalidate(int which) override;
    void RemovedFromTree() override;

    virtual void Draw(GxPaintTarget& target, const GxRect& clip);
    virtual void QueryBoundingBox(GxRect& out);
    virtual GxResource* GetResource() { return nullptr; }
    virtual void Resize(int32_t width, int32_t height);
    virtual void MoveAndResize(int32_t x, int32_t y, int32_t width, int32_t height);

    uint8_t boxCollision = 0;
    uint8_t shown = 1;
};
