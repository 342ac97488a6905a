// The run limit (run_limit.h): the word the machine tests, the stop request,
// and the watchdog thread that raises the time bit at the deadline of the
// latest outermost run.
//
// A begin and a watchdog that goes to sleep meet without a lock: the begin
// stores its number, then looks at `begin_state`; the watchdog marks itself
// asleep there, then reads the word again before it waits. Each side needs
// its store seen before its load. The watchdog, which goes to sleep at most
// once a limit, pays for both with a process-wide barrier (membarrier),
// which makes the begin's compiler barrier a full one; where the kernel has
// none (BEGIN_FENCED), every begin goes the long way, where its store and
// its look are sequentially consistent. So either the begin sees the
// watchdog asleep and wakes it under the mutex, or the watchdog sees the
// begin's number and stays awake; no run goes unwatched.
//
// A look installed keeps the watchdog awake at most a period at a time: it
// raises the look bits at each period's end wherever it waits (for a tick,
// a deadline, or a begin while asleep), under its mutex, and the thread that
// installed the look clears them and runs it at its next look at the stop.
#include "interpreter/machine/run_limit.h"

#include "foundation/Allocation.h"
#include "interpreter/machine/machine_state.h"
#include "interpreter/machine/vm.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

std::atomic<uint64_t> run_limit_word{0};
std::atomic<uint32_t> run_stop_request{0};
std::atomic<void (*)(RunLimitPoint)> run_limit_watchdog_hook{nullptr};
std::atomic<void (*)()> run_limit_look_hook{nullptr};
bool run_limit_without_barrier = false;

namespace run_limit_detail {
uint64_t run_count = 0;
std::atomic<uint8_t> begin_state{BEGIN_WATCHDOG_ASLEEP};
}  // namespace run_limit_detail

using namespace run_limit_detail;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> time_limit_ms{VM_DEFAULT_TIME_LIMIT_MS};

// The look (run_limit.h): the function, the thread that calls it, whether
// it runs now on this thread, and its period, which the watchdog reads (0:
// no look). Any thread that finds a look bit reads the first two.
std::atomic<void (*)()> look_function{nullptr};
std::atomic<pthread_t> look_thread{};
thread_local bool looking = false;
std::atomic<uint32_t> look_period_ms{0};

struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;  // under mutex
    // The run whose begin started or woke the watchdog, and when it began
    // (under mutex): its start is known without waiting for a look.
    uint64_t begun_number = 0;
    Clock::time_point begun_at;
    // When the look bits rise next (under mutex).
    Clock::time_point next_look;
    std::thread thread;
};

// Owned by the interpreter's thread. A forked child has no watchdog thread:
// its copy of the record is left alone (kept reachable in `abandoned`) and
// the child starts a watchdog of its own when it needs one.
Watchdog *watchdog = nullptr;
Watchdog *abandoned = nullptr;
bool hooks_installed = false;

uint64_t number_of(uint64_t word) { return word >> RUN_NUMBER_SHIFT; }

bool asleep() { return (begin_state.load() & BEGIN_WATCHDOG_ASLEEP) != 0; }

// How often the watchdog looks at the word while runs begin: how much later
// than its limit a run may stop.
Clock::duration tick_of(uint32_t limit_ms) {
    return std::chrono::milliseconds(std::clamp<uint32_t>(limit_ms / 100, 1, 10));
}

// A full barrier in every thread of the process (see the top); false when
// none could be made, and begins go the long way from then on. Then none is
// needed: a begin's store and look are sequentially consistent, as the
// watchdog's are.
bool barrier_everywhere() {
    if ((begin_state.load() & BEGIN_FENCED) != 0)
        return true;
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
        return true;
    begin_state.fetch_or(BEGIN_FENCED);
    return false;
}

void reach(RunLimitPoint point) {
    if (void (*hook)(RunLimitPoint) = run_limit_watchdog_hook.load())
        hook(point);
}

// The latest run began now (under the watchdog's mutex, or before its
// thread starts): the watchdog times it from here and stays awake.
void note_begun(Watchdog *w) {
    w->begun_number = number_of(run_limit_word.load());
    w->begun_at = Clock::now();
    begin_state.fetch_and(uint8_t(~BEGIN_WATCHDOG_ASLEEP));
}

Clock::duration period_of(uint32_t look_ms) { return std::chrono::milliseconds(look_ms); }

// Raises the look bits when a look is installed and its period has passed
// (the watchdog, under its mutex).
void pace_look(Watchdog *self, Clock::time_point now) {
    uint32_t period = look_period_ms.load();
    if (period == 0 || now < self->next_look)
        return;
    run_stop_request.fetch_or(STOP_LOOK_DUE);
    run_limit_word.fetch_or(RUN_LOOK_DUE);
    begin_state.fetch_or(BEGIN_LOOK_DUE);
    self->next_look = now + period_of(period);
}

// The latest the watchdog may wait from now: until `until`, or the next
// look's moment when that comes first.
Clock::time_point wait_bound(const Watchdog *self, Clock::time_point until) {
    return look_period_ms.load() != 0 ? std::min(until, self->next_look) : until;
}

void watch(Watchdog *self) {
    pthread_setname_np(pthread_self(), "pel-run-limit");
    std::unique_lock<std::mutex> lock(self->mutex);
    uint64_t seen = self->begun_number;         // the latest run seen
    Clock::time_point seen_at = self->begun_at;  // when it began, or was first seen
    while (!self->quit) {
        Clock::time_point now = Clock::now();
        pace_look(self, now);
        uint32_t limit = time_limit_ms.load();
        uint64_t word = run_limit_word.load();
        if ((word & RUN_STOP_REQUESTED) == 0 && (run_stop_request.load() & STOP_REQUESTED) != 0) {
            // A begin overwrote the bit as the request came.
            run_limit_word.fetch_or(RUN_STOP_REQUESTED);
            continue;
        }
        if (number_of(word) != seen) {
            seen = number_of(word);
            seen_at = seen == self->begun_number ? self->begun_at : now;
        }
        if (limit != 0) {
            Clock::time_point deadline = seen_at + std::chrono::milliseconds(limit);
            if (now < deadline) {
                self->wake.wait_until(lock, wait_bound(self, std::min(now + tick_of(limit), deadline)));
                continue;
            }
            if ((word & RUN_TIME_EXPIRED) == 0) {
                reach(RunLimitPoint::expiring);
                // Fails when a run began or a request came meanwhile.
                bool raised = run_limit_word.compare_exchange_strong(word, word | RUN_TIME_EXPIRED);
                reach(RunLimitPoint::expired);
                if (!raised)
                    continue;
            }
        }
        // No run began within a limit (or the limit is off): sleep until a
        // run begins, unless one began just now.
        reach(RunLimitPoint::going_to_sleep);
        begin_state.fetch_or(BEGIN_WATCHDOG_ASLEEP);
        if (!barrier_everywhere() || number_of(run_limit_word.load()) != seen) {
            begin_state.fetch_and(uint8_t(~BEGIN_WATCHDOG_ASLEEP));
            continue;
        }
        while (asleep() && !self->quit) {
            if (look_period_ms.load() == 0) {
                self->wake.wait(lock);
                continue;
            }
            self->wake.wait_until(lock, self->next_look);
            pace_look(self, Clock::now());
        }
    }
}

void stop_at_exit() { run_limit_shutdown(); }

void forget_in_child() {
    if (watchdog != nullptr)
        abandoned = watchdog;
    watchdog = nullptr;
    begin_state.fetch_or(BEGIN_WATCHDOG_ASLEEP);
}

void start_watchdog() {
    if (!hooks_installed) {
        hooks_installed = true;
        std::atexit(stop_at_exit);
        pthread_atfork(nullptr, nullptr, forget_in_child);
    }
    if (!run_limit_without_barrier && syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
        begin_state.fetch_and(uint8_t(~BEGIN_FENCED));
    else
        begin_state.fetch_or(BEGIN_FENCED);
    Watchdog *started = new Watchdog;
    note_begun(started);
    started->next_look = started->begun_at;
    // The run limit holds only while the watchdog runs: a process that
    // cannot start it ends as one whose memory ran out.
    auto start = [](void *w) {
        try {
            static_cast<Watchdog *>(w)->thread = std::thread(watch, static_cast<Watchdog *>(w));
            return true;
        } catch (const std::system_error &) {
            return false;
        }
    };
    if (!engine_require_thread(start, started)) {
        // Only while the process shuts down: its runs go unwatched.
        delete started;
        begin_state.fetch_or(BEGIN_WATCHDOG_ASLEEP);
        return;
    }
    watchdog = started;
}

// Wakes the watchdog, or starts one (the interpreter's thread).
void wake_watchdog() {
    if (watchdog == nullptr) {
        start_watchdog();
        return;
    }
    std::lock_guard<std::mutex> guard(watchdog->mutex);
    note_begun(watchdog);
    watchdog->wake.notify_one();
}

uint64_t numbered(uint64_t word) {
    return (++run_count << RUN_NUMBER_SHIFT) | (word & RUN_STOP_REQUESTED) |
           ((run_stop_request.load() & STOP_REQUESTED) != 0 ? RUN_STOP_REQUESTED : 0);
}

// The look, on its own thread when one is due: the bits go first, so that a
// period that ends while it runs raises them again; never within itself.
void look_if_due() {
    void (*look)() = look_function.load();
    if (look == nullptr || !pthread_equal(pthread_self(), look_thread.load()) || looking)
        return;
    if ((run_stop_request.load(std::memory_order_relaxed) & STOP_LOOK_DUE) == 0 &&
        (run_limit_word.load(std::memory_order_relaxed) & RUN_LOOK_DUE) == 0 &&
        (begin_state.load(std::memory_order_relaxed) & BEGIN_LOOK_DUE) == 0)
        return;
    begin_state.fetch_and(uint8_t(~BEGIN_LOOK_DUE));
    run_stop_request.fetch_and(~STOP_LOOK_DUE);
    run_limit_word.fetch_and(~RUN_LOOK_DUE);
    looking = true;
    look();
    looking = false;
}

}  // namespace

bool run_limit_detail::attend_word() {
    if ((run_limit_word.load(std::memory_order_relaxed) & RUN_LOOK_DUE) != 0)
        look_if_due();
    return (run_limit_word.load(std::memory_order_relaxed) & RUN_MUST_STOP) != 0;
}

bool run_limit_detail::attend_request() {
    look_if_due();
    return (run_stop_request.load(std::memory_order_relaxed) & STOP_REQUESTED) != 0;
}

// A begin that found `begin_state` set, before its store or after it.
void run_limit_detail::begin_aside(bool stored) {
    uint8_t state = begin_state.load();
    if ((state & BEGIN_LOOK_DUE) != 0) {
        // A series of short runs looks between them.
        look_if_due();
        state = begin_state.load();
    }
    if ((state & BEGIN_LIMIT_OFF) != 0) {
        // Nothing watches the run: only an earlier run's expiry goes (a
        // stop request's bit stays).
        if ((run_limit_word.load() & RUN_TIME_EXPIRED) != 0)
            run_limit_word.fetch_and(~RUN_TIME_EXPIRED);
        return;
    }
    if (!stored)
        run_limit_word.store(numbered(run_limit_word.load(std::memory_order_relaxed)));
    else if ((state & BEGIN_STOP_REQUESTED) != 0)
        run_limit_word.fetch_or(RUN_STOP_REQUESTED);  // the short way stored none
    bool sleeping = (state & BEGIN_FENCED) != 0 ? asleep() : (state & BEGIN_WATCHDOG_ASLEEP) != 0;
    if (sleeping)
        wake_watchdog();
}

void vm_request_stop() {
    run_stop_request.fetch_or(STOP_REQUESTED);
    run_limit_word.fetch_or(RUN_STOP_REQUESTED);
    begin_state.fetch_or(BEGIN_STOP_REQUESTED);
}

void vm_clear_stop_request() {
    // Under the watchdog's mutex, so that it does not put the bit back.
    std::unique_lock<std::mutex> lock;
    if (watchdog != nullptr)
        lock = std::unique_lock<std::mutex>(watchdog->mutex);
    run_stop_request.fetch_and(~STOP_REQUESTED);
    run_limit_word.fetch_and(~RUN_STOP_REQUESTED);
    begin_state.fetch_and(uint8_t(~BEGIN_STOP_REQUESTED));
}

// A run is in progress while the machine's depth is above 0 (host
// functions called outside a run are told nothing).
bool vm_time_expired() {
    if (vm_core::vm.depth == 0)
        return false;
    if (void (*hook)() = run_limit_look_hook.load(std::memory_order_relaxed))
        hook();
    return run_limit_reached();
}

void vm_set_time_limit(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock;
    if (watchdog != nullptr)
        lock = std::unique_lock<std::mutex>(watchdog->mutex);
    time_limit_ms.store(milliseconds);
    if (milliseconds == 0) {
        begin_state.fetch_or(BEGIN_LIMIT_OFF);
    } else {
        begin_state.fetch_and(uint8_t(~BEGIN_LIMIT_OFF));
        if (vm_core::vm.depth > 0) {
            // The running script is timed from now.
            uint64_t word = run_limit_word.load();
            while (!run_limit_word.compare_exchange_weak(word, numbered(word))) {
            }
            if (watchdog == nullptr) {
                start_watchdog();
                return;
            }
            note_begun(watchdog);
        }
    }
    if (watchdog != nullptr)
        watchdog->wake.notify_one();
}

uint32_t vm_time_limit() { return time_limit_ms.load(std::memory_order_relaxed); }

void run_limit_set_look(void (*look)(), uint32_t period_ms) {
    if (look == nullptr)
        period_ms = 0;
    std::unique_lock<std::mutex> lock;
    if (watchdog != nullptr)
        lock = std::unique_lock<std::mutex>(watchdog->mutex);
    look_thread.store(pthread_self());
    look_function.store(period_ms != 0 ? look : nullptr);
    look_period_ms.store(period_ms);
    if (period_ms == 0) {
        begin_state.fetch_and(uint8_t(~BEGIN_LOOK_DUE));
        run_stop_request.fetch_and(~STOP_LOOK_DUE);
        run_limit_word.fetch_and(~RUN_LOOK_DUE);
        return;
    }
    if (watchdog == nullptr) {
        start_watchdog();
        return;
    }
    // Paced from now; an asleep watchdog wakes for the new period.
    watchdog->next_look = Clock::now() + period_of(period_ms);
    watchdog->wake.notify_one();
}

void run_limit_shutdown() {
    Watchdog *stopping = watchdog;
    if (stopping == nullptr)
        return;
    watchdog = nullptr;
    {
        std::lock_guard<std::mutex> guard(stopping->mutex);
        stopping->quit = true;
        stopping->wake.notify_one();
    }
    stopping->thread.join();
    delete stopping;
    begin_state.fetch_or(BEGIN_WATCHDOG_ASLEEP);
}

bool run_limit_watchdog_running() { return watchdog != nullptr; }

bool run_limit_watchdog_sleeping() { return watchdog != nullptr && asleep(); }
