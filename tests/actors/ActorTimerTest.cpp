// Actor timers on the main-thread timer service and the pause-aware clock,
// with the clock moved by hand: repeats, the minimum step, random intervals,
// removal from inside a timer event, destroyed owners, disabled events and
// owners out of the activated map.
#include "actors/ActorTestSupport.h"
#include "foundation/Random.h"

// Drives actor timers with a hand-moved clock and checks what fires, when, and what is left
// behind. Each test gets an active actor bound to a FakeSet from Live, arms it with SetTimer and
// lets time pass with Run; the recorder sets then tells how many timer events ran and which ids
// were removed. SetTimer takes the interval, the repeat count, the kind and, for random timers,
// the lower bound. An ended timer has to leave the owner's set, LiveTimers and the timer service
// alike, which is why several tests compare all three counts.
class ActorTimers : public ActorTest {
protected:
    // Moves the clock on one millisecond at a time, running due timers.
    void Run(uint32_t ms)
    {
        // One big jump would let several intervals pass before the service looked at them. With
        // steps of 1 ms each firing lands on its own millisecond, so a 50 ms timer fires at 50,
        // 100, 150 and so on.
        for (uint32_t i = 0; i < ms; i++) {
            HandClockNow()++;
            timers_run_due();
        }
    }
    Actor* Live(FakeSet& set)
    {
        engine->running = 1;
        Actor* a = MakeWithSet("clock", set);
        a->Activate(0);
        return a;
    }
    // Null unless the owner has exactly one timer, so it checks the count as well; callers that
    // dereference the result directly need that one timer to be alive.
    ActorTimer* OnlyTimer(Actor* a) { return a->timers.count == 1 ? *a->timers.GetKeyArray()[0] : nullptr; }
};

TEST_F(ActorTimers, ARepeatCountOfThreeDeliversThreeEventsThenLeavesBothSets)
{
    FakeSet set;
    Actor* a = Live(set);
    SDL_TimerID id = a->SetTimer(100, 3, 2, 0);
    ASSERT_NE(id, nullptr);
    ActorTimer* t = OnlyTimer(a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LastTimerMade, t);
    EXPECT_NE(LiveTimers.Find(t), nullptr);
    Run(1000);
    // 1000 ms has room for ten firings 100 ms apart, so 3 shows that the repeat count ended the
    // timer.
    EXPECT_EQ(sets.Count("timer"), 3);
    EXPECT_EQ(a->timers.count, 0);
    EXPECT_EQ(LiveTimers.count, 0);
    EXPECT_EQ(timers_count(), 0);
    ASSERT_EQ(sets.removedTimers.size(), 1u);
    EXPECT_EQ(sets.removedTimers[0], id);
    EXPECT_EQ(LastTimerMade, nullptr);
}

TEST_F(ActorTimers, ForeverNeverEndsByItself)
{
    FakeSet set;
    Actor* a = Live(set);
    a->SetTimer(50, kTimerRepeatForever, 2, 0);
    Run(5000);
    EXPECT_EQ(sets.Count("timer"), 100);
    EXPECT_EQ(OnlyTimer(a)->repeat, kTimerRepeatForever);
}

TEST_F(ActorTimers, TheMeasuredFrameRateSetsTheShortestInterval)
{
    FakeSet set;
    Actor* a = Live(set);
    MeasuredFrameRate = 20;
    a->SetTimer(10, kTimerRepeatForever, 2, 0);
    // The first firing comes after the 10 ms asked for; the minimum of 1000 / 20 = 50 ms holds
    // from then on. So 59 ms still shows one firing and 60 ms shows two.
    Run(10);
    EXPECT_EQ(sets.Count("timer"), 1);
    Run(49);
    EXPECT_EQ(sets.Count("timer"), 1) << "at 20 frames per second the next firing comes 50 ms later";
    Run(1);
    EXPECT_EQ(sets.Count("timer"), 2);
    // A measured rate of 0 is taken as 1: one second.
    MeasuredFrameRate = 0;
    // The firing at 60 ms had already set the next one 50 ms ahead, so the new rate is first used
    // after the third firing, at 110 ms.
    Run(50);
    EXPECT_EQ(sets.Count("timer"), 3);
    Run(999);
    EXPECT_EQ(sets.Count("timer"), 3);
    Run(1);
    EXPECT_EQ(sets.Count("timer"), 4);
}

TEST_F(ActorTimers, RandomIntervalsStayWithinTheirBounds)
{
    FakeSet set;
    Actor* a = Live(set);
    random_seed(1234);
    a->SetTimer(300, kTimerRepeatForever, kTimerKindRandom, 100);
    uint32_t last = ticks_get();
    std::vector<uint32_t> gaps;
    set.onTimer = [&](Actor*) {
        gaps.push_back(ticks_get() - last);
        last = ticks_get();
    };
    Run(20000);
    // Gaps of at most 300 ms give at least 66 firings in 20000 ms, so this also makes sure that
    // the loop below has values to check.
    ASSERT_GT(gaps.size(), 40u);
    for (uint32_t g : gaps) {
        EXPECT_GE(g, 100u);
        EXPECT_LE(g, 300u);
    }
    // A minimum above the maximum is the lower bound, never a wrapped
    // interval of weeks.
    a->RemoveAllTimers();
    Actor* b = MakeWithSet("other", set);
    b->Activate(0);
    // The maximum is 100 and the minimum 300; as unsigned 32-bit numbers 100 - 300 would wrap to
    // 4294967096 ms. The first actor's timers are gone, so timers_next_due_in answers for this
    // timer alone.
    b->SetTimer(100, kTimerRepeatForever, kTimerKindRandom, 300);
    EXPECT_GE(timers_next_due_in(), 100);
    EXPECT_LE(timers_next_due_in(), 300);
}

TEST_F(ActorTimers, AHandlerMayDestroyItsOwnTimer)
{
    FakeSet set;
    Actor* a = Live(set);
    a->SetTimer(20, 5, 2, 0);
    set.onTimer = [](Actor* owner) {
        ActorTimer* t = *owner->timers.GetKeyArray()[0];
        // The timer is removed while its own event is still running, so the service must not rely
        // on it once the handler returns.
        owner->RemoveTimer(t);
    };
    Run(200);
    EXPECT_EQ(sets.Count("timer"), 1);
    EXPECT_EQ(a->timers.count, 0);
    EXPECT_EQ(LiveTimers.count, 0);
    EXPECT_EQ(timers_count(), 0);
}

TEST_F(ActorTimers, AnEventAnsweringZeroEndsTheTimer)
{
    FakeSet set;
    set.timerResult = 0;
    Actor* a = Live(set);
    a->SetTimer(20, kTimerRepeatForever, 2, 0);
    Run(200);
    EXPECT_EQ(sets.Count("timer"), 1);
    EXPECT_EQ(a->timers.count, 0);
    EXPECT_EQ(sets.removedTimers.size(), 1u);
}

TEST_F(ActorTimers, ADestroyedOwnerLeavesNoTimerBehind)
{
    FakeSet set;
    Actor* a = Live(set);
    a->SetTimer(20, kTimerRepeatForever, 2, 0);
    a->SetTimer(30, kTimerRepeatForever, 2, 0);
    // By now the 20 ms timer has fired and been set again while the 30 ms one still waits for its
    // first firing, so the owner is destroyed with timers in both states.
    Run(25);
    GameEngine::RecycleActor(a);
    EXPECT_EQ(LiveTimers.count, 0);
    EXPECT_EQ(timers_count(), 0);
    EXPECT_EQ(sets.removedTimers.size(), 2u);
    int before = sets.Count("timer");
    Run(500);
    EXPECT_EQ(sets.Count("timer"), before);
    engine->running = 0;
}

TEST_F(ActorTimers, ADisabledTimerEventKeepsTheTimerRunning)
{
    FakeSet set;
    // With the event disabled the set is still asked for the interval, and a nonzero answer keeps
    // the timer going. Firings at 40 and 80 ms take the count from 3 to 1, and the one at 120 ms
    // ends it.
    set.timerInterval = 40;
    Actor* a = Live(set);
    a->EnableEvents(EVENTTIMER, false);
    a->SetTimer(40, 3, 2, 0);
    Run(100);
    EXPECT_EQ(sets.Count("timer"), 0) << "no handlers run";
    ActorTimer* t = OnlyTimer(a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->repeat, 1) << "the repeat count falls all the same";
    Run(40);
    EXPECT_EQ(a->timers.count, 0);
    // A set that does not know the timer answers 0: the timer ends.
    set.timerInterval = 0;
    a->SetTimer(40, kTimerRepeatForever, 2, 0);
    Run(40);
    EXPECT_EQ(a->timers.count, 0);
}

TEST_F(ActorTimers, OwnersOutOfTheActivatedMapGetNoEventsAndKeepTheirCount)
{
    FakeSet set;
    Actor* a = Live(set);
    a->flags &= ~kActorActivated;
    a->SetTimer(10, 2, 2, 0);
    Run(100);
    EXPECT_EQ(sets.Count("timer"), 0);
    // Unlike a disabled event, a firing while the flag is clear costs no repeat, so both events
    // are still delivered once the flag is back.
    EXPECT_EQ(OnlyTimer(a)->repeat, 2);
    a->flags |= kActorActivated;
    Run(100);
    EXPECT_EQ(sets.Count("timer"), 2);
    EXPECT_EQ(a->timers.count, 0);
}

TEST_F(ActorTimers, APausedGameHoldsItsTimers)
{
    FakeSet set;
    Actor* a = Live(set);
    a->SetTimer(100, kTimerRepeatForever, 2, 0);
    Run(50);
    ticks_freeze();
    // The hand clock runs on while the ticks stand still. Half of the 100 ms had passed before the
    // freeze, so the other 50 ms after resuming bring exactly one firing.
    Run(10000);
    EXPECT_EQ(sets.Count("timer"), 0);
    ticks_resume();
    Run(50);
    EXPECT_EQ(sets.Count("timer"), 1);
    a->RemoveAllTimers();
    EXPECT_EQ(timers_count(), 0);
}
