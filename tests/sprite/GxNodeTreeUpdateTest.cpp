// The update between frames (UpdateChanged) against the frame's walk
// (UpdateAll), change for change: generated trees of boxes and plain nodes
// get generated changes (moves, scales, visibility, depths, colours,
// re-parenting, new and deleted subtrees, sizes changed with a recompute
// outside any walk, climbs of RecomputeUp, the root hidden), a few updates
// between frames, and a frame after them. A forked copy of the process
// plays the same changes with the whole walk, so that both start from the
// same nodes at the same addresses. After every update both logs hold each
// node's composite transform, own bounds, shown bits, dirty flag, subtree
// bounds as a merge from the leaves up gives them (the test's own), and the
// nodes a point hit test finds; after every frame, the screen. The update's
// side also checks the bounds' invariant as it stands: every subtree bounds
// holds its own bounds and its children's, a node that is not loose has
// them exactly, a loose node's parent is loose, and ExactSubtreeBounds gives
// the merge. Apart from the suite: the update's cost follows the changed
// nodes and their depth, not the tree.
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <random>

#include "SpriteTestScreen.h"
#include "support/CompositeModel.h"
#include "support/ForkedLog.h"

namespace {

bool HoldsRect(const GxRect& outer, const GxRect& inner)
{
    return !inner.Valid() || (outer.Valid() && outer.x0 <= inner.x0 && outer.y0 <= inner.y0 &&
                              outer.x1 >= inner.x1 && outer.y1 >= inner.y1);
}

class TreeUpdates : public ScreenTest {
protected:
    void TearDown() override
    {
        handles.clear();
        ScreenTest::TearDown();
    }

    GxNode* Live(size_t i) const { return handles[i].Node(); }
    size_t Index(const GxNode* node) const
    {
        for (size_t i = 0; i < handles.size(); ++i)
            if (handles[i].Node() == node)
                return i;
        return handles.size();
    }
    GxNode* AnyLive()
    {
        std::vector<GxNode*> live;
        for (auto& h : handles)
            if (h.Node())
                live.push_back(h.Node());
        return live.empty() ? nullptr : live[rng() % live.size()];
    }
    GxFixed Coordinate() { return GxFixedFromPixel(int32_t(rng() % 260) - 30); }

    GxNode* Make(GxNode* parent)
    {
        GxNode* node;
        if (rng() % 4 == 0)
            node = new GxNode();
        else
            node = new BoxImage(1 + int32_t(rng() % 40), 1 + int32_t(rng() % 30), uint16_t(rng()));
        node->SetPosition(Coordinate() / 2, Coordinate() / 2);
        node->SetZDepth(int32_t(rng() % 4));
        handles.emplace_back();
        handles.back().Hold(node);
        tree->AttachNode(parent, node);
        return node;
    }

    void Build(int count)
    {
        for (int i = 0; i < count; ++i) {
            GxNode* parent = i > 0 && rng() % 5 != 0 ? AnyLive() : nullptr;
            Make(parent);
        }
    }

    // One generated change; the generator is drawn alike on both sides.
    void Change()
    {
        GxNode* n = AnyLive();
        if (!n)
            return;
        switch (rng() % 14) {
        case 0:
        case 1:
        case 2:
            n->SetPosition(Coordinate(), Coordinate());
            break;
        case 3: {
            const GxFixed scales[] = {kGxFixedOne, kGxFixedOne / 2, kGxFixedOne * 3 / 2};
            n->SetScale(scales[rng() % 3], scales[rng() % 3]);
            break;
        }
        case 4:
            n->SetVisible(int32_t(rng() % 3));
            break;
        case 5:
            n->SetZDepth(int32_t(rng() % 4));
            break;
        case 6: {
            GxColorXform c = GxColorXform::Identity();
            c.alpha = uint8_t(rng() % 2 ? 255 : 0);
            c.Classify();
            n->SetColorXform(c);
            break;
        }
        case 7:
            if (GxNode* to = AnyLive())
                tree->Reparent(to, n);
            break;
        case 8:
            Make(rng() % 3 == 0 ? nullptr : n);
            break;
        case 9:
            tree->DeleteNode(n);
            break;
        case 10:
            // A size changed and recomputed at once, as the actors' boxes do,
            // without marking the node.
            if (auto* box = dynamic_cast<BoxImage*>(n)) {
                box->width = 1 + int32_t(rng() % 60);
                box->ComputeTransform();
            }
            break;
        case 11:
            n->RecomputeUp();
            break;
        case 12:
            if (rng() % 4 == 0)
                tree->root->SetVisible(tree->root->visible ? 0 : 1);
            break;
        default:
            if (auto* box = dynamic_cast<BoxImage*>(n))
                box->MarkDirty();
            break;
        }
    }

    // The subtree bounds a merge from the leaves up gives, by node.
    std::map<const GxNode*, GxRect> MergedBounds()
    {
        std::map<const GxNode*, GxRect> merged;
        std::function<GxRect(GxNode*)> merge = [&](GxNode* node) {
            GxRect r = node->ownBounds;
            for (GxNode* c = node->FirstChild(); c; c = c->NextSibling())
                r.Merge(merge(c));
            merged[node] = r;
            return r;
        };
        merge(tree->root);
        return merged;
    }

    void Log(std::vector<int64_t>& log, bool checkInvariant)
    {
        const std::map<const GxNode*, GxRect> merged = MergedBounds();
        const bool recomputed = tree->root->visible != 0;
        for (size_t i = 0; i < handles.size(); ++i) {
            GxNode* n = Live(i);
            log.push_back(n ? 1 : 0);
            if (!n)
                continue;
            const GxTransform& t = n->compositeTransform;
            const GxRect& own = n->ownBounds;
            const GxRect& m = merged.at(n);
            log.insert(log.end(), {t.x, t.y, t.xScale, t.yScale, own.x0, own.y0, own.x1, own.y1, GxNode::ShownBits(n),
                                   n->dirty});
            if (recomputed)
                log.insert(log.end(), {m.x0, m.y0, m.x1, m.y1});
            if (!checkInvariant || !recomputed)
                continue;
            SCOPED_TRACE("node " + std::to_string(i));
            EXPECT_TRUE(HoldsRect(n->subtreeBounds, own));
            for (GxNode* c = n->FirstChild(); c; c = c->NextSibling())
                EXPECT_TRUE(HoldsRect(n->subtreeBounds, c->subtreeBounds));
            if (!n->looseBounds) {
                EXPECT_TRUE(n->subtreeBounds == m || (!n->subtreeBounds.Valid() && !m.Valid()));
            } else if (n->parent) {
                EXPECT_TRUE(n->parent->looseBounds);
            }
        }
        // What a point finds, topmost first.
        for (int k = 0; k < 6; ++k) {
            NodeList hits;
            tree->HitTestPoint(int32_t(rng() % 320), int32_t(rng() % 240), kGxHitCollectAll, hits);
            log.push_back(hits.count);
            for (int32_t h = 0; h < hits.count; ++h)
                log.push_back(int64_t(Index(hits.data[h])));
        }
        // Asked for, a node's bounds are exact; both sides draw the nodes.
        for (int k = 0; k < 3; ++k) {
            GxNode* n = AnyLive();
            if (n && checkInvariant && recomputed) {
                const GxRect exact = GxNodeTree::ExactSubtreeBounds(n);
                EXPECT_TRUE(exact == merged.at(n) || (!exact.Valid() && !merged.at(n).Valid()));
            }
        }
    }

    // Plays the generated rounds: a few updates, each after a few changes,
    // then a frame.
    std::vector<int64_t> Play(bool changedOnly, int rounds)
    {
        std::vector<int64_t> log;
        for (int r = 0; r < rounds; ++r) {
            const int updates = 1 + int(rng() % 4);
            for (int u = 0; u < updates; ++u) {
                const int changes = 1 + int(rng() % 4);
                for (int c = 0; c < changes; ++c)
                    Change();
                if (changedOnly)
                    tree->UpdateChanged();
                else
                    tree->UpdateAll();
                Log(log, changedOnly);
            }
            engine->Draw();
            const std::vector<uint8_t> screenBytes = ScreenBytes(screen);
            log.push_back(-1);
            for (size_t b = 0; b < screenBytes.size(); b += 8) {
                int64_t word = 0;
                std::memcpy(&word, screenBytes.data() + b, std::min<size_t>(8, screenBytes.size() - b));
                log.push_back(word);
            }
        }
        return log;
    }

    void Compare(uint32_t seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        Build(40 + int(rng() % 40));
        engine->Draw();
        std::vector<int64_t> theirs;
        ASSERT_TRUE(ForkedLog(theirs, [&] { return Play(false, 25); }));
        const std::vector<int64_t> ours = Play(true, 25);
        size_t i = 0;
        while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i])
            i++;
        std::string around;
        for (size_t k = i >= 12 ? i - 12 : 0; k < i + 4 && k < ours.size() && k < theirs.size(); ++k)
            around += " " + std::to_string(ours[k]) + "/" + std::to_string(theirs[k]);
        EXPECT_TRUE(i == ours.size() && i == theirs.size())
            << "the logs part at entry " << i << " of " << theirs.size() << ":" << around;
    }

    std::mt19937 rng;
    std::deque<GxNodeHandle> handles;
};

class TreeUpdateSeeds : public TreeUpdates, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TreeUpdateSeeds, TheUpdateOfTheChangedNodesLeavesWhatTheFramesWalkLeaves)
{
    Compare(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TreeUpdateSeeds, ::testing::Range(1u, 41u));

// n boxes under the default parent, and a chain of 40 under one of them: a
// move of one box of the fan and of the chain's leaf costs the same steps at
// n and 4n boxes, the leaf's climb and a few more.
TEST_F(TreeUpdates, AnUpdateCostsTheChangedNodesAndTheirDepthNotTheTree)
{
    constexpr int kDepth = 40, kMoves = 50;
    auto steps = [&](int n) {
        std::vector<GxNode*> fan, chain;
        for (int i = 0; i < n; ++i) {
            fan.push_back(new BoxImage(4, 4, 0xF800));
            fan.back()->SetPosition(GxFixedFromPixel(i % 300), GxFixedFromPixel(i % 200));
            tree->AttachNode(nullptr, fan.back());
        }
        GxNode* parent = fan.front();
        for (int i = 0; i < kDepth; ++i) {
            chain.push_back(new BoxImage(2, 2, 0x07E0));
            tree->AttachNode(parent, chain.back());
            parent = chain.back();
        }
        engine->Draw();
        GxNode::walkSteps = 0;
        for (int k = 0; k < kMoves; ++k) {
            fan[size_t(n / 2)]->SetPosition(GxFixedFromPixel(k), GxFixedFromPixel(k));
            chain.back()->SetPosition(GxFixedFromPixel(k % 3), 0);
            tree->UpdateChanged();
        }
        const uint64_t taken = GxNode::walkSteps;
        for (GxNode* node : fan)
            tree->DeleteNode(node);
        return taken;
    };
    const uint64_t small = steps(1000), large = steps(4000);
    EXPECT_GT(small, 0u);
    EXPECT_LE(small, uint64_t(kMoves * (2 * kDepth + 16)));
    EXPECT_LE(large, small + 16);
}

} // namespace
