// What the node tree's walks cost, whatever the tree's shape: the node steps
// of every walk (the frame's update, drawing, hit tests, rectangle
// collection, collisions, visibility and the deletion of a subtree) counted
// at n and 4n nodes for chains, fans and balanced trees; and every walk of
// a chain as deep as the raised actor cap allows, on a thread whose stack
// holds no recursion that deep.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "SpriteFixtures.h"
#include "SpriteTestScreen.h"
#include "sprite/GxSprite.h"

namespace {

enum class Shape { Chain, Fan, Balanced };

const char* ShapeName(Shape s)
{
    return s == Shape::Chain ? "chain" : s == Shape::Fan ? "fan" : "balanced";
}

// n 4 x 4 sprites under the default parent, every one over the same
// screen pixels: a chain (each node the parent of the next), a fan (one
// parent of all the others) or a binary tree filled level by level.
std::vector<GxSprite*> Build(GxNodeTree* tree, GxSpriteResource* resource, Shape shape, int n)
{
    std::vector<GxSprite*> nodes;
    nodes.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        GxSprite* s = new GxSprite(resource, nullptr);
        GxNode* parent = nullptr;
        if (i > 0)
            parent = shape == Shape::Chain ? nodes[size_t(i - 1)] : shape == Shape::Fan ? nodes[0] : nodes[size_t((i - 1) / 2)];
        if (!parent)
            s->SetPosition(GxFixedFromPixel(40), GxFixedFromPixel(30));
        tree->AttachNode(parent, s);
        nodes.push_back(s);
    }
    return nodes;
}

class NodeTreeWalks : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        resource = MakeSpriteResource("dot", {{"a", 1, 0, {FrameSpec::Solid(4, 4, 0xF800)}}});
    }
    void TearDown() override
    {
        ScreenTest::TearDown();
        delete resource;
    }

    // The node steps of each walk over a tree of n nodes of that shape.
    std::vector<std::pair<std::string, uint64_t>> Costs(Shape shape, int n)
    {
        std::vector<std::pair<std::string, uint64_t>> out;
        std::vector<GxSprite*> nodes = Build(tree, resource, shape, n);
        GxSprite* top = nodes.front();
        GxSprite* last = nodes.back();
        engine->Draw();
        auto count = [&](const char* what, const std::function<void()>& walk) {
            GxNode::walkSteps = 0;
            walk();
            out.emplace_back(what, GxNode::walkSteps);
        };
        NodeList list;
        // The root moved and hidden, then moved and shown: every node is
        // brought up to date and invalidated each time.
        count("update", [&] {
            for (int k = 0; k < 2; ++k) {
                top->SetPosition(GxFixedFromPixel(41 + k), GxFixedFromPixel(30));
                top->SetVisible(k);
                tree->UpdateAll();
            }
        });
        count("draw", [&] {
            top->SetPosition(GxFixedFromPixel(40), GxFixedFromPixel(30));
            engine->Draw();
            tree->DrawTree(engine->screenRect, engine->paintTarget);
        });
        count("hit", [&] { tree->HitTestPoint(41, 31, kGxHitCollectAll, list); });
        EXPECT_EQ(list.count, n);
        count("collect", [&] { tree->CollectInRect(nullptr, GxRect{40, 30, 41, 31}, 0, list); });
        count("collide", [&] { tree->CollideAll(last, list); });
        EXPECT_EQ(list.count, n - 1);
        count("collide children", [&] { tree->CollideNode(last, top, list); });
        // What per-pair collision tests and vision tests ask of every node,
        // deepest first, after a change of visibility.
        count("visible", [&] {
            last->SetVisible(2);
            last->SetVisible(1);
            for (auto s = nodes.rbegin(); s != nodes.rend(); ++s)
                EXPECT_TRUE(GxNode::IsVisibleInTree(*s, false) && GxNode::IsVisibleInTree(*s, true));
        });
        count("recompute", [&] {
            last->RecomputeUp();
            EXPECT_EQ(tree->Reparent(top, last), shape == Shape::Fan ? 0 : 1);
        });
        count("delete", [&] { EXPECT_EQ(tree->DeleteNode(top), 1); });
        return out;
    }

    GxSpriteResource* resource = nullptr;
};

TEST_F(NodeTreeWalks, EveryWalkIsLinearInTheNodesWhateverTheShape)
{
    constexpr int n = 1500;
    for (Shape shape : {Shape::Chain, Shape::Fan, Shape::Balanced}) {
        auto small = Costs(shape, n);
        auto large = Costs(shape, 4 * n);
        ASSERT_EQ(small.size(), large.size());
        for (size_t i = 0; i < small.size(); ++i) {
            SCOPED_TRACE(std::string(ShapeName(shape)) + " " + small[i].first);
            EXPECT_GT(large[i].second, 0u);
            // Four times the nodes, at most about four times the steps, and
            // a few steps a node.
            EXPECT_LE(large[i].second, 5 * small[i].second + 16);
            EXPECT_LE(large[i].second, uint64_t(16 * 4 * n));
        }
    }
}

TEST_F(NodeTreeWalks, TheFrameGivesUpAtAStopRequest)
{
    constexpr int depth = 40000;
    std::vector<GxSprite*> nodes = Build(tree, resource, Shape::Chain, depth);
    engine->Draw();
    static int asked;
    asked = 0;
    GxNodeTree::stopHook = [] { return ++asked > 1; };
    nodes.front()->SetPosition(GxFixedFromPixel(60), GxFixedFromPixel(30));
    GxNode::walkSteps = 0;
    tree->UpdateAll();
    EXPECT_EQ(asked, 2);
    EXPECT_LE(GxNode::walkSteps, 2 * GxNodeTree::kStepsPerLook + 2);
    EXPECT_NE(nodes.back()->compositeTransform.x, GxFixedFromPixel(60));
    // Without the request the next frame brings every node up to date.
    GxNodeTree::stopHook = nullptr;
    engine->Draw();
    EXPECT_EQ(nodes.back()->compositeTransform.x, GxFixedFromPixel(60));
    EXPECT_EQ(nodes.back()->dirty, 0);
}

// Runs body on a thread with a stack of `bytes`.
void OnSmallStack(size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST_F(NodeTreeWalks, AChainAsDeepAsTheRaisedActorCapWalksOnASmallStack)
{
    // About the actors that the raised memory limit admits.
    constexpr int depth = 280000;
    OnSmallStack(size_t(512) << 10, [&] {
        std::vector<GxSprite*> nodes = Build(tree, resource, Shape::Chain, depth);
        GxSprite* top = nodes.front();
        GxSprite* last = nodes.back();
        NodeList list;
        engine->Draw();
        top->SetPosition(GxFixedFromPixel(50), GxFixedFromPixel(30));
        top->SetVisible(0);
        engine->Draw();
        top->SetVisible(1);
        engine->Draw();
        tree->DrawTree(engine->screenRect, engine->paintTarget);
        EXPECT_EQ(last->compositeTransform.x, GxFixedFromPixel(50));
        EXPECT_TRUE(GxNode::IsVisibleInTree(last, true));
        last->RecomputeUp();
        tree->HitTestPoint(51, 31, kGxHitCollectAll, list);
        EXPECT_EQ(list.count, depth);
        tree->CollectInRect(nullptr, GxRect{50, 30, 51, 31}, 0, list);
        tree->CollideAll(last, list);
        EXPECT_EQ(list.count, depth - 1);
        EXPECT_EQ(tree->Reparent(last, top), 0) << "a cycle";
        // Half the chain goes with its top; the rest with the tree.
        EXPECT_EQ(tree->DeleteNode(nodes[depth / 2]), 1);
        EXPECT_EQ(nodes[depth / 2 - 1]->FirstChild(), nullptr);
        delete engine;
        engine = nullptr;
    });
    EXPECT_EQ(engine, nullptr);
}

} // namespace
