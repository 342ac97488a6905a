// The path finder's costs. R-tree queries against a linear scan over the
// same rectangles (the peer) at 100, 1,000 and 10,000 entries; one search on
// random obstacle fields of 10, 100 and 1,000 obstacles, with the obstacles
// rebuilt before each search (merging included, as when the avoided actors
// move every tick) and on an unchanged set, and with the goal walled in
// (the search runs until it gives up), reporting the longest hold of
// the finder's lock against one frame at 60 fps (16.7 ms); the merging of
// tile grids alone; and the route length against the shortest route over
// the visibility graph (computed once per field, outside the timing).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. R-tree queries among 100, 1,000 and
// 10,000 entries 40 ns, 317 ns and 1.06 us against the linear scan's 361 ns,
// 4.0 us and 64 us. A search among 10, 100 and 1,000 obstacles: unchanged
// 3.4 us, 54 us and 1.2 ms; rebuilt 8.5 us, 167 us and 2.9 ms [2.6 - 3.2];
// walled in 41 us, 200 us and 2.3 ms, rebuilt and walled in 43 us, 329 us and
// 4.9 ms [4.7 - 5.4], within a 60 fps frame. Merging tile grids 4.4 us, 51 us
// and 1.7 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "actions/PathFieldOracle.h" // in tests/
#include "actions/PathFinder.h"
#include "actions/RTree.h"

namespace {

using pathoracle::Box;
using pathoracle::Field;

std::vector<RTreeRect> RandomRects(int n, float world, std::mt19937& rng) {
    std::uniform_real_distribution<float> pos(0, world);
    std::uniform_int_distribution<int> size(4, 40);
    std::vector<RTreeRect> rects;
    for (int i = 0; i < n; i++) {
        float x = std::floor(pos(rng)), y = std::floor(pos(rng));
        rects.push_back(RTreeRect{x, y, x + size(rng), y + size(rng)});
    }
    return rects;
}

int CountHit(void*, void* context) {
    ++*static_cast<int*>(context);
    return 1;
}

// Entries spread so that a query of a search segment's size (about 100 by
// 100) meets a handful of them, as in a game level.
float WorldFor(int n) { return std::sqrt(static_cast<float>(n)) * 60.0f; }

void BM_RTreeQuery(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(1);
    std::vector<RTreeRect> rects = RandomRects(n, WorldFor(n), rng);
    RTree tree;
    for (size_t i = 0; i < rects.size(); i++) tree.InsertRect(rects[i], &rects[i]);
    std::vector<RTreeRect> queries = RandomRects(1024, WorldFor(n), rng);
    for (RTreeRect& q : queries) {
        q.maxX = q.minX + 100;
        q.maxY = q.minY + 100;
    }
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        int32_t found = 0;
        tree.Search(queries[i], &found, CountHit, &hits);
        benchmark::DoNotOptimize(found);
        i = (i + 1) & 1023;
    }
    state.counters["hits_per_query"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

void BM_LinearScanQuery(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(1);
    std::vector<RTreeRect> rects = RandomRects(n, WorldFor(n), rng);
    std::vector<RTreeRect> queries = RandomRects(1024, WorldFor(n), rng);
    for (RTreeRect& q : queries) {
        q.maxX = q.minX + 100;
        q.maxY = q.minY + 100;
    }
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        for (const RTreeRect& r : rects)
            if (RTreeOverlap(r, queries[i])) CountHit(nullptr, &hits);
        benchmark::DoNotOptimize(hits);
        i = (i + 1) & 1023;
    }
    state.counters["hits_per_query"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_RTreeQuery)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_LinearScanQuery)->Arg(100)->Arg(1000)->Arg(10000);

// Half the fields are tiles on a grid (32 pixels, about a third present),
// half free rectangles; the world grows with the count so the density stays.
std::vector<Field> Fields(int n, int count) {
    std::mt19937 rng(static_cast<uint32_t>(n) * 31u + 7u);
    std::vector<Field> fields;
    for (int i = 0; i < count; i++) {
        if (i % 2 == 0) {
            int cells = n * 3;
            int cols = static_cast<int>(std::ceil(std::sqrt(cells * 1.5)));
            int rows = (cells + cols - 1) / cols;
            Field f = pathoracle::TileField(rng, cols, rows, 32, 1.0 / 3.0, 12);
            fields.push_back(f);
        } else {
            double side = std::sqrt(static_cast<double>(n)) * 90.0;
            fields.push_back(pathoracle::ShapeField(rng, n, side * 1.3, side, 8, 60, 12, 12));
        }
    }
    return fields;
}

std::vector<ObstacleShape> Shapes(const Field& f) {
    std::vector<ObstacleShape> shapes;
    for (const Box& b : f.boxes) shapes.push_back(ObstacleShape{b.cx, b.cy, b.w, b.h});
    return shapes;
}

double RouteLength(const DynArray<PathFinderPoint>& route) {
    double len = 0;
    for (int32_t i = 1; i < route.count; i++)
        len += std::hypot(double(route.data[i].x) - route.data[i - 1].x, double(route.data[i].y) - route.data[i - 1].y);
    return len;
}

// The goal walled in by four obstacles: the search explores every border it
// can reach, up to the step limit, before the nearest-point fallback.
std::vector<Field> WalledIn(std::vector<Field> fields) {
    for (Field& f : fields) {
        const double r = 60, t = 10;
        f.boxes.push_back(Box{f.gx, f.gy - r, 2 * r + t, t});
        f.boxes.push_back(Box{f.gx, f.gy + r, 2 * r + t, t});
        f.boxes.push_back(Box{f.gx - r, f.gy, t, 2 * r + t});
        f.boxes.push_back(Box{f.gx + r, f.gy, t, 2 * r + t});
    }
    return fields;
}

void BM_Search(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool rebuild = state.range(1) != 0;
    const bool walled = state.range(2) != 0;
    std::vector<Field> fields = walled ? WalledIn(Fields(n, 16)) : Fields(n, 16);
    std::vector<std::vector<ObstacleShape>> shapes;
    std::vector<PathFinder*> finders;
    for (size_t i = 0; i < fields.size(); i++) {
        shapes.push_back(Shapes(fields[i]));
        finders.push_back(PathFinder::Acquire(("Bench" + std::to_string(i)).c_str()));
        finders.back()->ReplaceObstacles(1.0, shapes.back().data(), static_cast<int32_t>(shapes.back().size()));
    }
    DynArray<PathFinderPoint> route;
    double longest = 0, nodes = 0;
    size_t i = 0;
    for (auto _ : state) {
        const Field& f = fields[i];
        if (rebuild) finders[i]->ReplaceObstacles(2.0, shapes[i].data(), static_cast<int32_t>(shapes[i].size()));
        auto t0 = std::chrono::steady_clock::now();
        finders[i]->SearchRoute(PathQuery{f.sx, f.sy, f.gx, f.gy, f.moverW, f.moverH}, &route);
        double held = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (held > longest) longest = held;
        nodes += finders[i]->NodeCount();
        i = (i + 1) % fields.size();
    }
    state.counters["max_lock_ms"] = longest;
    state.counters["nodes"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
    for (PathFinder* f : finders) PathFinder::Release(f);
    PathFinder::DestroyAll();
}

BENCHMARK(BM_Search)
    ->ArgNames({"obstacles", "rebuild", "walled"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Merging alone: a full block of n tiles, which joins into one obstacle.
void BM_MergeTileBlock(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    std::vector<ObstacleShape> shapes;
    for (int k = 0; k < n; k++) shapes.push_back(ObstacleShape{(k % cols) * 32 + 16.0, (k / cols) * 32 + 16.0, 32, 32});
    PathFinder* finder = PathFinder::Acquire("MergeBench");
    for (auto _ : state) {
        state.PauseTiming();
        finder->ReplaceObstacles(1.0, shapes.data(), static_cast<int32_t>(shapes.size()));
        state.ResumeTiming();
        finder->Lock();
        finder->MergeObstacles();
        finder->Unlock();
    }
    state.counters["left"] = finder->CountObstacles();
    PathFinder::Release(finder);
    PathFinder::DestroyAll();
}

BENCHMARK(BM_MergeTileBlock)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Route length over the optimum; the search is timed only to keep the
// benchmark's form, the counters are the result.
void BM_RouteLength(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Field> fields = Fields(n, n >= 1000 ? 4 : 16);
    std::vector<double> best;
    for (const Field& f : fields) best.push_back(pathoracle::ShortestRoute(f));
    double sumRatio = 0, worst = 0;
    int reached = 0, unreachable = 0, fellShort = 0;
    DynArray<PathFinderPoint> route;
    for (auto _ : state) {
        sumRatio = worst = 0;
        reached = unreachable = fellShort = 0;
        for (size_t i = 0; i < fields.size(); i++) {
            const Field& f = fields[i];
            std::vector<ObstacleShape> shapes = Shapes(f);
            PathFinder* finder = PathFinder::Acquire("Length");
            finder->ReplaceObstacles(static_cast<double>(i) + 0.5, shapes.data(), static_cast<int32_t>(shapes.size()));
            finder->SearchRoute(PathQuery{f.sx, f.sy, f.gx, f.gy, f.moverW, f.moverH}, &route);
            PathFinder::Release(finder);
            const PathFinderPoint& end = route.data[route.count - 1];
            bool got = end.x == float(f.gx) && end.y == float(f.gy);
            if (std::isinf(best[i])) {
                unreachable++;
            } else if (!got) {
                fellShort++;
            } else {
                reached++;
                double ratio = RouteLength(route) / best[i];
                sumRatio += ratio;
                worst = std::max(worst, ratio);
            }
        }
    }
    state.counters["mean_ratio"] = reached ? sumRatio / reached : 0;
    state.counters["worst_ratio"] = worst;
    state.counters["reached"] = reached;
    state.counters["unreachable"] = unreachable;
    state.counters["fell_short"] = fellShort;
    PathFinder::DestroyAll();
}

BENCHMARK(BM_RouteLength)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
