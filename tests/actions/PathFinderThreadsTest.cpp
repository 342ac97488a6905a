// PathFinder on two threads: a worker searches while the main thread
// rebuilds obstacles and destroys all finders.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "actions/PathFinder.h"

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

} // namespace
