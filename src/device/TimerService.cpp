// Timers ordered by due time on a 64-bit timeline drawn from the 32-bit
// pause-aware clock (the clock's wrap after 49 days does not reorder them).
// A record lives in the id table (whose records never move); the due queue
// is a binary heap of the records on (due, sequence) keys, so that equal due
// times keep their order of scheduling. Each record knows its place in the
// heap, so that ending one of n timers takes no search and moves only a few
// heap entries, in one array, whatever n. The tables shrink once their
// timers have mostly gone (GiveBack).
#include "device/TimerService.h"

#include <pthread.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/PauseClock.h"

namespace {

// The thread that ran the static initialisers.
const pthread_t mainThread = pthread_self();

bool IsMainThread()
{
    return pthread_equal(pthread_self(), mainThread) != 0;
}

using DueKey = std::pair<uint64_t, uint64_t>;

struct TimerRecord {
    uint64_t id = 0;
    uint32_t interval = 0;
    TimerCallback callback = nullptr;
    void* param = nullptr;
    DueKey key;
    // Its place in the due heap; -1 while it is out of it (taken out to run).
    int64_t place = -1;
};

struct TimerTable {
    std::unordered_map<uint64_t, TimerRecord> byId;
    std::vector<TimerRecord*> heap; // the earliest on top
    // Timers taken out of the heap to run in the current pass, not run yet.
    int64_t waitingInPass = 0;
    uint64_t nextId = 1;
    uint64_t nextSequence = 1;
    bool clockSeen = false;
    uint32_t lastClock = 0;
    uint64_t timeline = 0;
};

TimerTable& Table()
{
    static TimerTable table;
    return table;
}

// The clock on the 64-bit timeline.
uint64_t Now(TimerTable& t)
{
    uint32_t clock = ticks_get();
    if (!t.clockSeen) {
        t.clockSeen = true;
        t.lastClock = clock;
    }
    t.timeline += static_cast<uint32_t>(clock - t.lastClock);
    t.lastClock = clock;
    return t.timeline;
}

uint64_t IdOf(SDL_TimerID id)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
}

SDL_TimerID MakeId(uint64_t n)
{
    return reinterpret_cast<SDL_TimerID>(static_cast<uintptr_t>(n));
}

// --- The due heap -------------------------------------------------------------

void Put(TimerTable& t, size_t place, TimerRecord* r)
{
    t.heap[place] = r;
    r->place = static_cast<int64_t>(place);
}

void SiftUp(TimerTable& t, size_t place)
{
    TimerRecord* r = t.heap[place];
    while (place > 0) {
        size_t parent = (place - 1) / 2;
        if (!(r->key < t.heap[parent]->key))
            break;
        Put(t, place, t.heap[parent]);
        place = parent;
    }
    Put(t, place, r);
}

void SiftDown(TimerTable& t, size_t place)
{
    TimerRecord* r = t.heap[place];
    const size_t n = t.heap.size();
    for (;;) {
        size_t child = 2 * place + 1;
        if (child >= n)
            break;
        if (child + 1 < n && t.heap[child + 1]->key < t.heap[child]->key)
            child++;
        if (!(t.heap[child]->key < r->key))
            break;
        Put(t, place, t.heap[child]);
        place = child;
    }
    Put(t, place, r);
}

void Schedule(TimerTable& t, TimerRecord& r, uint64_t at)
{
    r.key = DueKey{at, t.nextSequence++};
    t.heap.push_back(&r);
    r.place = static_cast<int64_t>(t.heap.size() - 1);
    SiftUp(t, t.heap.size() - 1);
}

// Takes the record out of the heap (when it is in it).
void Unschedule(TimerTable& t, TimerRecord& r)
{
    if (r.place < 0)
        return;
    size_t place = static_cast<size_t>(r.place);
    TimerRecord* last = t.heap.back();
    t.heap.pop_back();
    r.place = -1;
    if (last == &r)
        return;
    Put(t, place, last);
    SiftUp(t, place);
    SiftDown(t, static_cast<size_t>(last->place));
}

// After a timer ends: the id table and the due heap, once a sixteenth as
// full as their storage, go back to a quarter full, so that the storage of
// timers that went goes with them (and a count that goes up and down a
// little neither grows nor shrinks them again and again).
void GiveBack(TimerTable& t)
{
    constexpr size_t kLeast = 64;
    const size_t n = t.byId.size();
    if (t.byId.bucket_count() > kLeast && 16 * n < t.byId.bucket_count())
        t.byId.rehash(std::max(kLeast, 4 * n));
    if (t.heap.capacity() > kLeast && 16 * t.heap.size() < t.heap.capacity()) {
        std::vector<TimerRecord*> kept;
        kept.reserve(std::max(kLeast, 4 * t.heap.size()));
        kept.assign(t.heap.begin(), t.heap.end());
        t.heap.swap(kept);
    }
}

} // namespace

SDL_TimerID timer_add(uint32_t interval, TimerCallback callback, void* param)
{
    if (!callback || !IsMainThread())
        return nullptr;
    TimerTable& t = Table();
    uint64_t id = t.nextId++;
    TimerRecord& r = t.byId[id];
    r.id = id;
    r.interval = interval;
    r.callback = callback;
    r.param = param;
    Schedule(t, r, Now(t) + interval);
    return MakeId(id);
}

bool timer_remove(SDL_TimerID id)
{
    if (!id || !IsMainThread())
        return false;
    TimerTable& t = Table();
    auto it = t.byId.find(IdOf(id));
    if (it == t.byId.end())
        return false;
    Unschedule(t, it->second);
    t.byId.erase(it);
    GiveBack(t);
    return true;
}

int timers_run_due()
{
    if (!IsMainThread())
        return 0;
    TimerTable& t = Table();
    uint64_t now = Now(t);
    // The timers due now, earliest first, fixed before any callback runs.
    std::vector<uint64_t> ready;
    while (!t.heap.empty() && t.heap[0]->key.first <= now) {
        TimerRecord* r = t.heap[0];
        ready.push_back(r->id);
        Unschedule(t, *r);
    }
    t.waitingInPass = static_cast<int64_t>(ready.size());
    int run = 0;
    for (uint64_t id : ready) {
        t.waitingInPass--;
        auto it = t.byId.find(id);
        if (it == t.byId.end())
            continue; // ended by an earlier callback of this pass
        TimerCallback callback = it->second.callback;
        void* param = it->second.param;
        uint32_t interval = it->second.interval;
        uint32_t next = callback(interval, param);
        run++;
        it = t.byId.find(id); // the callback may have changed the table
        if (it == t.byId.end())
            continue;
        // What the callback answers wins over a new due time it set.
        Unschedule(t, it->second);
        if (next == 0) {
            t.byId.erase(it);
            GiveBack(t);
            continue;
        }
        it->second.interval = next;
        Schedule(t, it->second, now + next);
    }
    t.waitingInPass = 0;
    return run;
}

void* timer_param(SDL_TimerID id)
{
    if (!id)
        return nullptr;
    TimerTable& t = Table();
    auto it = t.byId.find(IdOf(id));
    return it != t.byId.end() ? it->second.param : nullptr;
}

int64_t timer_due_in(SDL_TimerID id)
{
    TimerTable& t = Table();
    auto it = t.byId.find(IdOf(id));
    if (!id || it == t.byId.end())
        return -1;
    uint64_t now = Now(t);
    uint64_t at = it->second.key.first;
    return at <= now ? 0 : static_cast<int64_t>(at - now);
}

bool timer_set_due_in(SDL_TimerID id, uint32_t ms)
{
    if (!id || !IsMainThread())
        return false;
    TimerTable& t = Table();
    auto it = t.byId.find(IdOf(id));
    if (it == t.byId.end())
        return false;
    Unschedule(t, it->second);
    Schedule(t, it->second, Now(t) + ms);
    return true;
}

int64_t timers_next_due_in()
{
    TimerTable& t = Table();
    // Timers of the pass in progress that have not run yet are due now.
    if (t.waitingInPass > 0)
        return 0;
    if (t.heap.empty())
        return -1;
    uint64_t now = Now(t);
    uint64_t at = t.heap[0]->key.first;
    return at <= now ? 0 : static_cast<int64_t>(at - now);
}

int timers_count()
{
    return static_cast<int>(Table().byId.size());
}

TableGrowth timers_growth(int64_t added)
{
    TableGrowth g;
    TimerTable& t = Table();
    // A map of one bucket keeps it inside itself; a growing map takes at
    // least twice its buckets.
    const uint64_t buckets = t.byId.bucket_count();
    const uint64_t bucketBytes = buckets > 1 ? buckets * sizeof(void*) : 0;
    g.HoldBytes(bucketBytes);
    const uint64_t dueBytes = t.heap.capacity() * sizeof(TimerRecord*);
    g.Hold(t.heap.data(), dueBytes);
    if (added <= 0)
        return g;
    const uint64_t n = t.byId.size() + uint64_t(added);
    if (double(n) > double(buckets) * double(t.byId.max_load_factor()))
        g.StepBytes((2 * buckets + 1 > n ? 2 * buckets + 1 : n) * sizeof(void*), bucketBytes);
    const uint64_t due = t.heap.size() + uint64_t(added);
    if (due > t.heap.capacity())
        g.Step((2 * t.heap.capacity() > due ? 2 * t.heap.capacity() : due) * sizeof(TimerRecord*), t.heap.data(),
               dueBytes);
    return g;
}

void timers_clear()
{
    TimerTable& t = Table();
    t.heap.clear();
    t.byId.clear();
    t.waitingInPass = 0;
}
