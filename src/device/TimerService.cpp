// Timers ordered by due time on a 64-bit timeline drawn from the 32-bit
// pause-aware clock (the clock's wrap after 49 days does not reorder them).
// A record lives in the id table; the due queue holds (due, sequence) keys,
// so that equal due times keep their order of scheduling, and each record
// keeps its queue entry, so that ending a timer takes no search.
#include "device/TimerService.h"

#include <pthread.h>

#include <map>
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
using DueQueue = std::map<DueKey, uint64_t>;

struct TimerRecord {
    uint32_t interval = 0;
    TimerCallback callback = nullptr;
    void* param = nullptr;
    // Its entry in the due queue, so that taking it out needs no search.
    DueQueue::iterator due;
};

struct TimerTable {
    std::unordered_map<uint64_t, TimerRecord> byId;
    DueQueue due;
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

void Schedule(TimerTable& t, uint64_t id, TimerRecord& r, uint64_t at)
{
    r.due = t.due.emplace_hint(t.due.end(), DueKey{at, t.nextSequence++}, id);
}

} // namespace

SDL_TimerID timer_add(uint32_t interval, TimerCallback callback, void* param)
{
    if (!callback || !IsMainThread())
        return nullptr;
    TimerTable& t = Table();
    uint64_t id = t.nextId++;
    TimerRecord& r = t.byId[id];
    r.interval = interval;
    r.callback = callback;
    r.param = param;
    Schedule(t, id, r, Now(t) + interval);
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
    t.due.erase(it->second.due);
    t.byId.erase(it);
    return true;
}

int timers_run_due()
{
    if (!IsMainThread())
        return 0;
    TimerTable& t = Table();
    uint64_t now = Now(t);
    // The timers due now, fixed before any callback runs.
    std::vector<uint64_t> ready;
    for (auto it = t.due.begin(); it != t.due.end() && it->first.first <= now; ++it)
        ready.push_back(it->second);
    int run = 0;
    for (uint64_t id : ready) {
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
        t.due.erase(it->second.due);
        if (next == 0) {
            t.byId.erase(it);
            continue;
        }
        it->second.interval = next;
        Schedule(t, id, it->second, now + next);
    }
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
    uint64_t at = it->second.due->first.first;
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
    t.due.erase(it->second.due);
    Schedule(t, it->first, it->second, Now(t) + ms);
    return true;
}

int64_t timers_next_due_in()
{
    TimerTable& t = Table();
    if (t.due.empty())
        return -1;
    uint64_t now = Now(t);
    uint64_t at = t.due.begin()->first.first;
    return at <= now ? 0 : static_cast<int64_t>(at - now);
}

int timers_count()
{
    return static_cast<int>(Table().byId.size());
}

void timers_clear()
{
    TimerTable& t = Table();
    t.byId.clear();
    t.due.clear();
}
