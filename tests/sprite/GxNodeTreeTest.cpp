// Nodes and the node tree: transforms in GxFixed, colour composition, the
// dirty areas of every change, z order, hit-test order, re-parenting,
// deletion and the id map.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "SpriteTestScreen.h"
#include "sprite/GxEmptyImage.h"

namespace {

using NodeTreeTest = ScreenTest;

std::vector<GxNode*> Children(const GxNode* parent)
{
    std::vector<GxNode*> out;
    for (GxNode* c = parent->FirstChild(); c; c = c->NextSibling())
        out.push_back(c);
    return out;
}

std::vector<GxNode*> Listed(const GxNodeList& list)
{
    std::vector<GxNode*> out;
    for (int32_t i = 0; i < list.count; ++i)
        out.push_back(list.data[i]);
    return out;
}

TEST_F(NodeTreeTest, CompositeTransforms)
{
    struct Case {
        GxTransform parent, child, expected;
    };
    const Case cases[] = {
        // An unscaled parent adds exactly its offset.
        {{GxFixedFromPixel(10), 300, 2048, 2048}, {2048, -5, 2048, 2048}, {GxFixedFromPixel(11), 295, 2048, 2048}},
        // Parent scale 0.5: child local x 1.0 lands at parent x + 0.5.
        {{GxFixedFromPixel(10), 0, 1024, 1024}, {2048, 0, 2048, 2048}, {GxFixedFromPixel(10) + 1024, 0, 1024, 1024}},
        // Scales multiply, negative positions shift arithmetically.
        {{-4096, 4096, 4096, 1024}, {-3, 6144, 3072, 4096}, {-4096 - 6, 4096 + 3072, 6144, 2048}},
        // A zero scale collapses the child onto the parent's position.
        {{100, 200, 0, 2048}, {5000, 5000, 2048, 2048}, {100, 5200, 0, 2048}},
    };
    for (const Case& c : cases) {
        GxNode* parent = new GxNode();
        GxNode* child = new GxNode();
        parent->SetPosition(c.parent.x, c.parent.y);
        parent->SetScale(c.parent.xScale, c.parent.yScale);
        child->SetPosition(c.child.x, c.child.y);
        child->SetScale(c.child.xScale, c.child.yScale);
        tree->AttachNode(nullptr, parent);
        tree->AttachNode(parent, child);
        tree->UpdateAll();
        // The root sits at the screen's origin, (0, 0) here.
        EXPECT_EQ(child->compositeTransform, c.expected);
        child->RecomputeUp();
        EXPECT_EQ(child->compositeTransform, c.expected);
        tree->DeleteNode(parent);
    }
}

TEST_F(NodeTreeTest, ScalingQualityComesFromNearestAncestor)
{
    GxNode* a = new GxNode();
    GxNode* b = new GxNode();
    GxNode* c = new GxNode();
    a->scalingQuality = 3;
    tree->AttachNode(nullptr, a);
    tree->AttachNode(a, b);
    tree->AttachNode(b, c);
    tree->UpdateAll();
    EXPECT_EQ(c->compositeScalingQuality, 1);  // unscaled: always 1
    c->SetScale(4096, 4096);
    tree->UpdateAll();
    EXPECT_EQ(c->compositeScalingQuality, 3);
    c->scalingQuality = 2;
    c->MarkDirty();
    tree->UpdateAll();
    EXPECT_EQ(c->compositeScalingQuality, 2);
}

TEST_F(NodeTreeTest, ColourTransformsComposeChildOverParent)
{
    GxNode* parent = new GxNode();
    GxNode* child = new GxNode();
    GxNode* grandchild = new GxNode();
    tree->AttachNode(nullptr, parent);
    tree->AttachNode(parent, child);
    tree->AttachNode(child, grandchild);
    parent->SetColorXform(GxColorXform::Make(128, 128, 128, 20, 20, 20, 128));
    child->SetColorXform(GxColorXform::Make(255, 255, 255, 10, 10, 10, 128));
    tree->UpdateAll();
    const GxColorXform& c = child->compositeColor;
    EXPECT_EQ(c.mul[kGxRed], 128);
    EXPECT_EQ(c.add[kGxRed], 30);
    EXPECT_EQ(c.alpha, 64);
    EXPECT_EQ(c.identity, 0);
    // An identity grandchild inherits the composite unchanged.
    EXPECT_TRUE(grandchild->compositeColor.SameValues(c));
    EXPECT_EQ(grandchild->compositeColor.hasAlpha, 1);

    // Only the flags differ: nothing changes and the node stays clean.
    GxColorXform sameValues = child->localColor;
    sameValues.identity = 1;
    sameValues.hasColor = 0;
    child->SetColorXform(sameValues);
    EXPECT_EQ(child->dirty, 0);
    EXPECT_EQ(child->localColor.identity, 0);
}

TEST_F(NodeTreeTest, ScreenToObject)
{
    GxNode* n = new GxNode();
    n->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(-20));
    n->SetScale(4096, 1024);
    tree->AttachNode(nullptr, n);
    tree->UpdateAll();
    GxFixed out[2];
    ASSERT_TRUE(n->ScreenToObject(14, -19, out));
    EXPECT_EQ(out[0], GxFixedFromPixel(2));
    EXPECT_EQ(out[1], GxFixedFromPixel(2));
    ASSERT_TRUE(n->ScreenToObject(9, -20, out));
    EXPECT_EQ(out[0], -1024);  // truncates toward zero
    n->SetScale(0, 2048);
    tree->UpdateAll();
    EXPECT_FALSE(n->ScreenToObject(14, -19, out));
}

TEST_F(NodeTreeTest, EveryChangeInvalidatesOldAndNewArea)
{
    BoxImage* box = new BoxImage(10, 10, 0xFFFF);
    box->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(20));
    tree->AttachNode(nullptr, box);
    Flush();

    box->SetPosition(GxFixedFromPixel(100), GxFixedFromPixel(20));
    tree->UpdateAll();
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{20, 20, 29, 29}, {100, 20, 109, 29}}));
    Flush();

    box->SetScale(4096, 2048);
    tree->UpdateAll();
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{100, 20, 119, 29}}));  // new area covers the old
    Flush();

    box->SetColorXform(GxColorXform::Make(255, 0, 0, 0, 0, 0, 255));
    tree->UpdateAll();
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{100, 20, 119, 29}}));
    Flush();

    // Hidden by the change: the old area once. Changed while hidden: nothing.
    box->SetVisible(0);
    tree->UpdateAll();
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{100, 20, 119, 29}}));
    Flush();
    box->SetPosition(0, 0);
    tree->UpdateAll();
    EXPECT_TRUE(Dirty().empty());
    // Shown again: the new area.
    box->SetVisible(1);
    tree->UpdateAll();
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{0, 0, 19, 9}}));
    Flush();

    // A parent's change reaches its children's areas.
    GxNode* parent = new GxNode();
    tree->AttachNode(nullptr, parent);
    BoxImage* child = new BoxImage(4, 4, 0x1234);
    tree->AttachNode(parent, child);
    Flush();
    parent->SetPosition(GxFixedFromPixel(50), GxFixedFromPixel(50));
    tree->UpdateAll();
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{0, 0, 3, 3}, {50, 50, 53, 53}}));
    Flush();

    // Removal adds the last shown area.
    tree->DeleteNode(child);
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{50, 50, 53, 53}}));
}

TEST_F(NodeTreeTest, EqualDepthsKeepAttachOrderAndRaisedNodesGoUnder)
{
    GxNode* parent = new GxNode();
    tree->AttachNode(nullptr, parent);
    GxNode* a = new GxNode();
    GxNode* b = new GxNode();
    GxNode* c = new GxNode();
    a->zDepth = 5;
    b->zDepth = 5;
    c->zDepth = 3;
    tree->AttachNode(parent, a);
    tree->AttachNode(parent, b);
    tree->AttachNode(parent, c);
    EXPECT_EQ(Children(parent), (std::vector<GxNode*>{c, a, b}));

    struct Case {
        int which;  // 0 = P, 3 = S
        int32_t depth;
        std::vector<int> order;
    };
    const Case cases[] = {
        {0, 3, {1, 2, 0, 3}},  // P raised to S's depth: under S
        {3, 1, {0, 3, 1, 2}},  // S lowered to P's depth: over P
        {1, 3, {0, 2, 1, 3}},  // Q raised to 3: past R, under S
        {2, 1, {0, 2, 1, 3}},  // R lowered to 1: past Q, over P
        {0, 2, {0, 1, 2, 3}},  // equal to the next sibling: stays
        {3, 2, {0, 1, 2, 3}},  // equal to the previous sibling: stays
        {1, 9, {0, 2, 3, 1}},
        {2, -1, {2, 0, 1, 3}},
    };
    for (const Case& k : cases) {
        GxNode* p = new GxNode();
        tree->AttachNode(nullptr, p);
        GxNode* n[4];
        const int32_t depths[4] = {1, 2, 2, 3};  // P, Q, R, S
        for (int i = 0; i < 4; ++i) {
            n[i] = new GxNode();
            n[i]->zDepth = depths[i];
            tree->AttachNode(p, n[i]);
        }
        n[k.which]->SetZDepth(k.depth);
        std::vector<GxNode*> expected;
        for (int i : k.order)
            expected.push_back(n[i]);
        EXPECT_EQ(Children(p), expected) << "node " << k.which << " to depth " << k.depth;
        tree->DeleteNode(p);
    }
}

// The sibling order as walking the list gives it: attached after equals,
// raised before equals, lowered after them, moved only when out of order
// with a neighbour.
struct ListModel {
    std::vector<GxNode*> order;

    void Attach(GxNode* n)
    {
        auto at = std::find_if(order.begin(), order.end(), [&](GxNode* o) { return o->zDepth > n->zDepth; });
        order.insert(at, n);
    }
    void Depth(GxNode* n)
    {
        size_t i = (size_t)(std::find(order.begin(), order.end(), n) - order.begin());
        if (i + 1 < order.size() && n->zDepth > order[i + 1]->zDepth) {
            order.erase(order.begin() + (ptrdiff_t)i);
            size_t j = i;
            while (j < order.size() && order[j]->zDepth < n->zDepth)
                ++j;
            order.insert(order.begin() + (ptrdiff_t)j, n);
        } else if (i > 0 && n->zDepth < order[i - 1]->zDepth) {
            order.erase(order.begin() + (ptrdiff_t)i);
            size_t j = i;
            while (j > 0 && order[j - 1]->zDepth > n->zDepth)
                --j;
            order.insert(order.begin() + (ptrdiff_t)j, n);
        }
    }
    void Remove(GxNode* n) { order.erase(std::find(order.begin(), order.end(), n)); }
};

TEST_F(NodeTreeTest, LongSiblingListsKeepTheOrderOfTheListWalk)
{
    // Few depths give many ties; lists grow past the length that gets an
    // ordered index and shrink below it again.
    GxNode* parents[2] = {new GxNode(), new GxNode()};
    tree->AttachNode(nullptr, parents[0]);
    tree->AttachNode(nullptr, parents[1]);
    ListModel model[2];
    std::mt19937 rng(41);
    auto pick = [&](int p) { return model[p].order[rng() % model[p].order.size()]; };
    for (int step = 0; step < 20000; ++step) {
        const int p = (int)(rng() % 2);
        const int phase = step / 2500 % 2; // growing, then shrinking
        const unsigned op = rng() % 10;
        const int32_t depth = (int32_t)(rng() % 8) - 2;
        if (model[p].order.empty() || op < (phase == 0 ? 4u : 1u)) {
            GxNode* n = new GxNode();
            n->zDepth = depth;
            tree->AttachNode(parents[p], n);
            model[p].Attach(n);
        } else if (op < 7) {
            GxNode* n = pick(p);
            n->SetZDepth(depth);
            model[p].Depth(n);
        } else if (op < 8) {
            GxNode* n = pick(p);
            model[p].Remove(n);
            tree->Reparent(parents[1 - p], n);
            model[1 - p].Attach(n);
        } else if (op < 9 || phase == 1) {
            GxNode* n = pick(p);
            model[p].Remove(n);
            if (op % 2)
                tree->DeleteNode(n);
            else
                delete n; // a node deleted outside the tree leaves its list
        }
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(Children(parents[k]), model[k].order) << "step " << step << ", parent " << k;
    }
}

TEST_F(NodeTreeTest, HitTestsGoFrontToBack)
{
    BoxImage* low = new BoxImage(50, 50, 1);
    BoxImage* mid = new BoxImage(50, 50, 2);
    BoxImage* top = new BoxImage(50, 50, 3);
    low->zDepth = 1;
    mid->zDepth = 2;
    top->zDepth = 3;
    tree->AttachNode(nullptr, mid);
    tree->AttachNode(nullptr, top);
    tree->AttachNode(nullptr, low);
    tree->UpdateAll();

    NodeList list;
    tree->HitTestPoint(10, 10, 0, list);
    EXPECT_EQ(Listed(list), (std::vector<GxNode*>{top}));
    tree->HitTestPoint(10, 10, kGxHitCollectAll, list);
    EXPECT_EQ(Listed(list), (std::vector<GxNode*>{top, mid, low}));

    // A child above its parent's later sibling is still found in its place.
    BoxImage* child = new BoxImage(5, 5, 4);
    tree->AttachNode(low, child);
    top->hitTestable = 0;
    tree->UpdateAll();
    tree->HitTestPoint(2, 2, kGxHitCollectAll, list);
    EXPECT_EQ(Listed(list), (std::vector<GxNode*>{mid, child, low}));

    // Outside the screen and no game running: nothing, not even a stale list.
    low->SetPosition(GxFixedFromPixel(-60), 0);
    tree->UpdateAll();
    tree->HitTestPoint(-30, 10, kGxHitCollectAll, list);
    EXPECT_TRUE(Listed(list).empty());
    GxNodeTree::gameRunningHook = [] { return true; };
    tree->HitTestPoint(-30, 10, kGxHitCollectAll, list);
    GxNodeTree::gameRunningHook = nullptr;
    EXPECT_EQ(Listed(list), (std::vector<GxNode*>{low}));
}

TEST_F(NodeTreeTest, CollectInRectListsPlainNodesAsNone)
{
    GxNode* plain = new GxNode();
    tree->AttachNode(nullptr, plain);
    BoxImage* box = new BoxImage(10, 10, 1);
    tree->AttachNode(plain, box);
    BoxImage* far = new BoxImage(10, 10, 1);
    far->SetPosition(GxFixedFromPixel(200), GxFixedFromPixel(200));
    tree->AttachNode(nullptr, far);
    tree->UpdateAll();
    NodeList list;
    tree->CollectInRect(nullptr, GxRect{0, 0, 20, 20}, 0, list);
    // Children first, then the node itself; the default parent is plain too.
    EXPECT_EQ(Listed(list), (std::vector<GxNode*>{box, nullptr, nullptr}));
    tree->CollectInRect(nullptr, GxRect{400, 400, 500, 500}, 0, list);
    EXPECT_TRUE(Listed(list).empty());
    // Collision against a node without children counts nothing.
    EXPECT_EQ(tree->CollideNode(box, far, list), 0);
    EXPECT_TRUE(Listed(list).empty());
}

TEST_F(NodeTreeTest, ReparentRefusesCyclesAndInvalidatesTheSurface)
{
    GxNode* a = new GxNode();
    GxNode* b = new GxNode();
    GxNode* c = new GxNode();
    tree->AttachNode(nullptr, a);
    tree->AttachNode(a, b);
    tree->AttachNode(b, c);
    GxNode* detached = new GxNode();
    Flush();
    EXPECT_EQ(tree->Reparent(c, a), 0);
    EXPECT_EQ(tree->Reparent(a, a), 0);
    EXPECT_EQ(tree->Reparent(a, b), 0);  // already its parent
    EXPECT_EQ(tree->Reparent(a, detached), 0);
    EXPECT_EQ(tree->Reparent(nullptr, c), 0);
    EXPECT_EQ(c->parent, b);
    EXPECT_TRUE(Dirty().empty());
    delete detached;

    BoxImage* box = new BoxImage(4, 4, 1);
    box->SetPosition(GxFixedFromPixel(3), 0);
    box->SetVisible(0);
    tree->AttachNode(b, box);
    GxNode* other = new GxNode();
    other->SetPosition(GxFixedFromPixel(100), 0);
    tree->AttachNode(nullptr, other);
    Flush();
    ASSERT_EQ(tree->Reparent(other, box), 1);
    EXPECT_EQ(Dirty(), (std::vector<GxRect>{{0, 0, 319, 239}}));
    // Recomputed by the next walk although its own position did not change.
    tree->UpdateAll();
    EXPECT_EQ(box->ownBounds, (GxRect{103, 0, 106, 3}));
}

TEST_F(NodeTreeTest, IdsAreWholeAddressesAndLeaveWithTheirNodes)
{
    GxNode* parent = new GxNode();
    GxNode* child = new GxNode();
    GxNode* other = new GxNode();
    // Two ids that a 32-bit truncation would confuse.
    const GxNodeId idA = (GxNodeId)0x100000010LL, idB = (GxNodeId)0x200000010LL;
    parent->SetNodeId(idA);
    child->SetNodeId(idB);
    other->SetNodeId(reinterpret_cast<intptr_t>(other));
    tree->AttachNode(nullptr, parent);
    tree->AttachNode(parent, child);
    tree->AttachNode(nullptr, other);
    EXPECT_EQ(tree->FindById(idA), parent);
    EXPECT_EQ(tree->FindById(idB), child);
    EXPECT_EQ(tree->FindById(0x10), nullptr);
    EXPECT_EQ(tree->FindById(reinterpret_cast<intptr_t>(other)), other);
    EXPECT_EQ(tree->FindById(-1), nullptr);

    // Re-registering moves the entry; the old id no longer finds the node.
    other->SetNodeId(77);
    EXPECT_EQ(tree->FindById(reinterpret_cast<intptr_t>(other)), nullptr);
    EXPECT_EQ(tree->FindById(77), other);

    EXPECT_EQ(tree->DeleteNode(parent), 1);
    EXPECT_EQ(tree->FindById(idA), nullptr);
    EXPECT_EQ(tree->FindById(idB), nullptr);
    EXPECT_EQ(tree->DeleteNode(nullptr), 0);

    // A second node taking the same id: deleting the first keeps the second.
    GxNode* first = new GxNode();
    GxNode* second = new GxNode();
    first->SetNodeId(5);
    tree->AttachNode(nullptr, first);
    second->SetNodeId(5);
    tree->AttachNode(nullptr, second);
    EXPECT_EQ(tree->DeleteNode(first), 0);  // its id was no longer its own
    EXPECT_EQ(tree->FindById(5), second);

    // A node destroyed without ever being attached leaves no entry behind.
    GxNode* loose = new GxNode();
    loose->SetNodeId(99);
    EXPECT_EQ(tree->FindById(99), loose);
    delete loose;
    EXPECT_EQ(tree->FindById(99), nullptr);
}

TEST_F(NodeTreeTest, ImageDefaults)
{
    GxEmptyImage& empty = GxEmptyImage::Instance();
    GxRect r;
    empty.QueryBoundingBox(r);
    EXPECT_EQ(r, (GxRect{-1, -1, 0, 0}));
    EXPECT_EQ(empty.ToImage(), &empty);
    EXPECT_EQ(empty.ToSprite(), nullptr);
    empty.ComputeTransform();
    EXPECT_FALSE(empty.ownBounds.Valid());
    GxNode plain;
    EXPECT_EQ(plain.ToImage(), nullptr);
    GxNode* copy = plain.Clone();
    EXPECT_EQ(copy->ToImage(), nullptr);
    delete copy;
}

}  // namespace
