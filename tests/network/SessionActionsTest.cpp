// The session with real action sets and the executor: while a transport is
// attached an event's action waits for the next tick's RunDueEvents and is
// then reported to the peers, which run it too; without one it runs at once.
//
// The fixture is this file's own: the actor and action test fixtures both
// define classes of the same names, which one program cannot hold.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionPorts.h"
#include "actions/ActionRecord.h"
#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorTimer.h"
#include "actors/AnimationList.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/NetEvent.h"
#include "network/BitStream.h"
#include "network/NetworkSession.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/ActionSetLoader.h"
#include "support/ActionSetWriter.h"
#include "support/LoopbackTransport.h"

namespace {

// Scripts of this test are counters: each run adds one.
struct CountedScript {
    std::string name;
    bool usesRandom = false;
    // Each run appends its event actor. Both sessions work on the one engine and reach this same
    // script, so the size is the number of runs on both machines together.
    std::vector<Actor*> runs;
};

// The engine's script table holds Script pointers, but here each one is really a CountedScript
// behind a cast. They may only be passed back to this port, which casts them back; reading one as
// a real Script would be undefined behaviour.
class CountingScripts : public ActionScriptPort {
public:
    bool UsesRandom(Script* s) override { return Unwrap(s)->usesRandom; }
    void Execute(Script* s, Actor* e, Actor*) override { Unwrap(s)->runs.push_back(e); }
    static Script* Wrap(CountedScript& s) { return reinterpret_cast<Script*>(&s); }
    static CountedScript* Unwrap(Script* s) { return reinterpret_cast<CountedScript*>(s); }
};

class SessionWithSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        render = new GxRenderEngine(screen);
        engine = new GameEngine(new ActionGameServices);
        engine->vault = new GxVault;
        InstallActionSets();
        InstallActionScriptPort(&scriptPort);
        ticks_start();
        // Built by placement new in a member buffer, so the root actor must never be deleted;
        // TearDown ends it with an explicit destructor call.
        root = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 1000, 1000, nullptr, 0, -1);
        engine->rootActor = root;
        engine->running = 1;
        engine->networkText = EngineString("actions");
        // Machine A is the engine's own session, so the test only borrows this pointer. The peer p
        // is a second session on the same engine, which is why both see the same actors and
        // scripts.
        a = engine->network;
        a->firstFrameDrawn = 1;
        ta = new LoopbackTransport(hub, addressA);
        a->Attach(ta);
        p = std::make_unique<NetworkSession>(*engine);
        p->firstFrameDrawn = 1;
        tp = new LoopbackTransport(hub, addressP);
        p->Attach(tp);
        p->Connect("10.0.0.1", 21034, 1);
        // The hub delivers only when a session is pumped, so the handshake needs several
        // alternating rounds. The two assertions after the loop check that each side ended up
        // remembering the other.
        for (int i = 0; i < 6; i++) {
            p->Pump(0);
            a->Pump(0);
        }
        ASSERT_NE(a->rememberedPeers.Find(addressP), nullptr);
        ASSERT_NE(p->rememberedPeers.Find(addressA), nullptr);
        // Drops the handshake traffic, so that later looks at the sent lists see only what the
        // test itself caused.
        ta->sent.clear();
        tp->sent.clear();
        script.name = "s";
        // The table keeps the address of a fixture member, so TearDown empties it while the engine
        // still exists.
        engine->scripts.Add(EngineString("s"), CountingScripts::Wrap(script));
    }
    void TearDown() override
    {
        // The peer goes first because it was built on *engine, which is deleted further down.
        p.reset();
        a->Shutdown();
        engine->running = 0;
        engine->clearingInProgress = 1;
        engine->Services().DestroyAllActors();
        // Destroys the root in place, after the other actors and while clearingInProgress is still
        // set; its storage goes with the fixture.
        root->~Actor();
        engine->clearingInProgress = 0;
        engine->ProcessPendingActorOps();
        engine->scripts.Clear();
        ActionSet::DestroyAll();
        delete engine->vault;
        delete engine;
        delete render;
        InstallActionSetPort(nullptr);
        // The port is a member of this fixture, so leaving it installed would keep a dangling
        // pointer for the next test.
        InstallActionScriptPort(nullptr);
        timers_clear();
        // These containers are global and outlive the fixture; whatever stayed in them would leak
        // into the next test.
        CloneCounters.Clear();
        ActivatedActors.Clear();
        AnimationLists.Clear();
        NetEvent::DrainPool();
        SDL_Quit();
    }
    // A set of one record: the script s when the mouse enters the actor.
    ActionSet* ButtonSet()
    {
        ActionSetDesc d;
        d.name = "btn";
        StoredActionRecord r;
        r.record.Action(kActionScript).Target("Event Actor").Event(kEventMouseEnter).Text(72, 520, "s");
        d.records = {r};
        ActionSet* set = LoadActionSetRecord(d);
        EXPECT_NE(set, nullptr);
        return set;
    }
    Actor* Button()
    {
        Actor* actor = new Actor(EngineString("btn"), nullptr, kActorSprite, 0, 0, ButtonSet(), 0, -1);
        actor->PostInit();
        actor->Activate(0);
        return actor;
    }
    // Picks the action messages out of what t sent. Byte 0 is the packet kind, bytes 1 to 4 the
    // time stamp and byte 5 the message kind, hence the size check before reading byte 5. The
    // result points into t->sent and is valid only until that list changes.
    std::vector<const SentPacket*> Actions(LoopbackTransport* t)
    {
        std::vector<const SentPacket*> out;
        for (const SentPacket& s : t->sent)
            if (s.data.size() > 5 && s.data[0] == kPacketTimedMessage && s.data[5] == kMessageAction)
                out.push_back(&s);
        return out;
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
    CountingScripts scriptPort;
    CountedScript script;
    LoopbackHub hub;
    NetAddress addressA{0x0A000001, 21034}, addressP{0x0A000002, 21034};
    NetworkSession* a = nullptr;
    std::unique_ptr<NetworkSession> p;
    LoopbackTransport* ta = nullptr;
    LoopbackTransport* tp = nullptr;
};

TEST_F(SessionWithSets, AnEventsActionRunsAtTheNextTickAndThePeersRunItToo)
{
    // Makes the script ask for random numbers, which is why the message below is expected to carry
    // a seed.
    script.usesRandom = true;
    Actor* button = Button();
    // A network actor that this machine owns: what runs on it goes to the peers.
    button->flags |= kActorNetwork;
    button->ownerAddress = a->MyAddress();
    button->OnMouseEnter();
    EXPECT_TRUE(script.runs.empty()) << "not during the event";
    EXPECT_EQ(a->QueuedEventCount(), 1);
    // Called directly, with no pump: the queued record runs here, once, and leaves the queue
    // empty.
    a->RunDueEvents();
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0], button);
    EXPECT_EQ(a->QueuedEventCount(), 0);

    // It goes to the peers with the seed that the script's random numbers
    // came from.
    std::vector<const SentPacket*> sent = Actions(ta);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->broadcast);
    BitStream in(sent[0]->data.data(), sent[0]->data.size());
    // Skips the header: 1 byte packet kind, 4 bytes stamp and 1 byte message kind make 6 bytes, or
    // 48 bits.
    in.SetReadPosition(48);
    // Starts at a value other than the expected 0, so a read that stored nothing would be noticed.
    uint16_t index = 99;
    ASSERT_TRUE(in.Read(index));
    EXPECT_EQ(index, 0);
    char name[64];
    int32_t clone = 0, collideClone = 0, seed = 0;
    uint32_t sequence = 0;
    uint8_t inCondition = 0, immediate = 0, hasSeed = 0;
    ASSERT_TRUE(SessionStringTable().ReadString(name, sizeof name, in));
    EXPECT_STREQ(name, "btn");
    // The fields have no tags and must be read in exactly this order. The && chain stops at the
    // first failed read. The name read here is the actor's, after the set's name above.
    ASSERT_TRUE(SessionStringTable().ReadString(name, sizeof name, in) && in.Read(clone) && in.Read(sequence) &&
                in.Read(collideClone) && in.ReadBit(inCondition) && in.ReadBit(immediate) && in.ReadBit(hasSeed));
    // No second actor took part in a mouse event, so the collide clone index is -1.
    EXPECT_EQ(collideClone, -1);
    EXPECT_EQ(immediate, 1);
    ASSERT_EQ(hasSeed, 1);
    ASSERT_TRUE(in.Read(seed));
    EXPECT_NE(seed, 0);

    // The peer runs it at once, from the network, and reports nothing back.
    p->Pump(0);
    // The second run is the peer's. It names the same button because both sessions look the actor
    // up in one shared world.
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(script.runs[1], button);
    // An action that came from the network must not be sent on, or two machines would keep passing
    // it back and forth.
    EXPECT_TRUE(Actions(tp).empty());
}

TEST_F(SessionWithSets, WithoutATransportTheActionRunsAtOnce)
{
    Actor* button = Button();
    // Takes the transport away from A after the button exists. TearDown calls Shutdown again, so a
    // second call has to be harmless.
    a->Shutdown();
    button->OnMouseEnter();
    EXPECT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(a->QueuedEventCount(), 0);
}

TEST_F(SessionWithSets, ARecordBeyondTheSetOrAMissingSetRunsNothing)
{
    Actor* button = Button();
    // The set exists but holds a single record, so index 7 names nothing. The next call is the
    // reverse: a valid index in an unknown set.
    p->SendAction(0, 7, EngineString("btn"), button->name, button->cloneIndex, 0, EngineString(), -1, 0, 1, false,
                  0);
    p->SendAction(0, 0, EngineString("nosuchset"), button->name, button->cloneIndex, 0, EngineString(), -1, 0, 1,
                  false, 0);
    a->Pump(0);
    EXPECT_TRUE(script.runs.empty());
    // The control case: the same call with a valid set and index does run, so the empty result
    // above was not merely a message that never arrived.
    p->SendAction(0, 0, EngineString("btn"), button->name, button->cloneIndex, 0, EngineString(), -1, 0, 1, false,
                  0);
    a->Pump(0);
    EXPECT_EQ(script.runs.size(), 1u);
}

TEST_F(SessionWithSets, TheTimersOfAStateRecordStartAgainUnderTheirNames)
{
    Actor* button = Button();
    ASSERT_EQ(Action::CreateTimer("btn", "beat", 800), 1);
    BitStream record;
    button->WriteNetState(record);

    // The copy shares the button's action set but has clone index 3, so it is a separate actor and
    // gets its timers only from the state record.
    Actor* copy = new Actor(EngineString("btn"), nullptr, kActorSprite, 0, 0, button->actionSet, 0, 3);
    copy->PostInit();
    copy->Activate(0);
    BitStream in(record.Data(), size_t(record.BytesUsed()));
    ASSERT_EQ(copy->ReadNetState(in), 1);
    ASSERT_EQ(copy->timers.count, 1);
    // The timer is followed from the copy's own list through its id back to name and interval,
    // which shows that "beat" and 800 both belong to the timer started for the copy.
    SDL_TimerID id = (*copy->timers.GetKeyArray()[0])->id;
    EngineString name;
    ASSERT_TRUE(ActionSets().TimerName(copy->actionSet, id, name));
    EXPECT_TRUE(name.EqualsChars("beat"));
    EXPECT_EQ(ActionSets().TimerInterval(copy->actionSet, id), 800);
}

} // namespace
