// The queue of pending actor operations: the bookkeeping of the actors a
// drain destroys is done in that drain, but a destruction queued meanwhile
// waits for the next tick, so an endless chain of events still lets the
// loop go on; and a stop request ends a drain at once.
#include "EngineTestSupport.h"
#include "interpreter/machine/run_limit.h"

namespace {

// Sets whose destroy handler makes another actor of the set and destroys it
// as the destroy action does, up to `limit` times (a bound that only keeps
// an unbounded drain from hanging the test).
class ChainSets : public RecordingSets {
public:
    int OnDestroy(ActionSet* s, Actor* a, uint32_t serial) override
    {
        destroys++;
        if (destroys < limit) {
            Actor* next = new Actor(EngineString("link"), nullptr, kActorSprite, 0, 0, s, 1, -1);
            next->PostInit();
            next->Activate(0);
            next->flags |= kActorDestroyed;
            TheEngine->QueuePendingActorOp(next, kOpRecycleActor, kOpRecycleActor);
        }
        return RecordingSets::OnDestroy(s, a, serial);
    }
    int destroys = 0;
    int limit = 1000;
};

class EnginePendingOps : public EngineLoopTest {
protected:
    void SetUp() override
    {
        EngineLoopTest::SetUp();
        InstallActionSetPort(&chain);
    }
    ChainSets chain;
};

} // namespace

TEST_F(EnginePendingOps, ADestructionQueuedByADrainWaitsForTheNextTick)
{
    Run();
    FakeSet set;
    chain.byName["link"] = &set;
    Actor* first = new Actor(EngineString("link"), nullptr, kActorSprite, 0, 0, RecordingSets::Wrap(set), 1, -1);
    first->PostInit();
    first->Activate(0);
    engine->ProcessPendingActorOps();
    first->flags |= kActorDestroyed;
    engine->QueuePendingActorOp(first, kOpRecycleActor, kOpRecycleActor);

    engine->ProcessPendingActorOps();
    EXPECT_EQ(chain.destroys, 1);
    EXPECT_EQ(engine->PendingActorOpCount(), 1);
    // The first link has left the activated actors, the second has joined.
    ASSERT_NE(ActivatedActors.FindStr("link"), nullptr);
    EXPECT_EQ(ActivatedActors.FindStr("link")->count, 1);
    // Each tick takes one link of the chain, and the ticks go on.
    for (int tick = 2; tick <= 5; tick++) {
        TickAfter(33);
        EXPECT_EQ(chain.destroys, tick);
    }
    EXPECT_EQ(engine->frameCounter, 4u);
}

// A stop request ends the drain between two records: the actors queued for
// destruction stay whole and queued (the player ends, and leaves them to
// the process's end), and a drain once the request is withdrawn takes them,
// with their places among the activated actors.
TEST_F(EnginePendingOps, AStopRequestEndsTheDrainBetweenTwoRecords)
{
    Run();
    std::vector<ActorRef> doomed;
    for (int i = 0; i < 1000; i++) {
        Actor* a = new Actor(EngineString("link"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        a->PostInit();
        a->Activate(0);
        doomed.emplace_back(a);
    }
    engine->ProcessPendingActorOps();
    for (const ActorRef& ref : doomed) {
        ref.Get()->flags |= kActorDestroyed;
        engine->QueuePendingActorOp(ref.Get(), kOpRecycleActor, kOpRecycleActor);
    }
    vm_request_stop();
    engine->ProcessPendingActorOps();
    vm_clear_stop_request();
    EXPECT_EQ(engine->PendingActorOpCount(), 1000);
    for (const ActorRef& ref : doomed)
        ASSERT_NE(ref.Get(), nullptr);
    ASSERT_NE(ActivatedActors.FindStr("link"), nullptr);
    EXPECT_EQ(ActivatedActors.FindStr("link")->count, 1000);

    engine->ProcessPendingActorOps();
    EXPECT_EQ(engine->PendingActorOpCount(), 0);
    for (const ActorRef& ref : doomed)
        ASSERT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(ActivatedActors.FindStr("link"), nullptr);
    EXPECT_EQ(ActorsByName.FindStr("link"), nullptr);
}
