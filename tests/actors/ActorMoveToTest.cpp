// MoveTo on the main thread: the velocities of straight moves and their
// speeds (0, negative, NaN, infinite), arrival and the snap to the target,
// the reference names and the mapping into the parent, references that are
// gone, moves cancelled by a path, moves asked for every frame; the
// preparation of route requests (obstacles in game coordinates, rebuilt only
// when the avoided actors moved, keyword finders per actor, tile matrices,
// a finder that cannot be made, nothing to avoid); found routes followed to
// their end at the asked speed.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "actions/Action.h"
#include "actions/ActionSet.h"
#include "actions/PathFinder.h"
#include "actors/Path.h"
#include "actors/SceneTestSupport.h"
#include "actors/TileMatrix.h"
#include "game/GameWorkers.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxSprite.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"

namespace {

struct NotOwned : ActorNetworkPort {
    bool IsLocallyOwned(const Actor*) override { return false; }
};

// The obstacles of a finder, as (centre x, centre y, width, height).
struct ObstacleView {
    float x, y, w, h;
    bool operator<(const ObstacleView& o) const
    {
        return std::tie(x, y, w, h) < std::tie(o.x, o.y, o.w, o.h);
    }
    bool operator==(const ObstacleView& o) const = default;
};

std::vector<ObstacleView> ObstaclesOf(const char* key)
{
    std::vector<ObstacleView> out;
    PathFinder* f = PathFinder::Acquire(key);
    if (!f)
        return out;
    f->Lock();
    for (const Obstacle& o : f->ObstacleSet())
        out.push_back({o.centreX, o.centreY, o.width, o.height});
    f->Unlock();
    PathFinder::Release(f);
    std::sort(out.begin(), out.end());
    return out;
}

// A route's path as the path worker makes it: points relative to the first,
// spread over frames frames and re-timed.
Path* Route(const std::vector<std::pair<int32_t, int32_t>>& points, int32_t frames)
{
    auto* path = new Path(EngineString(), static_cast<uint16_t>(points.size()), frames);
    for (const auto& [x, y] : points)
        path->AddPoint(x, y);
    path->EqualiseSpeed();
    return path;
}

} // namespace

class MoveTo : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        engine->running = 1;
        CurrentEventActor = CurrentCollideActor = nullptr;
        PathFinder::DestroyAll();
    }
    void TearDown() override
    {
        CurrentEventActor = CurrentCollideActor = nullptr;
        InstallActorNetworkPort(nullptr);
        engine->ClearPathRequests();
        ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
        PathFinder::DestroyAll();
        SceneTest::TearDown();
    }
    // An alive sprite actor showing a w x h frame (hot spot at its top left)
    // at (x, y) in its parent.
    Actor* Sprite(const char* name, double x, double y, Actor* parent = nullptr, FakeSet* set = nullptr,
                  int32_t w = 10, int32_t h = 10)
    {
        return StillSprite(engine, name, x, y, w, h, parent, set);
    }
    // Frames of the engine's motion until the MoveTo ends; -1 when it has
    // not ended after limit frames.
    int RunMove(Actor* a, int limit = 2000)
    {
        for (int i = 1; i <= limit; i++) {
            engine->UpdateActorMotion(a);
            if (!a->HasFlag(kActorMoveToRunning))
                return i;
        }
        return -1;
    }
    void Move(Actor* a, double x, double y, double v, const char* reference = "Game Center", const char* avoid = "")
    {
        a->MoveTo(x, y, v, EngineString(reference), EngineString(avoid));
    }
};

TEST_F(MoveTo, StraightMovesTakeTheDirectionAndTheSizeOfTheSpeed)
{
    const double kMax = std::numeric_limits<double>::max();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double tx, ty, v;
        double vx, vy; // expected; NAN: along (tx, ty) at the speed's size
        double speed;
    } cases[] = {
        {100, 0, 4, 4, 0, 4},          // right: exactly (v, 0)
        {0, -50, 4, 0, -4, 4},         // up
        {-20, 0, 4, -4, 0, 4},         // left
        {0, 30, 4, 0, 4, 4},           // down
        {10, -10, 2, NAN, NAN, 2},     // 45 degrees
        {-30, 40, 5, NAN, NAN, 5},     // 233 degrees
        {100, 0, 0, 1, 0, 1},          // a speed of 0 moves at 1
        {100, 0, -3, 3, 0, 3},         // -3 at 3
        {-30, 40, -5, NAN, NAN, 5},
        {0, 30, kNaN, 0, 1, 1},        // NaN counts as 0
        {100, 0, INFINITY, kMax, 0, kMax},
        {0, -50, -INFINITY, 0, -kMax, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << "," << c.ty << " at " << c.v);
        Actor* a = Sprite("mover", 0, 0);
        Move(a, c.tx, c.ty, c.v);
        ASSERT_TRUE(a->HasFlag(kActorMoveToRunning));
        EXPECT_EQ(a->moveTargetX, c.tx);
        EXPECT_EQ(a->moveTargetY, c.ty);
        if (std::isnan(c.vx)) {
            double d = std::hypot(c.tx, c.ty);
            EXPECT_NEAR(a->vars->xvelocity, c.speed * c.tx / d, 1e-12);
            EXPECT_NEAR(a->vars->yvelocity, c.speed * c.ty / d, 1e-12);
        } else {
            EXPECT_EQ(a->vars->xvelocity, c.vx);
            EXPECT_EQ(a->vars->yvelocity, c.vy);
        }
        // Every speed arrives, and at the target exactly.
        EXPECT_GT(RunMove(a), 0);
        EXPECT_EQ(a->vars->x, c.tx);
        EXPECT_EQ(a->vars->y, c.ty);
        EXPECT_EQ(a->vars->xvelocity, 0);
        EXPECT_EQ(a->vars->yvelocity, 0);
        GameEngine::RecycleActor(a);
    }
}

TEST_F(MoveTo, TargetsThatAreNoNumberOrOutOfRangeStayNumbers)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Offsets from the reference: none counts as 0, and beyond the range a
    // node can stand in they are taken at its edge (2^20 pixels).
    const double kEdge = 1 << 20;
    struct Case {
        double x, y;
        double tx, ty;
    } cases[] = {
        {kNaN, 30, 0, 30},
        {40, kNaN, 40, 0},
        {INFINITY, 0, kEdge, 0},
        {0, -INFINITY, 0, -kEdge},
        {1e300, -1e300, kEdge, -kEdge},
    };
    Actor* a = Sprite("mover", 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        a->SetPos(0, 0, 0);
        Move(a, c.x, c.y, 4);
        ASSERT_TRUE(a->HasFlag(kActorMoveToRunning));
        EXPECT_EQ(a->moveTargetX, c.tx);
        EXPECT_EQ(a->moveTargetY, c.ty);
        EXPECT_TRUE(std::isfinite(a->vars->xvelocity) && std::isfinite(a->vars->yvelocity));
        engine->UpdateActorMotion(a);
        EXPECT_TRUE(std::isfinite(a->vars->x) && std::isfinite(a->vars->y));
        a->SetPath(EngineString(), BOTH_AXIS);
    }
}

TEST_F(MoveTo, AStraightMoveArrivesAtTheAskedSpeedAndSnapsToTheTarget)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    // Directly below, from a point a quarter pixel to the right: y reaches
    // 25 in the third frame, and x and y snap to the target.
    Actor* a = Sprite("mover", 0.25, 0, nullptr, &set);
    Move(a, 0, 25, 10);
    EXPECT_EQ(RunMove(a), 3);
    EXPECT_EQ(a->vars->x, 0);
    EXPECT_EQ(a->vars->y, 25);
    EXPECT_EQ(sets.Count("movefinish"), 1);

    // 500 pixels at 7 a frame: every frame moves 7 (the last but the snap),
    // and the 72nd frame arrives.
    a->SetPos(0, 0, 0);
    Move(a, 300, 400, 7);
    double px = 0, py = 0;
    int frames = 0;
    while (a->HasFlag(kActorMoveToRunning) && frames < 100) {
        engine->UpdateActorMotion(a);
        frames++;
        if (a->HasFlag(kActorMoveToRunning)) {
            EXPECT_NEAR(std::hypot(a->vars->x - px, a->vars->y - py), 7, 1e-9);
        }
        px = a->vars->x;
        py = a->vars->y;
    }
    EXPECT_EQ(frames, 72);
    EXPECT_EQ(a->vars->x, 300);
    EXPECT_EQ(a->vars->y, 400);
    EXPECT_EQ(sets.Count("movefinish"), 2);

    // A path given during the move ends it without a move-finish event.
    Move(a, 0, 0, 5);
    engine->UpdateActorMotion(a);
    a->SetPath(EngineString("nosuch"), BOTH_AXIS);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(RunMove(a, 3), 1);
    EXPECT_EQ(sets.Count("movefinish"), 2);
}

TEST_F(MoveTo, AMoveAskedForEveryFrameArrivesAsOneMoveDoes)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    struct Case {
        double x, y, v;
    } cases[] = {{0, 100, 4}, {-60, 80, 4}, {123, -45, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Actor* once = Sprite("once", 0, 0);
        Move(once, c.x, c.y, c.v);
        const int expected = RunMove(once);
        Actor* a = Sprite("mover", 0, 0, nullptr, &set);
        int frames = 0;
        while (frames < 1000) {
            Move(a, c.x, c.y, c.v);
            engine->UpdateActorMotion(a);
            frames++;
            if (!a->HasFlag(kActorMoveToRunning))
                break;
        }
        EXPECT_NEAR(frames, expected, 1);
        EXPECT_EQ(a->vars->x, c.x);
        EXPECT_EQ(a->vars->y, c.y);
        EXPECT_EQ(sets.Count("movefinish"), 1);
        sets.events.clear();
        GameEngine::RecycleActor(a);
        GameEngine::RecycleActor(once);
    }
}

TEST_F(MoveTo, TheTargetIsTakenRelativeToTheReference)
{
    // The axis sits at the screen centre (120, 160); b at (40, -30) in it.
    Actor* b = Sprite("b", 40, -30);
    Actor* p = Sprite("p", 100, 50);
    Actor* child = Sprite("child", 0, 0, p);
    engine->mouseX = 50;
    engine->mouseY = 60;
    struct Case {
        const char* reference;
        Actor* mover;
        double tx, ty; // in the mover's parent
    } cases[] = {
        {"Game Center", b, 7, -9},
        {"", b, 7, -9},
        // trunc(mouse + offset): 57 and trunc(50.1)
        {"Mouse Position", b, 57 - 120, 50 - 160},
        {"b", child, 40 + 7 - 100, -30 - 9 - 50},
        {"b.0", child, 40 + 7 - 100, -30 - 9 - 50},
        {"Event Actor", child, 40 + 7 - 100, -30 - 9 - 50},
        {"Collide Actor", child, 40 + 7 - 100, -30 - 9 - 50},
        {"Parent Actor", child, 7, -9},
        {"Creator Actor", child, 40 + 7 - 100, -30 - 9 - 50},
    };
    CurrentEventActor = b;
    CurrentCollideActor = b;
    child->creatorName = EngineString("b");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        Move(c.mover, 7.9, -9.9, 1, c.reference);
        EXPECT_TRUE(c.mover->HasFlag(kActorMoveToRunning));
        EXPECT_EQ(c.mover->moveTargetX, c.tx);
        EXPECT_EQ(c.mover->moveTargetY, c.ty);
        c.mover->SetPath(EngineString(), BOTH_AXIS);
    }

    // A scaled reference scales the offset; a scaled parent divides the
    // screen point by its scale.
    b->spriteNode->SetScale(2 * kGxFixedOne, 3 * kGxFixedOne);
    b->spriteNode->RecomputeUp();
    Move(child, 5, 5, 1, "b");
    EXPECT_EQ(child->moveTargetX, 40 + 10 - 100);
    EXPECT_EQ(child->moveTargetY, -30 + 15 - 50);
    p->spriteNode->SetScale(2 * kGxFixedOne, 4 * kGxFixedOne);
    p->spriteNode->RecomputeUp();
    Move(child, 20, 10, 1);
    EXPECT_EQ(child->moveTargetX, (20 - 100) / 2.0);
    EXPECT_EQ(child->moveTargetY, (10 - 50) / 4.0);

    // A parent of scale 0 maps no screen point: nothing happens.
    child->OnMoveFinish();
    p->spriteNode->SetScale(0, kGxFixedOne);
    p->spriteNode->RecomputeUp();
    Move(child, 20, 10, 1);
    EXPECT_FALSE(child->HasFlag(kActorMoveToRunning));
}

TEST_F(MoveTo, AReferenceThatIsGoneMovesNothingButATargetGoneLaterIsStillReached)
{
    Actor* a = Sprite("mover", 0, 0);
    Actor* b = Sprite("b", 40, 30);
    a->vars->xvelocity = 0.5;
    for (const char* reference : {"nobody", "nobody.3", "Event Actor", "Collide Actor", "Creator Actor"}) {
        SCOPED_TRACE(reference);
        Move(a, 1, 1, 3, reference);
        EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
        EXPECT_EQ(a->vars->xvelocity, 0.5) << "nothing changed";
    }
    // The Event Actor destroyed, its block given to a new actor: the stale
    // pointer names no actor any more.
    CurrentEventActor = b;
    GameEngine::RecycleActor(b);
    Move(a, 1, 1, 3, "Event Actor");
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));

    // The target is fixed when the move starts: the reference may go.
    Actor* c = Sprite("c", 40, 30);
    Move(a, 10, 0, 3, "c");
    GameEngine::RecycleActor(c);
    Drain();
    EXPECT_GT(RunMove(a), 0);
    EXPECT_EQ(a->vars->x, 50);
    EXPECT_EQ(a->vars->y, 30);
}

TEST_F(MoveTo, AnActorThatAPeerControlsIsNotMovedHere)
{
    Actor* a = Sprite("mover", 0, 0);
    NotOwned net;
    InstallActorNetworkPort(&net);
    a->flags |= kActorNetworkControlled;
    Move(a, 50, 0, 2);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(a->vars->xvelocity, 0);
    a->flags &= ~kActorNetworkControlled;
}

TEST_F(MoveTo, TheActionsMoveToIsTheActorsOwn)
{
    Actor* a = Sprite("mover", 0, 0);
    EXPECT_EQ(Action::MoveTo("mover", 30, 40, 2, "Game Center", "(none)"), 1);
    EXPECT_TRUE(a->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(a->moveTargetX, 30);
    EXPECT_EQ(a->moveTargetY, 40);
}

// --- Route requests -------------------------------------------------------------

TEST_F(MoveTo, ObstaclesStandInGameCoordinatesAndAreRebuiltOnlyWhenTheAvoidedActorsMoved)
{
    Actor* mover = Sprite("mover", 0, 0);
    Actor* rock0 = Sprite("rock", 30, 40, nullptr, nullptr, 12, 8);
    Actor* rock1 = Sprite("rock", 50.5, 5);
    // An instance that is not alive is no obstacle.
    Actor* template_ = new Actor(EngineString("rock"), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
    template_->PostInit();

    EngineString key;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 2);
    EXPECT_STREQ(key.GetChars(), "rock");
    // Centres at the nodes' positions relative to the axis's node, sizes the
    // frames'.
    EXPECT_EQ(ObstaclesOf("rock"), (std::vector<ObstacleView>{{30, 40, 12, 8}, {50.5, 5, 12, 8}}));

    // Unmoved: the set is left alone (a set planted with the same signature
    // shows it).
    // Pixels as the nodes hold them, fractions included.
    const double signature = (30 + 40) + (50.5 + 5);
    PathFinder* f = PathFinder::Acquire("rock");
    ObstacleShape planted[3] = {{0, 0, 1, 1}, {5, 5, 1, 1}, {9, 9, 1, 1}};
    f->ReplaceObstacles(signature, planted, 3);
    PathFinder::Release(f);
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 3);
    // A move that keeps the sum of the coordinates goes unnoticed.
    rock0->SetPos(35, 35, 0);
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 3);
    // The axis carries every actor along: game coordinates stay, and
    // nothing is rebuilt. Any other move rebuilds.
    GxImage* axisNode = axis->ImageNode();
    axisNode->SetPosition(axisNode->localTransform.x + GxFixedFromPixel(17),
                          axisNode->localTransform.y - GxFixedFromPixel(4));
    render->tree->UpdateAll();
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 3);
    rock1->SetPos(50.5, 6, 0);
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 2);
    EXPECT_EQ(ObstaclesOf("rock"), (std::vector<ObstacleView>{{35, 35, 12, 8}, {50.5, 6, 12, 8}}));

    // A clone name avoids that clone alone.
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock.1"), key), 1);
    EXPECT_STREQ(key.GetChars(), "rock.1");
    EXPECT_EQ(ObstaclesOf("rock.1"), (std::vector<ObstacleView>{{50.5, 6, 12, 8}}));
    EXPECT_FALSE(template_->IsAlive());
}

TEST_F(MoveTo, ASignatureOfZeroStillBuildsTheObstacles)
{
    // A rock at the axis's own position: (0 - 0) + (0 - 0).
    Actor* mover = Sprite("mover", 30, 30);
    Sprite("rock", 0, 0);
    EngineString key;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 1);
    EXPECT_EQ(ObstaclesOf("rock"), (std::vector<ObstacleView>{{0, 0, 10, 10}}));
}

TEST_F(MoveTo, KeywordsKeepAFinderPerAvoidedActor)
{
    Actor* mover = Sprite("mover", 0, 0);
    Actor* a = Sprite("rock", 10, 10);
    Actor* b = Sprite("rock", 60, 0);
    Actor* p = Sprite("p", 100, 100);
    Actor* child = Sprite("child", 0, 0, p);
    EngineString key;
    CurrentEventActor = a;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("Event Actor"), key), 1);
    EXPECT_STREQ(key.GetChars(), "rock.0");
    CurrentCollideActor = b;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("Collide Actor"), key), 1);
    EXPECT_STREQ(key.GetChars(), "rock.1");
    // Each keeps its own actor's obstacle; no finder goes by the keyword.
    EXPECT_EQ(ObstaclesOf("rock.0"), (std::vector<ObstacleView>{{10, 10, 10, 10}}));
    EXPECT_EQ(ObstaclesOf("rock.1"), (std::vector<ObstacleView>{{60, 0, 10, 10}}));
    EXPECT_FALSE(PathFinder::IsRegistered("Event Actor"));
    EXPECT_FALSE(PathFinder::IsRegistered("Collide Actor"));

    EXPECT_EQ(child->PreparePathFinder(EngineString("Parent Actor"), key), 1);
    EXPECT_STREQ(key.GetChars(), "p.0");
    child->creatorName = EngineString("rock.1");
    EXPECT_EQ(child->PreparePathFinder(EngineString("Creator Actor"), key), 1);
    EXPECT_STREQ(key.GetChars(), "rock.1");
    // A top-level actor's parent is the axis, which is no obstacle; a
    // keyword that names nobody keys itself and holds nothing.
    EXPECT_EQ(mover->PreparePathFinder(EngineString("Parent Actor"), key), 0);
    EXPECT_STREQ(key.GetChars(), "Parent Actor");
    CurrentEventActor = nullptr;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("Event Actor"), key), 0);
    EXPECT_STREQ(key.GetChars(), "Event Actor");
}

TEST_F(MoveTo, NothingToAvoidMovesStraightAndNoFinderMovesNothing)
{
    Actor* mover = Sprite("mover", 0, 0);
    // No actor of the name: no obstacle, a straight move and no request.
    Move(mover, 40, 0, 2, "Game Center", "nobody");
    EXPECT_TRUE(mover->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(mover->vars->xvelocity, 2);
    EXPECT_EQ(engine->PathRequests().Waiting(), 0);
    EXPECT_EQ(RunMove(mover), 20);

    // A finder whose lock cannot be made is no finder, and the move does
    // nothing at all.
    Sprite("rock", 20, 0);
    mover->vars->xvelocity = 0.5;
    PathFinder::FailNextLockCreation(1);
    Move(mover, 0, 0, 2, "Game Center", "rock");
    EXPECT_FALSE(mover->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(mover->vars->xvelocity, 0.5);
    EXPECT_FALSE(PathFinder::IsRegistered("rock"));
    EXPECT_EQ(engine->PathRequests().Waiting(), 0);
    EngineString key;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("rock"), key), 1) << "the next attempt makes one";
}

TEST_F(MoveTo, EveryTileOfATileMatrixIsAnObstacle)
{
    ASSERT_NE(AddSprite(engine->vault, "wall", {{"brick", {{8, 8, kSceneRed}, {10, 6, kSceneGreen}}}}), nullptr);
    TileMatrixDesc tiles;
    tiles.name = "tiles";
    tiles.names = {"brick"};
    tiles.tiles = {{1, 0, 0, 0, 0}, {2, 0, 0, 8, 0}, {3, 0, 1, 40, 20}};
    ActorRecordDesc record;
    record.name = "wall";
    record.originX = 50;
    record.originY = 60;
    record.tiles = tiles;
    GameDescription g;
    g.actors.push_back(IndexedRecord{"wall.0", WriteActorRecord(record, GameStrings(55))});
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
    engine->running = 0; // loading on demand waits while a game runs
    ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
    SDL_RWclose(rw);
    Actor* wall = AsActor(engine->FindActor(EngineString("wall"), false, false, true));
    engine->running = 1;
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(wall->tileMatrix, nullptr);
    wall->Activate(0);
    Drain();
    render->tree->UpdateAll();

    Actor* mover = Sprite("mover", 0, 0);
    EngineString key;
    EXPECT_EQ(mover->PreparePathFinder(EngineString("wall"), key), 3);
    // Each tile at its sprite's position in game coordinates, with its
    // frame's size.
    EXPECT_EQ(ObstaclesOf("wall"),
              (std::vector<ObstacleView>{{50, 60, 8, 8}, {58, 60, 8, 8}, {90, 80, 10, 6}}));

    // Moved in this frame, before the tree is brought up to date: the tiles
    // are where the wall now is.
    wall->SetPos(70, 60, 0);
    EXPECT_EQ(mover->PreparePathFinder(EngineString("wall"), key), 3);
    EXPECT_EQ(ObstaclesOf("wall"),
              (std::vector<ObstacleView>{{70, 60, 8, 8}, {78, 60, 8, 8}, {110, 80, 10, 6}}));
}

// --- Found routes ---------------------------------------------------------------

TEST_F(MoveTo, AFoundRouteIsFollowedToItsEndAtTheAskedSpeed)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    Actor* a = Sprite("mover", 10, 20, nullptr, &set);
    // A route of 700 pixels at 7.9 a frame, as the worker makes it.
    PathFinderPoint route[3] = {{5, 5}, {305, 5}, {305, 405}};
    const int32_t frames = FoundPathFrames(route, 3, 7.9);
    EXPECT_EQ(frames, 88);
    Path* path = Route({{0, 0}, {300, 0}, {300, 400}}, frames);
    EXPECT_EQ(path->lastFrame, 88);

    a->routeAwaited = 1; // as a request leaves it
    a->FollowFoundPath(path);
    EXPECT_EQ(a->moverPath, path);
    EXPECT_EQ(a->xPath, path);
    EXPECT_EQ(a->yPath, path);
    EXPECT_EQ(a->originX, 10);
    EXPECT_EQ(a->originY, 20);
    EXPECT_TRUE(a->HasFlag(kActorMoveToRunning));

    // Evenly timed: every frame moves about 7.9 pixels, and the move ends
    // on the route's end.
    double px = a->vars->x, py = a->vars->y, longest = 0, total = 0;
    int n = 0;
    while (a->HasFlag(kActorMoveToRunning) && n < 200) {
        engine->UpdateActorMotion(a);
        n++;
        double step = std::hypot(a->vars->x - px, a->vars->y - py);
        longest = std::max(longest, step);
        total += step;
        px = a->vars->x;
        py = a->vars->y;
    }
    EXPECT_EQ(n, 88);
    EXPECT_EQ(a->vars->x, 310);
    EXPECT_EQ(a->vars->y, 420);
    EXPECT_NEAR(total / 88, 7.9, 0.5);
    EXPECT_LT(longest, 7.9 * 1.5);
    EXPECT_EQ(sets.Count("movefinish"), 1);
    EXPECT_EQ(a->moverPath, nullptr);
    EXPECT_EQ(a->xPath, nullptr);
    EXPECT_EQ(a->yPath, nullptr);

    // A path given while a route is followed ends the move without a
    // move-finish event, and the route is freed.
    a->routeAwaited = 1;
    a->FollowFoundPath(Route({{0, 0}, {100, 0}}, 20));
    engine->UpdateActorMotion(a);
    engine->UpdateActorMotion(a);
    a->SetPath(EngineString("nosuch"), BOTH_AXIS);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(a->moverPath, nullptr);
    EXPECT_EQ(RunMove(a, 3), 1);
    EXPECT_EQ(sets.Count("movefinish"), 1);
}

TEST_F(MoveTo, ARouteTooLongForAPathAtItsSpeedArrivesSooner)
{
    // 30,000 pixels at 1 a frame: more frames than a path holds, so the
    // route is spread over the most it can hold and still ends on its end.
    Actor* a = Sprite("mover", 0, 0);
    PathFinderPoint route[2] = {{0, 0}, {30000, 0}};
    const int32_t frames = FoundPathFrames(route, 2, 1);
    EXPECT_EQ(frames, 30000);
    a->routeAwaited = 1;
    a->FollowFoundPath(Route({{0, 0}, {30000, 0}}, frames));
    const int n = RunMove(a, 20000);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, kPathFrameLimit);
    EXPECT_EQ(a->vars->x, 30000);
    EXPECT_EQ(a->vars->y, 0);
}

TEST_F(MoveTo, ANewRouteReplacesTheHeldOneAndNoRouteLeavesNoPaths)
{
    Actor* a = Sprite("mover", 0, 0);
    Path* first = Route({{0, 0}, {50, 0}}, 10);
    Path* second = Route({{0, 0}, {50, 0}}, 10);
    a->routeAwaited = 1;
    a->FollowFoundPath(first);
    for (int i = 0; i < 4; i++)
        engine->UpdateActorMotion(a);
    EXPECT_EQ(a->vars->x, 20);
    // The second starts where the actor stands; the first is freed (the
    // leak checker watches).
    a->FollowFoundPath(second);
    EXPECT_EQ(a->moverPath, second);
    EXPECT_EQ(a->originX, 20);
    EXPECT_EQ(a->vars->pathxpos, 0);

    // No route: no paths, no MoveTo, and no move-finish event.
    a->FollowFoundPath(nullptr);
    EXPECT_EQ(a->moverPath, nullptr);
    EXPECT_EQ(a->xPath, nullptr);
    EXPECT_EQ(a->yPath, nullptr);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    // A route that comes to nothing for a request: the move is over, and a
    // route asked for later may still come.
    Move(a, 100, 0, 2);
    a->routeAwaited = 1;
    a->FollowFoundPath(nullptr);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    EXPECT_EQ(a->routeAwaited, 1);
}

TEST_F(MoveTo, ARouteAskedForBeforeTheLatestMoveOrPathChangeIsDropped)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    Actor* a = Sprite("mover", 0, 0, nullptr, &set);
    Sprite("rock", 40, -5, nullptr, nullptr, 10, 30);
    // Each command given after the request, then the route arrives through
    // the engine's pending operations, as the worker hands it over (the
    // leak checker sees that dropped routes are freed).
    struct Case {
        const char* command;
        bool running; // a MoveTo runs afterwards
        double vx;    // its velocity
    } cases[] = {
        {"straight", true, 3},
        {"path", false, 0},
        {"none", true, 0}, // the route is taken: path motion, no velocity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        engine->ClearPathRequests();
        ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
        a->SetPos(0, 0, 0);
        Move(a, 100, 0, 2, "Game Center", "rock");
        EXPECT_EQ(a->routeAwaited, 1);
        engine->ClearPathRequests(); // the test hands over a route of its own
        if (std::string(c.command) == "straight")
            Move(a, 0, 60, 3, "Game Center");
        else if (std::string(c.command) == "path")
            a->SetPath(EngineString("nosuch"), BOTH_AXIS);
        Path* late = Route({{0, 0}, {50, -30}, {100, 0}}, 40);
        engine->QueuePendingActorOp(ActorRef(a), reinterpret_cast<uintptr_t>(late), kOpFollowFoundPath);
        Drain();
        EXPECT_EQ(a->HasFlag(kActorMoveToRunning), c.running);
        if (std::string(c.command) == "none") {
            EXPECT_EQ(a->moverPath, late);
            EXPECT_GT(RunMove(a), 0);
            EXPECT_EQ(a->vars->x, 100);
            EXPECT_EQ(a->vars->y, 0);
        } else {
            EXPECT_EQ(a->moverPath, nullptr);
            EXPECT_EQ(a->xPath, nullptr);
            EXPECT_EQ(a->vars->yvelocity, c.vx);
            if (c.running) {
                EXPECT_GT(RunMove(a), 0);
                EXPECT_EQ(a->vars->x, 0);
                EXPECT_EQ(a->vars->y, 60);
            }
        }
    }
    // Every move that ran ended once.
    EXPECT_EQ(sets.Count("movefinish"), 2);

    // Two requests, the first of which finds nothing (its finder went): the
    // second's route still counts.
    a->SetPos(0, 0, 0);
    Move(a, 100, 0, 2, "Game Center", "rock");
    Move(a, 100, 0, 2, "Game Center", "rock");
    engine->ClearPathRequests();
    Path* second = Route({{0, 0}, {100, 0}}, 20);
    engine->QueuePendingActorOp(ActorRef(a), 0, kOpFollowFoundPath);
    engine->QueuePendingActorOp(ActorRef(a), reinterpret_cast<uintptr_t>(second), kOpFollowFoundPath);
    Drain();
    EXPECT_EQ(a->moverPath, second);
    EXPECT_EQ(RunMove(a), 20);
}
