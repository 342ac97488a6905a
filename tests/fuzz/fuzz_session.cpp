// Fuzzes the network session with received packets. The input is a run of
// packets, each a byte that picks the sender (a peer that passed the
// handshake, one in the handshake, a stranger) and whether the pump is the
// tick's, a length byte and that many bytes of packet. They reach a session
// over a small transport of this target, in a running game with a few
// actors (network actors, a parent with a child, clones) and a few script
// globals; the queued events run after each pump. Everything made is
// destroyed after each input.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "FuzzEngine.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "game/GameEngine.h"
#include "game/NetEvent.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "interpreter/memory/tracked_allocator.h"
#include "network/BitStream.h"
#include "network/NetworkSession.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

namespace {

const NetAddress kMe{0x0A000001, 21034};
const NetAddress kSenders[] = {{0x0A000002, 21034}, {0x0A000003, 21034}, {0x0A000004, 21034}};

// Packets handed in by the target; what the session sends goes nowhere.
class QueueTransport : public PeerTransport {
public:
    ~QueueTransport() override
    {
        for (NetPacket* p : queue)
            Release(p);
    }
    int Connect(const char*, uint16_t, int32_t, int32_t, int32_t) override { return 1; }
    void Shutdown(uint32_t, int32_t) override {}
    int Send(const BitStream&, int32_t, int32_t, int32_t, const NetAddress&, bool) override { return 1; }
    NetPacket* Receive() override
    {
        if (queue.empty())
            return nullptr;
        NetPacket* p = queue.front();
        queue.pop_front();
        return p;
    }
    void Release(NetPacket* p) override
    {
        delete[] p->data;
        delete p;
    }
    void CloseConnection(const NetAddress&, int32_t, int32_t) override {}
    void Advertise(uint32_t, uint16_t) override {}
    const NetAddress* OwnAddress(const NetAddress&) override { return &kMe; }
    int32_t ConnectionCount() override { return 1; }
    const char* ConnectionText(int32_t index) override { return index == 0 ? "10.0.0.2" : nullptr; }
    void Push(const NetAddress& sender, const uint8_t* data, size_t size)
    {
        auto* p = new NetPacket;
        p->sender = sender;
        p->length = static_cast<uint32_t>(size);
        p->data = new uint8_t[size ? size : 1];
        if (size)
            std::memcpy(p->data, data, size);
        queue.push_back(p);
    }
    std::deque<NetPacket*> queue;
};

// Runs nothing; makes the actors that a state names.
class MakingActions : public SessionActionPort {
public:
    Actor* CreateActor(const EngineString& name) override
    {
        Actor* a = new Actor(name, nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
        a->PostInit();
        return a;
    }
};

struct World : FuzzEngine {
    World() : FuzzEngine(new ActorGameServices, true)
    {
        engine->networkText = EngineString("fuzz");
        InstallSessionActionPort(&actions);
        xmem_init();
        environment_create();
        Global("score", TYPE_LONG);
        Global("ratio", TYPE_DOUBLE);
        Symbol* label = Global("label", TYPE_ARRAY);
        label->type->length = 16;
        label->type->next = type_node_new(TYPE_CHAR, nullptr);
        global_cell_set_storage(label->value.i[0], xmem_alloc("", __LINE__, 16));
        std::memset(global_cell_storage(label->value.i[0]), 0, 16);
    }
    static Symbol* Global(const char* name, int code)
    {
        Symbol* s = symbol_insert(NAME_SPACE_ORDINARY, name, code);
        symbol_allocate_slot(s, 1);
        return s;
    }
    MakingActions actions;
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

Actor* Make(const char* name, uint32_t flags, Actor* parent = nullptr, int32_t index = -1)
{
    auto* a = new Actor(EngineString(name), parent, kActorSprite, 0, 0, nullptr, 0, index);
    a->PostInit();
    a->flags |= flags;
    a->Activate(0);
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    GameEngine& engine = *w.engine;
    NetworkSession& session = *engine.network;
    engine.running = 1;
    engine.actorIndex.AddStr("hero", ActorIndexEntry{1, 0});
    engine.actorIndex.AddStr("hero.1", ActorIndexEntry{2, 0});

    Actor* hero = Make("hero", kActorNetwork | kActorNetworkControlled);
    Make("hero", kActorNetwork, nullptr, 1);
    Actor* rock = Make("rock", 0);
    Make("pebble", 0, rock);
    hero->ownerAddress = kSenders[0];

    auto* transport = new QueueTransport;
    session.Attach(transport);
    session.firstFrameDrawn = 1;
    session.SetMyAddress(kMe);
    session.rememberedPeers.Add(kSenders[0], 1);
    session.pendingPeers.Add(kSenders[1], 0);

    size_t at = 0;
    while (at + 2 <= size && session.HasTransport()) {
        uint8_t control = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        const NetAddress& sender = kSenders[control % 3];
        // A version rejection from a peer in the handshake that was told
        // this machine's identity ends the process; any sender may be one
        // by now.
        bool ends = length > 0 && data[at] == kMessageVersionRejected && session.pendingPeers.Find(sender) &&
                    session.SentInHandshake(sender, kMessageIdentity);
        if (!ends)
            transport->Push(sender, data + at, length);
        at += length;
        session.Pump((control & 0x80) != 0);
        session.RunDueEvents();
    }

    session.Shutdown();
    w.ClearAllButView();
    // The session forgets this input's peers and queues.
    for (auto& node : session.queuedEvents)
        for (auto* n = node.value.head; n; n = n->next)
            NetEvent::Recycle(n->value);
    session.queuedEvents.Clear();
    session.peerActors.Clear();
    session.rememberedPeers.Clear();
    session.pendingPeers.Clear();
    session.lostPeers.Clear();
    session.announcedPeers.Clear();
    session.peerMouse.Clear();
    session.peerLastKeys.Clear();
    engine.actorIndex.Clear();
    CloneCounters.Clear();
    return 0;
}
