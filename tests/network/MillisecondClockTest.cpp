// The guarded millisecond clock over a scripted counter, and over the
// system's monotonic counter.
#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "network/MillisecondClock.h"

namespace {

std::vector<int64_t> g_readings;
size_t g_next = 0;
int64_t g_frequency = 1000;
int g_frequencyReads = 0;

int64_t ScriptedCounter() { return g_readings[g_next++]; }
int64_t ScriptedFrequency() {
    ++g_frequencyReads;
    return g_frequency;
}

std::vector<uint32_t> ClockReadings(std::vector<int64_t> readings, int64_t frequency = 1000) {
    g_readings = std::move(readings);
    g_next = 0;
    g_frequency = frequency;
    g_frequencyReads = 0;
    clock_set_counter_source(ScriptedCounter, ScriptedFrequency);
    std::vector<uint32_t> out;
    while (g_next < g_readings.size())
        out.push_back(clock_milliseconds());
    return out;
}

struct RestoreClock {
    ~RestoreClock() { clock_set_counter_source(nullptr, nullptr); }
};

}  // namespace

TEST(MillisecondClock, JumpsAreRefusedUntilTheTenthInARow) {
    RestoreClock restore;
    using V = std::vector<uint32_t>;
    EXPECT_EQ(ClockReadings({1000, 500, 1010}), (V{1000, 1000, 1010}));
    EXPECT_EQ(ClockReadings({1000, 70000, 70000, 70000, 70000, 70000, 70000, 70000, 70000, 70000, 70000, 70001}),
              (V{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 70000, 70001}));
    EXPECT_EQ(ClockReadings({1000, 61000, 122001}), (V{1000, 61000, 61000}));
    EXPECT_EQ(ClockReadings({0, 5, 4, 6}), (V{0, 5, 5, 6})) << "a first reading of 0 is a previous value";
    // A good reading between bad ones resets the count.
    EXPECT_EQ(ClockReadings({100, 1, 1, 1, 1, 1, 1, 1, 1, 1, 101, 1, 1}),
              (V{100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 101, 101, 101}));
    EXPECT_EQ(g_frequencyReads, 1);
}

TEST(MillisecondClock, ScalesCountsOfAnyFrequencyWithoutOverflow) {
    RestoreClock restore;
    using V = std::vector<uint32_t>;
    // 3579545 Hz: 7159090 counts are 2000 ms; 7162670 counts are 2001.0001 ms.
    EXPECT_EQ(ClockReadings({7159090, 7162670}, 3579545), (V{2000, 2001}));
    // A nanosecond counter 200 days after boot: counter * 1000 passes 2^63,
    // the milliseconds are 17,280,000,000, taken modulo 2^32.
    const int64_t day = 86400LL * 1000000000LL;
    EXPECT_EQ(ClockReadings({200 * day, 200 * day + 1500000}, 1000000000), (V{100130816u, 100130817u}));
    // Milliseconds wrap at 2^32: the first reading after the wrap is below
    // the last value and waits out nine more readings.
    std::vector<int64_t> wrap{4294967290LL};
    for (int i = 0; i < 10; ++i)
        wrap.push_back(4294967296LL + 3 + i);
    V got = ClockReadings(wrap);
    EXPECT_EQ(got[9], 4294967290u);
    EXPECT_EQ(got[10], 12u);
}

TEST(MillisecondClock, FollowsTheMonotonicCounter) {
    clock_set_counter_source(nullptr, nullptr);
    auto monotonic = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint32_t>(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    };
    // Read between two readings of the system's clock, however long a busy
    // machine makes the time between them.
    uint32_t before = monotonic();
    uint32_t first = clock_milliseconds();
    uint32_t after = monotonic();
    uint32_t last = first;
    for (int i = 0; i < 1000; ++i) {
        uint32_t t = clock_milliseconds();
        EXPECT_GE(t, last);
        last = t;
    }
    EXPECT_LE(first - before, after - before);
}
