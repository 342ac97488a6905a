// The path worker against the main thread: requests replaced while they
// wait, results for finders without obstacles, for actors that went away
// and for requests cleared meanwhile; a clear or a stop during a long
// search; a stress run of MoveTo requests against clears and restarts; and
// no thread outliving the engine.
#include "EngineTestSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "actions/PathFinder.h"
#include "support/ProcessorTime.h"

namespace {

int WorkerThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class EngineWorkers : public EngineLoopTest {
protected:
    // A finder of that name with one obstacle between x 40 and 60.
    void Wall(const char* name)
    {
        PathFinder* f = PathFinder::Acquire(name);
        ASSERT_NE(f, nullptr);
        ObstacleShape wall{50, 0, 20, 200};
        f->Lock();
        f->ReplaceObstacles(1, &wall, 1);
        f->Unlock();
        PathFinder::Release(f);
    }
    void Request(Actor* a, const char* finder, double gx, double gy)
    {
        engine->QueuePathRequest(a, EngineString(finder), 0, 0, gx, gy, 4, 4, 2);
    }
    // Waits for the worker (30 s at most, which only a stalled worker
    // takes) and hands its results over.
    void Settle()
    {
        ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
        engine->ProcessPendingActorOps();
    }
    // Waits until the worker has taken every waiting request.
    void Taken()
    {
        const auto start = std::chrono::steady_clock::now();
        while (engine->PathRequests().Waiting() > 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            SDL_Delay(2);
        ASSERT_EQ(engine->PathRequests().Waiting(), 0) << "the worker took no request";
    }
};

TEST_F(EngineWorkers, AWaitingRequestOfTheSameActorIsReplaced)
{
    Run();
    Wall("walls");
    Actor* a = Live("a");
    Actor* b = Live("b");
    PathFinder* held = PathFinder::Acquire("walls");
    held->Lock();
    Request(b, "walls", 100, 10);
    // The worker takes b's request and waits for the finder.
    Taken();
    Request(a, "walls", 100, 20);
    Request(a, "walls", 100, 30);
    EXPECT_EQ(engine->PathRequests().Waiting(), 1);
    held->Unlock();
    PathFinder::Release(held);
    Settle();
    ASSERT_EQ(motion.followed.size(), 2u);
    EXPECT_EQ(motion.followed[0].actor, b);
    EXPECT_EQ(motion.followed[1].actor, a);
    ASSERT_TRUE(motion.followed[1].path);
    EXPECT_EQ(motion.followed[1].endX, 100) << "only the second request was computed";
    EXPECT_EQ(motion.followed[1].endY, 30);
}

TEST_F(EngineWorkers, AFinderWithoutObstaclesAnswersNoPath)
{
    Run();
    Actor* a = Live("a");
    Request(a, "open field", 100, 100);
    Settle();
    ASSERT_EQ(motion.followed.size(), 1u);
    EXPECT_EQ(motion.followed[0].actor, a);
    EXPECT_FALSE(motion.followed[0].path);
}

TEST_F(EngineWorkers, ResultsNobodyCanTakeAreDeleted)
{
    Run();
    Wall("walls");
    Actor* gone = Live("gone");
    Request(gone, "walls", 100, 0);
    ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
    GameEngine::RecycleActor(gone);
    Live("reborn"); // may take the freed block
    engine->ProcessPendingActorOps();
    EXPECT_TRUE(motion.followed.empty());

    Actor* a = Live("a");
    Request(a, "walls", 100, 0);
    ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
    engine->running = 0;
    engine->ProcessPendingActorOps();
    EXPECT_TRUE(motion.followed.empty()) << "no game runs";
}

TEST_F(EngineWorkers, ClearedRequestsDeliverNothing)
{
    Run();
    Wall("walls");
    PathFinder* held = PathFinder::Acquire("walls");
    held->Lock();
    Actor* a = Live("a");
    Actor* b = Live("b");
    Request(a, "walls", 100, 0);
    Taken();
    Request(b, "walls", 100, 0);
    engine->ClearPathRequests();
    EXPECT_EQ(engine->PathRequests().Waiting(), 0);
    held->Unlock();
    PathFinder::Release(held);
    Settle();
    EXPECT_TRUE(motion.followed.empty()) << "the request being computed was cleared too";
}

// A search that takes a second of processor time (a mover inside a
// staircase of 500 squares that all overlap, which every line of the search
// crosses) is given up as soon as the requests are cleared, and as soon as
// the worker stops, as it does when the player ends: the process works a
// few milliseconds until the worker is idle (at most 1.2 ms over 10 runs
// at a load of 21; 1.9 ms with the sanitizers) or gone (8.1 ms; 5.9 ms,
// the most of it the end of the thread, which takes 1.7 to 4.2 ms after a
// search given up beforehand), not until the search ends.
TEST_F(EngineWorkers, AClearOrAStopGivesUpTheSearchAtOnce)
{
    Run();
    PathFinder* f = PathFinder::Acquire("stairs");
    ASSERT_NE(f, nullptr);
    std::vector<ObstacleShape> stairs;
    for (int k = 0; k < 500; k++)
        stairs.push_back(ObstacleShape{double(k), double(k), 1000, 1000});
    f->ReplaceObstacles(1, stairs.data(), static_cast<int32_t>(stairs.size()));
    PathFinder::Release(f);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "clear");
        Request(Live("climber"), "stairs", 100000, 60);
        Taken();
        // Into the search: the process has worked 30 ms since.
        const ProcessorTime taken = ProcessorTimeOf(getpid());
        while (ProcessorTimeOf(getpid()) - taken < std::chrono::milliseconds(30))
            SDL_Delay(1);
        const ProcessorTime before = ProcessorTimeOf(getpid());
        if (stop) {
            engine->PathRequests().Stop();
        } else {
            engine->ClearPathRequests();
            ASSERT_TRUE(engine->PathRequests().WaitIdle(30000));
        }
        EXPECT_LE(ProcessorTimeOf(getpid()) - before, std::chrono::milliseconds(25));
        engine->ProcessPendingActorOps();
        EXPECT_TRUE(motion.followed.empty());
    }
    EXPECT_TRUE(engine->PathRequests().Start(engine));
}

TEST_F(EngineWorkers, MoveToRequestsAgainstClearsAndRestarts)
{
    Start();
    std::mt19937 random(7);
    const char* finders[] = {"walls", "rocks", "Event Actor"};
    for (const char* f : finders)
        Wall(f);
    std::vector<ActorRef> movers;
    auto delivered = [this] {
        int n = 0;
        for (auto& f : motion.followed)
            n += f.path;
        return n;
    };
    auto request = [&] {
        if (movers.size() < 20)
            movers.emplace_back(Live("mover"));
        Actor* m = movers[random() % movers.size()].Get();
        if (m)
            Request(m, finders[random() % 3], random() % 200, random() % 200);
    };
    for (int round = 0; round < 400; round++) {
        request();
        switch (random() % 16) {
        case 0:
            engine->ClearPathRequests();
            break;
        case 1:
            // A restart deletes the finders and destroys the movers.
            engine->StartGame(0);
            engine->StartGame(1);
            movers.clear();
            for (const char* f : finders)
                Wall(f);
            break;
        case 2:
            engine->ClearGame();
            movers.clear();
            break;
        case 3:
            PathFinder::DestroyAll();
            break;
        default:
            engine->ProcessPendingActorOps();
            break;
        }
        if (round % 8 == 0)
            SDL_Delay(1);
    }
    // Then, after a last restart and without clears, on until paths have
    // reached their movers: the worker may have been too slow for any before
    // a clear.
    engine->StartGame(0);
    engine->StartGame(1);
    movers.clear();
    for (const char* f : finders)
        Wall(f);
    for (int more = 0; more < 1000 && delivered() < 5; more++) {
        request();
        Settle();
    }
    Settle();
    engine->StartGame(0);
    engine->ProcessPendingActorOps();
    // Every path reached an actor or was deleted (the sanitizer builds look
    // for leaks).
    EXPECT_GE(delivered(), 5);
}

TEST(EngineThreads, NoThreadOutlivesTheEngine)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // A sanitizer's runtime starts a thread of its own with the first thread
    // the process makes; one made and joined first keeps it out of the count.
    SDL_WaitThread(SDL_CreateThread([](void*) { return 0; }, nullptr), nullptr);
    int before = WorkerThreadCount();
    auto* engine = new GameEngine(new PlayerServices);
    FrameInterval.store(5);
    ASSERT_TRUE(engine->Ticker().Restart());
    engine->QueuePathRequest(nullptr, EngineString("x"), 0, 0, 1, 1, 1, 1, 1);
    EXPECT_GE(WorkerThreadCount(), before + 2);
    delete engine;
    EXPECT_EQ(WorkerThreadCount(), before);
    SDL_Quit();
}

} // namespace
