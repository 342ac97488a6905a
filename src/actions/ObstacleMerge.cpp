// ObstacleMerge: the covering passes and the joins in line.
#include "actions/ObstacleMerge.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <set>

#include "foundation/Poisoned.h"

namespace {

bool Raised(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Fresh memory costs a page fault a page, which can add up to milliseconds
// for the arrays of a large set: they are filled a block at a time, with a
// look at the stop after each.
constexpr size_t kBlock = 4096;

template <typename T>
bool Fill(std::vector<T>& v, size_t n, const T& value, const std::atomic<bool>* stop) {
    v.clear();
    v.reserve(n);
    while (v.size() < n) {
        v.insert(v.end(), std::min(kBlock, n - v.size()), value);
        if (Raised(stop)) return false;
    }
    return true;
}

// 0, 1, ... n - 1.
bool FillCount(std::vector<int32_t>& v, size_t n, const std::atomic<bool>* stop) {
    v.clear();
    v.reserve(n);
    for (size_t i = 0; i < n; i++) {
        v.push_back(static_cast<int32_t>(i));
        if (i % kBlock == 0 && Raised(stop)) return false;
    }
    return true;
}

// std::sort in steps: blocks of kBlock sorted, then merged pairwise
// through spare (which it resizes), with a look at the stop after each
// block and each merge of two.
template <typename Less>
bool SortLooking(std::vector<int32_t>& v, std::vector<int32_t>& spare, Less less, const std::atomic<bool>* stop) {
    const size_t n = v.size();
    for (size_t at = 0; at < n; at += kBlock) {
        std::sort(v.begin() + static_cast<std::ptrdiff_t>(at),
                  v.begin() + static_cast<std::ptrdiff_t>(std::min(n, at + kBlock)), less);
        if (Raised(stop)) return false;
    }
    if (n <= kBlock) return true;
    if (!Fill(spare, n, 0, stop)) return false;
    for (size_t width = kBlock; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            auto first = v.begin() + static_cast<std::ptrdiff_t>(lo);
            auto middle = v.begin() + static_cast<std::ptrdiff_t>(std::min(n, lo + width));
            auto last = v.begin() + static_cast<std::ptrdiff_t>(std::min(n, lo + 2 * width));
            std::merge(first, middle, middle, last, spare.begin() + static_cast<std::ptrdiff_t>(lo), less);
            if (Raised(stop)) return false;
        }
        v.swap(spare);
    }
    return true;
}

// Finds the rectangles that one before them covers, in the order by left
// edge up, right edge down, top edge up, bottom edge down, then place given.
// A rectangle that covers another comes before it in that order unless the
// two are equal, so "covered by one before it" drops every covered
// rectangle and the later of equal ones, and what remains covers none of
// the rest.
class CoverPass {
public:
    CoverPass(const std::vector<RTreeRect>& rects, const std::atomic<bool>* stop) : rects_(rects), stop_(stop) {}

    // covered[i] for every rectangle; false when the stop came first.
    bool Run(std::vector<uint8_t>& covered);

private:
    const RTreeRect& At(int32_t position) const { return rects_[static_cast<size_t>(order_[position])]; }
    // Marks what the positions [lo, hi) of the order cover among themselves,
    // leaving byRight_[lo, hi) sorted by right edge down.
    bool Solve(int32_t lo, int32_t hi);
    // A Fenwick tree of the largest bottom edge by rank of top edge.
    void Raise(int32_t position);
    void Lower(int32_t position);
    float Deepest(int32_t position) const;

    const std::vector<RTreeRect>& rects_;
    const std::atomic<bool>* stop_;
    std::vector<uint8_t>* covered_ = nullptr;
    std::vector<int32_t> order_;   // the distinct rectangles, in the order
    std::vector<int32_t> byRight_; // positions in order_
    std::vector<int32_t> scratch_;
    std::vector<int32_t> topRank_; // by position, 1-based
    std::vector<float> fenwick_;
};

bool CoverPass::Run(std::vector<uint8_t>& covered) {
    covered_ = &covered;
    if (!Fill(covered, rects_.size(), uint8_t(0), stop_) || !FillCount(order_, rects_.size(), stop_)) return false;
    auto inOrder = [this](int32_t a, int32_t b) {
        const RTreeRect& x = rects_[static_cast<size_t>(a)];
        const RTreeRect& y = rects_[static_cast<size_t>(b)];
        if (x.minX != y.minX) return x.minX < y.minX;
        if (x.maxX != y.maxX) return x.maxX > y.maxX;
        if (x.minY != y.minY) return x.minY < y.minY;
        if (x.maxY != y.maxY) return x.maxY > y.maxY;
        return a < b;
    };
    if (!SortLooking(order_, scratch_, inOrder, stop_)) return false;
    // Equal rectangles lie together: all but the first go here, so that
    // clones at one point cost a sort.
    size_t kept = 0;
    for (size_t k = 0; k < order_.size(); k++) {
        if (k % kBlock == 0 && Raised(stop_)) return false;
        const int32_t i = order_[k];
        const RTreeRect& r = rects_[static_cast<size_t>(i)];
        if (kept > 0) {
            const RTreeRect& last = rects_[static_cast<size_t>(order_[kept - 1])];
            if (r.minX == last.minX && r.maxX == last.maxX && r.minY == last.minY && r.maxY == last.maxY) {
                covered[static_cast<size_t>(i)] = 1;
                continue;
            }
        }
        order_[kept++] = i;
    }
    order_.resize(kept);
    const int32_t d = static_cast<int32_t>(kept);
    // Ranks of the top edges, equal edges sharing one; byRight_ serves as
    // the order by top edge until Solve fills it.
    if (!FillCount(byRight_, kept, stop_) ||
        !SortLooking(byRight_, scratch_, [this](int32_t a, int32_t b) { return At(a).minY < At(b).minY; }, stop_) ||
        !Fill(topRank_, kept, 0, stop_))
        return false;
    int32_t rank = 0;
    for (int32_t k = 0; k < d; k++) {
        const int32_t p = byRight_[static_cast<size_t>(k)];
        if (k == 0 || At(byRight_[static_cast<size_t>(k - 1)]).minY < At(p).minY) rank++;
        topRank_[static_cast<size_t>(p)] = rank;
    }
    return Fill(fenwick_, static_cast<size_t>(rank) + 1, -std::numeric_limits<float>::infinity(), stop_) &&
           Fill(scratch_, kept, 0, stop_) && (d == 0 || Solve(0, d));
}

bool CoverPass::Solve(int32_t lo, int32_t hi) {
    if (hi - lo == 1) {
        byRight_[static_cast<size_t>(lo)] = lo;
        return true;
    }
    const int32_t mid = lo + (hi - lo) / 2;
    if (!Solve(lo, mid) || !Solve(mid, hi)) return false;
    // Every position of the left half comes before every one of the right
    // half, so its left edge is not to the right: a right rectangle is
    // covered by a left one that reaches as far right, starts as high and
    // ends as low. Left ones are entered by right edge down, so each right
    // one, taken in the same order, finds those that reach as far right.
    int32_t entered = lo;
    for (int32_t q = mid; q < hi; q++) {
        if (Raised(stop_)) return false;
        const int32_t b = byRight_[static_cast<size_t>(q)];
        const RTreeRect& rb = At(b);
        while (entered < mid && At(byRight_[static_cast<size_t>(entered)]).maxX >= rb.maxX)
            Raise(byRight_[static_cast<size_t>(entered++)]);
        if (Deepest(b) >= rb.maxY) (*covered_)[static_cast<size_t>(order_[static_cast<size_t>(b)])] = 1;
    }
    for (int32_t k = lo; k < entered; k++) Lower(byRight_[static_cast<size_t>(k)]);
    auto first = byRight_.begin() + lo, middle = byRight_.begin() + mid, last = byRight_.begin() + hi;
    std::merge(first, middle, middle, last, scratch_.begin() + lo,
               [this](int32_t a, int32_t b) { return At(a).maxX > At(b).maxX; });
    std::copy(scratch_.begin() + lo, scratch_.begin() + hi, first);
    return !Raised(stop_);
}

void CoverPass::Raise(int32_t position) {
    const float bottom = At(position).maxY;
    const size_t size = fenwick_.size();
    for (size_t i = static_cast<size_t>(topRank_[static_cast<size_t>(position)]); i < size; i += i & (~i + 1))
        fenwick_[i] = std::max(fenwick_[i], bottom);
}

void CoverPass::Lower(int32_t position) {
    const size_t size = fenwick_.size();
    for (size_t i = static_cast<size_t>(topRank_[static_cast<size_t>(position)]); i < size; i += i & (~i + 1))
        fenwick_[i] = -std::numeric_limits<float>::infinity();
}

// The largest bottom edge among the entered rectangles whose top edge is at
// or above that of the rectangle at position.
float CoverPass::Deepest(int32_t position) const {
    float deepest = -std::numeric_limits<float>::infinity();
    for (size_t i = static_cast<size_t>(topRank_[static_cast<size_t>(position)]); i > 0; i -= i & (~i + 1))
        deepest = std::max(deepest, fenwick_[i]);
    return deepest;
}

// The nodes of the line sets, taken from blocks that all go with the sets:
// a merge given up at its stop frees a block per thousand nodes, not every
// node. Blocks double from 1 KiB to 64 KiB, so that a small set takes a
// small one. A node given back stays taken until then; under
// AddressSanitizer it is poisoned, so that a stale use of it is reported.
class NodeArena {
public:
    void* Take(size_t bytes) {
        bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
        if (blocks_.empty() || used_ + bytes > blockBytes_) {
            if (!blocks_.empty() && blockBytes_ < kMostBytes) blockBytes_ *= 2;
            blocks_.push_back(Block{std::unique_ptr<unsigned char[]>(new unsigned char[blockBytes_]), blockBytes_});
            used_ = 0;
        }
        void* taken = blocks_.back().bytes.get() + used_;
        used_ += bytes;
        return taken;
    }
    static void GiveBack(void* node, size_t bytes) { PoisonBytes(node, bytes); }
    ~NodeArena() {
        for (Block& block : blocks_) UnpoisonBytes(block.bytes.get(), block.size);
    }

private:
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size;
    };
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static constexpr size_t kMostBytes = 64 * 1024;
    std::vector<Block> blocks_;
    size_t blockBytes_ = 1024;
    size_t used_ = 0;
};

template <typename T>
struct ArenaAllocator {
    using value_type = T;
    NodeArena* arena;

    explicit ArenaAllocator(NodeArena* a) : arena(a) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T))); }
    void deallocate(T* node, size_t n) { NodeArena::GiveBack(node, n * sizeof(T)); }
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const {
        return arena == other.arena;
    }
    template <typename U>
    bool operator!=(const ArenaAllocator<U>& other) const {
        return arena != other.arena;
    }
};

struct Item {
    Obstacle obstacle;
    RTreeRect rect;
};

// Where an obstacle lies in its line: a column is the obstacles of one
// width and centre x, ordered by top edge; a row those of one height and
// centre y, ordered by left edge.
struct Place {
    float size, centre, low;
};

template <bool kColumn>
Place PlaceOf(const Item& item) {
    return kColumn ? Place{item.obstacle.width, item.obstacle.centreX, item.rect.minY}
                   : Place{item.obstacle.height, item.obstacle.centreY, item.rect.minX};
}

template <bool kColumn>
float HighOf(const Item& item) {
    return kColumn ? item.rect.maxY : item.rect.maxX;
}

bool SameLine(const Place& a, const Place& b) { return a.size == b.size && a.centre == b.centre; }

bool Before(const Place& a, const Place& b) {
    if (a.size != b.size) return a.size < b.size;
    if (a.centre != b.centre) return a.centre < b.centre;
    return a.low < b.low;
}

template <bool kColumn>
struct LineOrder {
    using is_transparent = void;
    const std::vector<Item>* items;

    const Item& ItemAt(int32_t i) const { return (*items)[static_cast<size_t>(i)]; }
    bool operator()(int32_t a, int32_t b) const {
        Place pa = PlaceOf<kColumn>(ItemAt(a)), pb = PlaceOf<kColumn>(ItemAt(b));
        if (Before(pa, pb)) return true;
        if (Before(pb, pa)) return false;
        return a < b;
    }
    bool operator()(int32_t a, const Place& p) const { return Before(PlaceOf<kColumn>(ItemAt(a)), p); }
    bool operator()(const Place& p, int32_t a) const { return Before(p, PlaceOf<kColumn>(ItemAt(a))); }
};

// The examined obstacles of every column (or row). Those of one line are
// apart, none meeting another (they would have joined), so their top edges
// and their bottom edges run in the same order, and the ones that meet a
// given span are its neighbours in that order.
template <bool kColumn>
class Lines {
public:
    Lines(const std::vector<Item>& items, NodeArena* arena)
        : items_(items), set_(LineOrder<kColumn>{&items}, ArenaAllocator<int32_t>(arena)) {}

    void Insert(int32_t i) { set_.insert(i); }
    void Erase(int32_t i) { set_.erase(i); }

    // An examined obstacle in line with item that meets it, or -1.
    int32_t Partner(const Item& item) const {
        const Place place = PlaceOf<kColumn>(item);
        auto next = set_.lower_bound(place);
        if (next != set_.begin()) {
            const Item& before = items_[static_cast<size_t>(*std::prev(next))];
            if (SameLine(PlaceOf<kColumn>(before), place) && HighOf<kColumn>(before) >= place.low)
                return *std::prev(next);
        }
        if (next != set_.end()) {
            const Place after = PlaceOf<kColumn>(items_[static_cast<size_t>(*next)]);
            if (SameLine(after, place) && after.low <= HighOf<kColumn>(item)) return *next;
        }
        return -1;
    }

private:
    const std::vector<Item>& items_;
    std::set<int32_t, LineOrder<kColumn>, ArenaAllocator<int32_t>> set_;
};

// Marks gone what another remaining obstacle covers.
bool DropCovered(const std::vector<Item>& items, std::vector<uint8_t>& gone, const std::atomic<bool>* stop) {
    std::vector<int32_t> left;
    std::vector<RTreeRect> rects;
    left.reserve(items.size());
    rects.reserve(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        if (i % kBlock == 0 && Raised(stop)) return false;
        if (gone[i]) continue;
        left.push_back(static_cast<int32_t>(i));
        rects.push_back(items[i].rect);
    }
    std::vector<uint8_t> covered;
    if (!CoverPass(rects, stop).Run(covered)) return false;
    for (size_t k = 0; k < left.size(); k++)
        if (covered[k]) gone[static_cast<size_t>(left[k])] = 1;
    return true;
}

// Joins the runs of each row: sorted by row and left edge, a run of
// obstacles of one row whose rectangles meet becomes one, in the place of
// the first given of the run.
bool JoinRows(std::vector<Item>& items, std::vector<uint8_t>& gone, bool* joined, const std::atomic<bool>* stop) {
    std::vector<int32_t> sorted;
    sorted.reserve(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        if (i % kBlock == 0 && Raised(stop)) return false;
        if (!gone[i]) sorted.push_back(static_cast<int32_t>(i));
    }
    std::vector<int32_t> spare;
    if (!SortLooking(sorted, spare, LineOrder<false>{&items}, stop)) return false;
    size_t k = 0;
    while (k < sorted.size()) {
        if (Raised(stop)) return false;
        // The run starting at k: its first given obstacle takes the cover.
        size_t end = k + 1;
        int32_t first = sorted[k];
        Obstacle cover = items[static_cast<size_t>(sorted[k])].obstacle;
        float high = items[static_cast<size_t>(sorted[k])].rect.maxX;
        const Place row = PlaceOf<false>(items[static_cast<size_t>(sorted[k])]);
        for (; end < sorted.size(); end++) {
            const Item& next = items[static_cast<size_t>(sorted[end])];
            if (!SameLine(PlaceOf<false>(next), row) || next.rect.minX > high) break;
            Obstacle::MergeWith(cover, next.obstacle);
            high = std::max(high, next.rect.maxX);
            first = std::min(first, sorted[end]);
        }
        if (end > k + 1) {
            for (size_t m = k; m < end; m++) gone[static_cast<size_t>(sorted[m])] = 1;
            gone[static_cast<size_t>(first)] = 0;
            items[static_cast<size_t>(first)] = Item{cover, cover.TreeRect()};
            *joined = true;
        }
        k = end;
    }
    return true;
}

// Examines the remaining obstacles in the order given; each joins every
// examined one in line with it that it meets, in its row first, and the
// joined obstacle takes the place of the first given of the two.
bool JoinInLine(std::vector<Item>& items, std::vector<uint8_t>& gone, bool* joined, const std::atomic<bool>* stop) {
    NodeArena arena; // outlives the sets
    Lines<true> columns(items, &arena);
    Lines<false> rows(items, &arena);
    for (size_t i = 0; i < items.size(); i++) {
        if (gone[i]) continue;
        int32_t at = static_cast<int32_t>(i);
        for (;;) {
            if (Raised(stop)) return false;
            int32_t partner = rows.Partner(items[static_cast<size_t>(at)]);
            if (partner < 0) partner = columns.Partner(items[static_cast<size_t>(at)]);
            if (partner < 0) break;
            columns.Erase(partner);
            rows.Erase(partner);
            Item& item = items[static_cast<size_t>(at)];
            Obstacle::MergeWith(item.obstacle, items[static_cast<size_t>(partner)].obstacle);
            item.rect = item.obstacle.TreeRect();
            if (partner < at) {
                items[static_cast<size_t>(partner)] = item;
                gone[static_cast<size_t>(at)] = 1;
                at = partner;
            } else {
                gone[static_cast<size_t>(partner)] = 1;
            }
            *joined = true;
        }
        columns.Insert(at);
        rows.Insert(at);
    }
    return true;
}

} // namespace

bool MergeObstacleSet(std::vector<Obstacle>& set, const std::atomic<bool>* stop) {
    std::vector<Item> items;
    items.reserve(set.size());
    for (const Obstacle& o : set) {
        if (items.size() % kBlock == 0 && Raised(stop)) return false;
        items.push_back(Item{o, o.TreeRect()});
    }
    std::vector<uint8_t> gone;
    bool joined = false;
    if (!Fill(gone, set.size(), uint8_t(0), stop) || !DropCovered(items, gone, stop) || !JoinRows(items, gone, &joined, stop) ||
        !JoinInLine(items, gone, &joined, stop))
        return false;
    if (joined && !DropCovered(items, gone, stop)) return false;
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); i++)
        if (!gone[i]) set[kept++] = items[i].obstacle;
    set.resize(kept);
    return true;
}
