// The run limit: when a script must stop, whatever it does.
//
// One word holds what the machine tests. Its two low bits say that the
// running script must stop: a stop request (raised from a signal handler,
// or by the embedder's look below; never cleared by the player) or the time
// limit of the outermost run (raised by a watchdog thread). The machine
// tests them with one relaxed load and a branch at every backward jump, call
// and return, and the C library between bounded steps of long work; nothing
// counts steps between looks, so the bound holds however much work one step
// does.
//
// The bits above the third number the outermost runs. A run that begins
// stores its number with a plain store, which also clears the time bit, and
// reads no clock. The watchdog looks at the word once a tick (a hundredth of
// the limit, 1 to 10 ms) while runs begin, takes the moment it first sees a
// number as that run's start (never earlier than the real one; later by a
// tick and the watchdog's scheduling; a begin that wakes the watchdog reads
// the clock and gives its own start), and raises the time bit at the
// deadline with a compare and swap from the word it saw, so an expiry never
// reaches a later run. When no run began within a limit, the watchdog
// sleeps until a run's begin wakes it; only then does a begin do more than
// a store and a few loads. With the limit off a begin stores nothing.
//
// The stop request also has a word of its own, which the compiler and the
// host's long steps read (vm_stop_requested). The signal handler sets it,
// then the bit, then a mark in `begin_state` that sends every later begin
// the long way, which copies the request into the word it stores (so the
// short way reads nothing of it); the watchdog puts back a bit that a begin
// overwrote at the same moment, so the running script sees a request within
// a tick.
//
// The look: the one door by which a stop that only the embedder can see (a
// window's close, which SDL tells only the thread that made the window)
// comes in. The embedder installs a function (run_limit_set_look) that the
// installing thread calls at its first look at the stop once a period has
// passed, and that may raise the stop request. The watchdog paces it: while
// a look is installed it runs, and never sleeps longer than the period,
// raising a look bit in both words (the third bit of the machine's word)
// and a mark in `begin_state`. So every place that looks at the stop (the
// machine's test, vm_stop_requested, a run's begin) takes the look on the
// way it already has for a stop: the bit is one more in the same test, the
// look runs at most once a period, and without a look the bits never rise.
// A look clears the bits before it runs; other threads pass them over.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint64_t RUN_STOP_REQUESTED = 1;
constexpr uint64_t RUN_TIME_EXPIRED = 2;
constexpr uint64_t RUN_MUST_STOP = RUN_STOP_REQUESTED | RUN_TIME_EXPIRED;
constexpr uint64_t RUN_LOOK_DUE = 4;
constexpr uint64_t RUN_ATTENTION = RUN_MUST_STOP | RUN_LOOK_DUE;
constexpr int RUN_NUMBER_SHIFT = 3;

// The bits of the stop request's own word.
constexpr uint32_t STOP_REQUESTED = 1;
constexpr uint32_t STOP_LOOK_DUE = 2;

extern std::atomic<uint64_t> run_limit_word;
extern std::atomic<uint32_t> run_stop_request;
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the stop request is raised from a signal handler");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the stop request is raised from a signal handler");

namespace run_limit_detail {
// The ways on from a look bit (or a stop): the look when it is due on this
// thread, then the answer.
bool attend_word();
bool attend_request();
extern uint64_t run_count;  // the interpreter's thread only
// Why a begin cannot take the short way; zero while an awake watchdog that
// can be met without a fence watches.
enum : uint8_t {
    BEGIN_WATCHDOG_ASLEEP = 1,  // or there is none
    BEGIN_LIMIT_OFF = 2,
    BEGIN_FENCED = 4,  // no process-wide barrier: a begin goes the long way
    BEGIN_STOP_REQUESTED = 8,  // the stop request stands
    BEGIN_LOOK_DUE = 16,  // a look is due
};
extern std::atomic<uint8_t> begin_state;
static_assert(std::atomic<uint8_t>::is_always_lock_free, "the stop request is raised from a signal handler");
void begin_aside(bool stored);
}  // namespace run_limit_detail

// Whether the running script must stop (either bit); takes a due look first.
inline bool run_limit_reached() {
    if (__builtin_expect((run_limit_word.load(std::memory_order_relaxed) & RUN_ATTENTION) == 0, 1))
        return false;
    return run_limit_detail::attend_word();
}

// An outermost run begins: an expiry of an earlier run is cleared, and the
// watchdog is started or woken when it sleeps.
inline void run_limit_begin() {
    using namespace run_limit_detail;
    if (__builtin_expect(begin_state.load(std::memory_order_relaxed) != 0, 0))
        return begin_aside(false);
    run_limit_word.store(++run_count << RUN_NUMBER_SHIFT, std::memory_order_relaxed);
    // The store comes before the second look (run_limit.cpp).
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (__builtin_expect(begin_state.load(std::memory_order_relaxed) != 0, 0))
        begin_aside(true);
}

// True while a stop request stands; takes a due look first. The compiler
// and every long step of the host give up at true.
inline bool vm_stop_requested() {
    if (__builtin_expect(run_stop_request.load(std::memory_order_relaxed) == 0, 1))
        return false;
    return run_limit_detail::attend_request();
}
// Whether a stop request or a look waits: one relaxed load, for the tightest
// loops, which then call vm_stop_requested to take the look and learn
// whether to stop (a look alone says go on).
inline bool vm_stop_or_look_waits() { return run_stop_request.load(std::memory_order_relaxed) != 0; }
// Asks the running script, and every later one, to stop at its next jump
// back, call or return, or in its next long library step; the compiler
// gives up at its next token or line. Async-signal-safe: lock-free atomic
// operations only.
void vm_request_stop();
// Withdraws a stop request (tests and embedders, between runs; the player
// never does).
void vm_clear_stop_request();

// Installs the look (see the top): from now on the calling thread calls
// `look` at its first look at the stop once every `period_ms` (from 1 ms)
// has passed; a null look, or a period of 0, removes it. The watchdog is
// started for it.
void run_limit_set_look(void (*look)(), uint32_t period_ms);

// Stops the watchdog thread and waits for it (it starts again with the next
// run that needs it). Runs at exit; tests that count threads call it.
void run_limit_shutdown();
// Whether the watchdog thread is running, and whether it sleeps (it does
// when no run began within a limit).
bool run_limit_watchdog_running();
bool run_limit_watchdog_sleeping();

// Tests: called by the watchdog thread, holding its mutex, just before it
// raises the time bit, just after, and as it is about to go to sleep.
enum class RunLimitPoint { expiring, expired, going_to_sleep };
extern std::atomic<void (*)(RunLimitPoint)> run_limit_watchdog_hook;
// Tests: watchdogs started from now on do without the process-wide barrier,
// as on a kernel that has none.
extern bool run_limit_without_barrier;
// Tests: called on the interpreter's thread at every look of host work
// during a run (vm_time_expired), before the word is read; a hook that
// raises the time bit there stops the work at a look of the test's choosing,
// whatever the watchdog's scheduling.
extern std::atomic<void (*)()> run_limit_look_hook;
