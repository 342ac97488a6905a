// Shared set-up of the session tests: the actor fixture's screen, engine and
// root actor, the engine's own session (machine A, the actors' network
// port) and further sessions on the same engine as its peers, each on a
// loopback transport of one hub; a clock of the network stamps that the
// test sets; and a recorder of the action records that the sessions run.
//
// The sessions share one game world. A peer's messages therefore act on
// the very actors the test reads, which is what the tests look at: a peer
// writes the state of the world, the test changes the world, and machine A
// applies the peer's state back.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actors/ActorTestSupport.h"
#include "game/NetEvent.h"
#include "network/BitStream.h"
#include "network/MillisecondClock.h"
#include "network/NetworkSession.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"
#include "sprite/SpriteFixtures.h"
#include "support/LoopbackTransport.h"

// The network clock of the tests, in milliseconds.
inline int64_t& NetNow()
{
    static int64_t now = 5000;
    return now;
}
inline int64_t NetCounter() { return NetNow(); }
inline int64_t NetFrequency() { return 1000; }

// One record run by a session.
struct RunRecord {
    std::string set;
    int32_t index = 0;
    Actor* actor = nullptr;
    Actor* collide = nullptr;
    uint8_t inCondition = 0, immediate = 0, fromNetwork = 0;
    int32_t seed = 0;
    uint32_t stamp = 0; // the network clock when it ran
};

// Runs nothing: records each run; a record run without immediate is handed
// to the session's queue, as the executor does while a transport exists.
class RecordingActions : public SessionActionPort {
public:
    void Execute(ActionSet* set, int32_t index, Actor* eventActor, Actor* collideActor, uint8_t inCondition,
                 uint8_t immediate, uint8_t fromNetwork, int32_t seed) override
    {
        auto* fake = reinterpret_cast<FakeSet*>(set);
        std::string name = setNames.count(fake) ? setNames[fake] : "?";
        if (!immediate && handOff && handOff->HasTransport()) {
            handOff->QueueEvent(static_cast<uint16_t>(index), EngineString(name.c_str()), eventActor->name,
                                eventActor->cloneIndex, eventActor->claimSequence,
                                collideActor ? collideActor->name : EngineString(),
                                collideActor ? collideActor->cloneIndex : -1, inCondition);
            return;
        }
        runs.push_back(RunRecord{name, index, eventActor, collideActor, inCondition, immediate, fromNetwork, seed,
                                 clock_milliseconds()});
    }
    Actor* CreateActor(const EngineString& name) override
    {
        created.push_back(name.GetChars());
        Actor* a = new Actor(name, nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
        a->PostInit();
        return a;
    }

    std::map<FakeSet*, std::string> setNames;
    std::vector<RunRecord> runs;
    std::vector<std::string> created;
    NetworkSession* handOff = nullptr;
};

class SessionTest : public ActorTest {
protected:
    static constexpr uint16_t kPort = 21034;

    void SetUp() override
    {
        ActorTest::SetUp();
        NetNow() = 5000;
        clock_set_counter_source(NetCounter, NetFrequency);
        InstallSessionActionPort(&actions);
        engine->running = 1;
        engine->networkText = EngineString("Pelmora test game");
        engine->networkValue = 3;
        view = Make("view", kActorView);
        a = engine->network;
        a->firstFrameDrawn = 1;
        addressA = NetAddress{Ip(10, 0, 0, 1), kPort};
        transportA = new LoopbackTransport(hub, addressA);
        a->Attach(transportA);
        actions.handOff = a;
    }
    void TearDown() override
    {
        peers.clear();
        a->Shutdown();
        engine->running = 0;
        InstallSessionActionPort(nullptr);
        clock_set_counter_source(nullptr, nullptr);
        NetEvent::DrainPool();
        ActorTest::TearDown();
    }

    static uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

    // A further machine on the hub, at 10.0.0.n.
    NetworkSession* Peer(uint32_t n, LoopbackTransport** transport = nullptr)
    {
        auto session = std::make_unique<NetworkSession>(*engine);
        session->firstFrameDrawn = 1;
        auto* t = new LoopbackTransport(hub, NetAddress{Ip(10, 0, 0, n), kPort});
        session->Attach(t);
        if (transport)
            *transport = t;
        peers.push_back(std::move(session));
        return peers.back().get();
    }
    static NetAddress AddressOf(NetworkSession* s)
    {
        return static_cast<LoopbackTransport*>(s->Transport())->Address();
    }
    static LoopbackTransport* TransportOf(NetworkSession* s)
    {
        return static_cast<LoopbackTransport*>(s->Transport());
    }
    static std::string Text(const NetAddress& address)
    {
        char text[16];
        return FormatIPv4(address.address, text);
    }

    // Pumps every session, unforced, until no packet waits anywhere.
    void Settle()
    {
        for (int round = 0; round < 100; round++) {
            bool waiting = false;
            for (NetworkSession* s : All())
                if (s->Transport() && TransportOf(s)->Waiting() > 0) {
                    waiting = true;
                    s->Pump(0);
                }
            if (!waiting)
                return;
        }
        ADD_FAILURE() << "the sessions never settled";
    }
    std::vector<NetworkSession*> All()
    {
        std::vector<NetworkSession*> all{a};
        for (auto& p : peers)
            all.push_back(p.get());
        return all;
    }
    // Connects peer to machine A and runs the whole handshake.
    void Join(NetworkSession* peer)
    {
        peer->Connect(Text(addressA).c_str(), kPort, 1);
        Settle();
    }

    // A sprite actor with one still animation of ten frames.
    Actor* Sprite(const char* name, FakeSet* set = nullptr)
    {
        if (!engine->vault->GetResource(kGxTagSprite, name)) {
            std::vector<FrameSpec> frames;
            for (int i = 0; i < 10; i++)
                frames.push_back(FrameSpec::Solid(4, 4, static_cast<uint16_t>(0x1000 + i)));
            engine->vault->AddResource(MakeSpriteResource(name, {ActionSpec{"still", 1, 30, frames}}));
        }
        Actor* actor = set ? MakeWithSet(name, *set) : Make(name);
        actor->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
        actor->SetAnimation(EngineString("still"), 0);
        return actor;
    }
    // A registered fake action set, known to the recorder by its name.
    FakeSet& Set(const char* name)
    {
        auto set = std::make_unique<FakeSet>();
        FakeSet& ref = *set;
        fakeSets.push_back(std::move(set));
        sets.byName[name] = &ref;
        actions.setNames[&ref] = name;
        return ref;
    }

    LoopbackHub hub;
    NetworkSession* a = nullptr;
    NetAddress addressA;
    LoopbackTransport* transportA = nullptr;
    std::vector<std::unique_ptr<NetworkSession>> peers;
    std::vector<std::unique_ptr<FakeSet>> fakeSets;
    RecordingActions actions;
    Actor* view = nullptr;
};

// Bytes of a timed message as a peer would send it: the header, then what
// write puts after it.
template <typename F>
std::vector<uint8_t> TimedMessage(uint8_t id, uint32_t stamp, F write)
{
    BitStream s;
    s.Write(uint8_t(kPacketTimedMessage));
    s.Write(stamp);
    s.Write(id);
    write(s);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed());
}

inline void WriteName(BitStream& s, const char* name, int32_t limit = kNameLimit)
{
    SessionStringTable().WriteString(name, limit, s);
}
