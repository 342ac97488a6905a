// The collision pass against a straightforward one, event for event: the
// walk written here from the rules (every actor of the collision set; with
// "Any Actor" handlers every place of every activated list in the map's
// order; otherwise the targets of the set and the sets it inherits, a clone
// name's one actor or every place of the name's list; each test through
// TestCollisionPair) plays the same generated scene as the engine's pass, in
// a forked copy of the process, so that both start from the same actors at
// the same addresses. Scenes have random places and sizes (long walls, huge
// actors, boxes inverted by negative sizes), names, clone-name targets,
// "Any Actor", an inherited set, tile matrices, handlers that move, resize,
// create, destroy and disable actors or push the pair apart (the physical
// response), and contacts that begin and end over frames. Each run's handlers, in order with their actors, and the pair
// counts after each frame must be the same. The straightforward pass brings
// the node tree up to date after a handler's move with a walk of the whole
// tree in scenes whose handlers move their actors at most meetings, the
// engine's from the nodes that changed.
//
// CollisionFree is compared alike with the rule written here (the actor's
// node at the place, the whole tree walked, every actor of every name
// tested, the node back and the tree walked again) over generated changes
// and asks. The work of a pass whose handlers move their actors, and of a
// frame in which every actor asks CollisionFree, grows with the actors, not
// with their square.
#include "actions/ActionTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "actions/BroadPhase.h"
#include "actions/NameRule.h"
#include "actors/TileMatrix.h"
#include "support/ForkedLog.h"

namespace pass_test {

// One handler run, or (script -1) the end of a frame with the pair counts.
struct Logged {
    int32_t actor, other, script, extra;
    bool operator==(const Logged& o) const
    {
        return actor == o.actor && other == o.other && script == o.script && extra == o.extra;
    }
};

struct SceneShape {
    int actors = 60;
    int frames = 12;
    int32_t width = 320, height = 240;
    bool pile = false; // every actor at one spot
    bool moves = false; // handlers move their event actor at most meetings
};

const char* const kScripts[] = {"a_b",  "a_fin_b", "a_c_once", "a_b2",   "a_right_d", "b_any",  "base_a",
                                "c_a",  "c_d",     "base_fin", "c_fin_d", "d_e",       "d_fin_e"};

StoredActionRecord Hit(const std::string& other, const std::string& script, uint8_t side = 0, uint8_t noRepeat = 0)
{
    StoredActionRecord r = ScriptOn(kEventCollision, script, other);
    r.record.U8(70, side).U8(71, noRepeat);
    return r;
}

} // namespace pass_test

using pass_test::Hit;
using pass_test::kScripts;
using pass_test::Logged;
using pass_test::SceneShape;

class CollisionPass : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        InstallActorScenePort(&scene);
        engine->running = 1;
    }
    void TearDown() override
    {
        for (auto& [actor, carrier] : tiles.nodes)
            if (actor->IsValid())
                actor->tileMatrix = nullptr;
        tiles.nodes.clear();
        for (RectNode* carrier : carriers)
            render->tree->DeleteNode(carrier);
        ActionTest::TearDown();
        InstallActorScenePort(nullptr);
    }

    // The straightforward pass.
    void ReferencePass()
    {
        if (!engine->running)
            return;
        StartCollisionPass();
        std::vector<ActorRef> actors;
        for (auto& node : engine->collisionSet)
            actors.emplace_back(node.key);
        for (const ActorRef& ref : actors)
            if (Actor* a = ref.Get())
                ReferenceChecks(a->actionSet, a);
    }
    static void ReferenceList(Actor* a, ActorList* list)
    {
        for (int32_t i = 0; list && i < list->Places(); i++) {
            Actor* other = list->At(i);
            if (other && other != a && a->IsValid())
                TestCollisionPair(a, other);
        }
    }
    void ReferenceChecks(ActionSet* set, Actor* a)
    {
        if (!set || !a->IsValid())
            return;
        if (ActionSet::HasAnyActorCollisionHandlers(set)) {
            for (auto& node : ActivatedActors)
                ReferenceList(a, &node.value);
            return;
        }
        int32_t depth = 0;
        for (ActionSet* s = set; s && depth < ActionSet::kMaxInheritance; s = ActionSet::Inherited(s), depth++)
            for (auto& node : s->collisionTargets) {
                if (!a->IsValid())
                    return;
                if (node.key.FindChar('.') >= 0) {
                    Actor* other = AsActor(engine->FindActor(node.key, true, false, false));
                    if (other && other != a)
                        TestCollisionPair(a, other);
                } else {
                    ReferenceList(a, ActivatedActors.Find(node.key));
                }
            }
    }

    int32_t Label(Actor* a) const
    {
        auto it = labels.find(a);
        return it == labels.end() ? -1 : it->second;
    }
    int32_t Coordinate(int32_t span) { return int32_t(rng() % uint32_t(span)) - 20; }
    Actor* Box(const char* name, ActionSet* set)
    {
        int32_t w = 4 + int32_t(rng() % 30), h = 4 + int32_t(rng() % 30);
        switch (rng() % 12) {
        case 0: // a long wall
            w = 200 + int32_t(rng() % 400);
            h = 3;
            break;
        case 1:
            w = 3;
            h = 150 + int32_t(rng() % 300);
            break;
        case 2: // a huge actor
            w = h = 1000 + int32_t(rng() % 3000);
            break;
        case 3: // inverted bounds
            w = -w;
            break;
        default:
            break;
        }
        const int32_t x = shape.pile ? 100 : Coordinate(shape.width), y = shape.pile ? 100 : Coordinate(shape.height);
        Actor* a = MakeBox(name, set, x, y, w, h);
        labels[a] = nextLabel;
        made.push_back({a, nextLabel++});
        return a;
    }
    void Resize(Actor* a)
    {
        a->rectNode->MoveAndResize(0, 0, 2 + int32_t(rng() % 40), 2 + int32_t(rng() % 40));
    }
    Actor* AnyLabelled()
    {
        std::vector<Actor*> live;
        for (auto& [actor, label] : made)
            if (actor->IsValid() && Label(actor) == label)
                live.push_back(actor);
        return live.empty() ? nullptr : live[rng() % live.size()];
    }

    // What a handler does, drawn from the scene's generator in the order
    // the handlers run.
    void Act(Actor* e, Actor* c)
    {
        if (shape.moves && rng() % 4 != 0)
            e->SetPos(e->vars->x + double(rng() % 7) - 3, e->vars->y + double(rng() % 7) - 3, 0);
        switch (rng() % 16) {
        case 0:
            if (c)
                c->SetPos(Coordinate(shape.width), Coordinate(shape.height), 0);
            break;
        case 1:
            e->SetPos(Coordinate(shape.width), Coordinate(shape.height), 0);
            break;
        case 2:
            if (c && Label(c) >= 0 && (c->name.EqualsChars("d") || c->name.EqualsChars("e")))
                Action::DestroyActor("Collide Actor");
            break;
        case 3:
            Box("e", nullptr);
            break;
        case 4:
            if (c)
                c->SetCollisionState(false);
            break;
        case 5:
            if (Actor* a = AnyLabelled())
                a->SetCollisionState(true);
            break;
        case 6:
            Resize(e);
            break;
        case 7:
            e->EnableEvents(EVENTCOLLISION, (rng() & 1) != 0);
            break;
        case 8:
            if (!tileBoxes.empty())
                tileBoxes[rng() % tileBoxes.size()]->MoveAndResize(Coordinate(shape.width), Coordinate(shape.height),
                                                                  10 + int32_t(rng() % 30), 10);
            break;
        case 9:
            if (c && c->IsValid())
                Resize(c);
            break;
        case 12:
            // The two pushed apart, their pixels probed on the way.
            Action::PhysicalResponse(Action::MOVE_BOTH_ACTORS, Action::USE_CALCULATED_MASS, 1, 1, 1, 1);
            break;
        case 10:
        case 11:
            // A third actor onto the event actor, maybe ahead in the walk.
            if (Actor* t = AnyLabelled())
                t->SetPos(e->vars->x + double(rng() % 9) - 4, e->vars->y + double(rng() % 9) - 4, 0);
            break;
        default:
            break;
        }
    }

    void BuildScene(uint32_t seed, const SceneShape& s)
    {
        shape = s;
        rng.seed(seed);
        for (const char* name : kScripts)
            AddScript(name).body = [this](Actor* e, Actor* c) { Act(e, c); };
        auto set = [](const char* name, std::vector<StoredActionRecord> records, const char* inherited = "") {
            ActionSetDesc d;
            d.name = name;
            d.inherited = inherited;
            d.records = std::move(records);
            return d;
        };
        const ActionSetDesc a = set("a", {Hit("b", "a_b"), ScriptOn(kEventCollisionFinish, "a_fin_b", "b"),
                                          Hit("c", "a_c_once", 0, 1), Hit("b.2", "a_b2"), Hit("d", "a_right_d", 3)});
        const ActionSetDesc b = set("b", {ScriptOn(kEventCollision, "b_any", "Any Actor")});
        const ActionSetDesc base = set("base", {Hit("a", "base_a"), ScriptOn(kEventCollisionFinish, "base_fin", "a")});
        const ActionSetDesc c =
            set("c", {Hit("a", "c_a"), Hit("d", "c_d"), ScriptOn(kEventCollisionFinish, "c_fin_d", "d")}, "base");
        const ActionSetDesc d = set("d", {Hit("e", "d_e"), ScriptOn(kEventCollisionFinish, "d_fin_e", "e")});
        ReadGameWithSets({a, b, base, c, d});
        const char* const names[] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < shape.actors; i++) {
            const char* name = names[rng() % 5];
            ActionSet* set = std::strcmp(name, "e") == 0 ? nullptr : ActionSet::FindOrLoad(EngineString(name));
            Actor* actor = Box(name, set);
            if (!std::strcmp(name, "b"))
                actor->SetCloneIndex(int32_t(rng() % 4));
        }
        // Two tile matrices the test makes up: boxes under a carrier node.
        for (int k = 0; k < 2; k++) {
            Actor* owner = Box("d", ActionSet::FindOrLoad(EngineString("d")));
            auto* carrier = new RectNode(nullptr);
            render->tree->AttachNode(root->ImageNode(), carrier);
            for (int t = 0; t < 3; t++) {
                auto* tile = new RectNode(nullptr);
                tile->boxCollision = 1;
                tile->MoveAndResize(Coordinate(shape.width), Coordinate(shape.height), 20, 12);
                render->tree->AttachNode(carrier, tile);
                tileBoxes.push_back(tile);
            }
            owner->tileMatrix = reinterpret_cast<TileMatrix*>(carrier);
            tiles.nodes[owner] = carrier;
            carriers.push_back(carrier);
        }
        Drain();
    }

    // Plays the scene with one of the passes and logs what happens.
    std::vector<Logged> Play(bool reference)
    {
        GxNodeTree::changedWalksWhole = reference && shape.moves;
        std::vector<Logged> log;
        for (int f = 0; f < shape.frames; f++) {
            scripts.runs.clear();
            if (reference)
                ReferencePass();
            else
                RunCollisionPass();
            for (const ScriptRun& r : scripts.runs) {
                int32_t script = 0;
                while (script < int32_t(std::size(kScripts)) && r.script != kScripts[script])
                    script++;
                log.push_back({Label(r.eventActor), Label(r.collideActor), script, 0});
            }
            log.push_back({f, ContactPairCount(), -1, PassPairCount()});
            Drain();
            // Some actors move between frames, so contacts begin and end.
            for (auto& [actor, label] : made)
                if (actor->IsValid() && Label(actor) == label && rng() % 4 == 0)
                    actor->SetPos(Coordinate(shape.width), Coordinate(shape.height), 0);
        }
        GxNodeTree::changedWalksWhole = false;
        return log;
    }

    // The collision-free rule, straightforwardly.
    bool OverlapRule(Actor* a, Actor* b)
    {
        GxImage* na = a->ImageNode();
        GxImage* nb = b->ImageNode();
        if (!na || !nb)
            return false;
        if (GxNode::Collide(na, nb) != 0)
            return true;
        GxNodeList hits;
        bool found = false;
        if (GxNode* t = a->tileMatrix ? tiles.TileNode(a) : nullptr)
            found = render->tree->CollideNode(nb, t, hits) != 0;
        if (GxNode* t = !found && b->tileMatrix ? tiles.TileNode(b) : nullptr)
            found = render->tree->CollideNode(na, t, hits) != 0;
        hits.Clear();
        return found;
    }
    bool FreeRule(Actor* a, int32_t x, int32_t y)
    {
        GxImage* node = a->ImageNode();
        if (!node)
            return true;
        const GxFixed sx = node->localTransform.x, sy = node->localTransform.y;
        node->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
        render->tree->UpdateAll();
        bool free = true;
        for (auto& entry : ActorsByName)
            for (Actor* b : entry.value)
                if (free && b != a && b->IsAlive() && b->HasFlag(kActorCollisionEnabled) && OverlapRule(a, b))
                    free = false;
        node->SetPosition(sx, sy);
        render->tree->UpdateAll();
        return free;
    }

    // Generated changes and asks; the answers, and -1 at each frame.
    std::vector<int32_t> Ask(bool rule, int asks)
    {
        std::vector<int32_t> answers;
        for (int q = 0; q < asks; q++) {
            switch (rng() % 8) {
            case 0:
            case 1:
                if (Actor* a = AnyLabelled())
                    a->SetPos(Coordinate(shape.width), Coordinate(shape.height), 0);
                break;
            case 2:
                if (Actor* a = AnyLabelled())
                    a->SetCollisionState((rng() & 1) != 0);
                break;
            case 3:
                if (Actor* a = AnyLabelled())
                    Resize(a);
                break;
            case 4:
                if (!tileBoxes.empty())
                    tileBoxes[rng() % tileBoxes.size()]->MoveAndResize(
                        Coordinate(shape.width), Coordinate(shape.height), 10 + int32_t(rng() % 30), 10);
                break;
            case 5:
                Box("e", nullptr);
                break;
            case 6:
                if (rng() % 4 == 0) {
                    // A frame: the index is made again.
                    render->tree->UpdateAll();
                    answers.push_back(-1);
                }
                break;
            default:
                break;
            }
            Actor* a = AnyLabelled();
            if (!a)
                continue;
            const std::string name = a->cloneName.GetChars();
            const int32_t x = Coordinate(shape.width), y = Coordinate(shape.height);
            if (rule) {
                Actor* named = NameRule::CloneNamed(name.c_str());
                answers.push_back(named ? FreeRule(named, x, y) : 1);
            } else {
                answers.push_back(Action::CollisionFree(name.c_str(), x, y));
            }
        }
        return answers;
    }

    // The reference's log from a forked copy of this process, and the
    // pass's from this one.
    void Compare(uint32_t seed, const SceneShape& s)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        BuildScene(seed, s);
        std::vector<Logged> theirs;
        ASSERT_TRUE(ForkedLog(theirs, [&] { return Play(true); }));
        const std::vector<Logged> ours = Play(false);
        size_t i = 0;
        while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i])
            i++;
        if (i < ours.size() || i < theirs.size()) {
            auto show = [](const std::vector<Logged>& l, size_t k) {
                if (k >= l.size())
                    return std::string("(end)");
                const Logged& g = l[k];
                if (g.script < 0)
                    return "frame " + std::to_string(g.actor) + " contacts " + std::to_string(g.other) + " pass pairs " +
                           std::to_string(g.extra);
                return std::string(g.script < int32_t(std::size(kScripts)) ? kScripts[g.script] : "?") + " " +
                       std::to_string(g.actor) + " with " + std::to_string(g.other);
            };
            ADD_FAILURE() << "the logs part at entry " << i << " of " << theirs.size() << ": the pass ran "
                          << show(ours, i) << ", the straightforward one " << show(theirs, i);
        }
        // The scenes must have something to compare.
        size_t runs = 0;
        for (const Logged& g : theirs)
            runs += g.script >= 0;
        EXPECT_GT(runs, 0u);
    }

    struct NoMatrixSizes : ActorScenePort {
        void DeleteTileMatrix(TileMatrix*) override {}
    } scene;
    SceneShape shape;
    std::mt19937 rng;
    std::map<Actor*, int32_t> labels;
    // In the order they were made: the processes' heaps, which threads
    // share, may place the actors made during a run apart, so nothing walks
    // them in the order of their addresses.
    std::vector<std::pair<Actor*, int32_t>> made;
    int32_t nextLabel = 0;
    std::vector<RectNode*> carriers;
    std::vector<RectNode*> tileBoxes;
};

class CollisionPassScenes : public CollisionPass, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CollisionPassScenes, PlayEventForEventAsTheStraightforwardPass)
{
    Compare(GetParam(), SceneShape{});
}

INSTANTIATE_TEST_SUITE_P(Seeds, CollisionPassScenes, ::testing::Range(1u, 33u));

TEST_F(CollisionPass, PlaysAPileAtOneSpotAsTheStraightforwardPass)
{
    SceneShape pile;
    pile.actors = 40;
    pile.frames = 4;
    pile.pile = true;
    Compare(77, pile);
}

class CollisionPassMovingScenes : public CollisionPass, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CollisionPassMovingScenes, PlayEventForEventAsTheStraightforwardPass)
{
    SceneShape moving;
    moving.moves = true;
    Compare(GetParam(), moving);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CollisionPassMovingScenes, ::testing::Range(1u, 17u));

class CollisionFreeScenes : public CollisionPass, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CollisionFreeScenes, AnswerAsTheStraightforwardRule)
{
    BuildScene(GetParam(), SceneShape{});
    std::vector<int32_t> theirs;
    ASSERT_TRUE(ForkedLog(theirs, [&] { return Ask(true, 300); }));
    const std::vector<int32_t> ours = Ask(false, 300);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t i = 0;
    while (i < ours.size() && ours[i] == theirs[i])
        i++;
    EXPECT_EQ(i, ours.size()) << "the answers part at ask " << i;
    EXPECT_NE(std::count(ours.begin(), ours.end(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CollisionFreeScenes, ::testing::Range(1u, 13u));

// The node steps of a pass whose n handlers each move their actor, and of
// a frame of n asks, at n and 4n: about four times as many, not sixteen.
TEST_F(CollisionPass, MovesAndAsksCostStepsLinearInTheActors)
{
    AddScript("a_b").body = [](Actor* e, Actor*) { e->SetPos(e->vars->x + 1, e->vars->y, 0); };
    ReadGameWithSets({[] {
        ActionSetDesc d;
        d.name = "a";
        d.records = {Hit("b", "a_b")};
        return d;
    }()});
    ActionSet* set = ActionSet::FindOrLoad(EngineString("a"));
    // Boxes "a", each on its own box "b", apart from the others.
    std::vector<Actor*> balls;
    auto steps = [&](int added) {
        for (int i = 0; i < added; i++) {
            const int32_t k = int32_t(balls.size()), x = 10 * (k % 30), y = 10 * (k / 30);
            balls.push_back(MakeBox("a", set, x, y, 6, 6));
            MakeBox("b", nullptr, x, y, 6, 6);
        }
        Drain();
        UpdateTree();
        GxNode::walkSteps = 0;
        RunCollisionPass();
        // Steps a handler's run.
        EXPECT_GE(scripts.runs.size(), balls.size());
        const uint64_t pass = GxNode::walkSteps / (scripts.runs.size() + 1);
        scripts.runs.clear();
        Drain();
        UpdateTree();
        GxNode::walkSteps = 0;
        int free = 0;
        for (Actor* a : balls)
            free += Action::CollisionFree(a->cloneName.GetChars(), int32_t(a->vars->x) + 4, int32_t(a->vars->y));
        const uint64_t asks = GxNode::walkSteps;
        EXPECT_EQ(free, 0) << "each box still meets its own";
        return std::make_pair(pass, asks);
    };
    const auto small = steps(150), large = steps(450);
    EXPECT_GT(small.first, 0u);
    EXPECT_LE(large.first, 2 * small.first + 8);
    EXPECT_LE(large.second, 5 * small.second + 64);
}

TEST_F(CollisionPass, PlaysAMovingPileAsTheStraightforwardPass)
{
    SceneShape pile;
    pile.actors = 40;
    pile.frames = 4;
    pile.pile = true;
    pile.moves = true;
    Compare(78, pile);
}

// A pile of n boxes "a" whose handler for "a" moves its actor a pixel to
// one side or back at every meeting: n(n - 1) handlers a pass. The broad
// phase's work a handler (the cells and items its queries read) stays the
// same at n and 2n, as each actor's walk reads its neighbourhood once
// rather than at each of its moves; and the pass makes every contact.
TEST_F(CollisionPass, AMovingPileCostsTheBroadPhaseAsMuchAHandlerWhateverItsSize)
{
    AddScript("a_a").body = [](Actor* e, Actor*) { e->SetPos(e->vars->x == 100 ? 101 : 100, e->vars->y, 0); };
    ReadGameWithSets({[] {
        ActionSetDesc d;
        d.name = "a";
        d.records = {Hit("a", "a_a")};
        return d;
    }()});
    ActionSet* set = ActionSet::FindOrLoad(EngineString("a"));
    int32_t made = 0;
    auto work = [&](int32_t n) {
        for (; made < n; made++)
            MakeBox("a", set, 100, 100, 6, 6);
        Drain();
        UpdateTree();
        scripts.runs.clear();
        BoundsGrid::querySteps = 0;
        RunCollisionPass();
        const uint64_t runs = scripts.runs.size();
        EXPECT_EQ(runs, uint64_t(n) * uint64_t(n - 1));
        return double(BoundsGrid::querySteps) / double(runs + 1);
    };
    const double small = work(40), large = work(80);
    std::printf("broad phase steps a handler: %.2f in a pile of 40, %.2f in a pile of 80\n", small, large);
    EXPECT_LE(large, 1.25 * small + 2);
}

// A handler that moves a tile of its actor's matrix onto an actor further
// on in the walk: the pass (and the straightforward one) sees the tile
// where it went at the next test, whichever walk brought the tree up to
// date before.
TEST_F(CollisionPass, SeesATileThatAHandlerMovedAtTheNextTest)
{
    RectNode* tile = nullptr;
    AddScript("d_e").body = [&](Actor*, Actor*) {
        if (tile)
            tile->MoveAndResize(200, 200, 20, 12);
    };
    ReadGameWithSets({[] {
        ActionSetDesc d;
        d.name = "d";
        d.records = {Hit("e", "d_e")};
        return d;
    }()});
    Actor* owner = MakeBox("d", ActionSet::FindOrLoad(EngineString("d")), 10, 10, 20, 20);
    auto* carrier = new RectNode(nullptr);
    render->tree->AttachNode(root->ImageNode(), carrier);
    tile = new RectNode(nullptr);
    tile->boxCollision = 1;
    tile->MoveAndResize(100, 10, 20, 12);
    render->tree->AttachNode(carrier, tile);
    owner->tileMatrix = reinterpret_cast<TileMatrix*>(carrier);
    tiles.nodes[owner] = carrier;
    carriers.push_back(carrier);
    Actor* near = MakeBox("e", nullptr, 15, 15, 6, 6);
    Actor* far = MakeBox("e", nullptr, 205, 202, 6, 6);
    Drain();
    UpdateTree();
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "the straightforward pass" : "the pass");
        tile->MoveAndResize(100, 10, 20, 12);
        UpdateTree();
        scripts.runs.clear();
        ClearContactPairs();
        if (reference)
            ReferencePass();
        else
            RunCollisionPass();
        ASSERT_EQ(scripts.runs.size(), 2u);
        EXPECT_EQ(scripts.runs[0].collideActor, near);
        EXPECT_EQ(scripts.runs[1].collideActor, far);
    }
}
