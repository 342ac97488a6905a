// The run limit (run_limit.h): the word the machine tests, the stop request,
// and the watchdog thread that raises the time bit at the deadline of the
// latest outermost run.
//
// The watchdog and a run that begins meet without a lock in the common
// case: the run stores its start, then reads whether the watchdog is idle;
// the watchdog marks itself idle, then reads the word again before it waits
// (both sequentially consistent), and waits holding the mutex that a run
// takes to notify it. So either the run sees it idle and wakes it, or it
// sees the run's start; no wake-up is lost.
#include "interpreter/machine/run_limit.h"

#include "interpreter/machine/vm.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

std::atomic<uint64_t> run_limit_word{0};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint32_t> time_limit_ms{VM_DEFAULT_TIME_LIMIT_MS};
bool in_run = false;  // the interpreter's thread only

struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> idle{false};
    bool quit = false;  // under mutex
    std::thread thread;
};

// Owned by the interpreter's thread. A forked child has no watchdog thread:
// its copy of the record is left alone (kept reachable in `abandoned`) and
// the child starts a watchdog of its own when it needs one.
Watchdog *watchdog = nullptr;
Watchdog *abandoned = nullptr;
bool hooks_installed = false;

uint64_t start_of(uint64_t word) { return word >> RUN_START_SHIFT; }

void watch(Watchdog *self) {
    std::unique_lock<std::mutex> lock(self->mutex);
    while (!self->quit) {
        uint64_t seen = run_limit_word.load();
        uint32_t limit = time_limit_ms.load();
        if (limit == 0 || start_of(seen) == 0 || (seen & RUN_TIME_EXPIRED) != 0) {
            // Nothing to watch until a run begins or the limit changes.
            self->idle.store(true);
            if (run_limit_word.load() == seen && time_limit_ms.load() == limit)
                self->wake.wait(lock);
            self->idle.store(false, std::memory_order_relaxed);
            continue;
        }
        Clock::time_point deadline = Clock::time_point(Clock::duration(int64_t(start_of(seen)))) +
                                     std::chrono::milliseconds(limit);
        if (Clock::now() < deadline) {
            self->wake.wait_until(lock, deadline);
            continue;
        }
        // Fails when a later run began meanwhile: that one is looked at next.
        run_limit_word.compare_exchange_strong(seen, seen | RUN_TIME_EXPIRED);
    }
}

void stop_at_exit() { run_limit_shutdown(); }

void forget_in_child() {
    if (watchdog != nullptr)
        abandoned = watchdog;
    watchdog = nullptr;
}

void start_watchdog() {
    if (!hooks_installed) {
        hooks_installed = true;
        std::atexit(stop_at_exit);
        pthread_atfork(nullptr, nullptr, forget_in_child);
    }
    Watchdog *started = new Watchdog;
    started->thread = std::thread(watch, started);
    watchdog = started;
}

void wake_watchdog() {
    std::lock_guard<std::mutex> guard(watchdog->mutex);
    watchdog->wake.notify_one();
}

}  // namespace

void run_limit_begin() {
    in_run = true;
    uint64_t start = uint64_t(Clock::now().time_since_epoch().count());
    if (start == 0)
        start = 1;
    uint64_t word = run_limit_word.load(std::memory_order_relaxed);
    uint64_t next;
    do {
        next = (start << RUN_START_SHIFT) | (word & RUN_STOP_REQUESTED);
    } while (!run_limit_word.compare_exchange_weak(word, next));
    if (time_limit_ms.load(std::memory_order_relaxed) == 0)
        return;
    if (watchdog == nullptr)
        start_watchdog();
    else if (watchdog->idle.load())
        wake_watchdog();
}

void run_limit_end() { in_run = false; }

void vm_request_stop() { run_limit_word.fetch_or(RUN_STOP_REQUESTED); }

void vm_clear_stop_request() { run_limit_word.fetch_and(~RUN_STOP_REQUESTED); }

bool vm_time_expired() { return in_run && run_limit_reached(); }

void vm_set_time_limit(uint32_t milliseconds) {
    time_limit_ms.store(milliseconds);
    if (watchdog != nullptr)
        wake_watchdog();
    else if (in_run && milliseconds != 0)
        start_watchdog();
}

uint32_t vm_time_limit() { return time_limit_ms.load(std::memory_order_relaxed); }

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
}

bool run_limit_watchdog_running() { return watchdog != nullptr; }
