// The path finder's costs. R-tree queries against a linear scan over the
// same rectangles (the peer) at 100, 1,000 and 10,000 entries; one search on
// random obstacle fields of 10, 100 and 1,000 obstacles, with the obstacles
// rebuilt before each search (merging included, as when the avoided actors
// move every tick) and on an unchanged set, and with the goal walled in
// (the search runs until it gives up), reporting the longest search against
// one frame at 60 fps (16.7 ms); the merging of tile grids alone; and the
// route length against the shortest route over the visibility graph
// (computed once per field, outside the timing). Then sets that a game can
// make of 2,000 to 128,000 obstacles (HostileSet): clones at one point,
// nested squares, a staircase of equal squares that all overlap, a block of
// tiles and a checkerboard, rebuilt and merged; searched; and rebuilt by
// the main thread while the path worker searches them.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 32 to 34, sources of 6e43eb0; the load inflates
// every figure and widens the spread. R-tree queries among 100, 1,000 and
// 10,000 entries 30 ns, 155 ns and 698 ns against the linear scan's 209 ns,
// 2.9 us and 47 us. A search among 10, 100 and 1,000 obstacles: unchanged
// 4.0 us, 27 us and 891 us; rebuilt 5.5 us, 128 us and 1.8 ms [1.8 - 2.2];
// walled in 23 us, 127 us and 2.1 ms, rebuilt and walled in 25 us, 233 us and
// 3.0 ms [2.8 - 3.3], within a 60 fps frame. Merging tile grids 3.2 us,
// 12 us and 121 us (1.7 ms at 76815e2).
//
// Rebuilt and merged (BM_RebuildAndMerge), at 2,000, 8,000, 32,000 and
// 128,000 obstacles: clones at one point 94 us, 404 us, 1.7 ms and 8.0 ms
// [7.3 - 9.7]; nested squares 316 us, 2.1 ms, 9.7 ms and 41 ms; the
// staircase 1.5 ms, 7.8 ms, 27 ms and 179 ms [139 - 249]; the block 294 us,
// 1.3 ms, 7.0 ms and 33 ms; the checkerboard 2.2 ms, 8.1 ms, 47 ms and
// 201 ms [161 - 252]. At 9f3714a, one run each at a load of 5 to 15, these
// took 10.9 ms, 223 ms, 3.9 s and 137 s at one point; 14 ms, 350 ms, 6.0 s
// and 82 s nested; 45 s for the staircase of 2,000 (its merging grew with
// the cube); 4.4 ms, 22 ms, 111 ms and 596 ms for the block; 1.8 ms, 13 ms,
// 51 ms and 280 ms for the checkerboard.
//
// A search from (-1000, 50) across the merged set (BM_SearchAcross) takes a
// few microseconds but on the checkerboard (374 us, 1.0 ms, 3.8 ms and
// 15 ms) and the staircase, whose squares every line of the search meets:
// 409 ms, 1.6 s and 7.3 s at 2,000 to 32,000 (109 ms at 128,000, whose
// squares reach past the search's range). A mover inside such a pile
// (BM_SearchInsidePile) 33 ms, 151 ms, 917 ms and 3.4 s at 250, 500, 1,000
// and 2,000 squares; with each of the smoothing's line tests searching the
// tree (rows.py --against 5feaa80, 3 rounds, load 30) 786 ms, 6.1 s and
// 46 s at 250 to 1,000.
//
// The main thread's rebuild while the worker searches the set over and over
// (BM_RebuildDuringSearches; the longest of 20 rebuilds a run, 3 runs
// unpinned at a load of 25 to 29): it waits for no search, and takes at
// most 0.35, 2.8, 11 and 26 ms at one point, 2,000 to 128,000 (the copy of
// the set; at 128,000, 5 MB of fresh pages), and 1.3, 6.5, 0.6 and 3.8 ms
// on the checkerboard. At 9f3714a it waited for the finder's lock up to
// 7.4 ms, 150 ms and 5.4 s at one point (2,000 to 32,000), and 207 ms,
// 808 ms and 6.3 s on the checkerboard.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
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
    state.counters["max_search_ms"] = longest;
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

// Sets a game can make of n obstacles: clones at one point, a full block of
// tiles, a staircase of equal squares that all overlap and never join,
// concentric squares (each holds the smaller ones) and a checkerboard,
// whose tiles only meet at corners.
enum HostileShape { kOnePoint, kTileBlock, kStaircase, kNested, kCheckerboard };

std::vector<ObstacleShape> HostileSet(int shape, int n) {
    std::vector<ObstacleShape> shapes;
    int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int k = 0; k < n; k++) {
        switch (shape) {
        case kOnePoint: shapes.push_back(ObstacleShape{100, 100, 32, 32}); break;
        case kTileBlock: shapes.push_back(ObstacleShape{(k % cols) * 32 + 16.0, (k / cols) * 32 + 16.0, 32, 32}); break;
        case kStaircase: shapes.push_back(ObstacleShape{double(k), double(k), 2.0 * n, 2.0 * n}); break;
        case kNested: shapes.push_back(ObstacleShape{0, 0, 2.0 * (k + 1), 2.0 * (k + 1)}); break;
        default: {
            int row = 2 * k / (2 * cols), col = 2 * k % (2 * cols) + row % 2;
            shapes.push_back(ObstacleShape{col * 32 + 16.0, row * 32 + 16.0, 32, 32});
        }
        }
    }
    return shapes;
}

// A rebuild of the whole set and its merging, as when the avoided actors
// moved since the last search: processor time of the thread.
void BM_RebuildAndMerge(benchmark::State& state) {
    std::vector<ObstacleShape> shapes = HostileSet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PathFinder* finder = PathFinder::Acquire("Hostile");
    double signature = 0;
    for (auto _ : state) {
        finder->ReplaceObstacles(++signature, shapes.data(), static_cast<int32_t>(shapes.size()));
        finder->Lock();
        finder->MergeObstacles();
        finder->Unlock();
    }
    state.counters["left"] = finder->Obstacles().Count();
    PathFinder::Release(finder);
    PathFinder::DestroyAll();
}

BENCHMARK(BM_RebuildAndMerge)
    ->ArgNames({"shape", "obstacles"})
    ->ArgsProduct({{kOnePoint, kTileBlock, kStaircase, kNested, kCheckerboard}, {2000, 8000, 32000, 128000}})
    ->Unit(benchmark::kMillisecond);

// One search of such a set, merged beforehand, from (-1000, 50) to far
// right of it (inside the staircase's pile from 2,000 squares on):
// processor time of the thread.
void BM_SearchAcross(benchmark::State& state) {
    std::vector<ObstacleShape> shapes = HostileSet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    PathFinder* finder = PathFinder::Acquire("Across");
    finder->ReplaceObstacles(1, shapes.data(), static_cast<int32_t>(shapes.size()));
    finder->Lock();
    finder->MergeObstacles();
    finder->Unlock();
    DynArray<PathFinderPoint> route;
    for (auto _ : state) finder->SearchRoute(PathQuery{-1000, 50, 100000, 60, 8, 8}, &route);
    state.counters["nodes"] = finder->NodeCount();
    state.counters["points"] = route.count;
    PathFinder::Release(finder);
    PathFinder::DestroyAll();
}

BENCHMARK(BM_SearchAcross)
    ->ArgNames({"shape", "obstacles"})
    ->ArgsProduct({{kOnePoint, kTileBlock, kStaircase, kNested, kCheckerboard}, {2000, 8000, 32000, 128000}})
    ->Unit(benchmark::kMillisecond);

// A mover inside a staircase of n squares of side 2n, which every line of
// the search crosses: the smoothing's line tests, at most kStepLimit^2 / 2
// of them, each find an obstacle in the way among the n. Processor time of
// one search, the set merged beforehand.
void BM_SearchInsidePile(benchmark::State& state) {
    std::vector<ObstacleShape> shapes = HostileSet(kStaircase, static_cast<int>(state.range(0)));
    PathFinder* finder = PathFinder::Acquire("Pile");
    finder->ReplaceObstacles(1, shapes.data(), static_cast<int32_t>(shapes.size()));
    finder->Lock();
    finder->MergeObstacles();
    finder->Unlock();
    DynArray<PathFinderPoint> route;
    for (auto _ : state) finder->SearchRoute(PathQuery{0, 0, 100000, 60, 4, 4}, &route);
    state.counters["points"] = route.count;
    PathFinder::Release(finder);
    PathFinder::DestroyAll();
}

BENCHMARK(BM_SearchInsidePile)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The main thread rebuilding the set while the path worker searches it
// over and over (each search merging the previous rebuild): the longest a
// rebuild took, against a frame at 60 fps, over the iterations' rebuilds,
// one every 5 ms.
void BM_RebuildDuringSearches(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    std::vector<ObstacleShape> shapes = HostileSet(shape, static_cast<int>(state.range(1)));
    PathFinder* finder = PathFinder::Acquire("Contended");
    finder->ReplaceObstacles(0, shapes.data(), static_cast<int32_t>(shapes.size()));
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    std::thread worker([&] {
        DynArray<PathFinderPoint> route;
        while (!stop.load()) {
            finder->SearchRoute(PathQuery{-1000, 50, 100000, 60, 8, 8}, &route);
            searches++;
        }
    });
    while (searches.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double longest = 0, signature = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        finder->ReplaceObstacles(++signature, shapes.data(), static_cast<int32_t>(shapes.size()));
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        longest = std::max(longest, took);
        state.SetIterationTime(took);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    worker.join();
    state.counters["max_wait_ms"] = longest * 1000;
    state.counters["searches"] = searches.load();
    PathFinder::Release(finder);
    PathFinder::DestroyAll();
}

BENCHMARK(BM_RebuildDuringSearches)
    ->ArgNames({"shape", "obstacles"})
    ->ArgsProduct({{kOnePoint, kTileBlock, kCheckerboard}, {2000, 8000, 32000, 128000}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
