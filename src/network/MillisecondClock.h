// clock_milliseconds: the millisecond clock that stamps network events and
// messages. It reads a high-resolution counter and refuses sudden jumps: a
// reading below the last value returned, or more than 60000 ms above it,
// returns the last value again, until the tenth such reading in a row is
// believed. One bad counter reading therefore cannot throw the session's
// time-ordered event queue out of order. Main thread only.
#pragma once
#include <cstdint>

uint32_t clock_milliseconds();

// Testing seam: the counter and its frequency in counts per second (NULL for
// either restores the system's monotonic nanosecond counter). Also forgets
// the frequency, the last value and the rejections, as before a first call.
using ClockCounterSource = int64_t (*)();
void clock_set_counter_source(ClockCounterSource counter, ClockCounterSource frequency);
