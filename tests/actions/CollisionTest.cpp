// Collisions and the physical response: the collision pass and its pair
// sets (new, repeated and finished contacts, the per-pass map, clone-name
// targets, never oneself, zoom), the collision sides of moving actors, tiles,
// pairs of actors that are gone, and the elastic exchange against the closed
// form of a one-dimensional elastic collision, with its limits and refusals.
#include "actions/ActionTestSupport.h"

#include <algorithm>
#include <cmath>

#include "actors/TileMatrix.h"
#include "sprite/GxSprite.h"

namespace {

using Names = std::vector<std::string>;

StoredActionRecord Side(const std::string& other, uint8_t side, const std::string& script, uint8_t noRepeat = 0)
{
    StoredActionRecord r = ScriptOn(kEventCollision, script, other);
    r.record.U8(70, side).U8(71, noRepeat);
    return r;
}

} // namespace

class Collisions : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        engine->running = 1;
    }
    // One tick of the engine: its queued operations, then the pass.
    void Pass()
    {
        Drain();
        RunCollisionPass();
    }
    Names Ran()
    {
        Names n = scripts.Names();
        scripts.runs.clear();
        return n;
    }
    ActionSet* Set(const std::string& name, std::vector<StoredActionRecord> records, const std::string& base = "")
    {
        ActionSetDesc d;
        d.name = name;
        d.inherited = base;
        d.records = std::move(records);
        for (const StoredActionRecord& r : d.records)
            if (r.record.bytes[0] == kActionScript)
                AddScript(std::string(reinterpret_cast<const char*>(r.record.bytes.data() + 72)));
        return LoadSet(d);
    }
};

TEST_F(Collisions, MovingActorsCollideOnTheSideTheyMeet)
{
    std::vector<StoredActionRecord> records;
    for (uint8_t side = 0; side <= 7; side++)
        records.push_back(Side("b", side, "side" + std::to_string(side)));
    ActionSet* set = Set("a", records);
    struct Case {
        const char* where;
        int32_t bx, by;
        double vx, vy; // a's velocity towards b
        Names expected;
    };
    const Case cases[] = {
        {"b to the right", 118, 100, 2, 0, {"side0", "side3", "side6"}},
        {"b to the left", 82, 100, -2, 0, {"side0", "side4", "side6"}},
        {"b below", 100, 118, 0, 2, {"side0", "side1", "side5"}},
        {"b above", 100, 82, 0, -2, {"side0", "side2", "side5"}},
        // Square on: the overlap alone tells no side; a backs off along its
        // velocity until it does.
        {"b square on, a moving down", 100, 100, 0, 3, {"side0", "side1", "side5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Actor* a = MakeBox("a", set, 100, 100, 20, 20);
        Actor* b = MakeBox("b", nullptr, c.bx, c.by, 20, 20);
        a->vars->xvelocity = c.vx;
        a->vars->yvelocity = c.vy;
        Pass();
        EXPECT_EQ(Ran(), c.expected);
        // The geometry puts everything back where it was.
        EXPECT_EQ(a->vars->x, 100);
        EXPECT_EQ(a->vars->y, 100);
        EXPECT_EQ(b->vars->x, c.bx);
        engine->Services().DestroyAllActors();
        Drain();
        set = Set("a", records);
    }
}

TEST_F(Collisions, ContactsBeginRepeatAndFinish)
{
    ActionSet* set = Set("a", {Side("b", 0, "touch"), Side("b", 0, "first", 1),
                               ScriptOn(kEventCollisionFinish, "apart", "b")});
    Actor* a = MakeBox("a", set, 100, 100, 20, 20);
    Actor* b = MakeBox("b", nullptr, 110, 100, 20, 20);
    Pass();
    EXPECT_EQ(Ran(), (Names{"touch", "first"}));
    Pass();
    EXPECT_EQ(Ran(), Names{"touch"});
    b->SetPos(200, 100, 0);
    Pass();
    EXPECT_EQ(Ran(), Names{"apart"});
    Pass();
    EXPECT_TRUE(Ran().empty());
    b->SetPos(115, 100, 0);
    Pass();
    EXPECT_EQ(Ran(), (Names{"touch", "first"}));

    // A contact that began while the collision event was off was never
    // entered, so it gets no finish.
    b->SetPos(200, 100, 0);
    Pass();
    Ran();
    a->EnableEvents(EVENTCOLLISION, false);
    b->SetPos(110, 100, 0);
    Pass();
    a->EnableEvents(EVENTCOLLISION, true);
    b->SetPos(200, 100, 0);
    Pass();
    EXPECT_TRUE(Ran().empty());
}

TEST_F(Collisions, BothHandlersOfAPairRunFromOnePixelCount)
{
    // a's handler moves b away; b's test still finds the pair in the pass's
    // map and runs b's handler without counting pixels again.
    ActionSet* sa = Set("a", {Side("b", 0, "ahit")});
    ActionSet* sb = Set("b", {Side("a", 0, "bhit")});
    Actor* a = MakeBox("a", sa, 100, 100, 20, 20);
    Actor* b = MakeBox("b", sb, 110, 100, 20, 20);
    fakeScripts["ahit"].body = [&](Actor*, Actor*) { b->SetPos(500, 500, 0); };
    fakeScripts["bhit"].body = [&](Actor*, Actor*) { a->SetPos(900, 900, 0); };
    Pass();
    Names ran = Ran();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (Names{"ahit", "bhit"}));
    EXPECT_EQ(PassPairCount(), 1);
    // The tree was brought up to date after the handler moved an actor.
    EXPECT_FALSE(a->ImageNode()->ownBounds.Meets(b->ImageNode()->ownBounds));
}

TEST_F(Collisions, TargetsAreNamesCloneNamesOrAnyActorButNeverTheActorItself)
{
    ActionSet* byClone = Set("hunter", {Side("prey.1", 0, "clone")});
    ActionSet* any = Set("any", {ScriptOn(kEventCollision, "anything", "Any Actor")});
    Actor* hunter = MakeBox("hunter", byClone, 100, 100, 20, 20);
    Actor* prey0 = MakeBox("prey", nullptr, 105, 100, 20, 20);
    Actor* prey1 = MakeBox("prey", nullptr, 95, 100, 20, 20);
    prey1->SetCloneIndex(1); // made while the game runs, both were clone 0
    Pass();
    ASSERT_EQ(scripts.runs.size(), 1u);
    EXPECT_EQ(scripts.runs[0].collideActor, prey1);
    Ran();
    Actor* anyA = MakeBox("any", any, 300, 300, 20, 20);
    MakeBox("any", any, 400, 400, 20, 20); // touches nothing, itself least of all
    Pass();
    Names ran = Ran();
    // The clone target again, and the any-actor handler for a's one contact
    // (b is nowhere near).
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "anything"), 0);
    anyA->SetPos(100, 100, 0);
    Pass();
    ran = Ran();
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "anything"), 3); // hunter, prey 0 and prey 1
    (void)hunter;
    (void)prey0;
}

TEST_F(Collisions, ATargetSharedWithTheBaseSetDispatchesTwicePerPass)
{
    AddScript("basehit");
    AddScript("derivedhit");
    ActionSetDesc derived;
    derived.name = "derived";
    derived.inherited = "base";
    derived.records = {Side("b", 0, "derivedhit")};
    ActionSetDesc base;
    base.name = "base";
    base.records = {Side("b", 0, "basehit")};
    ReadGameWithSets({base, derived});
    ActionSet* set = ActionSet::FindOrLoad(EngineString("derived"));
    MakeBox("derived", set, 100, 100, 20, 20);
    MakeBox("b", nullptr, 110, 100, 20, 20);
    Pass();
    EXPECT_EQ(Ran(), (Names{"derivedhit", "derivedhit"}));
}

TEST_F(Collisions, NothingIsTestedWhileTheViewIsZoomedOrTheGameIsStopped)
{
    ActionSet* set = Set("a", {Side("b", 0, "touch")});
    MakeBox("a", set, 100, 100, 20, 20);
    MakeBox("b", nullptr, 110, 100, 20, 20);
    root->ImageNode()->SetScale(4096, 4096);
    Pass();
    EXPECT_TRUE(Ran().empty());
    root->ImageNode()->SetScale(2048, 2048);
    engine->running = 0;
    Pass();
    EXPECT_TRUE(Ran().empty());
    engine->running = 1;
    Pass();
    EXPECT_EQ(Ran(), Names{"touch"});
}

TEST_F(Collisions, AnActorThatIsGoneLeavesNoContactBehind)
{
    ActionSet* set = Set("a", {Side("b", 0, "first", 1), ScriptOn(kEventCollisionFinish, "apart", "b")});
    MakeBox("a", set, 100, 100, 20, 20);
    Actor* b = MakeBox("b", nullptr, 110, 100, 20, 20);
    Pass();
    EXPECT_EQ(Ran(), Names{"first"});
    EXPECT_EQ(ContactPairCount(), 1);
    // b goes; a new b takes its block and touches a: a new contact, and no
    // finish for the old one.
    Actor* block = b;
    GameEngine::RecycleActor(b);
    Drain();
    Actor* c = MakeBox("b", nullptr, 110, 100, 20, 20);
    ASSERT_EQ(c, block);
    Pass();
    EXPECT_EQ(Ran(), Names{"first"});
    EXPECT_EQ(ContactPairCount(), 1);
    GameEngine::RecycleActor(c);
    Drain();
    Pass();
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(ContactPairCount(), 0);
}

TEST_F(Collisions, TilesCountAsTheActorsPixels)
{
    ActionSet* set = Set("a", {Side("b", 0, "hit"), Side("b", 3, "right"), Side("b", 4, "left")});
    // Tile matrices the tests make up: a box under a carrier node stands in
    // for the tiles, and the scene port knows no size for the matrix.
    struct NoMatrixSizes : ActorScenePort {
        void DeleteTileMatrix(TileMatrix*) override {}
    } scene;
    InstallActorScenePort(&scene);
    struct Restore {
        ~Restore() { InstallActorScenePort(nullptr); }
    } restore;
    Actor* a = MakeBox("a", set, 100, 100, 20, 20);
    Actor* b = MakeBox("b", nullptr, 300, 100, 20, 20);
    // b's tiles: a box under a container node, right of a.
    auto* carrier = new RectNode(nullptr);
    auto* tile = new RectNode(nullptr);
    tile->boxCollision = 1;
    tile->MoveAndResize(118, 100, 20, 20);
    render->tree->AttachNode(root->ImageNode(), carrier);
    render->tree->AttachNode(carrier, tile);
    b->tileMatrix = reinterpret_cast<TileMatrix*>(carrier);
    tiles.nodes[b] = carrier;
    Pass();
    EXPECT_EQ(Ran(), (Names{"hit", "right"}));
    // The same tiles as a's: b probed against them is to their left, so a
    // still sees b to its right.
    b->tileMatrix = nullptr;
    tiles.nodes.clear();
    a->tileMatrix = reinterpret_cast<TileMatrix*>(carrier);
    tiles.nodes[a] = carrier;
    b->SetPos(130, 100, 0);
    Pass();
    EXPECT_EQ(Ran(), (Names{"hit", "right"}));
    a->tileMatrix = nullptr;
    tiles.nodes.clear();
    render->tree->DeleteNode(carrier);
}

// --- Physical response ------------------------------------------------------

class Response : public Collisions {
protected:
    // Runs the response as a's collision handler would, with b colliding.
    int Respond(Actor* a, Actor* b, int32_t moveType, int32_t massType, double mA, double mB, double kA = 1,
                double kB = 1)
    {
        Actor* e = CurrentEventActor;
        Actor* c = CurrentCollideActor;
        CurrentEventActor = a;
        CurrentCollideActor = b;
        int r = Action::PhysicalResponse(moveType, massType, mA, mB, kA, kB);
        CurrentEventActor = e;
        CurrentCollideActor = c;
        return r;
    }
    Actor* Moving(const char* name, int32_t x, int32_t y, int32_t size, double vx, double vy, int32_t height = 0)
    {
        Actor* a = MakeBox(name, nullptr, x, y, size, height ? height : size);
        a->vars->xvelocity = vx;
        a->vars->yvelocity = vy;
        return a;
    }
};

TEST_F(Response, HeadOnEqualMassesExchangeTheirSpeeds)
{
    Actor* a = Moving("a", 100, 100, 20, 2, 0);
    Actor* b = Moving("b", 118, 100, 20, -2, 0);
    UpdateTree();
    EXPECT_EQ(Respond(a, b, Action::MOVE_BOTH_ACTORS, Action::USE_SPECIFIED_MASS, 1, 1), 1);
    EXPECT_DOUBLE_EQ(a->vars->xvelocity, -2);
    EXPECT_DOUBLE_EQ(b->vars->xvelocity, 2);
    EXPECT_EQ(a->vars->yvelocity, 0);
    // Pushed apart in half pixels, each the same way.
    EXPECT_EQ(GxNode::Collide(a->ImageNode(), b->ImageNode()), 0);
    EXPECT_DOUBLE_EQ(100 - a->vars->x, b->vars->x - 118);
}

TEST_F(Response, TheExchangeMatchesTheElasticClosedForm)
{
    // Equal and unequal masses, given and from the areas; the speeds stay
    // far below the size limits. The contact direction is x, so the x
    // speeds follow the one-dimensional elastic collision and y is kept.
    struct Case {
        double mA, mB;
        int32_t massType;
        int32_t sizeB;
    };
    const Case cases[] = {{1, 1, 4, 100}, {1, 3, 4, 100}, {5, 0.25, 4, 100}, {1, 1, 3, 60}, {2, 1, 3, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mA) + " " + std::to_string(c.mB) + " type " + std::to_string(c.massType));
        double vax = 3.25, vay = 1.5, vbx = -2.125, vby = 0.75;
        Actor* a = Moving("a", 100, 100, 100, vax, vay);
        Actor* b = Moving("b", 199, 100, c.sizeB, vbx, vby, 100);
        UpdateTree();
        double mA = c.mA, mB = c.mB;
        if (c.massType == Action::USE_CALCULATED_MASS) {
            mA *= a->Area();
            mB *= b->Area();
        }
        ASSERT_EQ(Respond(a, b, Action::MOVE_BOTH_ACTORS, c.massType, c.mA, c.mB), 1);
        double ax = (( mA - mB) * vax + 2 * mB * vbx) / (mA + mB);
        double bx = ((mB - mA) * vbx + 2 * mA * vax) / (mA + mB);
        EXPECT_NEAR(a->vars->xvelocity, ax, 1e-9);
        EXPECT_NEAR(b->vars->xvelocity, bx, 1e-9);
        EXPECT_DOUBLE_EQ(a->vars->yvelocity, vay);
        EXPECT_DOUBLE_EQ(b->vars->yvelocity, vby);
        // Momentum and energy.
        EXPECT_NEAR(mA * a->vars->xvelocity + mB * b->vars->xvelocity, mA * vax + mB * vbx, 1e-9 * (mA + mB));
        EXPECT_NEAR(mA * a->vars->yvelocity + mB * b->vars->yvelocity, mA * vay + mB * vby, 1e-9 * (mA + mB));
        double before = mA * (vax * vax + vay * vay) + mB * (vbx * vbx + vby * vby);
        double after = mA * (a->vars->xvelocity * a->vars->xvelocity + a->vars->yvelocity * a->vars->yvelocity) +
                       mB * (b->vars->xvelocity * b->vars->xvelocity + b->vars->yvelocity * b->vars->yvelocity);
        EXPECT_NEAR(after, before, 1e-9 * before);
        engine->Services().DestroyAllActors();
        Drain();
    }
}

TEST_F(Response, ABallFallingOnAStaticFloorBouncesBack)
{
    Actor* ball = MakeDisc("ball", nullptr, 100, 91, 10);
    ball->vars->xvelocity = 1;
    ball->vars->yvelocity = 3;
    Actor* floor = MakeBox("floor", nullptr, 50, 99, 200, 20);
    UpdateTree();
    ASSERT_NE(GxNode::Collide(ball->ImageNode(), floor->ImageNode()), 0);
    EXPECT_EQ(Respond(ball, floor, Action::MOVE_EVENT_ACTOR_ONLY, Action::USE_SPECIFIED_MASS, 1, 1e9), 1);
    EXPECT_NEAR(ball->vars->xvelocity, 1, 1e-6);
    EXPECT_NEAR(ball->vars->yvelocity, -3, 1e-6);
    EXPECT_EQ(floor->vars->x, 50);
    EXPECT_EQ(floor->vars->y, 99);
    EXPECT_EQ(floor->vars->xvelocity, 0);
    EXPECT_EQ(GxNode::Collide(ball->ImageNode(), floor->ImageNode()), 0);
}

TEST_F(Response, SpeedsAreLimitedToTheActorsSize)
{
    Actor* ball = MakeDisc("ball", nullptr, 100, 100, 10);
    ball->vars->xvelocity = 30;
    Actor* wall = MakeBox("wall", nullptr, 108, 50, 20, 200);
    UpdateTree();
    EXPECT_EQ(Respond(ball, wall, Action::MOVE_EVENT_ACTOR_ONLY, Action::USE_SPECIFIED_MASS, 1, 1e9), 1);
    EXPECT_LE(std::fabs(ball->vars->xvelocity), 7.0 + 1e-12);
    EXPECT_LT(ball->vars->xvelocity, 0);
}

TEST_F(Response, ACollideActorThatChangedItsFrameTakesTheEventActorsSpeedAway)
{
    // a has a script speed of 2; b's frame changed since the snapshot: b's
    // speed takes a's displacement since the snapshot (the separation's
    // included) and a's own script speed is dropped.
    Actor* a = Moving("a", 100, 100, 20, 2, 0);
    a->anteriorX = 99;
    Actor* b = Moving("b", 118, 100, 20, -2, 0);
    b->snapshotFrame = 1;
    UpdateTree();
    EXPECT_EQ(Respond(a, b, Action::MOVE_EVENT_ACTOR_ONLY, Action::USE_SPECIFIED_MASS, 1, 1), 1);
    // vB = -2 + d: j = 2 (vB - 2) / 2, a leaves at 2 + j = vB.
    double d = a->vars->x - 99;
    EXPECT_NE(d, 0);
    EXPECT_DOUBLE_EQ(a->vars->xvelocity, -2 + d);
    EXPECT_EQ(b->vars->xvelocity, -2);
}

TEST_F(Response, RefusalsChangeNothing)
{
    Actor* a = Moving("a", 100, 100, 20, 2, 0);
    Actor* b = Moving("b", 118, 100, 20, -2, 0);
    Actor* flatA = Make("flat", nullptr); // sprite actors without frames: no area
    Actor* flatB = Make("flat", nullptr);
    UpdateTree();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        Actor* e;
        Actor* c;
        int32_t move, mass;
        double mA, mB;
    };
    const Case cases[] = {
        {"zero mass", a, b, 0, 4, 0, 1},
        {"negative mass", a, b, 2, 4, 1, -1},
        {"NaN mass", a, b, 2, 4, nan, 1},
        {"infinite masses", a, b, 2, 4, 1e308, 1e308},
        {"move type 3", a, b, 3, 4, 1, 1},
        {"mass type 5", a, b, 2, 5, 1, 1},
        {"no collide actor", a, nullptr, 2, 4, 1, 1},
        {"no event actor", nullptr, b, 2, 4, 1, 1},
        {"zero areas", flatA, flatB, 2, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Respond(c.e, c.c, c.move, c.mass, c.mA, c.mB), 0);
        for (Actor* x : {a, b, flatA, flatB}) {
            EXPECT_FALSE(std::isnan(x->vars->xvelocity));
            EXPECT_FALSE(std::isnan(x->vars->x));
        }
        EXPECT_EQ(a->vars->x, 100);
        EXPECT_EQ(a->vars->xvelocity, 2);
        EXPECT_EQ(b->vars->xvelocity, -2);
    }
}

TEST_F(Response, ActorsThatCannotBeSeparatedStopAtTheSizeLimit)
{
    // b lies wholly inside a; a may move only 0.7 of its size.
    Actor* a = Moving("a", 100, 100, 20, 1, 0);
    Actor* b = Moving("b", 102, 102, 200, 0, 0);
    UpdateTree();
    EXPECT_EQ(Respond(a, b, Action::MOVE_EVENT_ACTOR_ONLY, Action::USE_SPECIFIED_MASS, 1, 1), 1);
    EXPECT_LE(std::fabs(a->vars->x - 100), 0.7 * 20);
    EXPECT_LE(std::fabs(a->vars->y - 100), 0.7 * 20);
    EXPECT_FALSE(std::isnan(a->vars->xvelocity));
    // Positions that are not finite end the loops too.
    a->vars->x = std::nan("");
    EXPECT_EQ(Respond(a, b, Action::MOVE_BOTH_ACTORS, Action::USE_SPECIFIED_MASS, 1, 1), 1);
}

TEST_F(Collisions, TheTileNodeOfAnActorIsItsMatrixsMainSprite)
{
    InstallActionTilePort(nullptr);
    Actor* a = Make("tiled", nullptr);
    EXPECT_EQ(ActionTiles().TileNode(a), nullptr);
    a->tileMatrix = new TileMatrix(a);
    ASSERT_NE(a->tileMatrix->mainSprite, nullptr);
    EXPECT_EQ(ActionTiles().TileNode(a), static_cast<GxNode*>(a->tileMatrix->mainSprite));
    InstallActionTilePort(&tiles);
}
