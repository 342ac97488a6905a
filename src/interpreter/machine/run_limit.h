// The run limit: when a script must stop, whatever it does.
//
// One word holds the whole decision. Its two low bits say that the running
// script must stop: a stop request (raised from a signal handler, never
// cleared by the player) or the time limit of the outermost run (raised by a
// watchdog thread at the deadline). The machine tests them with one relaxed
// load and a branch at every backward jump, call and return, and the C
// library between bounded steps of long work; nothing counts steps between
// looks, so the bound holds however much work one step does.
//
// The bits above hold the start time of the latest outermost run. A run that
// begins swaps in its start and clears the time bit in one compare and
// swap, and the watchdog raises the time bit with a compare and swap from
// the word it saw, so an expiry never reaches a later run: runs with the
// same start share their deadline. Runs that end leave the word alone; the
// watchdog sleeps until the latest start's deadline and waits on a
// condition variable only when no run began within a limit, so a burst of
// short runs costs a clock read and a compare and swap each.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint64_t RUN_STOP_REQUESTED = 1;
constexpr uint64_t RUN_TIME_EXPIRED = 2;
constexpr uint64_t RUN_MUST_STOP = RUN_STOP_REQUESTED | RUN_TIME_EXPIRED;
constexpr int RUN_START_SHIFT = 2;

extern std::atomic<uint64_t> run_limit_word;
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the stop request is raised from a signal handler");

// Whether the running script must stop (either bit).
inline bool run_limit_reached() {
    return (run_limit_word.load(std::memory_order_relaxed) & RUN_MUST_STOP) != 0;
}

// An outermost run begins: its start time is taken now, an expiry of an
// earlier run is cleared, and the watchdog is started or woken as needed.
void run_limit_begin();
// The outermost run ended (host functions called outside a run are told
// nothing).
void run_limit_end();

// True while a stop request stands. The compiler gives up at true.
inline bool vm_stop_requested() {
    return (run_limit_word.load(std::memory_order_relaxed) & RUN_STOP_REQUESTED) != 0;
}
// Asks the running script, and every later one, to stop at its next jump
// back, call or return, or in its next long library step; the compiler
// gives up at its next token or line. Async-signal-safe: one lock-free
// atomic operation.
void vm_request_stop();
// Withdraws a stop request (tests and embedders; the player never does).
void vm_clear_stop_request();

// Stops the watchdog thread and waits for it (it starts again with the next
// run that needs it). Runs at exit; tests that count threads call it.
void run_limit_shutdown();
// Whether the watchdog thread is running.
bool run_limit_watchdog_running();
