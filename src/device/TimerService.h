// The main-thread timer service: the timers that SDL 1.2 would run on its
// own thread run here, inside the engine's event wait, on the pause-aware
// clock. The contract is SDL's new-timer contract: a callback receives the
// current interval and its parameter and returns the next interval in
// milliseconds, or 0 to end the timer; the next firing is counted from the
// firing that returned it. While the clock is frozen no timer comes due.
//
// Every operation belongs to the main thread; calls from another thread are
// refused (no timer, nothing run). Timer ids are never reused while the
// process lives, so an id kept after its timer ended names no other timer.
#pragma once
#include <SDL/SDL_timer.h>

#include <cstdint>

#include "foundation/TableGrowth.h"

using TimerCallback = uint32_t (*)(uint32_t interval, void* param);

// Starts a timer due interval milliseconds from now; null for a refused
// request (no callback, or not the main thread).
SDL_TimerID timer_add(uint32_t interval, TimerCallback callback, void* param);
// Ends a timer; false when the id names no running timer. A callback may end
// any timer, itself included; its own result is then ignored.
bool timer_remove(SDL_TimerID id);
// Runs every timer due by the clock now, earliest first (timers started
// during the pass wait for the next one). Returns the number of callbacks run.
int timers_run_due();
// The parameter a running timer was started with; null when the id names no
// running timer.
void* timer_param(SDL_TimerID id);
// Milliseconds until the timer is due (0 when it is due now), or -1 when
// the id names no running timer.
int64_t timer_due_in(SDL_TimerID id);
// Makes a running timer come due ms milliseconds from now, keeping its
// interval for the firings after; false when the id names no running timer.
bool timer_set_due_in(SDL_TimerID id, uint32_t ms);
// Milliseconds until the earliest timer is due (0 when one is due now), or
// -1 without timers.
int64_t timers_next_due_in();
// The number of running timers.
int timers_count();
// The service's tables (its timers by id and its due heap), and what they
// take if `added` more timers start now (TableGrowth).
TableGrowth timers_growth(int64_t added);
// Ends every timer (engine shutdown, tests).
void timers_clear();
