// Path search: routes on random tile and shape fields stay out of every
// obstacle grown by the mover (checked in exact rational arithmetic with
// GMP), reach every goal that the visibility graph can reach, and are at
// most 1.5 times as long as its shortest route; the fallback ends next to an
// unreachable goal; the smoothing and expansion cases.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "actions/PathFieldOracle.h"
#include "actions/PathFinder.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace {

using pathoracle::Box;
using pathoracle::Field;

// A route may be at most this much longer than the shortest one.
constexpr double kLengthFactor = 1.5;

// The open interior of the obstacle grown by the mover, in exact rationals
// built from the f32 values the finder holds.
struct ExactRect {
    mpq_class x0, y0, x1, y1;
};

ExactRect ExactGrown(const Box& b, float mw, float mh) {
    mpq_class cx(static_cast<float>(b.cx)), cy(static_cast<float>(b.cy));
    mpq_class hx = (mpq_class(static_cast<float>(b.w)) + mpq_class(mw)) / 2;
    mpq_class hy = (mpq_class(static_cast<float>(b.h)) + mpq_class(mh)) / 2;
    return ExactRect{cx - hx, cy - hy, cx + hx, cy + hy};
}

// Whether the closed segment a-b meets the open rectangle.
bool ExactSegmentEnters(const ExactRect& r, const PathFinderPoint& a, const PathFinderPoint& b) {
    mpq_class p[2] = {mpq_class(a.x), mpq_class(a.y)};
    mpq_class d[2] = {mpq_class(b.x) - p[0], mpq_class(b.y) - p[1]};
    const mpq_class* lows[2] = {&r.x0, &r.y0};
    const mpq_class* highs[2] = {&r.x1, &r.y1};
    // Open t-intervals per axis, intersected with [0, 1].
    bool bounded = false;
    mpq_class lo, hi;
    for (int k = 0; k < 2; k++) {
        if (d[k] == 0) {
            if (!(p[k] > *lows[k] && p[k] < *highs[k])) return false;
            continue;
        }
        mpq_class t0 = (*lows[k] - p[k]) / d[k];
        mpq_class t1 = (*highs[k] - p[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        if (!bounded) {
            lo = t0;
            hi = t1;
            bounded = true;
        } else {
            if (t0 > lo) lo = t0;
            if (t1 < hi) hi = t1;
        }
    }
    if (!bounded) return true; // a point strictly inside
    return lo < hi && lo < 1 && hi > 0;
}

double RouteLength(const DynArray<PathFinderPoint>& route) {
    double len = 0;
    for (int32_t i = 1; i < route.count; i++)
        len += std::hypot(double(route.data[i].x) - route.data[i - 1].x, double(route.data[i].y) - route.data[i - 1].y);
    return len;
}

struct RouteOutcome {
    DynArray<PathFinderPoint> route;
    int searched = 0;
};

void Search(const Field& f, const char* name, RouteOutcome* out) {
    PathFinder* finder = PathFinder::Acquire(name);
    ASSERT_NE(finder, nullptr);
    std::vector<ObstacleShape> shapes;
    for (const Box& b : f.boxes) shapes.push_back(ObstacleShape{b.cx, b.cy, b.w, b.h});
    finder->ReplaceObstacles(1.0, shapes.data(), static_cast<int32_t>(shapes.size()));
    PathQuery q{f.sx, f.sy, f.gx, f.gy, f.moverW, f.moverH};
    out->searched = finder->SearchRoute(q, &out->route);
    PathFinder::Release(finder);
}

// Every segment of the route stays out of every grown obstacle.
void ExpectObstacleFree(const Field& f, const DynArray<PathFinderPoint>& route) {
    std::vector<ExactRect> rects;
    for (const Box& b : f.boxes) rects.push_back(ExactGrown(b, float(f.moverW), float(f.moverH)));
    for (int32_t i = 1; i < route.count; i++) {
        for (size_t k = 0; k < rects.size(); k++) {
            ASSERT_FALSE(ExactSegmentEnters(rects[k], route.data[i - 1], route.data[i]))
                << "segment " << i << " (" << route.data[i - 1].x << "," << route.data[i - 1].y << ")-("
                << route.data[i].x << "," << route.data[i].y << ") enters obstacle " << k;
        }
    }
}

struct FieldStats {
    int reached = 0, unreachable = 0, fellShort = 0;
    double worstRatio = 0;
};

void CheckField(const Field& f, FieldStats* stats) {
    RouteOutcome out;
    Search(f, "Field", &out);
    ASSERT_EQ(out.searched, 1);
    ASSERT_GE(out.route.count, 1);
    EXPECT_EQ(out.route.data[0].x, float(f.sx));
    EXPECT_EQ(out.route.data[0].y, float(f.sy));
    ExpectObstacleFree(f, out.route);
    double best = pathoracle::ShortestRoute(f);
    const PathFinderPoint& end = out.route.data[out.route.count - 1];
    bool reached = end.x == float(f.gx) && end.y == float(f.gy);
    if (std::isinf(best)) {
        EXPECT_FALSE(reached);
        stats->unreachable++;
        return;
    }
    if (!reached) {
        stats->fellShort++;
        return;
    }
    stats->reached++;
    double ratio = RouteLength(out.route) / best;
    stats->worstRatio = std::max(stats->worstRatio, ratio);
    EXPECT_LE(ratio, kLengthFactor) << "route " << RouteLength(out.route) << " shortest " << best;
}

class PathSearchFields : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { PathFinder::DestroyAll(); }
};

TEST_P(PathSearchFields, TileFieldRoutesAreFreeAndShort) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) * 2654435761u);
    FieldStats stats;
    for (int i = 0; i < 20; i++) {
        double chance = 0.1 + 0.1 * (i % 5);
        Field f = pathoracle::TileField(rng, 20, 15, 32, chance, 8 + 4 * (i % 3));
        CheckField(f, &stats);
        if (HasFatalFailure()) return;
    }
    RecordProperty("worst_ratio", std::to_string(stats.worstRatio));
    EXPECT_GT(stats.reached, 10);
    EXPECT_EQ(stats.fellShort, 0);
}

TEST_P(PathSearchFields, ShapeFieldRoutesAreFreeAndShort) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) * 40503u + 17);
    FieldStats stats;
    for (int i = 0; i < 20; i++) {
        Field f = pathoracle::ShapeField(rng, 10 + 14 * (i % 6), 640, 480, 8, 90, 6 + (i % 4) * 5, 6 + (i % 3) * 7);
        CheckField(f, &stats);
        if (HasFatalFailure()) return;
    }
    RecordProperty("worst_ratio", std::to_string(stats.worstRatio));
    EXPECT_GT(stats.reached, 10);
    EXPECT_EQ(stats.fellShort, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PathSearchFields, ::testing::Range(1, 9));

class PathSearchTest : public ::testing::Test {
protected:
    void TearDown() override { PathFinder::DestroyAll(); }
};

TEST_F(PathSearchTest, StartOnTheGoalGivesOnePoint) {
    Field f;
    f.boxes = {Box{100, 100, 20, 20}};
    f.sx = f.gx = 10;
    f.sy = f.gy = 10;
    RouteOutcome out;
    Search(f, "Same", &out);
    ASSERT_EQ(out.route.count, 1);
    EXPECT_EQ(out.route.data[0], (PathFinderPoint{10, 10}));
}

TEST_F(PathSearchTest, FreeLineGivesStartAndGoal) {
    Field f;
    f.boxes = {Box{100, 300, 20, 20}};
    f.moverW = f.moverH = 10;
    f.sx = 0;
    f.sy = 0;
    f.gx = 200;
    f.gy = 50;
    RouteOutcome out;
    Search(f, "Free", &out);
    ASSERT_EQ(out.route.count, 2);
    EXPECT_EQ(out.route.data[1], (PathFinderPoint{200, 50}));
}

TEST_F(PathSearchTest, SquareAcrossTheLineIsPassedAtTwoCorners) {
    Field f;
    f.boxes = {Box{100, 100, 40, 40}};
    f.moverW = f.moverH = 10;
    f.sx = 0;
    f.sy = 95; // a little below the centre line: the lower side is shorter
    f.gx = 200;
    f.gy = 95;
    RouteOutcome out;
    Search(f, "Square", &out);
    ExpectObstacleFree(f, out.route);
    ASSERT_EQ(out.route.count, 4);
    // Grown half size 25: the corners (75, 75) and (125, 75), 0.01 out.
    EXPECT_NEAR(out.route.data[1].x, 75, 0.02);
    EXPECT_NEAR(out.route.data[1].y, 75, 0.02);
    EXPECT_NEAR(out.route.data[2].x, 125, 0.02);
    EXPECT_NEAR(out.route.data[2].y, 75, 0.02);
    EXPECT_EQ(out.route.data[3], (PathFinderPoint{200, 95}));
    EXPECT_NEAR(RouteLength(out.route), pathoracle::ShortestRoute(f), 0.1);
}

// The goal in the middle of a closed ring: the route ends at the point of
// the explored borders nearest to it, the middle of the ring's near side.
TEST_F(PathSearchTest, EnclosedGoalEndsAtTheNearestBorderPoint) {
    Field f;
    f.boxes = {Box{300, 200, 200, 20}, Box{300, 400, 200, 20}, Box{210, 300, 20, 180}, Box{390, 300, 20, 180}};
    f.moverW = f.moverH = 10;
    f.sx = 300;
    f.sy = 20;
    f.gx = 300;
    f.gy = 300;
    RouteOutcome out;
    Search(f, "Ring", &out);
    ExpectObstacleFree(f, out.route);
    EXPECT_TRUE(std::isinf(pathoracle::ShortestRoute(f)));
    ASSERT_GE(out.route.count, 2);
    const PathFinderPoint& end = out.route.data[out.route.count - 1];
    // Grown by 5, the side walls' outer borders lie at x 195 and 405, 105
    // from the goal (the top and bottom at 115); the search explores them
    // along the walls, 0.01 outside.
    EXPECT_NEAR(end.y, 300, 0.05);
    EXPECT_TRUE(std::fabs(end.x - 194.99) < 0.05 || std::fabs(end.x - 405.01) < 0.05) << end.x;
}

TEST_F(PathSearchTest, NonFiniteRequestStaysAtTheStart) {
    Field f;
    f.boxes = {Box{100, 100, 40, 40}};
    f.sx = 0;
    f.sy = 0;
    f.gx = std::nan("");
    f.gy = 100;
    RouteOutcome out;
    Search(f, "NaN", &out);
    ASSERT_EQ(out.route.count, 1);
    EXPECT_EQ(out.route.data[0], (PathFinderPoint{0, 0}));
    f.gx = 200;
    f.moverW = std::numeric_limits<double>::infinity();
    Search(f, "NaN", &out);
    EXPECT_EQ(out.route.count, 1);
}

// Finite values whose sums overflow a float: an obstacle whose edge lies past
// the largest float is refused, and a request that reaches that far stays at
// its start; a route never holds a NaN.
TEST_F(PathSearchTest, GeometryBeyondTheReachNeverMakesANaN) {
    struct Case {
        const char* name;
        Box box;
        double sx, sy, gx, gy, mover;
        int32_t obstaclesTaken;
        bool stays;
    };
    const Case cases[] = {
        // Its lower edge is at -4.9e38.
        {"an obstacle past the float range", {64, -3.40272e38, 63.75, 3.08378e38}, -0.25, 8128, 63.75, -3.37625e38, 0, 0,
         true},
        {"a goal far beyond the obstacles", {100, 100, 40, 40}, 0, 100, 3e38, 100, 10, 1, true},
        {"a start and goal on both sides of the range", {100, 100, 40, 40}, -3e38, 100, 3e38, 100, 0, 1, true},
        {"a mover as large as the range", {100, 100, 40, 40}, 0, 100, 200, 100, 3e38, 1, true},
        // Far, but within what the search takes: a route around it.
        {"an obstacle a billion units out", {1e9, 1e9, 400, 400}, 1e9 - 1000, 1e9, 1e9 + 1000, 1e9, 10, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathFinder* finder = PathFinder::Acquire("Reach");
        ASSERT_NE(finder, nullptr);
        ObstacleShape shape{c.box.cx, c.box.cy, c.box.w, c.box.h};
        finder->ReplaceObstacles(1.0, &shape, 1);
        EXPECT_EQ(finder->ReplacedCount(), c.obstaclesTaken);
        DynArray<PathFinderPoint> route;
        int searched = finder->SearchRoute(PathQuery{c.sx, c.sy, c.gx, c.gy, c.mover, c.mover}, &route);
        PathFinder::Release(finder);
        if (c.obstaclesTaken == 0) {
            EXPECT_EQ(searched, 0);
            continue;
        }
        ASSERT_GE(route.count, 1);
        EXPECT_EQ(route.data[0], (PathFinderPoint{float(c.sx), float(c.sy)}));
        for (int32_t i = 0; i < route.count; i++)
            EXPECT_TRUE(std::isfinite(route.data[i].x) && std::isfinite(route.data[i].y)) << "point " << i;
        if (c.stays) {
            EXPECT_EQ(route.count, 1);
        } else {
            EXPECT_GE(route.count, 3);
            EXPECT_EQ(route.data[route.count - 1], (PathFinderPoint{float(c.gx), float(c.gy)}));
        }
    }
}

// What a child process reports of one obstacle set: the entries its tree
// held twice, or with an inverted rectangle, after the search; the points of
// the route; the processor time of its rounds.
struct ChildSearch {
    bool reported = false;
    int duplicates = -1, inverted = -1, routePoints = -1;
    double seconds = 0;
    int status = 0;
};

// Rebuilds the set and searches it `rounds` times in a child process, whose
// processor time is cut at `limitSeconds`: a search that never ends must not
// hold the test, nor a fault in freed memory end it.
ChildSearch SearchInChild(const std::vector<Box>& boxes, const PathQuery& query, int rounds, int limitSeconds) {
    ChildSearch result;
    int ends[2];
    if (pipe(ends) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        rlimit limit{rlim_t(limitSeconds), rlim_t(limitSeconds)};
        setrlimit(RLIMIT_CPU, &limit);
        std::vector<ObstacleShape> shapes;
        for (const Box& b : boxes) shapes.push_back(ObstacleShape{b.cx, b.cy, b.w, b.h});
        PathFinder* finder = PathFinder::Acquire("Child");
        if (finder == nullptr) _exit(2);
        ThreadProcessorClock clock;
        ProcessorTime start = clock.Now();
        DynArray<PathFinderPoint> route;
        for (int i = 0; i < rounds; i++) {
            finder->ReplaceObstacles(i, shapes.data(), static_cast<int32_t>(shapes.size()));
            finder->SearchRoute(query, &route);
        }
        ProcessorTime took = clock.Now() - start;
        std::set<const void*> seen;
        int duplicates = 0, inverted = 0;
        for (RTree::Iterator it(finder->Obstacles()); it.Valid(); it.Next()) {
            if (!seen.insert(it.Entry().data).second) duplicates++;
            const RTreeRect& r = it.Entry().rect;
            if (!(r.minX <= r.maxX && r.minY <= r.maxY)) inverted++;
        }
        char report[96];
        int size = std::snprintf(report, sizeof report, "%d %d %d %.6f\n", duplicates, inverted, int(route.count),
                                 InSeconds(took));
        _exit(write(ends[1], report, size_t(size)) == size ? 0 : 3);
    }
    close(ends[1]);
    std::string said;
    char buffer[128];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(ends[0]);
    if (child < 0 || waitpid(child, &result.status, 0) != child) return result;
    result.reported = WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0 &&
                      std::sscanf(said.c_str(), "%d %d %d %lf", &result.duplicates, &result.inverted,
                                  &result.routePoints, &result.seconds) == 4;
    return result;
}

// Negative sizes, which no game gives (a region keeps a minimum size), in
// sets of nine and more obstacles, where the tree has grown past a single
// leaf and finds an entry by its rectangle. A negative size spans the same
// edges as its magnitude, and is taken so: merging can take every entry out
// again, neither frees an obstacle that the tree still holds (the first case
// read freed memory, seen in the sanitizer build) nor repeats a merge that
// removed nothing (the next two never ended), and a square given so is
// passed at two corners.
TEST_F(PathSearchTest, NegativeSizesNeitherLoopNorFreeAHeldObstacle) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        PathQuery query;
        int routePoints;
    };
    const Box dot{0, 0, 0, 0};
    const Case cases[] = {
        {"an inverted rectangle merged twice",
         {{0, -1, 0, -1}, {0, 0, 0, 1e15}, {0, 1e6, 0, 1e15}, dot, dot, dot, dot, dot, dot, dot},
         {0, 0, 0, 0, 0, 0},
         1},
        {"negative heights and widths",
         {{0, 0, 0, -1}, dot, {0, 0, 0, -1}, {1, 0, 0, 0}, {0, 0, -1, 0}, {0.5, 0, 0.5, 0}, {1, 0.5, 0, 0},
          {0, 0, 1, 1e6}, {0, 0, 0, -1}},
         {0, 0, 0, 0, 0, 0},
         1},
        {"negative sizes at denormal centres",
         {dot, {-2, 0, 1, 0}, {-1.4e-45, -1e-45, 1e15, -1.4e-45}, {0, 1.0000001, -1, 0}, dot, {0, 1, 0, 0},
          {0, 0, -1, 0}, {-2, 0, -1, 0}, {1e15, 0, 0, 0}},
         {0, 0, 0, 0, 0, 0},
         1},
        {"a square and a mover given by negative sizes", {{100, 0, -40, -40}}, {0, 0, 200, 0, -10, -10}, 4},
    };
    // A thousand rebuilds and searches of one case took at most 2.8 ms of
    // processor time (41 ms in the sanitizer build), load 2.6; five times
    // that bounds them.
    const int rounds = 1000;
    const double bound = kSanitizedBuild ? 0.2 : 0.015;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildSearch got = SearchInChild(c.boxes, c.query, rounds, 2);
        if (!got.reported) {
            ADD_FAILURE() << "the child ended with status " << got.status;
            continue;
        }
        EXPECT_EQ(got.duplicates, 0);
        EXPECT_EQ(got.inverted, 0);
        EXPECT_EQ(got.routePoints, c.routePoints);
        EXPECT_LE(got.seconds, bound);
    }
}

TEST_F(PathSearchTest, EmptyObstacleSetComputesNothing) {
    PathFinder* finder = PathFinder::Acquire("Empty");
    ASSERT_NE(finder, nullptr);
    finder->ReplaceObstacles(5.0, nullptr, 0);
    DynArray<PathFinderPoint> route;
    EXPECT_EQ(finder->SearchRoute(PathQuery{0, 0, 100, 100, 4, 4}, &route), 0);
    EXPECT_EQ(route.count, 0);
    PathFinder::Release(finder);
}

// The chain a search leaves (FindPath's list) runs from the final node back
// to the start; with a blocking square it passes a contact and corners.
TEST_F(PathSearchTest, FindPathChainEndsAtTheStart) {
    PathFinder* finder = PathFinder::Acquire("Chain");
    ASSERT_NE(finder, nullptr);
    ObstacleShape square{100, 100, 40, 40};
    finder->ReplaceObstacles(1.0, &square, 1);
    finder->Lock();
    finder->SetMoverSize(10, 10);
    DynArray<PathFinderPoint> chain;
    EXPECT_EQ(finder->FindPath(0, 100, 200, 100, &chain), 1);
    ASSERT_GE(chain.count, 4);
    EXPECT_EQ(chain.data[0], (PathFinderPoint{200, 100}));
    EXPECT_EQ(chain.data[chain.count - 1], (PathFinderPoint{0, 100}));
    // The first contact lies 0.01 outside the grown left side (x 75).
    const PathFinderPoint& contact = chain.data[chain.count - 2];
    EXPECT_NEAR(contact.x, 74.99, 0.001);
    EXPECT_EQ(contact.y, 100);
    // Start, contact, the two near corners, the far corner of the forward
    // side and that of the backward side, the goal: the forward walk also
    // reaches the backward side's far corner, at a higher cost, and adds no
    // node there.
    EXPECT_EQ(finder->NodeCount(), 7);
    EXPECT_EQ(chain.count, 5);
    finder->Unlock();
    PathFinder::Release(finder);
}

} // namespace
