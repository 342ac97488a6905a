// The timed event queue: actions wait in one list per acting address and
// run at the next tick in stamp order; running a queued or received event
// finds its actor, set and collide actor.
#include <algorithm>

#include "network/SessionTestSupport.h"

namespace {

// Session A is under test, with one joined peer. Events reach A's queue by two routes: Local
// queues them on A itself, and PeerAction sends them over the loopback. Both set the shared clock
// first, because neither call takes a time stamp as an argument.
class Events : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        peer = Peer(2);
        Join(peer);
        addressP = AddressOf(peer);
        // The stamps below start the clock afresh.
        clock_set_counter_source(NetCounter, NetFrequency);
        Set("hero");
        Set("rock");
        hero = Sprite("hero");
        hero->Activate(0);
        rock = Sprite("rock");
        rock->Activate(0);
    }
    // An action of the peer that reaches A while A must queue it.
    void PeerAction(uint16_t index, uint32_t stamp)
    {
        NetNow() = stamp;
        // The last 0 before the seed arguments clears the immediate flag. With 1 there, A would
        // run the action inside Pump instead of queueing it.
        peer->SendAction(0, index, EngineString("hero"), hero->name, hero->cloneIndex, 0, EngineString(), -1, 0, 0,
                         false, 0);
        a->Pump(0);
    }
    void Local(uint16_t index, uint32_t stamp)
    {
        NetNow() = stamp;
        a->QueueEvent(index, EngineString("hero"), hero->name, hero->cloneIndex, 0, EngineString(), -1, 0);
    }
    // Reading the runs also clears them, so each call reports only what ran since the call before.
    std::vector<int32_t> Ran()
    {
        std::vector<int32_t> out;
        for (const RunRecord& r : actions.runs)
            out.push_back(r.index);
        actions.runs.clear();
        return out;
    }

    NetworkSession* peer = nullptr;
    NetAddress addressP;
    Actor* hero = nullptr;
    Actor* rock = nullptr;
};

// Each call of RunDueEvents takes one time stamp: the smallest at the head of any list, and the
// events of every address that carry it. Here 100 yields events 1 and 2, the next call 150 with
// event 4, the last 200 with event 3.
TEST_F(Events, QueuedEventsRunAtTheNextTickEveryEarliestOneAtOnce)
{
    // With nothing queued the earliest time is 0, and running due events must do no harm.
    EXPECT_EQ(a->EarliestEventTime(), 0u);
    a->RunDueEvents();
    Local(1, 100);
    PeerAction(2, 100);
    PeerAction(4, 150);
    Local(3, 200);
    EXPECT_TRUE(actions.runs.empty()) << "nothing runs when it is queued";
    EXPECT_EQ(a->QueuedEventCount(), 4);
    EXPECT_EQ(a->EarliestEventTime(), 100u);
    ASSERT_NE(a->queuedEvents.Find(addressA), nullptr);
    ASSERT_NE(a->queuedEvents.Find(addressP), nullptr) << "a peer's action waits under its address";

    a->RunDueEvents();
    std::vector<int32_t> first = Ran();
    // Events 1 and 2 share a stamp but wait in lists of different addresses. Sorting keeps the
    // test independent of which list is visited first.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int32_t>{1, 2}));
    a->RunDueEvents();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{4}));
    a->RunDueEvents();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{3}));
    EXPECT_EQ(a->queuedEvents.count, 0) << "emptied lists are dropped";
    EXPECT_EQ(NetEvent::PoolCount(), 4) << "every record went back to the pool";
}

// The fields given to QueueEvent must come out at the executor unchanged, with the actor and
// collide actor resolved from name and clone index to pointers.
TEST_F(Events, QueuedEventsRunImmediatelyForTheirAddressWithTheirFields)
{
    NetNow() = 300;
    a->QueueEvent(7, EngineString("hero"), hero->name, hero->cloneIndex, 42, rock->name, rock->cloneIndex, 1);
    a->RunDueEvents();
    ASSERT_EQ(actions.runs.size(), 1u);
    const RunRecord& r = actions.runs[0];
    EXPECT_EQ(r.set, "hero");
    EXPECT_EQ(r.index, 7);
    EXPECT_EQ(r.actor, hero);
    EXPECT_EQ(r.collide, rock);
    EXPECT_EQ(r.inCondition, 1);
    // QueueEvent takes no immediate flag, network flag or seed: a local event that waited runs as
    // immediate, not from the network, with seed 0.
    EXPECT_EQ(r.immediate, 1);
    EXPECT_EQ(r.fromNetwork, 0);
    EXPECT_EQ(r.seed, 0);
    EXPECT_EQ(sets.retained[RecordingSets::Wrap(*sets.byName["hero"])], 0) << "the set was held while it ran";
}

TEST_F(Events, AnEmptiedListHoldsNoOtherBack)
{
    // The earliest time is that of the lists with events; an empty list of
    // another address does not hold them back.
    a->queuedEvents.FindOrAdd(NetAddress{Ip(10, 0, 0, 9), kPort});
    Local(1, 100);
    a->RunDueEvents();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{1}));
    // The list that was empty from the start is dropped too, not only the one that ran dry.
    EXPECT_EQ(a->queuedEvents.count, 0);
}

// The clock stands at 100 throughout, so each new event is due as soon as it is queued. If
// RunDueEvents went on to take those as well, it would never return; one call must run only what
// was waiting when it began.
TEST_F(Events, ActionsQueuedByTheEventsThatRunWaitForTheNextCall)
{
    struct Chain : RecordingActions {
        void Execute(ActionSet* set, int32_t index, Actor* actor, Actor* collide, uint8_t c, uint8_t i, uint8_t f,
                     int32_t s) override
        {
            RecordingActions::Execute(set, index, actor, collide, c, i, f, s);
            // Every action raises another event at once, in the same millisecond.
            session->QueueEvent(static_cast<uint16_t>(index + 1), EngineString("hero"), actor->name,
                                actor->cloneIndex, 0, EngineString(), -1, 0);
        }
        NetworkSession* session = nullptr;
    } chain;
    chain.session = a;
    chain.setNames = actions.setNames;
    InstallSessionActionPort(&chain);
    Local(1, 100);
    a->RunDueEvents();
    EXPECT_EQ(chain.runs.size(), 1u);
    EXPECT_EQ(a->QueuedEventCount(), 1);
    a->RunDueEvents();
    EXPECT_EQ(chain.runs.size(), 2u);
    // The chain is a local of this test, so the port must point back to the fixture's recorder
    // before it goes out of scope.
    InstallSessionActionPort(&actions);
}

// The result tells the two failures apart: 0 when the actor is not found, 1 once it is, even if
// the set is missing and nothing runs.
TEST_F(Events, AnEventWithoutItsActorOrSetRunsNothing)
{
    EXPECT_EQ(a->RunEvent(addressA, 0, EngineString("hero"), EngineString("ghost"), 0, 0, EngineString(), -1, 0, 1,
                          0, 0),
              0);
    EXPECT_EQ(a->RunEvent(addressA, 0, EngineString("nosuchset"), hero->name, 0, 0, EngineString(), -1, 0, 1, 0, 0),
              1);
    // The name matches here, but clone index -4 belongs to no actor, so this counts as a missing
    // actor.
    EXPECT_EQ(a->RunEvent(addressA, 0, EngineString("hero"), hero->name, -4, 0, EngineString(), -1, 0, 1, 0, 0), 0);
    EXPECT_TRUE(actions.runs.empty());
    // A collide actor that is gone leaves the event without one.
    EXPECT_EQ(a->RunEvent(addressA, 3, EngineString("hero"), hero->name, 0, 0, EngineString("ghost"), 2, 0, 1, 0, 0),
              1);
    ASSERT_EQ(actions.runs.size(), 1u);
    EXPECT_EQ(actions.runs[0].collide, nullptr);
}

TEST_F(Events, TheActingAddressIsTheSendersWhileItsActionRuns)
{
    struct Acting : RecordingActions {
        void Execute(ActionSet*, int32_t, Actor*, Actor*, uint8_t, uint8_t, uint8_t, int32_t) override
        {
            // The address has to be captured during the call, since by the time Pump returns it is
            // A's own again.
            seen.push_back(session->ActingAddress());
        }
        NetworkSession* session = nullptr;
        std::vector<NetAddress> seen;
    } acting;
    acting.session = a;
    InstallSessionActionPort(&acting);
    // Sent with the immediate flag set, the action runs within the Pump below, with no
    // RunDueEvents needed.
    peer->SendAction(0, 0, EngineString("hero"), hero->name, hero->cloneIndex, 0, EngineString(), -1, 0, 1, true,
                     99);
    a->Pump(0);
    ASSERT_EQ(acting.seen.size(), 1u);
    EXPECT_TRUE(acting.seen[0] == addressP);
    EXPECT_TRUE(a->ActingAddress() == addressA);
    InstallSessionActionPort(&actions);
}

} // namespace
