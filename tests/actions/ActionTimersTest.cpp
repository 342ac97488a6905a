// The timers that actions start, by the ten thousand on one actor: the set's
// books find a timer among 40,000 of new names ("t0" to "t39999") in a few
// key comparisons, and making timers, destroying each, or destroying their
// actors costs the same processor time whether one actor holds them or eight
// share them (a cost that grows with one actor's timers would be eight
// times larger), while the other actors' timers tick on.
#include <time.h>

#include <algorithm>
#include <random>
#include <string>

#include "actions/ActionTestSupport.h"
#include "foundation/GameHeap.h"
#include "interpreter/memory/tracked_allocator.h"
#include "support/HeapCount.h"

namespace {

// The set's timer keys, their comparisons counted.
struct CountedTimerKey : ActionTimerKeyTraits {
    static inline uint64_t comparisons = 0;
    static bool Equal(const ActionTimerKey& a, const ActionTimerKey& b)
    {
        comparisons++;
        return ActionTimerKeyTraits::Equal(a, b);
    }
};

std::string TimerName(int i) { return "t" + std::to_string(i); }

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The same work on one actor as on eight: in the same time, and a factor of
// eight when a cost grows with the timers of one actor.
constexpr int kActors = 8;
constexpr double kOneActorBound = 3;

} // namespace

TEST(ActionTimerKeys, ManyNamesOfOneActorAreFoundInAFewComparisonsEach)
{
    const int n = 40000;
    HashMap<ActionTimerKey, SDL_TimerID, CountedTimerKey> ids;
    // Two actors (addresses only, never used) with the same names.
    Actor* actors[2] = {reinterpret_cast<Actor*>(uintptr_t(0x7f3a12345600)),
                        reinterpret_cast<Actor*>(uintptr_t(0x7f3a12346a00))};
    auto idOf = [](int i, int who) { return reinterpret_cast<SDL_TimerID>(uintptr_t(2 * i + who + 1)); };
    CountedTimerKey::comparisons = 0;
    for (int i = 0; i < n; i++)
        for (int who = 0; who < 2; who++)
            ASSERT_EQ(ids.Add(ActionTimerKey{EngineString(TimerName(i).c_str()), actors[who]}, idOf(i, who)), 1);
    EXPECT_LE(CountedTimerKey::comparisons, uint64_t(2 * n)) << "adding";
    CountedTimerKey::comparisons = 0;
    for (int i = 0; i < n; i++)
        for (int who = 0; who < 2; who++) {
            SDL_TimerID* id = ids.Find(ActionTimerKey{EngineString(TimerName(i).c_str()), actors[who]});
            ASSERT_NE(id, nullptr) << TimerName(i);
            ASSERT_EQ(*id, idOf(i, who));
        }
    EXPECT_LE(CountedTimerKey::comparisons, uint64_t(4 * n)) << "finding";
    CountedTimerKey::comparisons = 0;
    for (int i = 0; i < n; i++)
        ASSERT_EQ(ids.Remove(ActionTimerKey{EngineString(TimerName(i).c_str()), actors[0]}), 1);
    EXPECT_LE(CountedTimerKey::comparisons, uint64_t(2 * n)) << "removing";
    EXPECT_EQ(ids.count, n);
}

// Each case does the same work twice, on 8n timers of 8 actors (n each) and
// on 8n timers of one actor, with the game holding as many timers either way:
// a cost that stays in proportion to the timers comes out about the same,
// one that grows with an actor's timers eight times larger on one actor.
class ManyTimers : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        ActionSetDesc d;
        d.name = "holder";
        holderSet = LoadSet(d);
        AddScript("tick"); // before its set binds it
        ActionSetDesc t;
        t.name = "ticker";
        t.records = {ScriptOn(kEventTimer, "tick", "tick")};
        tickerSet = LoadSet(t);
        // Held by the test too: the holders come and go.
        ActionSet::Retain(holderSet);
        engine->running = 1;
    }
    void TearDown() override
    {
        ActionSet::Release(holderSet);
        ActionTest::TearDown();
    }
    // The holders' timers "t0" to "tN" made by the CreateTimer action, a
    // name on each holder in turn; the processor time in ms.
    double MakeTimers(const std::vector<Actor*>& holders, int each)
    {
        std::vector<std::string> names;
        for (int i = 0; i < each; i++)
            names.push_back(TimerName(i));
        double start = ThreadCpuMs();
        for (const std::string& name : names)
            for (Actor* a : holders)
                Action::CreateTimer(a->cloneName.GetChars(), name.c_str(), 1000);
        double ms = ThreadCpuMs() - start;
        for (Actor* a : holders)
            EXPECT_EQ(a->timers.count, each);
        return ms;
    }
    // The processor time of op on `holders` actors holding `each` timers,
    // the least of three rounds; the holders go after each round.
    template <typename Op>
    double Least(int holders, int each, Op op)
    {
        double least = 1e30;
        for (int round = 0; round < 3; round++) {
            std::vector<Actor*> actors;
            for (int i = 0; i < holders; i++) {
                // Clones of their own index ("holder.0", "holder.1", ...).
                auto* a = new Actor(EngineString("holder"), nullptr, kActorSprite, 0, 0, holderSet, 1, -1);
                a->PostInit();
                a->Activate(0);
                actors.push_back(a);
            }
            least = std::min(least, op(actors, each));
            for (Actor* a : actors)
                if (a->IsValid())
                    GameEngine::RecycleActor(a);
            Drain();
            EXPECT_EQ(holderSet->timerIds.count, 0);
        }
        return least;
    }
    template <typename Op>
    void ExpectSpreadAlike(int n, Op op)
    {
        double spread = Least(kActors, n, op), one = Least(1, kActors * n, op);
        EXPECT_LT(one, kOneActorBound * spread)
            << kActors << " actors of " << n << " timers: " << spread << " ms, one of " << kActors * n << ": " << one
            << " ms";
    }

    ActionSet* holderSet = nullptr;
    ActionSet* tickerSet = nullptr;
};

TEST_F(ManyTimers, MakingTimersOfNewNamesCostsAlikeOnOneActorOrMany)
{
    ExpectSpreadAlike(5000, [&](const std::vector<Actor*>& holders, int each) { return MakeTimers(holders, each); });
    EXPECT_EQ(LiveTimers.count, 0);
    EXPECT_EQ(timers_count(), 0);
}

TEST_F(ManyTimers, DestroyingTheirActorsCostsAlikeOnOneActorOrManyAndOthersTickOn)
{
    Actor* ticker = Make("ticker", tickerSet);
    Drain(); // activated: its timer events are delivered
    Action::CreateTimer("ticker.0", "tick", 50);
    ExpectSpreadAlike(5000, [&](const std::vector<Actor*>& holders, int each) {
        MakeTimers(holders, each);
        double start = ThreadCpuMs();
        for (Actor* a : holders)
            GameEngine::RecycleActor(a);
        double ms = ThreadCpuMs() - start;
        EXPECT_EQ(timers_count(), 1);
        // The ticker's next event comes when it is due.
        scripts.runs.clear();
        HandClockNow() += 50;
        timers_run_due();
        EXPECT_EQ(scripts.Names(), std::vector<std::string>{"tick"});
        return ms;
    });
    EXPECT_EQ(holderSet->timerEntries.count, 0);
    EXPECT_EQ(LiveTimers.count, 1);
    EXPECT_EQ(ticker->timers.count, 1);
}

TEST_F(ManyTimers, DestroyingEachTimerCostsAlikeOnOneActorOrMany)
{
    ExpectSpreadAlike(5000, [&](const std::vector<Actor*>& holders, int each) {
        MakeTimers(holders, each);
        // Every timer of every holder, in no order that the making gave.
        std::vector<std::pair<Actor*, std::string>> calls;
        for (int i = 0; i < each; i++)
            for (Actor* a : holders)
                calls.emplace_back(a, TimerName(i));
        std::shuffle(calls.begin(), calls.end(), std::mt19937(7));
        Actor* e = CurrentEventActor;
        double start = ThreadCpuMs();
        for (const auto& [a, name] : calls) {
            CurrentEventActor = a;
            Action::DestroyTimer(name.c_str());
        }
        double ms = ThreadCpuMs() - start;
        CurrentEventActor = e;
        for (Actor* a : holders)
            EXPECT_EQ(a->timers.count, 0);
        EXPECT_EQ(timers_count(), 0);
        return ms;
    });
}

// What timers made while a game runs hold on the host, their tables' growth
// from empty included, is what they count against the game's memory: every
// byte they took from the heap, as the heap counts the thread's bytes; a
// long name is held twice, and counted so.
TEST_F(ManyTimers, TheyCountWhatTheyHold)
{
    for (size_t length : {2, 31, 32, 100}) {
        SCOPED_TRACE(length);
        Actor* a = Make("holder", holderSet);
        std::vector<std::string> names;
        for (int i = 0; i < 40000; i++) {
            std::string name = TimerName(i);
            names.push_back(name + std::string(length > name.size() ? length - name.size() : 0, 'x'));
        }
        GameHeapSetRunning(true);
        uint64_t heap = ThreadHeapBytes(), counted = xmem_game_bytes();
        for (const std::string& name : names)
            Action::CreateTimer(a->cloneName.GetChars(), name.c_str(), 1000);
        double grew = double(xmem_game_bytes() - counted) / double(names.size());
        GameHeapSetRunning(false);
        EXPECT_EQ(a->timers.count, int32_t(names.size()));
        EXPECT_GT(grew, 128 + 2.0 * double(length >= 32 ? length : 0));
        if (HeapCounted()) {
            double held = double(int64_t(ThreadHeapBytes() - heap)) / double(names.size());
            EXPECT_NEAR(grew, held, 0.01 * held);
            std::printf("names of %zu characters: %.0f bytes held a timer, %.0f counted\n", length, held, grew);
        }
        GameEngine::RecycleActor(a);
        Drain();
    }
}
