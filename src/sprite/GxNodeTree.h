// GxNodeTree: owns every node that is shown. A fixed root holds a default
// parent that receives every node attached without one; an id map finds
// nodes by id. The per-frame walk (UpdateAll) visits each node once,
// invalidating and recomputing only dirty subtrees, and rebuilds the subtree
// bounds that every query prunes by: point hit tests, rectangle collection,
// collision queries and clipped drawing.
//
// Every walk visits each node it reaches once, keeps its own stack (a
// chain as deep as a game makes never deepens the host's), and hands what a
// node inherits from its ancestors down to the children: a walk costs time
// linear in the nodes it reaches, whatever the tree's shape. Deleting costs
// a step a node deleted; re-parenting, the smaller of the new parent's depth
// and the moved subtree's size (the check that the move makes no cycle).
//
// Between frames. Actors move many times a frame (collision handlers, the
// physical response, a script's CollisionFree probe), and the tests that
// follow each move must see it; a walk of the whole tree per move would
// make a frame cost the moves times the nodes. UpdateChanged brings the tree
// up to date from the nodes changed since the last update alone
// (GxNode::ChangedNodes: marked dirty, or recomputed outside a walk): it
// walks the subtree of each dirty one whose ancestors are clean, exactly as
// the frame's walk would (invalidation before and after, transforms, own
// bounds, shown bits, exact subtree bounds below), then merges its subtree
// bounds into its ancestors' on the way up. Walk stamps and the walk
// counter are the frame walk's business: the frame's UpdateAll, before any
// drawing, sets them afresh.
//
// The invariant of subtree bounds, after every update (the frame's walk,
// UpdateChanged, WalkSubtree):
// - containment: a node's subtree bounds hold its own bounds and every
//   child's subtree bounds;
// - a node whose looseBounds is clear has exact subtree bounds: its own
//   bounds merged with its children's, none of them loose; a loose node's
//   ancestors are all loose.
// Making an ancestor exact again would cost a pass over its children (the
// default parent holds every actor), so between frames the ancestors of a
// change keep the area they covered before it as well: their bounds only
// grow, and each climb ends at the first ancestor that already held the
// new bounds and was loose. That is sound for every use that only prunes by
// subtree bounds and decides by the nodes themselves: point hit tests,
// collision queries (CollideNode, CollideAll, the collision pass's broad
// phase), and the clipped drawing, which runs after the frame's walk has
// made every bound exact. What reads a subtree bounds as a value asks
// ExactSubtreeBounds, which makes the loose nodes of that subtree exact
// (an actor's bounds with its text or tiles); CollectInRect, which lists
// the nodes whose subtree bounds meet its rectangle, is exact after the
// frame's walk.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/NodeIdMap.h"
#include "sprite/GxDirtyRects.h"
#include "sprite/GxNode.h"

class GxRenderEngine;
class GxPaintTarget;

class GxNodeTree {
public:
    explicit GxNodeTree(GxRenderEngine* engine);
    ~GxNodeTree();
    GxNodeTree(const GxNodeTree&) = delete;
    GxNodeTree& operator=(const GxNodeTree&) = delete;

    // Attaches a detached node under parent (the default parent when none),
    // after siblings of equal depth. Attaching an attached node is refused.
    void AttachNode(GxNode* parent, GxNode* node);
    // Deletes node and its subtree. 0 for none; otherwise 1, or 0 when the
    // node had an id that the map did not hold.
    int DeleteNode(GxNode* node);
    // Deletes a node that is in no tree, and its subtree.
    static void DeleteDetached(GxNode* node);
    // 0 when refused: none given, same parent, a cycle, or a detached node.
    int Reparent(GxNode* newParent, GxNode* node);
    GxNode* FindById(GxNodeId id);

    // The per-frame walk.
    void UpdateAll();
    // What UpdateAll does to the nodes, at a cost of the changed nodes'
    // subtrees and their depths (see the top of this file). A tree that is
    // not the render engine's, or a change that could not be listed, gets
    // UpdateAll.
    void UpdateChanged();
    // The walk of one subtree: forced brings every node of it up to date,
    // invalidating old and new bounds; recompute recomputes transforms, and
    // the subtree bounds, which the ancestors' then hold.
    void WalkSubtree(GxNode* node, bool forced, bool recompute);
    // Counts the walks of every tree: only a walk clears dirty flags, so a
    // node marked dirty stays so while the count is unchanged.
    static uint32_t walkSerial;
    // Counts the frame walks (UpdateAll) of every tree.
    static uint64_t frameWalks;
    // Set: UpdateChanged walks the whole tree instead (what the tests
    // compare it with).
    static bool changedWalksWhole;
    // The walks running now; a transform recomputed outside them is listed
    // among the changed nodes.
    static int32_t walking;
    // Told of every node whose own or subtree bounds the walks other than
    // the frame's (UpdateChanged, WalkSubtree) may have changed, once the
    // change is done, and of every image that leaves the tree; a frame walk
    // moves frameWalks instead. None: nobody listens.
    static void (*changedHook)(GxNode* node);
    // The node's subtree bounds made exact (see the top of this file): the
    // loose nodes of its subtree are merged again from their children,
    // which costs the children of each.
    static const GxRect& ExactSubtreeBounds(GxNode* node);
    // Gives back the storage the walks grew (stacks as deep as the deepest
    // chain, the drawing's coverage, the list of a count's children), which
    // the game that grew them held: a game's clear.
    void ReleaseWalkStorage();
    // ComputeTransform of node, then its subtree bounds from its children's
    // current ones (one level).
    void RecomputeBounds(GxNode* node);
    // ComputeTransform of every node of the subtree, parents first; nothing
    // else (no invalidation, no bounds).
    void RecomputeSubtree(GxNode* node);

    void DrawTree(const GxRect& clip, GxPaintTarget& target);
    void DrawNode(GxNode* node, const GxRect& clip, GxPaintTarget& target);
    // Draws the tree into the dirty set's rectangles, which never overlap, in
    // one walk: each node is drawn into every rectangle it meets, in tree
    // order, which puts the same pixels in each rectangle as one DrawNode per
    // rectangle. The set's cell masks narrow the rectangles tested per node.
    void DrawRects(const GxDirtyRects& rects, GxPaintTarget& target);

    void HitTestPoint(int32_t x, int32_t y, int32_t flags, GxNodeList& list);
    int HitTestNode(GxNode* node, int32_t x, int32_t y, int32_t flags, GxNodeList& list);
    void CollectInRect(GxNode* node, const GxRect& rect, int32_t flags, GxNodeList& list);

    // Collision queries: the pixel count between two images comes from
    // collideHook, GxNode::Collide unless replaced. CollideNode counts
    // against the children of `other`, first to last; in a long list only
    // those whose own bounds may meet the node's (GxChildGrid), as the
    // others count nothing.
    int32_t CollideNode(GxNode* node, GxNode* other, GxNodeList& list);
    // Set: CollideNode counts against every child of a long list too (what
    // the tests compare it with).
    static bool countsWalkEveryChild;
    // Every image node that collides with the node. `stop` (may be NULL) is
    // asked between the nodes tested; at true the walk gives up, the list
    // holding what it found so far. In a long list of children without
    // children, only those whose own bounds may meet the node's are tested.
    int CollideAll(GxNode* node, GxNodeList& list, bool (*stop)() = nullptr);
    using CollideFn = int32_t (*)(GxImage* a, GxImage* b);
    static CollideFn collideHook;

    // Asked every kStepsPerLook nodes by the frame's walks (UpdateAll and
    // DrawRects), which give up at true, leaving the rest of the tree as it
    // was: the player ends at a stop request and draws nothing more. None:
    // never asked. Installed by the player.
    using StopFn = bool (*)();
    static StopFn stopHook;
    static constexpr uint32_t kStepsPerLook = 4096;

    // Whether a game is running; points outside the screen are hit-tested
    // only then. Installed by the game control; none means not running.
    using GameRunningFn = bool (*)();
    static GameRunningFn gameRunningHook;

    // Id map bookkeeping used by GxNode::SetNodeId and node destruction: an
    // id is removed only while it still maps to that node.
    void RegisterId(GxNodeId id, GxNode* node);
    bool ForgetId(GxNodeId id, GxNode* node);

    GxNode* root = nullptr;
    GxNode* defaultParent = nullptr;
    GxRenderEngine* engine = nullptr;
    NodeIdMap idMap;
    int32_t walkCounter = 1;

private:
    // False when it gave up at a stop request. report: changedHook hears
    // of every node left.
    bool Walk(GxNode* node, bool forced, bool recompute, bool report);
    // Merges node's subtree bounds into its ancestors', which become loose.
    void GrowAncestors(GxNode* node);
    // Whether this tree updates from GxNode::ChangedNodes: the render
    // engine's, or any while there is no engine.
    bool OwnsChanges() const;
    // The walks' stack entries: a node, the next of its children to visit,
    // and what the walk hands its children. Every walk keeps its frames on
    // walkStack above the size it found there and leaves it at that size, so
    // a walk begun inside another (by a drawing, say) leaves the outer's alone.
    struct WalkFrame {
        GxNode* node;
        GxNodeLink* next;
        uint8_t shown;
        bool forced;
    };
    std::vector<WalkFrame> walkStack;
    void PushFrame(GxNode* node) { walkStack.push_back(WalkFrame{node, node->childHead.next, 0, false}); }
    // The next child of the top frame, first to last; null, with the frame
    // popped, when it has none left.
    GxNode* NextChildOfTop()
    {
        WalkFrame& f = walkStack.back();
        if (f.next == &f.node->childHead) {
            walkStack.pop_back();
            return nullptr;
        }
        GxNode* child = f.next->owner;
        f.next = f.next->next;
        return child;
    }
    struct ClipFrame;
    std::vector<ClipFrame> clipStack;
    struct ExactFrame {
        GxNode* node;
        GxNodeLink* next;
    };
    static std::vector<ExactFrame>& ExactStack();
    // Steps of the frame's walks since their last look at stopHook; true
    // when it said stop.
    uint32_t stepsUnlooked = 0;
    bool StopAsked()
    {
        if (++stepsUnlooked < kStepsPerLook)
            return false;
        stepsUnlooked = 0;
        return stopHook && stopHook();
    }
    // Deletes one node whose children are gone: RemovedFromTree, its id,
    // the node. The id-map answer of DeleteNode.
    int DeleteLeaf(GxNode* node);
    void DrawVisible(GxNode* node, bool ancestorsVisible, const GxRect& clip, GxPaintTarget& target);
    struct ClipBits;
    struct ClipSet;
    struct FewClips;
    void DrawInClips(GxNode* node, const ClipSet& clips, const ClipBits& within, GxPaintTarget& target);
    // The pixels that sprites drawn later cover with opaque rectangles, one
    // bit a pixel of the area being drawn; the walk from the top marks the
    // sprites wholly under them.
    struct Coverage {
        GxRect area;
        int32_t words = 0; // per row
        std::vector<uint64_t> bits;
        void Reset(const GxRect& drawn);
        bool Covers(const GxRect& r) const;
        void Add(const GxRect& r);
    };
    // False when it gave up at a stop request.
    bool MarkOccluded(GxNode* node, const ClipSet& clips, const ClipBits& within, Coverage& cover);
    template <bool kLastFirst, class Visit, class Leave>
    bool ClipWalk(GxNode* top, const ClipSet& clips, const ClipBits& within, Visit visit, Leave leave);
    Coverage coverage;
    void DeleteSubtree(GxNode* node);
    int CollectNode(GxNode* node, const GxRect& rect, GxNodeList& list);
    struct CollideWalk {
        bool (*stop)();
        uint32_t tested = 0;
        bool stopped = false;
    };
    int CollideSubtree(GxImage* probe, GxNode* parent, GxNodeList& list, CollideWalk& walk);
    // The children of node whose own bounds may meet r, in list order, from
    // its child grid (when `leaves`, only a grid of children without
    // children); false when the list is walked instead.
    bool NearChildren(GxNode* node, const GxRect& r, GxNodeList& out, bool leaves = false);
    GxNodeList nearChildren;
    bool nearChildrenInUse = false;
};
