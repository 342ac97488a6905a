// What a node remembers of its composite transform: on random sequences of
// every change a composite depends on (moves, scales, colours, scaling
// qualities, attaching, re-parenting, deleting), with hides, depth changes
// and frames between them, every node that holds its composite as current
// holds what a recompute from the root gives, and RecomputeUp brings a node
// and its ancestors there. Re-parenting refuses exactly the moves that make
// a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "SpriteTestScreen.h"
#include "support/CompositeModel.h"

namespace {

class NodeComposites : public ScreenTest {
protected:
    // The nodes under the default parent, parents first.
    std::vector<GxNode*> Live() const
    {
        std::vector<GxNode*> out;
        std::vector<GxNode*> stack{tree->defaultParent};
        while (!stack.empty()) {
            GxNode* n = stack.back();
            stack.pop_back();
            if (n != tree->defaultParent)
                out.push_back(n);
            for (GxNode* c = n->FirstChild(); c; c = c->NextSibling())
                stack.push_back(c);
        }
        return out;
    }

    static bool Below(const GxNode* node, const GxNode* top)
    {
        for (const GxNode* n = node; n; n = n->parent)
            if (n == top)
                return true;
        return false;
    }

    struct Tally {
        uint64_t current = 0; // nodes found current and checked
        uint64_t recomputed = 0;
        uint64_t refused = 0, moved = 0, live = 0;
    };

    // One random sequence of operations.
    void Play(uint32_t seed, int operations, bool hideRoot, Tally& tally)
    {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        std::vector<GxNode*> live;
        GxNode* newest = nullptr;
        bool rootHidden = false, rootEverHidden = false;
        auto any = [&](bool withParents) -> GxNode* {
            int extra = withParents ? 2 : 0;
            int i = pick(int(live.size()) + extra);
            if (i < int(live.size()))
                return live[size_t(i)];
            return i == int(live.size()) ? tree->defaultParent : tree->root;
        };
        for (int op = 0; op < operations; ++op) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " operation " + std::to_string(op));
            live = Live();
            if (std::find(live.begin(), live.end(), newest) == live.end())
                newest = nullptr;
            // Weighted so that many nodes are current when a change comes,
            // and half the changes go to leaves, which leave the others so.
            static const int kWeights[] = {2, 2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 2, 5, 1};
            int kind = 0;
            if (!live.empty()) {
                int w = pick(23);
                while (w >= kWeights[kind])
                    w -= kWeights[kind++];
            }
            GxNode* n = live.empty() ? nullptr : any(false);
            if (n && pick(2)) {
                std::vector<GxNode*> leaves;
                for (GxNode* m : live)
                    if (!m->FirstChild())
                        leaves.push_back(m);
                n = leaves[size_t(pick(int(leaves.size())))];
            }
            switch (kind) {
            case 0:
            case 1: {
                if (live.size() >= 60)
                    break;
                GxNode* made = pick(2) ? static_cast<GxNode*>(new BoxImage(4, 3, 0x1234)) : new GxNode();
                if (pick(3) == 0)
                    made->SetPosition(GxFixedFromPixel(pick(40) - 20), pick(9000) - 4500);
                // Often under the newest node, so that chains grow.
                GxNode* parent = kind == 1 && newest ? newest : any(true);
                // Sometimes with a child of its own, made before it comes in.
                if (pick(4) == 0) {
                    GxNode* child = new BoxImage(2, 2, 0x4321);
                    child->SetPosition(GxFixedFromPixel(pick(10)), 0);
                    tree->AttachNode(made, child);
                    child->RecomputeUp();
                }
                tree->AttachNode(parent, made);
                newest = made;
                break;
            }
            case 2:
                n->SetPosition(GxFixedFromPixel(pick(200) - 100) + pick(2048), GxFixedFromPixel(pick(100)));
                break;
            case 3:
                if (pick(2))
                    n->SetScale(kGxFixedOne, kGxFixedOne);
                else
                    n->SetScale(1024 + pick(3072), 1024 + pick(3072));
                break;
            case 4:
                n->SetColorXform(pick(3) == 0 ? GxColorXform::Identity()
                                              : GxColorXform::Make(uint8_t(pick(256)), 255, uint8_t(pick(256)),
                                                                   uint8_t(pick(40)), 0, 0, uint8_t(pick(256))));
                break;
            case 5:
                n->SetScalingQuality(pick(4));
                break;
            case 6:
                n->SetVisible(pick(3));
                break;
            case 7:
                n->SetZDepth(pick(5));
                break;
            case 8:
            case 9: {
                GxNode* to = any(true);
                const bool refused = to == n->parent || Below(to, n);
                EXPECT_EQ(tree->Reparent(to, n), refused ? 0 : 1);
                if (!refused) {
                    EXPECT_EQ(n->parent, to);
                }
                (refused ? tally.refused : tally.moved)++;
                break;
            }
            case 10:
                if (pick(4) == 0)
                    tree->DeleteNode(n);
                break;
            case 11:
                if (hideRoot && pick(8) == 0) {
                    rootHidden = !rootHidden;
                    rootEverHidden = true;
                    tree->root->SetVisible(rootHidden ? 0 : 1);
                }
                tree->UpdateAll();
                // A walk that recomputes brings every node there while no
                // walk ever left a dirty node unrecomputed.
                if (!rootEverHidden) {
                    for (GxNode* m : Live())
                        ASSERT_TRUE(HoldsModelComposite(m));
                }
                break;
            case 12:
                n->RecomputeUp();
                for (GxNode* m = n; m; m = m->parent) {
                    ASSERT_TRUE(HoldsModelComposite(m));
                    ASSERT_TRUE(m->TransformCurrent());
                }
                ++tally.recomputed;
                break;
            case 13:
                // As a move does: the node alone, from whatever its parent holds.
                n->ComputeTransform();
                break;
            }
            tally.live += Live().size();
            for (GxNode* m : Live()) {
                if (!m->TransformCurrent())
                    continue;
                ++tally.current;
                ASSERT_TRUE(HoldsModelComposite(m));
            }
        }
        tree->root->SetVisible(1);
    }
};

TEST_F(NodeComposites, WhatANodeHoldsAsCurrentIsWhatARecomputeFromTheRootGives)
{
    Tally tally;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Play(seed, 1500, seed % 3 == 0, tally);
        if (HasFatalFailure())
            return;
        while (GxNode* top = tree->defaultParent->FirstChild())
            tree->DeleteNode(top);
    }
    // The sequences did what they are for.
    EXPECT_GT(tally.current, 150000u);
    EXPECT_GT(tally.recomputed, 3000u);
    EXPECT_GT(tally.refused, 100u);
    EXPECT_GT(tally.moved, 1000u);
}

} // namespace
