// PathFinder: the registry and the lifetime of held finders, the lock, the
// obstacle set and its signature, and merging. The two-thread run of
// searches against rebuilds and DestroyAll is in PathFinderThreadsTest.cpp.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/PathFinder.h"
#include "foundation/PurgeableCache.h"

namespace {

class PathFinderTest : public ::testing::Test {
protected:
    void TearDown() override { PathFinder::DestroyAll(); }
};

std::vector<Obstacle> Entries(const PathFinder& finder) {
    std::vector<Obstacle> out;
    for (RTree::Iterator it(finder.Obstacles()); it.Valid(); it.Next()) out.push_back(*static_cast<Obstacle*>(it.Entry().data));
    return out;
}

Obstacle ObstacleBox(float cx, float cy, float w, float h) {
    Obstacle o;
    o.centreX = cx;
    o.centreY = cy;
    o.width = w;
    o.height = h;
    return o;
}

void Merge(PathFinder* finder) {
    finder->Lock();
    finder->MergeObstacles();
    finder->Unlock();
}

TEST_F(PathFinderTest, NamesAndCloneNamesKeyDifferentFinders) {
    PathFinder* a = PathFinder::Acquire("Enemy");
    PathFinder* b = PathFinder::Acquire("Enemy.1");
    PathFinder* again = PathFinder::Acquire("Enemy");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    EXPECT_STREQ(a->Name().GetChars(), "Enemy");
    ObstacleShape s{50, 50, 10, 10};
    a->ReplaceObstacles(100.0, &s, 1);
    // The second request avoiding the same name sees the first one's set.
    EXPECT_EQ(again->CountObstacles(), 1);
    EXPECT_FALSE(again->ObstaclesMoved(100.0));
    EXPECT_EQ(b->CountObstacles(), 0);
    EXPECT_EQ(PathFinder::RegisteredCount(), 2);
    for (PathFinder* f : {a, b, again}) PathFinder::Release(f);
}

// Keywords are keyed by the actor they stand for at the call, so two movers
// avoiding "Event Actor" in different events never share one obstacle set.
TEST_F(PathFinderTest, KeywordNamesAreKeyedByTheResolvedActor) {
    struct Case {
        const char* avoid;
        const char* resolved;
        const char* key;
    };
    const Case cases[] = {
        {"Event Actor", "Ball.3", "Ball.3"},  {"Collide Actor", "Wall.0", "Wall.0"},
        {"Parent Actor", "Box.1", "Box.1"},   {"Creator Actor", "Gun.2", "Gun.2"},
        {"Event Actor", nullptr, "Event Actor"}, {"Enemy", "Enemy.4", "Enemy"},
        {"Enemy.4", "Enemy.4", "Enemy.4"},    {"event actor", "Ball.3", "event actor"},
    };
    for (const Case& c : cases) EXPECT_STREQ(PathFinder::KeyFor(c.avoid, c.resolved), c.key) << c.avoid;
    PathFinder* first = PathFinder::Acquire(PathFinder::KeyFor("Event Actor", "Ball.3"));
    PathFinder* second = PathFinder::Acquire(PathFinder::KeyFor("Event Actor", "Ball.7"));
    EXPECT_NE(first, second);
    PathFinder::Release(first);
    PathFinder::Release(second);
}

TEST_F(PathFinderTest, DestroyAllLeavesNothingRegistered) {
    PathFinder* a = PathFinder::Acquire("A");
    ObstacleShape s{50, 50, 10, 10};
    a->ReplaceObstacles(1.0, &s, 1);
    PathFinder::Release(a);
    PathFinder::Release(PathFinder::Acquire("B"));
    EXPECT_TRUE(PathFinder::DestroyAll());
    EXPECT_EQ(PathFinder::RegisteredCount(), 0);
    EXPECT_FALSE(PathFinder::IsRegistered("A"));
    // The next use of the name starts with an empty set.
    PathFinder* fresh = PathFinder::Acquire("A");
    EXPECT_EQ(fresh->CountObstacles(), 0);
    EXPECT_TRUE(fresh->ObstaclesMoved(1.0));
    PathFinder::Release(fresh);
}

// A finder held by a search survives DestroyAll until it is released; the
// name is free at once for a new finder.
TEST_F(PathFinderTest, HeldFinderOutlivesDestroyAll) {
    PathFinder* held = PathFinder::Acquire("Wall");
    ObstacleShape s{50, 50, 10, 10};
    held->ReplaceObstacles(1.0, &s, 1);
    EXPECT_FALSE(PathFinder::DestroyAll());
    EXPECT_FALSE(PathFinder::IsRegistered("Wall"));
    EXPECT_EQ(held->CountObstacles(), 1);
    PathFinder* newer = PathFinder::Acquire("Wall");
    EXPECT_NE(newer, held);
    // Deleting the old finder leaves the newer one's registration alone.
    PathFinder::Release(held);
    EXPECT_TRUE(PathFinder::IsRegistered("Wall"));
    PathFinder::Release(newer);
}

TEST_F(PathFinderTest, MemoryPurgeDeletesIdleFinders) {
    PathFinder::Release(PathFinder::Acquire("Idle"));
    PathFinder* busy = PathFinder::Acquire("Busy");
    EXPECT_TRUE(PurgeMemoryForRetry(1));
    EXPECT_EQ(PathFinder::RegisteredCount(), 0);
    EXPECT_EQ(busy->CountObstacles(), 0);
    PathFinder::Release(busy);
}

// A finder whose lock cannot be made is never handed out: it would be
// searched and rebuilt by two threads at once.
TEST_F(PathFinderTest, FailedLockCreationGivesNoFinder) {
    PathFinder::FailNextLockCreation(1);
    SDL_ClearError();
    EXPECT_EQ(PathFinder::Acquire("NoLock"), nullptr);
    EXPECT_STREQ(SDL_GetError(), "Out of memory");
    EXPECT_FALSE(PathFinder::IsRegistered("NoLock"));
    PathFinder* ok = PathFinder::Acquire("NoLock");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->HasLock());
    PathFinder::Release(ok);
}

// The state letter of a thread of this process ('S' while it sleeps, for
// instance waiting for a lock), or 0 when it is gone.
char ThreadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// The holder takes the lock again, as the obstacle rebuild does inside a held
// lock, without blocking itself; another thread gets it only after the
// holder's last release.
TEST_F(PathFinderTest, LockIsRecursiveAndKeepsOtherThreadsOut) {
    PathFinder* f = PathFinder::Acquire("Twice");
    ASSERT_TRUE(f->HasLock());
    f->Lock();
    f->Lock();
    ObstacleShape s{1, 2, 3, 4};
    f->ReplaceObstacles(2.0, &s, 1); // takes the lock a third time
    f->Unlock();                     // still held once

    std::atomic<pid_t> contenderId{0};
    std::atomic<bool> got{false}, released{false};
    bool releasedBeforeGot = false;
    std::thread contender([&] {
        contenderId = static_cast<pid_t>(syscall(SYS_gettid));
        f->Lock();
        releasedBeforeGot = released.load();
        got = true;
        f->Unlock();
    });
    // Wait until the contender either got the lock (wrong) or sleeps on it.
    while (contenderId.load() == 0)
        std::this_thread::yield();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!got.load() && ThreadState(contenderId.load()) != 'S' && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_FALSE(got.load()) << "another thread took the lock while it was held";
    released = true;
    f->Unlock();
    contender.join();
    EXPECT_TRUE(got.load());
    EXPECT_TRUE(releasedBeforeGot);
    PathFinder::Release(f);
}

// A new finder has never been built, so even a signature of 0 (avoided
// actors whose x + y sum to 0) makes the first rebuild happen.
TEST_F(PathFinderTest, ZeroSignatureStillBuildsTheObstacles) {
    PathFinder* f = PathFinder::Acquire("Origin");
    EXPECT_TRUE(f->ObstaclesMoved(0.0));
    ObstacleShape s{0, 0, 20, 20};
    f->ReplaceObstacles(0.0, &s, 1);
    EXPECT_FALSE(f->ObstaclesMoved(0.0));
    EXPECT_TRUE(f->ObstaclesMoved(3.0));
    DynArray<PathFinderPoint> route;
    EXPECT_EQ(f->SearchRoute(PathQuery{-50, 0, 50, 0, 2, 2}, &route), 1);
    EXPECT_GT(route.count, 2); // around the obstacle, not through it
    PathFinder::Release(f);
}

TEST_F(PathFinderTest, ObstaclesFollowMovedObstacles) {
    PathFinder* f = PathFinder::Acquire("Mover");
    ObstacleShape at{100, 0, 40, 40};
    f->ReplaceObstacles(100.0, &at, 1);
    DynArray<PathFinderPoint> route;
    PathQuery q{0, 0, 200, 0, 10, 10};
    f->SearchRoute(q, &route);
    EXPECT_EQ(route.count, 4);
    // The avoided actor moves off the line: one rebuild, a straight route.
    ObstacleShape moved{100, 300, 40, 40};
    ASSERT_TRUE(f->ObstaclesMoved(400.0));
    f->ReplaceObstacles(400.0, &moved, 1);
    f->SearchRoute(q, &route);
    EXPECT_EQ(route.count, 2);
    // And back across a line lower down.
    ObstacleShape back{100, 60, 40, 40};
    f->ReplaceObstacles(160.0, &back, 1);
    f->SearchRoute(PathQuery{0, 60, 200, 60, 10, 10}, &route);
    EXPECT_EQ(route.count, 4);
    for (int i = 0; i < route.count; i++)
        EXPECT_FALSE(std::fabs(route.data[i].x - 100) < 25 && std::fabs(route.data[i].y - 60) < 25);
    PathFinder::Release(f);
}

TEST_F(PathFinderTest, NonFiniteShapesAreLeftOut) {
    PathFinder* f = PathFinder::Acquire("Odd");
    ObstacleShape shapes[3] = {{10, 10, 5, 5}, {NAN, 10, 5, 5}, {30, 10, INFINITY, 5}};
    f->ReplaceObstacles(1.0, shapes, 3);
    EXPECT_EQ(f->CountObstacles(), 1);
    PathFinder::Release(f);
}

TEST_F(PathFinderTest, ContainedAndDuplicateObstaclesDisappear) {
    PathFinder* f = PathFinder::Acquire("Nested");
    f->AddObstacle(ObstacleBox(50, 50, 40, 40));
    f->AddObstacle(ObstacleBox(55, 50, 10, 10)); // inside the first
    f->AddObstacle(ObstacleBox(200, 50, 20, 20));
    f->AddObstacle(ObstacleBox(200, 50, 20, 20)); // a duplicate
    Merge(f);
    std::vector<Obstacle> left = Entries(*f);
    ASSERT_EQ(left.size(), 2u);
    std::set<float> widths{left[0].width, left[1].width};
    EXPECT_EQ(widths, (std::set<float>{40, 20}));
    PathFinder::Release(f);
}

TEST_F(PathFinderTest, AlignedTouchingObstaclesJoin) {
    PathFinder* f = PathFinder::Acquire("Column");
    // Equal width and centre x, one above the other and touching.
    f->AddObstacle(ObstacleBox(10, 10, 20, 20));
    f->AddObstacle(ObstacleBox(10, 30, 20, 20));
    // Two tiles of one row, overlapping.
    f->AddObstacle(ObstacleBox(100, 10, 20, 20));
    f->AddObstacle(ObstacleBox(115, 10, 20, 20));
    // Overlapping, of different width and height: stay apart.
    f->AddObstacle(ObstacleBox(300, 10, 20, 30));
    f->AddObstacle(ObstacleBox(310, 20, 30, 20));
    Merge(f);
    std::vector<Obstacle> left = Entries(*f);
    ASSERT_EQ(left.size(), 4u);
    std::set<std::vector<float>> rects;
    for (const Obstacle& o : left) {
        RTreeRect r = o.TreeRect();
        rects.insert({r.minX, r.minY, r.maxX, r.maxY});
    }
    EXPECT_TRUE(rects.count({0, 0, 20, 40}));
    EXPECT_TRUE(rects.count({90, 0, 125, 20}));
    EXPECT_TRUE(rects.count({290, -5, 310, 25}));
    EXPECT_TRUE(rects.count({295, 10, 325, 30}));
    PathFinder::Release(f);
}

// Tiles of a grid with holes merge into rectangles that cover every tile and
// nothing else; a full block becomes one obstacle.
TEST_F(PathFinderTest, TileGridsMergeWithoutFillingHoles) {
    std::mt19937 rng(5);
    for (int round = 0; round < 30; round++) {
        const int cols = 12, rows = 9, tile = 16;
        bool present[rows][cols];
        double chance = round == 0 ? 1.0 : 0.3 + 0.02 * round;
        std::bernoulli_distribution pick(chance);
        PathFinder* f = PathFinder::Acquire("Tiles");
        std::vector<ObstacleShape> shapes;
        int tiles = 0;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                present[r][c] = pick(rng);
                if (!present[r][c]) continue;
                tiles++;
                shapes.push_back(ObstacleShape{c * tile + tile / 2.0, r * tile + tile / 2.0, double(tile), double(tile)});
            }
        f->ReplaceObstacles(round + 0.5, shapes.data(), static_cast<int32_t>(shapes.size()));
        Merge(f);
        std::vector<Obstacle> merged = Entries(*f);
        int covered = 0;
        for (const Obstacle& o : merged) {
            RTreeRect rr = o.TreeRect();
            // Whole tiles only.
            ASSERT_EQ(std::fmod(rr.minX, float(tile)), 0);
            ASSERT_EQ(std::fmod(rr.maxY, float(tile)), 0);
            for (int r = int(rr.minY) / tile; r < int(rr.maxY) / tile; r++)
                for (int c = int(rr.minX) / tile; c < int(rr.maxX) / tile; c++) {
                    ASSERT_TRUE(present[r][c]) << "hole at " << c << "," << r << " filled";
                    covered++;
                }
        }
        // Every tile covered exactly once.
        EXPECT_EQ(covered, tiles);
        if (round == 0) {
            EXPECT_EQ(merged.size(), 1u);
        }
        PathFinder::Release(f);
    }
}

// The merging rules applied literally, on a tree of its own: every restart
// walks and searches every entry again.
namespace reference {

int Collect(void* data, void* context) {
    static_cast<std::vector<Obstacle*>*>(context)->push_back(static_cast<Obstacle*>(data));
    return 1;
}

bool MergeCandidates(RTree& tree, std::vector<Obstacle*>& list) {
    bool joined = false;
    size_t i = 0;
    while (i < list.size()) {
        bool restart = false;
        for (size_t j = 0; j < list.size(); j++) {
            if (j == i) continue;
            Obstacle* a = list[i];
            Obstacle* b = list[j];
            if (Obstacle::Contains(*a, *b)) {
                tree.RemoveRect(b->TreeRect(), b);
            } else if (((a->width == b->width && a->centreX == b->centreX) ||
                        (a->height == b->height && a->centreY == b->centreY)) &&
                       Obstacle::Touches(*a, *b)) {
                auto release = tree.GetReleaseCallback();
                tree.SetReleaseCallback(nullptr);
                tree.RemoveRect(a->TreeRect(), a);
                Obstacle::MergeWith(*a, *b);
                tree.InsertRect(a->TreeRect(), a);
                tree.SetReleaseCallback(release);
                tree.RemoveRect(b->TreeRect(), b);
            } else {
                continue;
            }
            list.erase(list.begin() + static_cast<long>(j));
            joined = restart = true;
            break;
        }
        i = restart ? 0 : i + 1;
    }
    return joined;
}

void Merge(RTree& tree) {
    std::vector<Obstacle*> list;
    RTree::Iterator it(tree);
    while (it.Valid()) {
        Obstacle* e = static_cast<Obstacle*>(it.Entry().data);
        bool joinedAny = false;
        for (;;) {
            list.clear();
            int32_t found = 0;
            tree.Search(e->TreeRect(), &found, Collect, &list);
            if (list.size() <= 1 || !MergeCandidates(tree, list)) break;
            joinedAny = true;
            e = list[0];
        }
        if (joinedAny) {
            it.Start(tree.Root());
        } else {
            it.Next();
        }
    }
}

} // namespace reference

// Passing over settled entries changes nothing: the finder's tree ends
// exactly as the literal rules leave it, entry for entry.
TEST_F(PathFinderTest, MergingMatchesTheLiteralRules) {
    std::mt19937 rng(8);
    for (int round = 0; round < 60; round++) {
        std::vector<Obstacle> boxes;
        if (round % 2 == 0) {
            std::bernoulli_distribution pick(0.2 + 0.015 * round);
            for (int r = 0; r < 14; r++)
                for (int c = 0; c < 18; c++)
                    if (pick(rng)) boxes.push_back(ObstacleBox(c * 20 + 10.f, r * 20 + 10.f, 20, 20));
        } else {
            // Denser and denser, so joins reach entries settled earlier.
            std::uniform_int_distribution<int> pos(0, 40 - round % 30), size(1, 6);
            for (int k = 0; k < 150; k++)
                boxes.push_back(ObstacleBox(pos(rng) * 5.f, pos(rng) * 5.f, size(rng) * 10.f, size(rng) * 10.f));
        }
        PathFinder* f = PathFinder::Acquire("Literal");
        RTree tree;
        tree.SetReleaseCallback([](void* d) { delete static_cast<Obstacle*>(d); });
        std::vector<ObstacleShape> shapes;
        for (const Obstacle& b : boxes) {
            shapes.push_back(ObstacleShape{b.centreX, b.centreY, b.width, b.height});
            Obstacle* copy = new Obstacle(b);
            tree.InsertRect(copy->TreeRect(), copy);
        }
        f->ReplaceObstacles(round + 0.25, shapes.data(), static_cast<int32_t>(shapes.size()));
        Merge(f);
        reference::Merge(tree);
        std::vector<Obstacle> got = Entries(*f);
        std::vector<Obstacle> want;
        for (RTree::Iterator it(tree); it.Valid(); it.Next()) want.push_back(*static_cast<Obstacle*>(it.Entry().data));
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        EXPECT_LT(got.size(), boxes.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].centreX, want[i].centreX);
            EXPECT_EQ(got[i].centreY, want[i].centreY);
            EXPECT_EQ(got[i].width, want[i].width);
            EXPECT_EQ(got[i].height, want[i].height);
        }
        PathFinder::Release(f);
    }
}

} // namespace
