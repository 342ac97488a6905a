// RTree: insertion with the quadratic split, removal with re-insertion of
// under-full nodes, search, counting and the depth-first entry walk.
#include "actions/RTree.h"

#include <cmath>

#include "foundation/DynArray.h"

// Borders count: with a.maxX = 10 and b.minX = 10 neither test fires, so rectangles that merely
// touch overlap.
bool RTreeOverlap(const RTreeRect& a, const RTreeRect& b) {
    if (a.minX > b.maxX || b.minX > a.maxX) return false;
    if (a.minY > b.maxY || b.minY > a.maxY) return false;
    return true;
}

RTreeRect RTreeCombine(const RTreeRect& a, const RTreeRect& b) {
    RTreeRect r;
    r.minX = a.minX < b.minX ? a.minX : b.minX;
    r.minY = a.minY < b.minY ? a.minY : b.minY;
    r.maxX = a.maxX > b.maxX ? a.maxX : b.maxX;
    r.maxY = a.maxY > b.maxY ? a.maxY : b.maxY;
    return r;
}

// The area of the circle through the corners, not width times height: a 6 by 8 rectangle has half
// sides 3 and 4, radius 5 and volume 25 * kPi. A rectangle of zero width but some height therefore
// still has a volume to compare by.
float RTreeVolume(const RTreeRect& r) {
    float hx = (r.maxX - r.minX) * 0.5f;
    float hy = (r.maxY - r.minY) * 0.5f;
    float radius = static_cast<float>(std::sqrt(static_cast<double>(hx * hx + hy * hy)));
    return (RTree::kPi * radius) * radius;
}

namespace {

// Needs at least one branch, as branches[0] is read without looking at count.
RTreeRect NodeCover(const RTreeNode* node) {
    RTreeRect r = node->branches[0].rect;
    for (int i = 1; i < node->count; i++) r = RTreeCombine(r, node->branches[i].rect);
    return r;
}

// Takes branch i out; the last branch moves into its place.
void DisconnectBranch(RTreeNode* node, int i) {
    // The order of branches changes, so a caller looping over the node has to stop or look at
    // index i again; RemoveStep returns right after.
    node->branches[i] = node->branches[node->count - 1];
    node->count--;
}

} // namespace

// Nodes that a removal left under-full, in the order they were taken out.
struct RTree::ReinsertList {
    // The nodes here are already unlinked from the tree; RemoveRect moves their branches back and
    // deletes them.
    DynArray<RTreeNode*> nodes;
};

RTree::RTree() { root_ = new RTreeNode(); }

RTree::~RTree() { RemoveAll(); }

// Overwrites root_ without freeing it, so it may run only while root_ is null, as after RemoveAll.
void RTree::ResetRoot() { root_ = new RTreeNode(); }

// Chooses the branch whose volume grows least by taking in rect; on equal growth the smaller one
// wins. Growths of 5, 2 and 2 with volumes 9, 8 and 6 give branch 2.
int RTree::PickBranch(const RTreeRect& rect, const RTreeNode* node) const {
    int best = 0;
    float bestIncrease = 0;
    float bestVolume = 0;
    for (int i = 0; i < node->count; i++) {
        const RTreeRect& r = node->branches[i].rect;
        float volume = RTreeVolume(r);
        float increase = RTreeVolume(RTreeCombine(rect, r)) - volume;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && volume < bestVolume)) {
            best = i;
            bestIncrease = increase;
            bestVolume = volume;
        }
    }
    return best;
}

// Shares the full node's branches and the extra one between node, refilled in place, and a new
// node handed out through split. The caller has to link that new node into the tree.
void RTree::SplitNode(RTreeNode* node, const RTreeBranch& extra, RTreeNode** split) {
    constexpr int kTotal = RTreeNode::kMaxBranches + 1;
    constexpr int kMinFill = RTreeNode::kMinBranches;

    // Copied first because node's own array is written again at the end.
    RTreeBranch branches[kTotal];
    for (int i = 0; i < RTreeNode::kMaxBranches; i++) branches[i] = node->branches[i];
    branches[kTotal - 1] = extra;
    RTreeRect coverAll = branches[0].rect;
    for (int i = 1; i < kTotal; i++) coverAll = RTreeCombine(coverAll, branches[i].rect);
    float coverVolume = RTreeVolume(coverAll);

    int level = node->level;
    node->count = 0;
    node->level = -1;

    int partition[kTotal];
    bool taken[kTotal];
    float volumes[kTotal];
    for (int i = 0; i < kTotal; i++) {
        partition[i] = -1;
        taken[i] = false;
        volumes[i] = RTreeVolume(branches[i].rect);
    }
    int groupCount[2] = {0, 0};
    RTreeRect groupCover[2];
    float groupArea[2] = {0, 0};

    auto assign = [&](int i, int group) {
        partition[i] = group;
        taken[i] = true;
        // An empty group has no cover yet, so its first branch sets the cover instead of being
        // combined with it.
        groupCover[group] = groupCount[group] == 0 ? branches[i].rect : RTreeCombine(branches[i].rect, groupCover[group]);
        groupArea[group] = RTreeVolume(groupCover[group]);
        groupCount[group]++;
    };

    // Seeds: the pair that would waste the most volume together.
    int seed0 = 0, seed1 = 1;
    // Two equal rectangles of volume V waste V - V - V = -V, so the start lies below minus the
    // cover's volume to let even overlapping pairs count. If no pair beats it, the seeds stay 0
    // and 1.
    float worst = -coverVolume - 1;
    for (int i = 0; i < kTotal - 1; i++) {
        for (int j = i + 1; j < kTotal; j++) {
            float waste = RTreeVolume(RTreeCombine(branches[i].rect, branches[j].rect)) - volumes[i] - volumes[j];
            if (waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
            }
        }
    }
    assign(seed0, 0);
    assign(seed1, 1);

    // A group closes at kTotal - kMinFill branches, so that those left over still bring the other
    // one up to kMinFill. A kTotal of 9 and a kMinFill of 4, for instance, would close a group at
    // 5 and leave 4.
    while (groupCount[0] + groupCount[1] < kTotal && groupCount[0] < kTotal - kMinFill &&
           groupCount[1] < kTotal - kMinFill) {
        float biggestDiff = -1.0f;
        int chosen = -1, chosenGroup = 0;
        for (int i = 0; i < kTotal; i++) {
            if (taken[i]) continue;
            float growth0 = RTreeVolume(RTreeCombine(branches[i].rect, groupCover[0])) - groupArea[0];
            float growth1 = RTreeVolume(RTreeCombine(branches[i].rect, groupCover[1])) - groupArea[1];
            // The branch with the strongest preference goes first: growths of 2 in group 0 and 10
            // in group 1 give a diff of 8 for group 0. On a tie, the branch whose preferred group
            // is smaller is taken.
            float diff = growth1 - growth0;
            int group = 0;
            if (diff < 0) {
                group = 1;
                diff = -diff;
            }
            if (diff > biggestDiff) {
                biggestDiff = diff;
                chosen = i;
                chosenGroup = group;
            } else if (diff == biggestDiff && groupCount[group] < groupCount[chosenGroup]) {
                chosen = i;
                chosenGroup = group;
            }
        }
        // Only a NaN volume leaves nothing chosen; the rest goes below.
        if (chosen < 0) break;
        assign(chosen, chosenGroup);
    }
    // The rest goes to the group that is still open. The other group holds at least its seed, so
    // neither can get more than kMaxBranches.
    if (groupCount[0] + groupCount[1] < kTotal) {
        int group = groupCount[0] >= kTotal - kMinFill ? 1 : 0;
        for (int i = 0; i < kTotal; i++) {
            if (!taken[i]) assign(i, group);
        }
    }

    RTreeNode* fresh = new RTreeNode();
    node->level = level;
    fresh->level = level;
    for (int i = 0; i < kTotal; i++) {
        RTreeNode* target = partition[i] == 0 ? node : fresh;
        target->branches[target->count++] = branches[i];
    }
    *split = fresh;
}

// Returns 1 when the node had to be split; only then is *split written.
int RTree::AddBranch(const RTreeBranch& branch, RTreeNode* node, RTreeNode** split) {
    if (node->count < RTreeNode::kMaxBranches) {
        node->branches[node->count++] = branch;
        return 0;
    }
    SplitNode(node, branch, split);
    return 1;
}

// Descends to the node at the given level and adds the branch there; returns 1 when this node
// itself was split, leaving the caller to link *split.
int RTree::InsertStep(const RTreeRect& rect, void* data, RTreeNode* node, RTreeNode** split, int level) {
    if (node->level > level) {
        int i = PickBranch(rect, node);
        RTreeNode* childSplit = nullptr;
        if (!InsertStep(rect, data, node->branches[i].child, &childSplit, level)) {
            // The child only gained rect, so widening the old cover is enough.
            node->branches[i].rect = RTreeCombine(rect, node->branches[i].rect);
            return 0;
        }
        // The split moved some of the child's branches away, so its cover is computed afresh and
        // may shrink.
        node->branches[i].rect = NodeCover(node->branches[i].child);
        RTreeBranch b;
        b.rect = NodeCover(childSplit);
        b.child = childSplit;
        return AddBranch(b, node, split);
    }
    RTreeBranch b;
    b.rect = rect;
    // RemoveRect also sends the branches of inner nodes through data, so this relies on a branch's
    // data and child being the same stored pointer.
    b.data = data;
    return AddBranch(b, node, split);
}

// Returns 1 when the root was split and the tree grew by one level. Growing only at the root keeps
// all leaves at the same depth.
int RTree::InsertRect(const RTreeRect& rect, void* data, int level) {
    if (root_ == nullptr) ResetRoot();
    RTreeNode* split = nullptr;
    if (!InsertStep(rect, data, root_, &split, level)) return 0;
    RTreeNode* newRoot = new RTreeNode();
    newRoot->level = root_->level + 1;
    newRoot->branches[0].rect = NodeCover(root_);
    newRoot->branches[0].child = root_;
    newRoot->branches[1].rect = NodeCover(split);
    newRoot->branches[1].child = split;
    newRoot->count = 2;
    root_ = newRoot;
    return 1;
}

// Returns 0 once the entry is removed, 1 when it is not below this node. The rectangle only steers
// the descent and data alone identifies the entry, so a rect that misses the covers on its path
// finds nothing. Of duplicates, one goes per call.
int RTree::RemoveStep(const RTreeRect& rect, void* data, RTreeNode* node, ReinsertList& reinsert) {
    if (node->IsLeaf()) {
        for (int i = 0; i < node->count; i++) {
            if (node->branches[i].data != data) continue;
            if (release_ != nullptr) release_(data);
            DisconnectBranch(node, i);
            return 0;
        }
        return 1;
    }
    for (int i = 0; i < node->count; i++) {
        if (!RTreeOverlap(rect, node->branches[i].rect)) continue;
        RTreeNode* child = node->branches[i].child;
        if (RemoveStep(rect, data, child, reinsert) != 0) continue;
        // An under-full child is unlinked whole and queued; otherwise its cover is tightened. Each
        // caller up the path does the same for its own child, so the root is never queued.
        if (child->count >= RTreeNode::kMinBranches) {
            node->branches[i].rect = NodeCover(child);
        } else {
            reinsert.nodes.PushBack(child);
            DisconnectBranch(node, i);
        }
        return 0;
    }
    return 1;
}

// Follows the same path as RemoveStep, without changing anything.
bool RTree::Holds(const RTreeNode* node, const RTreeRect& rect, const void* data) {
    if (node == nullptr) return false;
    for (int i = 0; i < node->count; i++) {
        if (node->IsLeaf()) {
            if (node->branches[i].data == data) return true;
        } else if (RTreeOverlap(rect, node->branches[i].rect) && Holds(node->branches[i].child, rect, data)) {
            return true;
        }
    }
    return false;
}

int RTree::RemoveRect(const RTreeRect& rect, void* data) {
    if (root_ == nullptr) return 1;
    ReinsertList reinsert;
    if (RemoveStep(rect, data, root_, reinsert) != 0) return 1;
    // Branches go back in at the level they came from, which keeps the leaves at one depth.
    // Deleting the node frees only its shell, as its branches now belong to other nodes.
    for (RTreeNode* node : reinsert.nodes) {
        for (int i = 0; i < node->count; i++) InsertRect(node->branches[i].rect, node->branches[i].data, node->level);
        delete node;
    }
    // Only after the re-insertion, which may need the root's present level, is a root with a
    // single child replaced by that child.
    if (root_->count == 1 && !root_->IsLeaf()) {
        RTreeNode* old = root_;
        root_ = old->branches[0].child;
        delete old;
    }
    return 0;
}

// Returns 0 when the callback ended the search, which each level passes up, and 1 otherwise.
int RTree::Search(const RTreeNode* node, const RTreeRect& rect, int32_t* found, SearchCallback callback,
                  void* context) {
    if (node == nullptr || callback == nullptr) return 1;
    if (!node->IsLeaf()) {
        for (int i = 0; i < node->count; i++) {
            if (!RTreeOverlap(rect, node->branches[i].rect)) continue;
            if (!Search(node->branches[i].child, rect, found, callback, context)) return 0;
        }
        return 1;
    }
    for (int i = 0; i < node->count; i++) {
        if (!RTreeOverlap(rect, node->branches[i].rect)) continue;
        // Counted before the call, so the entry that ends the search is included. The count is
        // added to, never reset here.
        ++*found;
        if (!callback(node->branches[i].data, context)) return 0;
    }
    return 1;
}

void RTree::CountRects(const RTreeNode* node, int32_t* count) {
    if (node == nullptr) return;
    if (node->IsLeaf()) {
        *count += node->count;
        return;
    }
    for (int i = 0; i < node->count; i++) CountRects(node->branches[i].child, count);
}

// Children go before their parent, and release_ gets the data of leaf entries only, since inner
// branches hold nodes.
void RTree::FreeSubtree(RTreeNode* node) {
    if (node->IsLeaf()) {
        if (release_ != nullptr) {
            for (int i = 0; i < node->count; i++) release_(node->branches[i].data);
        }
    } else {
        for (int i = 0; i < node->count; i++) FreeSubtree(node->branches[i].child);
    }
    delete node;
}

void RTree::RemoveAll() {
    if (root_ == nullptr) return;
    FreeSubtree(root_);
    root_ = nullptr;
}

bool RTree::Iterator::Push(RTreeNode* node, int32_t index) {
    // Depth is logarithmic in the entries; a full stack would need 4^31.
    if (depth_ == kMaxDepth) return false;
    stack_[depth_++] = Position{node, index};
    return true;
}

// Leaves the iterator on the first entry: a leaf root is there already, an inner root needs Next
// to go down. The stack holds plain node pointers, so changing the tree calls for a new Start.
void RTree::Iterator::Start(RTreeNode* root) {
    depth_ = 0;
    if (root == nullptr || root->count == 0) return;
    Push(root, 0);
    if (!root->IsLeaf()) Next();
}

bool RTree::Iterator::Next() {
    if (depth_ == 0) return false;
    // True only for the first round, which has to step off the current entry; without it, Next
    // would return the same leaf position again.
    bool popped = true;
    while (depth_ > 0) {
        Position top = stack_[depth_ - 1];
        if (!popped && top.node->IsLeaf()) {
            if (top.index < top.node->count) return true;
            depth_--;
            continue;
        }
        popped = false;
        depth_--;
        // The next sibling is pushed beneath the child, to be resumed once that subtree is done.
        // In a leaf of 3, index 1 becomes 2 and is returned; from index 2 nothing is pushed and
        // the parent's position comes up.
        if (top.index + 1 < top.node->count) Push(top.node, top.index + 1);
        if (!top.node->IsLeaf() && top.index < top.node->count) {
            if (!Push(top.node->branches[top.index].child, 0)) {
                depth_ = 0;
                return false;
            }
        }
    }
    return false;
}
