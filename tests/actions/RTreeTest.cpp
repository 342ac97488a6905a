// RTree: queries against a brute-force scan through long random sequences of
// inserts and removals, the shape invariants after every step, and the
// split, condense and search cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "actions/RTree.h"

namespace {

// Drives an RTree through its public calls and compares what it reports with a plain list of the
// same entries. The tree is handed pointers to Entry objects that the tests own, and Collect turns
// the pointers a search hits back into ids. Query and Scan both sort those ids, so the two sides
// can be compared whatever order the tree visits its nodes in. CheckNode walks the nodes
// themselves, and the release callback logs into a list shared by the tests, which must be cleared
// before use.
struct Entry {
    RTreeRect rect;
    int id;
};

// Answers 1 so that the search goes on to the next hit; a 0 would end it, as StopAtFirst does.
int Collect(void* data, void* context) {
    static_cast<std::vector<int>*>(context)->push_back(static_cast<Entry*>(data)->id);
    return 1;
}

// Keeps repeated ids, so an entry reported twice makes the result differ from the scan. The tree's
// own hit count goes to found, for callers that compare it with the number of callbacks.
std::vector<int> Query(const RTree& tree, const RTreeRect& q, int32_t* found = nullptr) {
    std::vector<int> ids;
    int32_t n = 0;
    tree.Search(q, &n, Collect, &ids);
    if (found) *found = n;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The overlap rule written out independently: closed intervals on both axes.
bool Overlaps(const RTreeRect& a, const RTreeRect& b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

std::vector<int> Scan(const std::vector<Entry*>& live, const RTreeRect& q) {
    std::vector<int> ids;
    for (const Entry* e : live)
        if (Overlaps(e->rect, q)) ids.push_back(e->id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool Contains(const RTreeRect& outer, const RTreeRect& inner) {
    return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
           outer.maxY >= inner.maxY;
}

// Checks levels, fill and covers below node; answers its number of entries.
int CheckNode(const RTreeNode* node, bool isRoot, int expectLevel) {
    EXPECT_EQ(node->level, expectLevel);
    EXPECT_LE(node->count, RTreeNode::kMaxBranches);
    // The root is exempt from the minimum fill: as a leaf it may even be empty, and as an inner
    // node it needs two children, since a root with one child should have been replaced by that
    // child.
    if (!isRoot) {
        EXPECT_GE(node->count, RTreeNode::kMinBranches);
    } else if (!node->IsLeaf()) {
        EXPECT_GE(node->count, 2);
    }
    if (node->IsLeaf()) return node->count;
    int entries = 0;
    for (int i = 0; i < node->count; i++) {
        const RTreeNode* child = node->branches[i].child;
        // Only containment is asked for, so a cover wider than its children passes; one that is
        // too small fails, because a search would skip entries beneath it.
        for (int j = 0; j < child->count; j++) EXPECT_TRUE(Contains(node->branches[i].rect, child->branches[j].rect));
        // The expected level drops by one per step down, so a child that hangs at the wrong height
        // fails.
        entries += CheckNode(child, false, expectLevel - 1);
    }
    return entries;
}

RTreeRect RandomRect(std::mt19937& rng, float world, float maxSize) {
    std::uniform_real_distribution<float> pos(0, world);
    std::uniform_int_distribution<int> size(0, static_cast<int>(maxSize));
    RTreeRect r;
    // Whole-number corners and sizes make shared edges and zero-width rectangles common, which
    // exercises the closed-interval rule. They also keep the sums exact in a float.
    r.minX = std::floor(pos(rng));
    r.minY = std::floor(pos(rng));
    r.maxX = r.minX + static_cast<float>(size(rng));
    r.maxY = r.minY + static_cast<float>(size(rng));
    return r;
}

// Global because the release callback receives only the data pointer, with no context to carry a
// list.
std::vector<void*> g_released;
void RecordRelease(void* data) { g_released.push_back(data); }

class RTreeRandom : public ::testing::TestWithParam<int> {};

// Grows to the target with a mix of inserts and removals, then shrinks to
// nothing; queries at checkpoints equal the scan, the tree keeps its shape.
TEST_P(RTreeRandom, QueriesEqualBruteForceThroughInsertsAndRemovals) {
    const int target = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(target) * 7919u + 1);
    // For large targets the area grows with the count, about one entry per 40 x 40 square, so the
    // density stays level: 10000 entries get a world 4000 wide.
    const float world = std::max(1000.0f, std::sqrt(static_cast<float>(target)) * 40.0f);
    RTree tree;
    // Sized once and never grown, because the tree and live both hold pointers into it.
    std::vector<Entry> storage(static_cast<size_t>(target) * 2);
    std::vector<Entry*> live;
    int nextId = 0;
    // Target 9 gives 1, a check after every step; target 100000 gives 12500.
    const int checkpoint = std::max(1, target / 8);
    int step = 0;

    // Draws from the same generator as the steps, so changing the number of queries here also
    // changes the inserts and removals that follow.
    auto check = [&] {
        // The root's own level is taken as given, since the height depends on the splits; the
        // levels below it must then agree.
        EXPECT_EQ(CheckNode(tree.Root(), true, tree.Root()->level), static_cast<int>(live.size()));
        EXPECT_EQ(tree.Count(), static_cast<int32_t>(live.size()));
        for (int q = 0; q < 40; q++) {
            RTreeRect query = RandomRect(rng, world, world / 8);
            int32_t found = 0;
            std::vector<int> got = Query(tree, query, &found);
            ASSERT_EQ(got, Scan(live, query));
            ASSERT_EQ(found, static_cast<int32_t>(got.size()));
        }
        // Holds finds what RemoveRect would: live entries under their own
        // rectangles.
        for (int k = 0; k < 40 && !live.empty(); k++) {
            const Entry* e = live[rng() % live.size()];
            ASSERT_TRUE(tree.Holds(e->rect, e));
        }
        // A multiset, so an entry that the iterator visits twice is noticed.
        std::multiset<int> walked;
        for (RTree::Iterator it(tree); it.Valid(); it.Next()) walked.insert(static_cast<Entry*>(it.Entry().data)->id);
        std::multiset<int> expected;
        for (const Entry* e : live) expected.insert(e->id);
        ASSERT_EQ(walked, expected);
    };

    // Phase 1: three inserts for every removal until the target is reached.
    while (static_cast<int>(live.size()) < target) {
        if (live.size() > 4 && rng() % 4 == 0) {
            size_t k = rng() % live.size();
            Entry* gone = live[k];
            ASSERT_EQ(tree.RemoveRect(gone->rect, gone), 0);
            // Fills the gap with the last element, which avoids shifting the list; its order
            // doesn't matter.
            live[k] = live.back();
            live.pop_back();
        } else {
            Entry* e = &storage[static_cast<size_t>(nextId) % storage.size()];
            // The rectangle must stay unchanged while the entry is live, as removal uses it to
            // find the way down.
            e->rect = RandomRect(rng, world, 40);
            e->id = nextId++;
            tree.InsertRect(e->rect, e);
            live.push_back(e);
        }
        if (++step % checkpoint == 0) check();
    }
    check();
    // Phase 2: remove everything in random order.
    std::shuffle(live.begin(), live.end(), rng);
    while (!live.empty()) {
        Entry* gone = live.back();
        live.pop_back();
        ASSERT_EQ(tree.RemoveRect(gone->rect, gone), 0);
        if (++step % checkpoint == 0) check();
    }
    check();
    EXPECT_TRUE(tree.Root()->IsLeaf());
    EXPECT_EQ(tree.Root()->count, 0);
}

// Nine is the smallest count that overflows a root leaf of eight.
INSTANTIATE_TEST_SUITE_P(Sizes, RTreeRandom, ::testing::Values(9, 100, 1000, 10000, 100000));

TEST(RTreeTest, NinthEntrySplitsTheRootLeaf) {
    RTree tree;
    Entry e[9];
    // Four squares on the left, five on the right: the seeds are the two
    // farthest apart and each side stays together.
    const float xs[9] = {0, 2, 4, 6, 100, 102, 104, 106, 108};
    for (int i = 0; i < 9; i++) {
        e[i].rect = RTreeRect{xs[i], 0, xs[i] + 1, 1};
        e[i].id = i;
        // Insertion answers 1 only when the root splits, here at the ninth entry.
        EXPECT_EQ(tree.InsertRect(e[i].rect, &e[i]), i == 8 ? 1 : 0);
    }
    const RTreeNode* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    const RTreeNode* left = root->branches[0].child;
    const RTreeNode* right = root->branches[1].child;
    EXPECT_EQ(left->level, 0);
    EXPECT_EQ(right->level, 0);
    ASSERT_EQ(left->count, 4);
    ASSERT_EQ(right->count, 5);
    // Each group keeps branch order.
    for (int i = 0; i < 4; i++) EXPECT_EQ(left->branches[i].data, &e[i]);
    for (int i = 0; i < 5; i++) EXPECT_EQ(right->branches[i].data, &e[4 + i]);
    EXPECT_EQ(root->branches[0].rect.maxX, 7);
    EXPECT_EQ(root->branches[1].rect.minX, 100);
}

TEST(RTreeTest, TouchingRectangleIsFound) {
    RTree tree;
    Entry a{{10, 10, 20, 20}, 1};
    tree.InsertRect(a.rect, &a);
    // The query shares just the corner (20, 20) with the entry.
    EXPECT_EQ(Query(tree, {20, 20, 30, 30}), std::vector<int>{1});
    EXPECT_EQ(Query(tree, {0, 0, 10, 10}), std::vector<int>{1});
    EXPECT_TRUE(Query(tree, {20.5f, 0, 30, 30}).empty());
}

TEST(RTreeTest, RemovingAnUnknownDataPointerChangesNothing) {
    g_released.clear();
    RTree tree;
    tree.SetReleaseCallback(RecordRelease);
    Entry a{{0, 0, 5, 5}, 1}, stranger{{0, 0, 5, 5}, 2};
    tree.InsertRect(a.rect, &a);
    EXPECT_FALSE(tree.Holds(stranger.rect, &stranger));
    EXPECT_EQ(tree.RemoveRect(stranger.rect, &stranger), 1);
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_TRUE(g_released.empty());
    // The rectangle only steers the descent; a leaf matches by data alone.
    EXPECT_TRUE(tree.Holds(RTreeRect{1, 1, 2, 2}, &a));
    // A successful removal answers 0 and hands the pointer to the callback once; the failed one
    // above answered 1 and released nothing.
    EXPECT_EQ(tree.RemoveRect(RTreeRect{1, 1, 2, 2}, &a), 0);
    EXPECT_EQ(g_released, std::vector<void*>{&a});
    EXPECT_FALSE(tree.Holds(a.rect, &a));
    tree.SetReleaseCallback(nullptr);
}

TEST(RTreeTest, UnderfullLeafIsReinsertedAndSingleChildRootCollapses) {
    g_released.clear();
    RTree tree;
    tree.SetReleaseCallback(RecordRelease);
    Entry e[9];
    const float xs[9] = {0, 2, 4, 6, 100, 102, 104, 106, 108};
    for (int i = 0; i < 9; i++) {
        e[i].rect = RTreeRect{xs[i], 0, xs[i] + 1, 1};
        e[i].id = i;
        tree.InsertRect(e[i].rect, &e[i]);
    }
    ASSERT_EQ(tree.Root()->level, 1);
    // The left leaf holds four: one removal leaves three, which go back in;
    // the root keeps one child and that child becomes the root.
    EXPECT_EQ(tree.RemoveRect(e[0].rect, &e[0]), 0);
    // The three entries that were put back must not show up here: moving an entry is not releasing
    // it.
    EXPECT_EQ(g_released, std::vector<void*>{&e[0]});
    const RTreeNode* root = tree.Root();
    ASSERT_TRUE(root->IsLeaf());
    // Three reinserted entries join the right leaf's five, which just fills one leaf.
    EXPECT_EQ(root->count, 8);
    EXPECT_EQ(Query(tree, {-10, -10, 200, 10}), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    tree.SetReleaseCallback(nullptr);
}

int StopAtFirst(void*, void* context) {
    ++*static_cast<int*>(context);
    return 0;
}

TEST(RTreeTest, CallbackStopsTheSearch) {
    RTree tree;
    Entry e[20];
    for (int i = 0; i < 20; i++) {
        e[i] = Entry{{static_cast<float>(i), 0, static_cast<float>(i) + 1, 1}, i};
        tree.InsertRect(e[i].rect, &e[i]);
    }
    int calls = 0;
    int32_t found = 0;
    // All twenty entries overlap the query and they don't fit in one leaf, so the stop has to end
    // the walk through the upper levels too. The entry that stops it still counts.
    EXPECT_EQ(tree.Search(RTreeRect{-5, -5, 50, 5}, &found, StopAtFirst, &calls), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(calls, 1);
    // Without a callback nothing is counted.
    found = 0;
    EXPECT_EQ(tree.Search(RTreeRect{-5, -5, 50, 5}, &found, nullptr, nullptr), 1);
    EXPECT_EQ(found, 0);
}

TEST(RTreeTest, EmptyTreeCountsNothingAndRemoveAllReleasesEverything) {
    g_released.clear();
    RTree tree;
    int32_t n = 0;
    RTree::CountRects(tree.Root(), &n);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(RTree::Iterator(tree).Valid());
    tree.SetReleaseCallback(RecordRelease);
    std::vector<Entry> e(50);
    for (int i = 0; i < 50; i++) {
        e[i] = Entry{{static_cast<float>(i * 3), 0, static_cast<float>(i * 3 + 2), 2}, i};
        tree.InsertRect(e[i].rect, &e[i]);
    }
    tree.RemoveAll();
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(g_released.size(), 50u);
    // RemoveAll leaves the tree without a root; ResetRoot gives it an empty one before Count is
    // asked.
    tree.ResetRoot();
    EXPECT_EQ(tree.Count(), 0);
    tree.SetReleaseCallback(nullptr);
}

TEST(RTreeTest, VolumeIsTheCircumscribedCircleInSinglePrecision) {
    // A 6 x 8 rectangle: radius 5, area 25 pi in f32 steps.
    float expected = (3.1415927f * 5.0f) * 5.0f;
    // Compared exactly, so the order of the multiplications matters: pi times radius first, then
    // radius again.
    EXPECT_EQ(RTreeVolume(RTreeRect{0, 0, 6, 8}), expected);
    EXPECT_EQ(RTreeVolume(RTreeRect{3, 3, 3, 3}), 0.0f);
}

} // namespace
