// The guarded millisecond clock over CLOCK_MONOTONIC.
#include "network/MillisecondClock.h"

#include <time.h>

namespace {

constexpr uint32_t kLargestStep = 60000;
constexpr int32_t kRejectionsBelieved = 10;

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t NanosecondFrequency() { return 1000000000; }

ClockCounterSource g_counter = MonotonicNanoseconds;
ClockCounterSource g_frequencySource = NanosecondFrequency;
int64_t g_frequency = 0;  // read on the first call
bool g_started = false;
uint32_t g_last = 0;
int32_t g_rejected = 0;

}  // namespace

void clock_set_counter_source(ClockCounterSource counter, ClockCounterSource frequency) {
    g_counter = counter ? counter : MonotonicNanoseconds;
    g_frequencySource = frequency ? frequency : NanosecondFrequency;
    g_frequency = 0;
    g_started = false;
    g_last = 0;
    g_rejected = 0;
}

uint32_t clock_milliseconds() {
    if (g_frequency <= 0) {
        g_frequency = g_frequencySource();
        if (g_frequency <= 0)
            return g_last;
    }
    // The product counter * 1000 overflows 64 bits after 106 days of a
    // nanosecond counter; 128 bits keep the quotient exact.
    auto ms = static_cast<uint32_t>(static_cast<__int128>(g_counter()) * 1000 / g_frequency);
    if (g_started && (ms < g_last || ms - g_last > kLargestStep) && ++g_rejected < kRejectionsBelieved)
        return g_last;
    g_started = true;
    g_rejected = 0;
    g_last = ms;
    return ms;
}
