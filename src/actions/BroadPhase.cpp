/*
 * Supplies the tables, the ordered set and the rectangle tests that the collision pass's broad
 * phase works with. The pointer map and the cell set share RoundSlots: their inserting methods
 * check Full first, and Grow hands the current round's slots back to the same method to be placed
 * again. OrderedMarks stands apart and has to be sized by Resize before an index is added. RectsOf
 * reads an actor's rectangles, and BoundsMeet compares two such readings through Meet.
 */
#include "actions/BroadPhase.h"

#include <cstring>

#include "actions/ActionPorts.h"
#include "actors/Actor.h"
#include "foundation/Allocation.h"
#include "sprite/GxNode.h"

namespace {

uint32_t HashPointer(const void* p)
{
    uint64_t v = reinterpret_cast<uintptr_t>(p);
    // The callers mask the low bits of the result, so it is taken from the product's upper half,
    // where every bit of the address has had its effect; aligned addresses share their lowest
    // bits.
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> 32);
}

} // namespace

// --- RoundSlots ---------------------------------------------------------------

namespace broad_phase_detail {

template <typename Slot>
template <typename Keep>
bool RoundSlots<Slot>::Grow(Keep keep)
{
    // With no storage, mask_ and used_ are 0 and Full compares 2 with 1, so the first insertion
    // comes here. A table of 64 takes 32 keys; the next finds 66 > 64 and doubles it.
    const uint32_t size = slots_ ? (mask_ + 1) * 2 : 64;
    Slot* fresh = static_cast<Slot*>(engine_malloc(size_t(size) * sizeof(Slot)));
    if (!fresh)
        return false;
    // Round 0 is never current, so zeroed slots read as empty.
    std::memset(static_cast<void*>(fresh), 0, size_t(size) * sizeof(Slot));
    Slot* old = slots_;
    const uint32_t oldSize = slots_ ? mask_ + 1 : 0, oldRound = round_;
    slots_ = fresh;
    mask_ = size - 1;
    // The new table has to be in place, with its count at 0, before `keep` runs, since `keep`
    // inserts through the ordinary method. That cannot grow again: the kept slots fill at most a
    // quarter of the doubled table.
    round_ = 1;
    used_ = 0;
    for (uint32_t k = 0; k < oldSize; k++)
        if (old[k].round == oldRound)
            keep(old[k]);
    engine_free(old);
    return true;
}

template <typename Slot>
void RoundSlots<Slot>::Clear()
{
    used_ = 0;
    // When the counter wraps, slots left from early rounds would match again, so the table is
    // wiped and counting restarts at 1.
    if (++round_ == 0) {
        if (slots_)
            std::memset(static_cast<void*>(slots_), 0, size_t(mask_ + 1) * sizeof(Slot));
        round_ = 1;
    }
}

template <typename Slot>
void RoundSlots<Slot>::Release()
{
    engine_free(slots_);
    slots_ = nullptr;
    mask_ = 0;
    used_ = 0;
    round_ = 1;
}

template class RoundSlots<PointerSlot>;
template class RoundSlots<CellSlot>;

} // namespace broad_phase_detail

// --- PointerSlots -------------------------------------------------------------

int32_t PointerSlots::Find(const void* key) const
{
    if (!slots_)
        return -1;
    // The probe ends because at least half the slots are empty, and the first empty one proves
    // absence because no key is taken out singly within a round.
    for (uint32_t i = HashPointer(key) & mask_;; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.round != round_)
            return -1;
        if (s.key == key)
            return s.value;
    }
}

bool PointerSlots::Set(const void* key, int32_t value)
{
    if (Full() && !Grow([this](const Slot& s) { Set(s.key, s.value); }))
        return false;
    for (uint32_t i = HashPointer(key) & mask_;; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (s.round != round_) {
            s = Slot{key, value, round_};
            used_++;
            return true;
        }
        if (s.key == key) {
            s.value = value;
            return true;
        }
    }
}

// --- OrderedMarks -------------------------------------------------------------

bool OrderedMarks::Resize(int32_t size)
{
    if (size <= size_)
        return true;
    int64_t bits = size;
    int32_t level = 0;
    do {
        // For a size of 5,000 the levels get 79, 2 and 1 words. Words are only appended, so
        // members stay, and a failure leaves size_ and levels_ as they were.
        const int64_t words = (bits + 63) / 64;
        DynArray<uint64_t>& w = words_[level];
        while (w.count < words)
            if (w.PushBack(0) < 0)
                return false;
        bits = words;
        level++;
    } while (bits > 1 && level < kMaxLevels);
    // A level added above the old top gets the bits of the words below it.
    for (int32_t l = levels_ > 0 ? levels_ : 1; l < level; l++)
        for (int32_t k = 0; k < words_[l - 1].count; k++)
            if (words_[l - 1].data[k])
                words_[l].data[k / 64] |= uint64_t(1) << (k % 64);
    levels_ = level > levels_ ? level : levels_;
    size_ = size;
    return true;
}

// The index must lie in 0 to size - 1; it is not checked.
bool OrderedMarks::Add(int32_t i)
{
    int64_t at = i;
    for (int32_t level = 0; level < levels_; level++, at /= 64) {
        uint64_t& word = words_[level].data[at / 64];
        const uint64_t bit = uint64_t(1) << (at % 64);
        // A bit already set above level 0 means that the levels over it are marked too, so the
        // climb can stop.
        if (word & bit)
            return level > 0;
        word |= bit;
    }
    return true;
}

void OrderedMarks::Take(int32_t i)
{
    int64_t at = i;
    for (int32_t level = 0; level < levels_; level++, at /= 64) {
        uint64_t& word = words_[level].data[at / 64];
        word &= ~(uint64_t(1) << (at % 64));
        // The word still holds another member, so the bit above it must stay.
        if (word)
            return;
    }
}

int32_t OrderedMarks::Next(int32_t from) const
{
    if (from < 0)
        from = 0;
    if (from >= size_ || levels_ == 0)
        return -1;
    int64_t at = from;
    int32_t level = 0;
    // Up until a word holds a bit at or after `at`...
    for (;;) {
        const int64_t w = at / 64;
        if (w >= words_[level].count)
            return -1;
        const uint64_t bits = words_[level].data[w] & (~uint64_t(0) << (at % 64));
        if (bits) {
            at = w * 64 + __builtin_ctzll(bits);
            break;
        }
        if (level + 1 >= levels_)
            return -1;
        // Nothing is left in this word, so the search goes on a level up from the bit of the
        // following word. With members 5 and 200, Next(6) goes up with 1, finds bit 3, and comes
        // down to 3 * 64 + 8 = 200.
        at = w + 1;
        level++;
    }
    // ...then down its first bits.
    for (; level > 0; level--)
        at = at * 64 + __builtin_ctzll(words_[level - 1].data[at]);
    return at < size_ ? int32_t(at) : -1;
}

void OrderedMarks::Release()
{
    for (DynArray<uint64_t>& w : words_)
        w.Clear();
    levels_ = 0;
    size_ = 0;
}

// --- CellSlots ------------------------------------------------------------------

namespace {

uint64_t HashCell(int64_t x, int64_t y, int32_t tag)
{
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull ^ (uint64_t(y) + uint64_t(tag) * 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

} // namespace

int CellSlots::Add(int64_t x, int64_t y, int32_t level, int32_t kind)
{
    // Dividing the tag by 2 undoes the packing below: level 3 with kind 1 is stored as 7 and comes
    // back as 3 and 1.
    if (Full() && !Grow([this](const Slot& s) { Add(s.x, s.y, s.tag / 2, s.tag % 2); }))
        return -1;
    const int32_t tag = level * 2 + kind;
    for (uint32_t i = uint32_t(HashCell(x, y, tag)) & mask_;; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (s.round != round_) {
            s = Slot{x, y, tag, round_};
            used_++;
            return 1;
        }
        if (s.x == x && s.y == y && s.tag == tag)
            return 0;
    }
}

// --- The rectangles of an actor ------------------------------------------------

GxNode* TileNodeOf(Actor* actor)
{
    return actor->tileMatrix ? ActionTiles().TileNode(actor) : nullptr;
}

Rects RectsOf(Actor* actor)
{
    Rects r;
    if (GxImage* image = actor->ImageNode()) {
        r.body = image->ownBounds;
        r.hasBody = true;
    }
    if (GxNode* tiles = TileNodeOf(actor)) {
        r.tiles = tiles->subtreeBounds;
        r.hasTiles = true;
    }
    return r;
}

bool Meet(const GxRect& a, const GxRect& b)
{
    const auto lo = [](int32_t p, int32_t q) { return p < q ? p : q; };
    const auto hi = [](int32_t p, int32_t q) { return p < q ? q : p; };
    // Corners may come in either order, and edges count as inside: spans 0 to 10 and 10 to 20
    // meet.
    return hi(a.x0, a.x1) >= lo(b.x0, b.x1) && lo(a.x0, a.x1) <= hi(b.x0, b.x1) && hi(a.y0, a.y1) >= lo(b.y0, b.y1) &&
           lo(a.y0, a.y1) <= hi(b.y0, b.y1);
}

bool BoundsMeet(const Rects& a, const Rects& b)
{
    return (a.hasBody && b.hasBody && Meet(a.body, b.body)) || (a.hasTiles && b.hasBody && Meet(a.tiles, b.body)) ||
           (a.hasBody && b.hasTiles && Meet(a.body, b.tiles));
}
