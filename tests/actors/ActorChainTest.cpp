// Actors whose nodes make chains, fans and balanced trees: re-parenting,
// a frame, destroying the top actor during play (its alive children move to
// the scene's root) and after it (its nodes go with it, and the actors below
// only forget theirs), their node steps counted at n and 4n; and chains
// grown by re-parenting a new actor at a time, at either end.
#include "ActorTestSupport.h"
#include "sprite/GxEmptyImage.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Shape { Chain, Fan, Balanced };

class ActorChains : public ActorTest {
protected:
    // n alive sprite actors; the first is the top.
    std::vector<Actor*> Build(Shape shape, int n)
    {
        std::vector<Actor*> actors;
        for (int i = 0; i < n; ++i) {
            Actor* parent = i == 0                  ? nullptr
                            : shape == Shape::Chain ? actors[size_t(i - 1)]
                            : shape == Shape::Fan   ? actors[0]
                                                    : actors[size_t((i - 1) / 2)];
            Actor* a = Make("link", kActorSprite, parent);
            a->Activate(0);
            actors.push_back(a);
        }
        Drain();
        return actors;
    }

    std::vector<std::pair<std::string, uint64_t>> Costs(Shape shape, int n)
    {
        std::vector<std::pair<std::string, uint64_t>> out;
        auto count = [&](const char* what, const std::function<void()>& work) {
            GxNode::walkSteps = 0;
            work();
            out.emplace_back(what, GxNode::walkSteps);
        };
        engine->running = 1;
        std::vector<Actor*> actors = Build(shape, n);
        render->Draw();
        count("reparent", [&] {
            Actor* last = actors.back();
            EXPECT_EQ(last->SetParent(actors[0]), 3);
            EXPECT_EQ(last->SetParent(actors[size_t(n / 2)]), 3);
        });
        count("frame", [&] {
            actors[0]->SetPos(30, 40, 0);
            actors[0]->ImageNode()->SetVisible(0);
            render->Draw();
            actors[0]->ImageNode()->SetVisible(1);
            render->Draw();
        });
        count("destroy in play", [&] { GameEngine::RecycleActor(actors[0]); });
        engine->running = 0;
        // The next top, then what is left top first: every actor below a
        // destroyed one finds its node gone with the top's.
        count("destroy at the end", [&] {
            for (size_t i = 1; i < actors.size(); ++i)
                GameEngine::RecycleActor(actors[i]);
        });
        Drain();
        return out;
    }
};

TEST_F(ActorChains, DestroyingAndReparentingAreLinearWhateverTheShape)
{
    constexpr int n = 200;
    for (Shape shape : {Shape::Chain, Shape::Fan, Shape::Balanced}) {
        auto small = Costs(shape, n);
        auto large = Costs(shape, 4 * n);
        ASSERT_EQ(small.size(), large.size());
        for (size_t i = 0; i < small.size(); ++i) {
            SCOPED_TRACE(std::to_string(int(shape)) + " " + small[i].first);
            EXPECT_LE(large[i].second, 5 * small[i].second + 64);
        }
    }
}

TEST_F(ActorChains, ActorsBelowATopDestroyedAfterThePlayOnlyForgetTheirNodes)
{
    std::vector<Actor*> actors = Build(Shape::Chain, 50);
    GameEngine::RecycleActor(actors[10]);
    for (size_t i = 11; i < actors.size(); ++i) {
        EXPECT_EQ(actors[i]->spriteNode, nullptr) << i;
        EXPECT_EQ(actors[i]->GetImage(), &GxEmptyImage::Instance());
    }
    EXPECT_NE(actors[9]->spriteNode, nullptr);
    EXPECT_EQ(actors[9]->spriteNode->FirstChild(), nullptr);
    for (size_t i = actors.size(); i-- > 0;)
        if (i != 10)
            GameEngine::RecycleActor(actors[i]);
}

// A chain grown by re-parenting one new actor at a time, downward (each new
// actor the child of the one before) or upward (the parent of the chain's
// top), in a fixed number of batches with the top moved and a frame drawn
// between batches: re-parenting costs a few node steps whatever the depth,
// but for one climb of the chain a batch downward (the move of the top made
// every composite below it stale).
enum class Growth { Downward, Upward };

class ChainGrowth : public ActorChains {
protected:
    static constexpr int kBatches = 8;

    // The node steps of growing a chain of n, the frames left out.
    uint64_t GrowthSteps(Growth growth, int n)
    {
        engine->running = 1;
        std::vector<Actor*> actors;
        Actor* top = nullptr;
        uint64_t steps = 0;
        for (int b = 0; b < kBatches; ++b) {
            GxNode::walkSteps = 0;
            for (int i = 0; i < n / kBatches; ++i) {
                Actor* a = Make("link", kActorSprite);
                a->Activate(0);
                if (top) {
                    Actor* moved = growth == Growth::Downward ? a : top;
                    EXPECT_EQ(moved->SetParent(growth == Growth::Downward ? actors.back() : a), 3);
                }
                if (!top || growth == Growth::Upward)
                    top = a;
                actors.push_back(a);
            }
            top->SetPos(b + 1, 2 * b + 1, 0);
            steps += GxNode::walkSteps;
            Drain();
            render->Draw();
        }
        for (size_t i = 1; i < actors.size(); ++i) {
            Actor* child = growth == Growth::Downward ? actors[i] : actors[i - 1];
            Actor* parent = growth == Growth::Downward ? actors[i - 1] : actors[i];
            EXPECT_EQ(child->parent, parent) << i;
            EXPECT_EQ(child->ImageNode()->parent, parent->ImageNode()) << i;
        }
        engine->running = 0;
        GameEngine::RecycleActor(top);
        for (Actor* a : actors)
            if (a != top)
                GameEngine::RecycleActor(a);
        Drain();
        return steps;
    }
};

TEST_F(ChainGrowth, ANewActorUnderTheDeepestCostsTheSameAtAnyDepth)
{
    constexpr int n = 400;
    uint64_t small = GrowthSteps(Growth::Downward, n);
    EXPECT_LE(GrowthSteps(Growth::Downward, 4 * n), 5 * small + 64) << small;
}

TEST_F(ChainGrowth, TheTopUnderANewActorCostsTheSameAtAnyDepth)
{
    constexpr int n = 400;
    uint64_t small = GrowthSteps(Growth::Upward, n);
    EXPECT_LE(GrowthSteps(Growth::Upward, 4 * n), 5 * small + 64) << small;
}

} // namespace
