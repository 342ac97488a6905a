// The main-thread timer service: SDL's new-timer contract on the pause-aware
// clock, with the clock moved by hand; and a probe of SDL's own threaded
// timers for the parts of the contract that the two share.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/PauseClock.h"
#include "device/TimerService.h"

namespace {

uint32_t rawTicks = 0;
uint32_t RawTicks() { return rawTicks; }

struct Firing {
    uint32_t at;
    uint32_t interval;
};

struct Probe {
    std::vector<Firing> firings;
    std::vector<uint32_t> answers; // returned in turn; the last one repeats
    SDL_TimerID removeOnFire = nullptr;
    SDL_TimerID* self = nullptr;
    bool mainThread = true;
};

uint32_t Record(uint32_t interval, void* param)
{
    auto* p = static_cast<Probe*>(param);
    p->firings.push_back({ticks_get(), interval});
    if (p->removeOnFire)
        timer_remove(p->removeOnFire);
    if (p->answers.empty())
        return interval;
    size_t i = p->firings.size() - 1;
    return p->answers[i < p->answers.size() ? i : p->answers.size() - 1];
}

class TimerService : public ::testing::Test {
protected:
    void SetUp() override
    {
        rawTicks = 0;
        ticks_set_raw_source(RawTicks);
        ticks_start();
        timers_clear();
    }
    void TearDown() override
    {
        timers_clear();
        ticks_set_raw_source(nullptr);
        ticks_start();
    }
    // Moves the clock on one millisecond at a time, running due timers.
    void Run(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; i++) {
            rawTicks++;
            timers_run_due();
        }
    }
};

} // namespace

TEST_F(TimerService, FiresAtItsIntervalAndTakesTheNextFromTheCallback)
{
    Probe p;
    p.answers = {30, 30, 0};
    SDL_TimerID id = timer_add(50, Record, &p);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(timers_next_due_in(), 50);
    Run(200);
    ASSERT_EQ(p.firings.size(), 3u);
    EXPECT_EQ(p.firings[0].at, 50u);
    EXPECT_EQ(p.firings[0].interval, 50u);
    EXPECT_EQ(p.firings[1].at, 80u);
    EXPECT_EQ(p.firings[1].interval, 30u);
    EXPECT_EQ(p.firings[2].at, 110u);
    // Returning 0 ended it.
    EXPECT_EQ(timers_count(), 0);
    EXPECT_FALSE(timer_remove(id));
}

TEST_F(TimerService, TheFrozenClockHoldsEveryTimer)
{
    Probe p;
    timer_add(20, Record, &p);
    Run(10);
    ticks_freeze();
    Run(1000);
    EXPECT_TRUE(p.firings.empty());
    ticks_resume();
    Run(10);
    ASSERT_EQ(p.firings.size(), 1u);
    EXPECT_EQ(p.firings[0].at, 20u);
}

TEST_F(TimerService, CallbacksMayEndTimersThemselvesIncluded)
{
    Probe a, b;
    SDL_TimerID ia = timer_add(10, Record, &a);
    SDL_TimerID ib = timer_add(10, Record, &b);
    // a, due first, ends b in the same pass: b never fires.
    a.removeOnFire = ib;
    Run(10);
    EXPECT_EQ(a.firings.size(), 1u);
    EXPECT_TRUE(b.firings.empty());
    // A timer that ends itself is gone whatever it returns.
    a.removeOnFire = ia;
    Run(10);
    EXPECT_EQ(a.firings.size(), 2u);
    EXPECT_EQ(timers_count(), 0);
    Run(50);
    EXPECT_EQ(a.firings.size(), 2u);
}

// Thousands of timers of random intervals, a third of them ended in no
// particular order, some due again at once: the others fire in the order of
// their due times, timers due at the same time in the order they were
// scheduled, as a plain list sorted at every step would have them.
namespace {
std::vector<std::pair<int, uint32_t>> fired; // (timer, clock)
uint32_t Once(uint32_t, void* param)
{
    fired.emplace_back(int(reinterpret_cast<intptr_t>(param)), ticks_get());
    return 0;
}
} // namespace

TEST_F(TimerService, ManyTimersFireInTheOrderOfTheirDueTimesWhicheverEnd)
{
    fired.clear();
    std::mt19937 random(3);
    const int n = 6000;
    std::vector<SDL_TimerID> ids;
    // (due, order of scheduling, timer) of the timers expected to fire.
    std::vector<std::tuple<uint32_t, int, int>> expected;
    std::vector<bool> ended(n, false);
    for (int i = 0; i < n; i++) {
        uint32_t interval = 1 + random() % 500;
        ids.push_back(timer_add(interval, Once, reinterpret_cast<void*>(intptr_t(i))));
        ASSERT_NE(ids.back(), nullptr);
    }
    std::vector<uint32_t> due(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) {
        due[i] = uint32_t(timer_due_in(ids[i]));
        order[i] = i;
    }
    int sequence = n;
    for (int k = 0; k < n / 3; k++) {
        int i = int(random() % n);
        if (ended[i])
            continue;
        if (k % 4 == 0) {
            // Due again, later: scheduled after every timer so far.
            uint32_t ms = random() % 700;
            ASSERT_TRUE(timer_set_due_in(ids[i], ms));
            due[i] = ms;
            order[i] = sequence++;
        } else {
            ASSERT_TRUE(timer_remove(ids[i]));
            EXPECT_FALSE(timer_remove(ids[i]));
            ended[i] = true;
        }
    }
    for (int i = 0; i < n; i++)
        if (!ended[i])
            expected.emplace_back(due[i], order[i], i);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(timers_count(), int(expected.size()));
    Run(800);
    EXPECT_EQ(timers_count(), 0);
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t j = 0; j < fired.size(); j++) {
        ASSERT_EQ(fired[j].first, std::get<2>(expected[j])) << j;
        // The first pass comes at 1 ms: a timer due at once fires there.
        ASSERT_EQ(fired[j].second, std::max(std::get<0>(expected[j]), 1u)) << j;
    }
}

TEST_F(TimerService, IdsAreNotReused)
{
    Probe p;
    p.answers = {0};
    SDL_TimerID first = timer_add(1, Record, &p);
    Run(1);
    SDL_TimerID second = timer_add(1, Record, &p);
    EXPECT_NE(first, second);
    EXPECT_FALSE(timer_remove(first));
    EXPECT_TRUE(timer_remove(second));
}

TEST_F(TimerService, OnlyTheMainThreadRunsOrStartsTimers)
{
    Probe p;
    timer_add(1, Record, &p);
    rawTicks = 100;
    std::atomic<int> ran{-1};
    std::atomic<bool> added{true};
    std::thread other([&] {
        ran = timers_run_due();
        added = timer_add(1, Record, &p) != nullptr;
    });
    other.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(added.load());
    EXPECT_TRUE(p.firings.empty());
    EXPECT_EQ(timers_run_due(), 1);
}

TEST_F(TimerService, TheClockWrapKeepsTheOrder)
{
    rawTicks = 0xFFFFFFF0u;
    ticks_start();
    timers_clear();
    Probe p;
    p.answers = {0};
    timer_add(40, Record, &p);
    for (int i = 0; i < 100; i++) {
        rawTicks++;
        timers_run_due();
    }
    // Once, when the clock (which counts on across the raw wrap) reached 40.
    ASSERT_EQ(p.firings.size(), 1u);
    EXPECT_EQ(p.firings[0].at, 40u);
}

// SDL's own timers (on their thread) agree on the parts of the contract the
// engine relies on: the interval passed in, 0 ends the timer, and removing
// an ended timer fails.
namespace {

std::atomic<int> sdlFirings{0};
std::atomic<uint32_t> sdlFirstInterval{0};

uint32_t SdlOnce(uint32_t interval, void*)
{
    if (sdlFirings++ == 0)
        sdlFirstInterval = interval;
    return 0;
}

// Whether every thread of this process but the calling one sleeps.
bool OtherThreadsAsleep()
{
    const std::string self = std::to_string(syscall(SYS_gettid));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        if (entry.path().filename() == self)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'S')
            return false;
    }
    return true;
}

} // namespace

TEST(TimerContract, SdlTimersEndWhenTheCallbackAnswersZero)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER), 0) << SDL_GetError();
    SDL_TimerID id = SDL_AddTimer(20, SdlOnce, nullptr);
    ASSERT_NE(id, nullptr);
    // The timer's thread fires it when it runs, and once the callback has
    // answered 0 it drops the timer and sleeps (30 s at most, which only a
    // stalled thread takes).
    const auto start = std::chrono::steady_clock::now();
    auto stalled = [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(30); };
    while (sdlFirings.load() == 0 && !stalled())
        SDL_Delay(2);
    while (!OtherThreadsAsleep() && !stalled())
        SDL_Delay(2);
    EXPECT_EQ(sdlFirings.load(), 1);
    EXPECT_EQ(sdlFirstInterval.load(), 20u);
    EXPECT_EQ(SDL_RemoveTimer(id), SDL_FALSE);
    SDL_Quit();

    rawTicks = 0;
    ticks_set_raw_source(RawTicks);
    ticks_start();
    timers_clear();
    Probe p;
    p.answers = {0};
    SDL_TimerID ours = timer_add(20, Record, &p);
    for (int i = 0; i < 200; i++) {
        rawTicks++;
        timers_run_due();
    }
    EXPECT_EQ(p.firings.size(), 1u);
    EXPECT_EQ(p.firings[0].interval, 20u);
    EXPECT_FALSE(timer_remove(ours));
    ticks_set_raw_source(nullptr);
    ticks_start();
}
