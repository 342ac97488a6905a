// Random obstacle fields for the path finder and the shortest route around
// them, worked out independently of the finder: a visibility graph over the
// corners of the obstacles grown by the mover's size, searched with A*.
// Shared by the search tests and the benchmarks.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <vector>

namespace pathoracle {

// An obstacle by centre and full size, as the finder receives it.
struct Box {
    double cx, cy, w, h;
};

struct Field {
    std::vector<Box> boxes;
    double moverW = 0, moverH = 0;
    double sx = 0, sy = 0, gx = 0, gy = 0;
};

struct Grown {
    double x0, y0, x1, y1;
};

inline Grown GrowBox(const Box& b, double mw, double mh) {
    double hx = (b.w + mw) / 2, hy = (b.h + mh) / 2;
    return Grown{b.cx - hx, b.cy - hy, b.cx + hx, b.cy + hy};
}

// Strictly inside, by more than eps.
inline bool InsideGrown(const Grown& g, double x, double y, double eps = 0) {
    return x > g.x0 + eps && x < g.x1 - eps && y > g.y0 + eps && y < g.y1 - eps;
}

// True when the segment runs through the open interior of g by more than a
// rounding error; touching a border or a corner is allowed.
inline bool SegmentEntersGrown(const Grown& g, double ax, double ay, double bx, double by) {
    const double eps = 1e-7;
    double lo = 0, hi = 1;
    double d[2] = {bx - ax, by - ay};
    double p[2] = {ax, ay};
    double mins[2] = {g.x0 + eps, g.y0 + eps};
    double maxs[2] = {g.x1 - eps, g.y1 - eps};
    for (int k = 0; k < 2; k++) {
        if (d[k] == 0) {
            if (!(p[k] > mins[k] && p[k] < maxs[k])) return false;
            continue;
        }
        double t0 = (mins[k] - p[k]) / d[k];
        double t1 = (maxs[k] - p[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    }
    return lo < hi;
}

// Length of the shortest route from start to goal that never enters a grown
// obstacle; infinity when there is none. The obstacles are grown by a further
// 0.02 so that obstacles whose borders touch leave no slit of width zero for
// the route to slip through.
inline double ShortestRoute(const Field& f) {
    std::vector<Grown> grown;
    for (const Box& b : f.boxes) grown.push_back(GrowBox(b, f.moverW + 0.04, f.moverH + 0.04));
    struct P {
        double x, y;
    };
    std::vector<P> pts{{f.sx, f.sy}, {f.gx, f.gy}};
    for (const Grown& g : grown) {
        const P corners[4] = {{g.x0, g.y0}, {g.x1, g.y0}, {g.x1, g.y1}, {g.x0, g.y1}};
        for (const P& c : corners) {
            bool buried = false;
            for (const Grown& o : grown) buried = buried || InsideGrown(o, c.x, c.y, 1e-7);
            if (!buried) pts.push_back(c);
        }
    }
    auto visible = [&](size_t a, size_t b) {
        double minx = std::min(pts[a].x, pts[b].x), maxx = std::max(pts[a].x, pts[b].x);
        double miny = std::min(pts[a].y, pts[b].y), maxy = std::max(pts[a].y, pts[b].y);
        for (const Grown& g : grown) {
            if (g.x1 < minx || g.x0 > maxx || g.y1 < miny || g.y0 > maxy) continue;
            if (SegmentEntersGrown(g, pts[a].x, pts[a].y, pts[b].x, pts[b].y)) return false;
        }
        return true;
    };
    auto dist = [&](size_t a, size_t b) { return std::hypot(pts[a].x - pts[b].x, pts[a].y - pts[b].y); };
    // A* with the straight distance; edges are tested when a vertex is settled.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> g(pts.size(), inf);
    std::vector<bool> done(pts.size(), false);
    using Item = std::pair<double, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    g[0] = 0;
    open.push({dist(0, 1), 0});
    while (!open.empty()) {
        size_t u = open.top().second;
        open.pop();
        if (done[u]) continue;
        done[u] = true;
        if (u == 1) return g[1];
        for (size_t v = 0; v < pts.size(); v++) {
            if (done[v] || v == u) continue;
            double ng = g[u] + dist(u, v);
            if (ng >= g[v]) continue;
            if (!visible(u, v)) continue;
            g[v] = ng;
            open.push({ng + dist(v, 1), v});
        }
    }
    return inf;
}

// A point strictly outside every grown obstacle, by at least one unit.
inline bool FreePoint(const Field& f, double x, double y) {
    for (const Box& b : f.boxes) {
        Grown g = GrowBox(b, f.moverW, f.moverH);
        if (x > g.x0 - 1 && x < g.x1 + 1 && y > g.y0 - 1 && y < g.y1 + 1) return false;
    }
    return true;
}

inline bool PickEnds(Field& f, std::mt19937& rng, double width, double height) {
    std::uniform_int_distribution<int> px(0, static_cast<int>(width)), py(0, static_cast<int>(height));
    for (int tries = 0; tries < 1000; tries++) {
        double x = px(rng), y = py(rng);
        if (!FreePoint(f, x, y)) continue;
        f.sx = x;
        f.sy = y;
        for (int t = 0; t < 1000; t++) {
            double gx = px(rng), gy = py(rng);
            if (!FreePoint(f, gx, gy) || std::hypot(gx - x, gy - y) < width / 3) continue;
            f.gx = gx;
            f.gy = gy;
            return true;
        }
    }
    return false;
}

// Square tiles of a grid, each present with the given chance.
inline Field TileField(std::mt19937& rng, int columns, int rows, int tile, double chance, double mover) {
    Field f;
    f.moverW = f.moverH = mover;
    std::bernoulli_distribution present(chance);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            if (present(rng)) f.boxes.push_back(Box{c * tile + tile / 2.0, r * tile + tile / 2.0, double(tile), double(tile)});
    PickEnds(f, rng, columns * tile, rows * tile);
    return f;
}

// Rectangles of whole-pixel edges anywhere in the world, overlapping freely.
inline Field ShapeField(std::mt19937& rng, int count, double width, double height, int minSize, int maxSize,
                        double moverW, double moverH) {
    Field f;
    f.moverW = moverW;
    f.moverH = moverH;
    std::uniform_int_distribution<int> size(minSize, maxSize);
    std::uniform_int_distribution<int> px(0, static_cast<int>(width)), py(0, static_cast<int>(height));
    for (int i = 0; i < count; i++) {
        int w = size(rng), h = size(rng);
        int left = px(rng) - w / 2, top = py(rng) - h / 2;
        f.boxes.push_back(Box{left + w / 2.0, top + h / 2.0, double(w), double(h)});
    }
    PickEnds(f, rng, width, height);
    return f;
}

} // namespace pathoracle
