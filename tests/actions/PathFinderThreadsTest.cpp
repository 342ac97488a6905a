// PathFinder on two threads: a worker searches while the main thread
// rebuilds obstacles and destroys all finders; a search gives up at its
// stop, raised from another thread.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "actions/PathFinder.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace {

class PathFinderTest : public ::testing::Test {
protected:
    void TearDown() override { PathFinder::DestroyAll(); }
};

// The main thread rebuilds obstacles and destroys all finders while a
// worker searches: every search finds a live finder with a whole set.
TEST_F(PathFinderTest, SearchesSurviveRebuildsAndDestroyAll) {
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    std::thread worker([&] {
        DynArray<PathFinderPoint> route;
        while (!stop.load()) {
            PathFinder* f = PathFinder::Acquire("Shared");
            if (f == nullptr) continue;
            f->SearchRoute(PathQuery{0, 0, 300, 200, 8, 8}, &route);
            PathFinder::Release(f);
            searches++;
        }
    });
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> pos(20, 280);
    // Until both threads have done their share, however they are scheduled.
    for (int i = 0; i < 400 || (searches.load() < 200 && i < 1000000); i++) {
        PathFinder* f = PathFinder::Acquire("Shared");
        ASSERT_NE(f, nullptr);
        std::vector<ObstacleShape> shapes;
        for (int k = 0; k < 12; k++) shapes.push_back(ObstacleShape{pos(rng), pos(rng), 20, 30});
        if (f->ObstaclesMoved(i)) f->ReplaceObstacles(i, shapes.data(), static_cast<int32_t>(shapes.size()));
        PathFinder::Release(f);
        if (i % 7 == 0) PathFinder::DestroyAll();
        if (i % 50 == 0) std::this_thread::yield();
    }
    stop.store(true);
    worker.join();
    EXPECT_GE(searches.load(), 200);
}

// A staircase of n equal squares that all overlap and never join: merging
// keeps every one, and every step of a search across it passes over all of
// them, so a search of 2,000 takes most of a second of processor time.
std::vector<ObstacleShape> Staircase(int n) {
    std::vector<ObstacleShape> shapes;
    for (int k = 0; k < n; k++) shapes.push_back(ObstacleShape{double(k), double(k), 2.0 * n, 2.0 * n});
    return shapes;
}

// The stop is raised once the searching thread has worked 10 ms: while it
// merges a large set, or while it searches a merged one. From the raise to
// its return the searcher works at most 10 ms, the longest any work goes
// without a look at the stop (over 10 runs at a load of 21: 3.8 ms while
// merging, 0.04 ms while searching; the sanitizers' build, slower at every
// step, 10.9 and 0.3 ms against 50); it answers no route, and the finder
// serves the next search.
TEST_F(PathFinderTest, ASearchGivesUpSoonAfterItsStop) {
    struct Case {
        const char* name;
        int n;
        bool mergedFirst;
    };
    const Case cases[] = {{"merging", 64000, false}, {"searching", 2000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathFinder* f = PathFinder::Acquire("Stopped");
        std::vector<ObstacleShape> shapes = Staircase(c.n);
        f->ReplaceObstacles(1.0, shapes.data(), static_cast<int32_t>(shapes.size()));
        if (c.mergedFirst) {
            f->Lock();
            f->MergeObstacles();
            f->Unlock();
        }
        std::atomic<bool> stop{false};
        std::atomic<ThreadProcessorClock*> clock{nullptr};
        std::atomic<bool> returned{false};
        ProcessorTime returnedAt{0};
        int result = -1;
        DynArray<PathFinderPoint> route;
        std::thread searcher([&] {
            ThreadProcessorClock own;
            clock = &own;
            PathQuery q{-1000, 50, 100000, 60, 8, 8};
            q.stop = &stop;
            result = f->SearchRoute(q, &route);
            returnedAt = own.Now();
            returned = true;
            clock = nullptr;
        });
        while (clock.load() == nullptr && !returned.load())
            std::this_thread::yield();
        ProcessorTime raisedAt{0};
        for (;;) {
            ThreadProcessorClock* running = clock.load();
            if (running == nullptr) break; // ended before the stop: failed below
            ProcessorTime now = running->Now();
            if (now >= std::chrono::milliseconds(10)) {
                raisedAt = now;
                stop = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        searcher.join();
        ASSERT_TRUE(stop.load()) << "the search ended within 10 ms";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(route.count, 0);
        EXPECT_LE(returnedAt - raisedAt, std::chrono::milliseconds(kSanitizedBuild ? 50 : 10));
        ObstacleShape square{100, 0, 40, 40};
        f->ReplaceObstacles(2.0, &square, 1);
        EXPECT_EQ(f->SearchRoute(PathQuery{0, 0, 200, 0, 10, 10}, &route), 1);
        EXPECT_EQ(route.count, 4);
        PathFinder::Release(f);
    }
}

} // namespace
