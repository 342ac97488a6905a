// The timers that actions start, by the ten thousand on one actor: the set's
// books find a timer among 40,000 of new names ("t0" to "t39999") in a few
// key comparisons.
#include <string>

#include "actions/ActionTestSupport.h"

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

} // namespace

static_assert(decltype(ActionSet::timerIds)::kIndexed, "the set's timer keys are found through the lookup index");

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
