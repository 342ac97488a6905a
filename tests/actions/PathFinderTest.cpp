// PathFinder: the registry and the lifetime of held finders, the lock, the
// obstacle set and its signature, and merging. The two-thread run of
// searches against rebuilds and DestroyAll is in PathFinderThreadsTest.cpp.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include "support/ProcessorTime.h"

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

// The holder takes the lock again without blocking itself; another thread
// gets it only after the holder's last release.
TEST_F(PathFinderTest, LockIsRecursiveAndKeepsOtherThreadsOut) {
    PathFinder* f = PathFinder::Acquire("Twice");
    ASSERT_TRUE(f->HasLock());
    f->Lock();
    f->Lock();
    f->Lock();
    f->Unlock(); // still held twice
    f->Unlock(); // still held once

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

// A new set is handed over while a search holds the finder's lock: the
// thread that hands it over goes on at once (it would wait as long as the
// search, seconds for a set a game can make), and the next search takes the
// new set.
TEST_F(PathFinderTest, ANewSetWaitsForNoSearch) {
    PathFinder* f = PathFinder::Acquire("Busy");
    ObstacleShape across{100, 0, 20, 400};
    f->ReplaceObstacles(1.0, &across, 1);
    f->Lock(); // as a search holds it
    std::atomic<pid_t> replacerId{0};
    std::atomic<bool> done{false};
    std::thread replacer([&] {
        replacerId = static_cast<pid_t>(syscall(SYS_gettid));
        ObstacleShape aside{100, 1000, 20, 400};
        f->ReplaceObstacles(2.0, &aside, 1);
        done = true;
    });
    while (replacerId.load() == 0)
        std::this_thread::yield();
    // Until it is done, or seen asleep (on the lock) at 100 looks in a row.
    for (int asleep = 0; !done.load() && asleep < 100;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        asleep = ThreadState(replacerId.load()) == 'S' ? asleep + 1 : 0;
    }
    EXPECT_TRUE(done.load()) << "the hand-over waited for the search";
    f->Unlock();
    replacer.join();
    EXPECT_FALSE(f->ObstaclesMoved(2.0));
    EXPECT_EQ(f->ReplacedCount(), 1);
    DynArray<PathFinderPoint> route;
    EXPECT_EQ(f->SearchRoute(PathQuery{0, 0, 200, 0, 8, 8}, &route), 1);
    EXPECT_EQ(route.count, 2) << "the search took the old set";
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

using RectSet = std::multiset<std::vector<float>>;

RectSet RectsOf(const std::vector<Obstacle>& obstacles) {
    RectSet rects;
    for (const Obstacle& o : obstacles) {
        RTreeRect r = o.TreeRect();
        rects.insert({r.minX, r.minY, r.maxX, r.maxY});
    }
    return rects;
}

// The literal rules' result when the boxes come in the given order.
RectSet LiteralResult(const std::vector<Obstacle>& boxes) {
    RTree tree;
    tree.SetReleaseCallback([](void* d) { delete static_cast<Obstacle*>(d); });
    for (const Obstacle& b : boxes) {
        Obstacle* copy = new Obstacle(b);
        tree.InsertRect(copy->TreeRect(), copy);
    }
    reference::Merge(tree);
    std::vector<Obstacle> left;
    for (RTree::Iterator it(tree); it.Valid(); it.Next()) left.push_back(*static_cast<Obstacle*>(it.Entry().data));
    return RectsOf(left);
}

// The cells of a 5-unit raster that the rectangles cover.
std::set<std::pair<int, int>> Cells(const RectSet& rects) {
    std::set<std::pair<int, int>> cells;
    for (const std::vector<float>& r : rects)
        for (int x = int(r[0]) / 5; x < int(r[2]) / 5; x++)
            for (int y = int(r[1]) / 5; y < int(r[3]) / 5; y++) cells.insert({x, y});
    return cells;
}

// Sets a game can make of n obstacles, each shape at its worst for some
// way of merging: clones at one point (every pair covered), squares nested
// in each other, a staircase of equal squares that all overlap and never
// join, a block of tiles (a join per tile), and a checkerboard whose tiles
// meet only at their corners.
std::vector<ObstacleShape> HostileSet(int shape, int n) {
    std::vector<ObstacleShape> shapes;
    const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int k = 0; k < n; k++) {
        switch (shape) {
        case 0: shapes.push_back(ObstacleShape{100, 100, 32, 32}); break;
        case 1: shapes.push_back(ObstacleShape{0, 0, 2.0 * (k + 1), 2.0 * (k + 1)}); break;
        case 2: shapes.push_back(ObstacleShape{double(k), double(k), 2.0 * n, 2.0 * n}); break;
        case 3: shapes.push_back(ObstacleShape{(k % cols) * 32 + 16.0, (k / cols) * 32 + 16.0, 32, 32}); break;
        default: {
            const int row = k / cols, col = 2 * (k % cols) + row % 2;
            shapes.push_back(ObstacleShape{col * 32 + 16.0, row * 32 + 16.0, 32, 32});
        }
        }
    }
    return shapes;
}

// Merging n and then 4n obstacles, each shape as many times over that both
// sizes merge the same number of obstacles in all: four times the obstacles
// cost at most about four times the work (a covering pass is O(n log^2 n)),
// where a merge that costs a pass over the set per join takes four times
// as long again. Processor time, the least of three tries; the sizes keep
// every try of the old merge under a few seconds (the staircase's cost grew
// with the cube of its size).
TEST_F(PathFinderTest, MergingCostsLinearWorkWhateverTheShape) {
    struct Case {
        const char* name;
        int shape, n, rounds;
    };
    const Case cases[] = {
        {"clones at one point", 0, 2000, 32}, {"nested squares", 1, 2000, 16}, {"a staircase", 2, 200, 64},
        {"a block of tiles", 3, 2000, 16},    {"a checkerboard", 4, 2000, 8},
    };
    PathFinder* f = PathFinder::Acquire("Scaling");
    double signature = 0;
    // The least processor time of three tries at merging the set `rounds`
    // times; a try stops as soon as it passes `enough`.
    auto cost = [&](const std::vector<ObstacleShape>& shapes, int rounds, double enough) {
        double least = 1e9;
        for (int trial = 0; trial < 3; trial++) {
            ThreadProcessorClock clock;
            const ProcessorTime start = clock.Now();
            for (int r = 0; r < rounds && InSeconds(clock.Now() - start) <= enough; r++) {
                f->ReplaceObstacles(++signature, shapes.data(), static_cast<int32_t>(shapes.size()));
                Merge(f);
            }
            least = std::min(least, InSeconds(clock.Now() - start));
        }
        return least;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double small = cost(HostileSet(c.shape, c.n), c.rounds, 1e9);
        // Twice the small set's time per obstacle, and a millisecond for the
        // clock's grain.
        const double bound = 2 * small + 0.001;
        const double large = cost(HostileSet(c.shape, 4 * c.n), c.rounds / 4, bound);
        EXPECT_LE(large, bound) << "n: " << small << " s, 4n: " << large << " s";
    }
    PathFinder::Release(f);
}

// Sets where the literal rules reach one result whatever order the boxes
// come in: piles of clones, boxes nested in a larger one, full blocks of
// tiles, runs of equal boxes in one column or row (overlapping, touching or
// apart), and lone boxes, each group far from the others. Merging reaches
// that result.
TEST_F(PathFinderTest, MergingReachesTheLiteralRulesResultWhereOrderDoesNotDecideIt) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> small(1, 6);
    for (int round = 0; round < 40; round++) {
        std::vector<Obstacle> boxes;
        for (int group = 0; group < 8; group++) {
            const float x = 1000.f * group, y = 1000.f * (round % 3);
            const float w = small(rng) * 10.f, h = small(rng) * 10.f;
            switch ((round + group) % 5) {
            case 0: // a pile of clones
                for (int k = small(rng) * 4; k > 0; k--) boxes.push_back(ObstacleBox(x, y, w, h));
                break;
            case 1: // boxes within a larger one
                boxes.push_back(ObstacleBox(x, y, 200, 160));
                for (int k = small(rng) * 3; k > 0; k--)
                    boxes.push_back(ObstacleBox(x + small(rng) * 5.f - 15, y + small(rng) * 5.f - 15, w, h));
                break;
            case 2: { // a full block of tiles
                const int rows = small(rng), cols = small(rng) + 1;
                for (int r = 0; r < rows; r++)
                    for (int c = 0; c < cols; c++) boxes.push_back(ObstacleBox(x + c * w, y + r * h, w, h));
                break;
            }
            case 3: // a run in one column and one in a row
                for (int k = small(rng) * 3; k > 0; k--) {
                    boxes.push_back(ObstacleBox(x, y + small(rng) * 7.f * k, w, h));
                    boxes.push_back(ObstacleBox(x + 300 + small(rng) * 7.f * k, y, w, h));
                }
                break;
            default: // a lone box
                boxes.push_back(ObstacleBox(x, y, w, h));
            }
        }
        std::shuffle(boxes.begin(), boxes.end(), rng);
        SCOPED_TRACE("round " + std::to_string(round));
        RectSet literal = LiteralResult(boxes);
        for (int order = 0; order < 3; order++) {
            std::vector<Obstacle> shuffled = boxes;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            ASSERT_EQ(LiteralResult(shuffled), literal) << "a set whose result depends on the order";
        }
        std::vector<ObstacleShape> shapes;
        for (const Obstacle& b : boxes) shapes.push_back(ObstacleShape{b.centreX, b.centreY, b.width, b.height});
        PathFinder* f = PathFinder::Acquire("Literal");
        f->ReplaceObstacles(round, shapes.data(), static_cast<int32_t>(shapes.size()));
        Merge(f);
        EXPECT_EQ(RectsOf(Entries(*f)), literal);
        PathFinder::Release(f);
    }
}

// Tile grids with holes and dense random boxes: the literal rules' result
// depends on the order the boxes come in, for nearly every set (here, the
// same boxes in five orders give more than one result). Merging leaves a
// set the rules cannot change any further, covering the same area, with
// each box within one of its rectangles.
TEST_F(PathFinderTest, MergingLeavesNothingToJoinWhereOrderDecides) {
    std::mt19937 rng(8);
    int decidedByOrder = 0;
    for (int round = 0; round < 40; round++) {
        std::vector<Obstacle> boxes;
        if (round % 2 == 0) {
            std::bernoulli_distribution pick(0.2 + 0.015 * round);
            for (int r = 0; r < 14; r++)
                for (int c = 0; c < 18; c++)
                    if (pick(rng)) boxes.push_back(ObstacleBox(c * 20 + 10.f, r * 20 + 10.f, 20, 20));
        } else {
            std::uniform_int_distribution<int> pos(0, 40 - round % 30), size(1, 6);
            for (int k = 0; k < 150; k++)
                boxes.push_back(ObstacleBox(pos(rng) * 5.f, pos(rng) * 5.f, size(rng) * 10.f, size(rng) * 10.f));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        RectSet literal = LiteralResult(boxes);
        for (int order = 0; order < 4; order++) {
            std::vector<Obstacle> shuffled = boxes;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            if (LiteralResult(shuffled) != literal) {
                decidedByOrder++;
                break;
            }
        }
        std::vector<ObstacleShape> shapes;
        for (const Obstacle& b : boxes) shapes.push_back(ObstacleShape{b.centreX, b.centreY, b.width, b.height});
        PathFinder* f = PathFinder::Acquire("Literal");
        f->ReplaceObstacles(round, shapes.data(), static_cast<int32_t>(shapes.size()));
        Merge(f);
        std::vector<Obstacle> left = Entries(*f);
        PathFinder::Release(f);
        EXPECT_EQ(Cells(RectsOf(left)), Cells(literal));
        for (const Obstacle& b : boxes) {
            bool within = false;
            for (const Obstacle& o : left) within |= Obstacle::Contains(o, b);
            EXPECT_TRUE(within);
        }
        for (size_t a = 0; a < left.size(); a++)
            for (size_t b = 0; b < left.size(); b++) {
                if (a == b) continue;
                EXPECT_FALSE(Obstacle::Contains(left[a], left[b]));
                bool inLine = (left[a].width == left[b].width && left[a].centreX == left[b].centreX) ||
                              (left[a].height == left[b].height && left[a].centreY == left[b].centreY);
                EXPECT_FALSE(inLine && RTreeOverlap(left[a].TreeRect(), left[b].TreeRect()));
            }
    }
    EXPECT_GE(decidedByOrder, 35);
}

} // namespace
