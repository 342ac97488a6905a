// MoveTo with the path worker: a move around an avoided actor reaches its
// target at the asked speed without entering the actor; a request that
// finds no route leaves the actor without paths; a mover that goes while
// its route is computed gets nothing (nor does the actor that takes its
// block); and moves asked for every frame while the avoided actor moves and
// the finders are destroyed now and then.
#include <SDL/SDL.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "actions/ActionSet.h"
#include "actions/PathFinder.h"
#include "actors/Path.h"
#include "actors/SceneTestSupport.h"
#include "game/GameWorkers.h"

class MoveToRoutes : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        engine->running = 1;
        PathFinder::DestroyAll();
    }
    void TearDown() override
    {
        engine->ClearPathRequests();
        ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
        Drain();
        PathFinder::DestroyAll();
        SceneTest::TearDown();
    }
    // An alive sprite actor of a w x h frame at (x, y).
    Actor* Sprite(const char* name, double x, double y, int32_t w, int32_t h, FakeSet* set = nullptr)
    {
        return StillSprite(engine, name, x, y, w, h, nullptr, set);
    }
    // Waits for the worker (30 s at most, which only a stalled worker
    // takes) and hands its results over.
    void Settle()
    {
        ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
        Drain();
    }
    // Whether a wait that only a stalled worker takes is over.
    static bool GaveUp(std::chrono::steady_clock::time_point since)
    {
        return std::chrono::steady_clock::now() - since > std::chrono::seconds(30);
    }
};

TEST_F(MoveToRoutes, AMoveAroundAnActorReachesItsTargetAtTheAskedSpeed)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    Actor* mover = Sprite("mover", 0, 0, 10, 10, &set);
    // The wall's obstacle: centred on its node's position, 20 x 100.
    Sprite("wall", 100, 50, 20, 100);
    const double left = 90, right = 110, top = 0, bottom = 100;

    // Negative speeds count by their size, fractions count.
    int finished = 0;
    for (double speed : {-3.0, 1.5}) {
        SCOPED_TRACE(speed);
        mover->SetPos(0, 0, 0);
        mover->MoveTo(200, 80, speed, EngineString("Game Center"), EngineString("wall"));
        EXPECT_FALSE(mover->HasFlag(kActorMoveToRunning)) << "the move starts with its route";
        Settle();
        ASSERT_TRUE(mover->HasFlag(kActorMoveToRunning));
        ASSERT_NE(mover->moverPath, nullptr);
        const int32_t frames = mover->moverPath->lastFrame;

        double px = 0, py = 0, travelled = 0;
        int n = 0;
        while (mover->HasFlag(kActorMoveToRunning) && n < 2000) {
            engine->UpdateActorMotion(mover);
            n++;
            const double x = mover->vars->x, y = mover->vars->y;
            EXPECT_FALSE(x > left && x < right && y > top && y < bottom) << "inside the wall at " << x << "," << y;
            travelled += std::hypot(x - px, y - py);
            px = x;
            py = y;
        }
        EXPECT_EQ(n, frames);
        EXPECT_EQ(mover->vars->x, 200);
        EXPECT_EQ(mover->vars->y, 80);
        EXPECT_GT(travelled, std::hypot(200, 80) + 10) << "around the wall, not through it";
        EXPECT_NEAR(travelled / frames, std::fabs(speed), 0.4);
        EXPECT_EQ(sets.Count("movefinish"), ++finished);
        EXPECT_EQ(mover->moverPath, nullptr);
    }
}

TEST_F(MoveToRoutes, NoRouteLeavesTheActorWithoutPathsAndWithoutAMove)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    Actor* mover = Sprite("mover", 20, 20, 10, 10, &set);
    Sprite("wall", 100, 50, 20, 100);
    // A route being followed, then a move to where the actor stands: the
    // worker finds a route of one point, which is no route.
    mover->MoveTo(200, 20, 5, EngineString("Game Center"), EngineString("wall"));
    Settle();
    ASSERT_NE(mover->moverPath, nullptr);
    engine->UpdateActorMotion(mover);
    const double x = mover->vars->x, y = mover->vars->y;
    mover->MoveTo(x, y, 5, EngineString("Game Center"), EngineString("wall"));
    Settle();
    EXPECT_EQ(mover->moverPath, nullptr);
    EXPECT_EQ(mover->xPath, nullptr);
    EXPECT_EQ(mover->yPath, nullptr);
    EXPECT_FALSE(mover->HasFlag(kActorMoveToRunning));
    engine->UpdateActorMotion(mover);
    EXPECT_EQ(mover->vars->x, x);
    EXPECT_EQ(mover->vars->y, y);
    EXPECT_EQ(sets.Count("movefinish"), 0);
}

TEST_F(MoveToRoutes, AMoverThatGoesWhileItsRouteIsComputedGetsNothing)
{
    Actor* mover = Sprite("mover", 0, 0, 10, 10);
    Sprite("wall", 100, 50, 20, 100);
    EngineString key;
    ASSERT_EQ(mover->PreparePathFinder(EngineString("wall"), key), 1);
    // Another thread holds the finder, so the worker waits on it; the move
    // itself finds the obstacles unmoved and does not wait.
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, release = false;
    std::thread holder([&] {
        PathFinder* held = PathFinder::Acquire("wall");
        held->Lock();
        {
            std::unique_lock<std::mutex> guard(lock);
            holding = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        }
        held->Unlock();
        PathFinder::Release(held);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return holding; });
    }
    mover->MoveTo(200, 80, 3, EngineString("Game Center"), EngineString("wall"));
    for (const auto start = std::chrono::steady_clock::now();
         engine->PathRequests().Waiting() > 0 && !GaveUp(start);)
        SDL_Delay(2);
    EXPECT_EQ(engine->PathRequests().Waiting(), 0) << "the worker took the request";

    // The mover goes, and a new actor takes its block.
    Actor* old = mover;
    GameEngine::RecycleActor(mover);
    Actor* heir = Sprite("heir", 0, 0, 10, 10);
    EXPECT_EQ(heir, old) << "the pool hands the block out again";
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    holder.join();
    Settle();
    EXPECT_EQ(heir->moverPath, nullptr);
    EXPECT_FALSE(heir->HasFlag(kActorMoveToRunning));
}

TEST_F(MoveToRoutes, MovesAskedForEveryFrameWhileTheAvoidedActorMovesAndFindersGo)
{
    FakeSet set;
    set.moveFinishHandlers = true;
    Actor* mover = Sprite("mover", 0, 0, 10, 10, &set);
    Actor* wall = Sprite("wall", 100, 50, 20, 100);
    // About 330 pixels at 1 a frame: still on the way after 300 frames. The
    // frames go on while the worker, slow on a busy machine, has not yet
    // brought the mover beyond the wall.
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 300 || (mover->vars->x <= 100 && !GaveUp(start)); frame++) {
        wall->SetPos(100, 50 + (frame % 40), 0);
        mover->MoveTo(300, 80, 1, EngineString("Game Center"), EngineString("wall"));
        // A waiting request of the mover is replaced, never added to.
        EXPECT_LE(engine->PathRequests().Waiting(), 1);
        if (frame % 50 == 49)
            PathFinder::DestroyAll();
        Drain();
        engine->UpdateActorMotion(mover);
        SDL_Delay(1);
    }
    EXPECT_GT(mover->vars->x, 100) << "routes kept coming";
    // A route is followed from where the mover stands when it arrives; as
    // in the engine's frame, where a move asked for in an event reaches the
    // worker after the frame's motion, the last request leaves from there.
    mover->MoveTo(300, 80, 1, EngineString("Game Center"), EngineString("wall"));
    Settle();
    ASSERT_TRUE(mover->HasFlag(kActorMoveToRunning));
    int n = 0;
    while (mover->HasFlag(kActorMoveToRunning) && n < 2000) {
        engine->UpdateActorMotion(mover);
        n++;
    }
    EXPECT_EQ(mover->vars->x, 300);
    EXPECT_EQ(mover->vars->y, 80);
    EXPECT_EQ(sets.Count("movefinish"), 1);
}
