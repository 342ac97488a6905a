// Random bytes as R-tree edits and as obstacle fields for a search. The
// first byte chooses. R-tree: inserts, removals (of entries present or not)
// and queries, every query compared with a scan of the live entries, and
// Holds with what is live. Search: obstacles, mover and both ends from
// values on a game's scale, of any magnitude from denormal to past the
// reach, from a list of edge values, or as raw floats (NaN and infinities
// included), sizes negative as well; the search must end, its route must
// start at the start and hold no non-finite point, and the merged tree must
// hold each obstacle once, under a true rectangle, none within another and
// no two in line (equal width and centre x, or height and centre y) that
// meet.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "actions/PathFinder.h"
#include "actions/RTree.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    bool More() const { return size > 0; }
    uint8_t Byte() {
        if (size == 0) return 0;
        size--;
        return *data++;
    }
    int16_t Short() { return static_cast<int16_t>(Byte() | Byte() << 8); }
    float Value() {
        static const float kEdges[] = {0.0f,     -0.0f,           1.0f,     -1.0f,    0.5f,     1.0000001f,
                                       1e15f,    -1e15f,          1.1e15f,  -1.1e15f, 1e6f,     FLT_MAX,
                                       -FLT_MAX, FLT_MIN,         -FLT_MIN, 1.4e-45f, -1.4e-45f, 3e-45f,
                                       1e-40f,   FLT_TRUE_MIN * 3, 16.0f,    -16.0f};
        uint8_t kind = Byte();
        if (kind < 176) return static_cast<float>(Short()) / 4.0f;
        // 2^-160 to 2^95 times a 16-bit value: denormals to past the reach.
        if (kind < 208) return std::ldexp(static_cast<float>(Short()), static_cast<int>(Byte()) - 160);
        if (kind < 240) return kEdges[Byte() % (sizeof kEdges / sizeof kEdges[0])];
        uint32_t bits = static_cast<uint32_t>(Byte()) | static_cast<uint32_t>(Byte()) << 8 |
                        static_cast<uint32_t>(Byte()) << 16 | static_cast<uint32_t>(Byte()) << 24;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

int Collect(void* data, void* context) {
    static_cast<std::vector<void*>*>(context)->push_back(data);
    return 1;
}

void FuzzTree(Reader& in) {
    RTree tree;
    std::vector<RTreeRect> rects(512);
    std::vector<bool> live(512, false);
    while (in.More()) {
        uint8_t op = in.Byte();
        size_t k = in.Byte() | (static_cast<size_t>(in.Byte() & 1) << 8);
        RTreeRect r{static_cast<float>(in.Short()), static_cast<float>(in.Short()), 0, 0};
        r.maxX = r.minX + (in.Byte() & 63);
        r.maxY = r.minY + (in.Byte() & 63);
        if (op % 3 == 0 && !live[k]) {
            rects[k] = r;
            live[k] = true;
            tree.InsertRect(r, &rects[k]);
        } else if (op % 3 == 1) {
            if (live[k] && !tree.Holds(rects[k], &rects[k])) __builtin_trap();
            int gone = tree.RemoveRect(live[k] ? rects[k] : r, &rects[k]);
            if (gone != (live[k] ? 0 : 1)) __builtin_trap();
            live[k] = false;
            if (tree.Holds(rects[k], &rects[k])) __builtin_trap();
        } else {
            std::vector<void*> found;
            int32_t n = 0;
            tree.Search(r, &n, Collect, &found);
            size_t expected = 0;
            for (size_t i = 0; i < rects.size(); i++)
                if (live[i] && RTreeOverlap(rects[i], r)) expected++;
            if (found.size() != expected || n != static_cast<int32_t>(expected)) __builtin_trap();
        }
    }
}

void FuzzSearch(Reader& in) {
    PathFinder* finder = PathFinder::Acquire("Fuzz");
    if (finder == nullptr) return;
    std::vector<ObstacleShape> shapes;
    int count = in.Byte() % 48;
    for (int i = 0; i < count && in.More(); i++) {
        ObstacleShape s;
        s.x = in.Value();
        s.y = in.Value();
        s.width = in.Value();
        s.height = in.Value();
        shapes.push_back(s);
    }
    finder->ReplaceObstacles(1.0, shapes.data(), static_cast<int32_t>(shapes.size()));
    PathQuery q{in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value()};
    DynArray<PathFinderPoint> route;
    if (finder->SearchRoute(q, &route)) {
        std::set<const void*> seen;
        std::vector<const Obstacle*> merged;
        for (RTree::Iterator it(finder->Obstacles()); it.Valid(); it.Next()) {
            const RTreeRect& r = it.Entry().rect;
            if (!seen.insert(it.Entry().data).second || !(r.minX <= r.maxX && r.minY <= r.maxY)) __builtin_trap();
            merged.push_back(static_cast<const Obstacle*>(it.Entry().data));
        }
        for (const Obstacle* a : merged)
            for (const Obstacle* b : merged) {
                if (a == b) continue;
                const bool inLine = (a->width == b->width && a->centreX == b->centreX) ||
                                    (a->height == b->height && a->centreY == b->centreY);
                if (Obstacle::Contains(*a, *b) || (inLine && RTreeOverlap(a->TreeRect(), b->TreeRect())))
                    __builtin_trap();
            }
        if (route.count < 1) __builtin_trap();
        bool finiteStart = std::isfinite(static_cast<float>(q.startX)) && std::isfinite(static_cast<float>(q.startY));
        if (finiteStart && (route.data[0].x != static_cast<float>(q.startX) || route.data[0].y != static_cast<float>(q.startY)))
            __builtin_trap();
        bool finiteQuery = finiteStart && std::isfinite(static_cast<float>(q.goalX)) &&
                           std::isfinite(static_cast<float>(q.goalY)) && std::isfinite(static_cast<float>(q.moverWidth)) &&
                           std::isfinite(static_cast<float>(q.moverHeight));
        for (int32_t i = 0; finiteQuery && i < route.count; i++)
            if (!std::isfinite(route.data[i].x) || !std::isfinite(route.data[i].y)) __builtin_trap();
    }
    PathFinder::Release(finder);
    PathFinder::DestroyAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    if (in.Byte() & 1) {
        FuzzSearch(in);
    } else {
        FuzzTree(in);
    }
    return 0;
}
