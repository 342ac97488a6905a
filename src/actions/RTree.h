// RTree: Guttman's R-tree over single-precision rectangles, one data pointer
// an entry, at most 8 branches a node and at least 4 after a removal, with
// the quadratic split. The size of a rectangle is its spherical volume, the
// area of its circumscribed circle; the choice of branch, the split's seeds
// and its distribution of branches all compare such volumes, in f32, and the
// tie rules below fix the tree's shape for a given sequence of changes.
//
// Entries leave the tree through the release callback, which owns their
// data (the path finder frees its obstacle records there). An R-tree is not
// locked: its owner serialises every use.
#pragma once
#include <cstdint>

struct RTreeRect {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct RTreeNode;

struct RTreeBranch {
    RTreeRect rect;
    // The child in an inner node, the entry's data in a leaf.
    union {
        RTreeNode* child;
        void* data;
    };
};

struct RTreeNode {
    static constexpr int kMaxBranches = 8;
    static constexpr int kMinBranches = 4;

    int32_t count = 0;
    int32_t level = 0; // 0 for a leaf; -1 while a split rebuilds the node
    RTreeBranch branches[kMaxBranches];

    bool IsLeaf() const { return level == 0; }
};

// Touching rectangles overlap.
bool RTreeOverlap(const RTreeRect& a, const RTreeRect& b);
// b lies within a, edges included.
inline bool RTreeCovers(const RTreeRect& a, const RTreeRect& b) {
    return a.minX <= b.minX && a.maxX >= b.maxX && a.minY <= b.minY && a.maxY >= b.maxY;
}
RTreeRect RTreeCombine(const RTreeRect& a, const RTreeRect& b);
// Area of the circle through the rectangle's corners, in f32.
float RTreeVolume(const RTreeRect& r);

class RTree {
public:
    using ReleaseCallback = void (*)(void* data);
    // Answers 0 to stop the search.
    using SearchCallback = int (*)(void* data, void* context);

    static constexpr float kPi = 3.1415927f;

    RTree();
    // Releases every entry still held and frees the nodes.
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    RTreeNode* Root() const { return root_; }

    // Inserts an entry (level 0) or re-inserts a branch whose child sits at
    // level - 1; 1 when the root was split, else 0.
    int InsertRect(const RTreeRect& rect, void* data, int level = 0);

    // Removes the leaf entry holding data; only branches overlapping rect
    // are searched. 0 when it was found and removed, 1 when not found.
    int RemoveRect(const RTreeRect& rect, void* data);
    // Whether RemoveRect(rect, data) would find the entry; changes nothing.
    bool Holds(const RTreeRect& rect, const void* data) const { return Holds(root_, rect, data); }

    // Calls back with every entry under node that overlaps rect, adding 1 to
    // *found for each call; 0 when a callback stopped the search, else 1.
    // Without a callback nothing is visited or counted.
    static int Search(const RTreeNode* node, const RTreeRect& rect, int32_t* found, SearchCallback callback,
                      void* context);
    int Search(const RTreeRect& rect, int32_t* found, SearchCallback callback, void* context) const {
        return Search(root_, rect, found, callback, context);
    }

    // Adds the number of entries under node to *count.
    static void CountRects(const RTreeNode* node, int32_t* count);
    int32_t Count() const {
        int32_t n = 0;
        CountRects(root_, &n);
        return n;
    }

    // Gives every entry to the release callback and frees every node, the
    // root included; the tree is then rootless until ResetRoot (an insertion
    // into a rootless tree makes a root first).
    void RemoveAll();
    // A new empty leaf root; any old root must be gone (RemoveAll).
    void ResetRoot();

    void SetReleaseCallback(ReleaseCallback callback) { release_ = callback; }
    ReleaseCallback GetReleaseCallback() const { return release_; }

    // Depth-first walk of the leaf entries:
    //   for (RTree::Iterator it(tree); it.Valid(); it.Next()) it.Entry()...
    class Iterator {
    public:
        static constexpr int kMaxDepth = 32;

        explicit Iterator(const RTree& tree) { Start(tree.Root()); }
        void Start(RTreeNode* root);
        // Moves to the next entry; false when the walk has ended.
        bool Next();
        bool Valid() const { return depth_ > 0; }
        RTreeBranch& Entry() const { return stack_[depth_ - 1].node->branches[stack_[depth_ - 1].index]; }

    private:
        struct Position {
            RTreeNode* node;
            int32_t index;
        };
        bool Push(RTreeNode* node, int32_t index);

        Position stack_[kMaxDepth];
        int depth_ = 0;
    };

private:
    struct ReinsertList;

    int InsertStep(const RTreeRect& rect, void* data, RTreeNode* node, RTreeNode** split, int level);
    int AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** split);
    int PickBranch(const RTreeRect& rect, const RTreeNode* node) const;
    void SplitNode(RTreeNode* node, const RTreeBranch& extra, RTreeNode** split);
    int RemoveStep(const RTreeRect& rect, void* data, RTreeNode* node, ReinsertList& reinsert);
    static bool Holds(const RTreeNode* node, const RTreeRect& rect, const void* data);
    void FreeSubtree(RTreeNode* node);

    RTreeNode* root_ = nullptr;
    ReleaseCallback release_ = nullptr;
};
