// Packets from a hostile peer: every message cut short at every byte does
// nothing, counts and sizes taken from the wire allocate nothing beyond the
// data, and random packets of every kind from every kind of sender leave
// the session and the world whole.
#include "network/SessionTestSupport.h"

#include <random>

namespace {

class Hostile : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        peer = Peer(2, &tp);
        Join(peer);
        addressP = AddressOf(peer);
        Set("hero");
        hero = Sprite("hero");
        hero->Activate(0);
        hero->SetPos(7, 8, 0);
        hero->SetAnimationFrame(0);
        rock = Sprite("rock");
        rock->Activate(0);
        tp->sent.clear();
        transportA->sent.clear();
    }
    // A machine at 10.0.0.n, with no session of its own, that connected to
    // machine A and went through the handshake's order until A asked it for
    // the state (A sent it 79 and 83).
    NetAddress Asked(uint32_t n)
    {
        NetAddress raw{Ip(10, 0, 0, n), kPort};
        transportA->Event(raw, kPacketIncoming);
        transportA->Event(raw, kMessageHandshake);
        transportA->Event(raw, kMessageAccepted);
        a->Pump(0);
        EXPECT_EQ(KindsSentTo(raw), (std::vector<uint8_t>{kMessageIdentity, kMessageStateRequest}));
        return raw;
    }
    // The kinds of the packets machine A sent to one peer alone.
    std::vector<uint8_t> KindsSentTo(const NetAddress& to)
    {
        std::vector<uint8_t> kinds;
        for (const SentPacket& p : transportA->sent)
            if (!p.broadcast && p.address == to)
                kinds.push_back(p.data[0]);
        return kinds;
    }
    // A full state that names only the hero, standing at x, y.
    std::vector<uint8_t> StateWithHeroAt(double x, double y)
    {
        double wasX = hero->vars->x, wasY = hero->vars->y;
        hero->SetPos(x, y, 0);
        BitStream s;
        s.Write(uint8_t(kMessageFullState));
        s.Write(uint32_t(0)); // no actor index entries
        s.Write(uint32_t(0)); // no script globals
        s.Write(hero->cloneIndex);
        WriteName(s, "hero");
        hero->WriteNetState(s);
        s.Write(int32_t(-1));
        hero->SetPos(wasX, wasY, 0);
        return std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed());
    }
    // The peer's last message, kept from machine A for the test to send.
    std::vector<uint8_t> LastSent()
    {
        transportA->DropWaiting();
        return tp->sent.back().data;
    }
    // Sends every proper prefix of a message from the peer and checks that
    // none of them did anything.
    void EveryPrefixIsInert(const std::vector<uint8_t>& message, const char* what)
    {
        for (size_t n = 1; n < message.size(); n++) {
            transportA->Inject(addressP, std::vector<uint8_t>(message.begin(), message.begin() + long(n)));
            a->Pump(0);
            ASSERT_TRUE(actions.runs.empty()) << what << " cut at " << n;
            ASSERT_EQ(hero->vars->x, 7.0) << what << " cut at " << n;
            ASSERT_EQ(hero->vars->animpos, 0.0) << what << " cut at " << n;
            ASSERT_EQ(a->peerMouse.count + a->peerLastKeys.count, 0) << what << " cut at " << n;
            ASSERT_TRUE(hero->ownerAddress == NetworkSession::Unassigned()) << what << " cut at " << n;
            ASSERT_EQ(a->queuedEvents.count, 0) << what << " cut at " << n;
        }
        // Whole, it acts: the test's messages are all valid.
        transportA->Inject(addressP, message);
        a->Pump(0);
    }

    NetworkSession* peer = nullptr;
    LoopbackTransport* tp = nullptr;
    NetAddress addressP;
    Actor* hero = nullptr;
    Actor* rock = nullptr;
};

TEST_F(Hostile, EveryGameMessageCutShortDoesNothing)
{
    peer->SendAction(0, 3, EngineString("hero"), hero->name, 0, 9, rock->name, 0, 1, 1, true, 77);
    EveryPrefixIsInert(LastSent(), "action");
    EXPECT_EQ(actions.runs.size(), 1u);
    actions.runs.clear();
    peer->SendAction(0, 3, EngineString("hero"), hero->name, 0, 9, EngineString(), -1, 0, 1, false, 0);
    EveryPrefixIsInert(LastSent(), "action without seed");
    actions.runs.clear();

    hero->flags |= kActorNetwork;
    hero->ownerAddress = NetworkSession::Unassigned();
    auto claim = TimedMessage(kMessageOwnership, 5, [](BitStream& s) {
        WriteName(s, "hero");
        s.Write(int32_t(0));
    });
    EveryPrefixIsInert(claim, "ownership");
    EXPECT_TRUE(hero->ownerAddress == addressP);
    hero->ownerAddress = NetworkSession::Unassigned();
    hero->flags &= ~kActorNetwork;

    peer->SendActorPosition(hero, 40, 50);
    EveryPrefixIsInert(LastSent(), "position");
    EXPECT_EQ(hero->vars->x, 40.0);
    hero->SetPos(7, 8, 0);

    auto animPos = TimedMessage(kMessageAnimPos, 0, [](BitStream& s) {
        WriteName(s, "hero");
        s.Write(int32_t(0));
        s.Write(3.0f);
    });
    EveryPrefixIsInert(animPos, "animation position");
    EXPECT_EQ(hero->vars->animpos, 3.0);
    hero->SetAnimationFrame(0);

    peer->mouseX = 3;
    peer->SendMouse(0);
    EveryPrefixIsInert(LastSent(), "mouse");
    EXPECT_EQ(a->peerMouse.count, 1);
    a->peerMouse.Clear();
    peer->SendLastKey(8);
    EveryPrefixIsInert(LastSent(), "key");
    EXPECT_EQ(a->peerLastKeys.count, 1);
    a->peerLastKeys.Clear();

    // An address change cut short moves neither actors nor events.
    NetAddress old{Ip(10, 9, 9, 9), 1};
    a->queuedEvents.FindOrAdd(old)->PushBack(
        NetEvent::Acquire(1, 0, EngineString("hero"), EngineString(), 0, 0, EngineString("hero"), -1, 0));
    auto change = TimedMessage(kMessageAddressChange, 0, [&](BitStream& s) {
        s.Write(old.address);
        s.Write(old.port);
    });
    for (size_t n = 1; n < change.size(); n++) {
        transportA->Inject(addressP, std::vector<uint8_t>(change.begin(), change.begin() + long(n)));
        a->Pump(0);
        ASSERT_NE(a->queuedEvents.Find(old), nullptr) << n;
    }
}

TEST_F(Hostile, CountsAndSizesFromTheWireAreBoundedByTheData)
{
    // A state whose sections claim billions of entries, of gigabytes each.
    NetAddress asked = Asked(3);
    BitStream s;
    s.Write(uint8_t(kMessageFullState));
    s.Write(uint32_t(0xFFFFFFFF)); // actor index entries
    WriteName(s, "hero");
    s.Write(int32_t(0));
    s.WriteOneBit();
    s.Write(uint32_t(0xFFFFFFF0)); // a global of 4 GiB
    WriteName(s, "g");
    s.Write(int32_t(1));
    transportA->Inject(asked, std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed()));
    a->Pump(0);
    EXPECT_TRUE(hero->IsAlive());
    EXPECT_NE(a->rememberedPeers.Find(asked), nullptr) << "the state was read";

    // Actor records with sizes beyond the data.
    BitStream tree;
    tree.Write(uint8_t(kMessageStateUpdate));
    tree.Write(int32_t(0));
    WriteName(tree, "hero");
    BitStream record;
    hero->WriteNetState(record);
    tree.WriteBits(record.Data(), 339, false); // to the owner field
    tree.Write(uint32_t(0xFFFFFFFF));          // an owner of 4 GiB
    transportA->Inject(addressP, std::vector<uint8_t>(tree.Data(), tree.Data() + tree.BytesUsed()));
    a->Pump(0);
    EXPECT_EQ(hero->vars->x, 7.0);

    // Clone indexes that name no actor, and would overflow the clone counter.
    for (int32_t index : {-1, -7, INT32_MIN, INT32_MAX}) {
        transportA->Inject(addressP, TimedMessage(kMessagePosition, 0, [&](BitStream& out) {
                               WriteName(out, "hero");
                               out.Write(index);
                               out.Write(1.0f);
                               out.Write(1.0f);
                           }));
        BitStream update;
        update.Write(uint8_t(kMessageStateUpdate));
        update.Write(index);
        WriteName(update, "hero");
        update.WriteBytes(record.Data(), record.BytesUsed());
        update.Write(int32_t(-1));
        transportA->Inject(addressP, std::vector<uint8_t>(update.Data(), update.Data() + update.BytesUsed()));
        a->Pump(0);
        EXPECT_EQ(hero->vars->x, 7.0) << index;
        EXPECT_EQ(hero->cloneIndex, 0) << index;
    }
    EXPECT_EQ(*CloneCounters.FindStr("hero"), 0);
}

TEST_F(Hostile, RandomPacketsOfEveryKindLeaveTheSessionWhole)
{
    std::mt19937 random(20240611);
    NetAddress stranger{Ip(10, 0, 0, 77), kPort};
    NetAddress pending{Ip(10, 0, 0, 78), kPort};
    transportA->Event(pending, kPacketIncoming);
    a->Pump(0);
    const uint8_t kinds[] = {13, 14, 16, 18, 19, 22, 24, 25, 71, 72, 78, 79, 80, 81, 82, 83, 84, 85, 0, 255};
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> data(1 + random() % 64);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        data[0] = kinds[random() % sizeof kinds];
        if (data[0] == kPacketTimedMessage && data.size() > 5)
            data[5] = static_cast<uint8_t>(71 + random() % 15);
        int who = static_cast<int>(random() % 3);
        NetAddress sender = who == 0 ? addressP : who == 1 ? pending : stranger;
        // 80 from a peer that this machine told its identity ends the
        // process, as it should.
        if (data[0] == kMessageVersionRejected && a->pendingPeers.Find(sender) &&
            a->SentInHandshake(sender, kMessageIdentity))
            continue;
        transportA->Inject(sender, data);
        a->Pump(random() % 4 == 0);
        a->RunDueEvents();
    }
    Drain();
    a->Pump(1);
    // Still a session: the peer's next message arrives.
    a->pendingPeers.Remove(addressP);
    a->rememberedPeers.Add(addressP, 1);
    a->peerLastKeys.Clear();
    peer->SendLastKey(61);
    a->Pump(0);
    ASSERT_NE(a->peerLastKeys.Find(addressP), nullptr);
    EXPECT_EQ(*a->peerLastKeys.Find(addressP), 61);
}

TEST_F(Hostile, APeerThatMerelyConnectedCanNeitherEndNorReplaceTheGame)
{
    NetAddress s{Ip(10, 0, 0, 9), kPort};
    transportA->Event(s, kPacketIncoming);
    a->Pump(0);
    ASSERT_NE(a->pendingPeers.Find(s), nullptr);
    // A version rejection before this machine told its identity.
    EXPECT_EXIT(
        {
            transportA->Event(s, kMessageVersionRejected);
            a->Pump(0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    // Each message out of the handshake's order: a state never asked for,
    // an identity never asked for, an acceptance of an identity never told,
    // a state request from a peer never accepted.
    std::vector<uint8_t> forged = StateWithHeroAt(66, 77);
    BitStream identity;
    identity.Write(uint8_t(kMessageIdentity));
    WriteName(identity, engine->networkText.GetChars(), kIdentityLimit);
    identity.Write(engine->networkValue);
    transportA->Inject(s, forged);
    transportA->Inject(s, std::vector<uint8_t>(identity.Data(), identity.Data() + identity.BytesUsed()));
    transportA->Event(s, kMessageAccepted);
    transportA->Event(s, kMessageStateRequest);
    a->Pump(0);
    EXPECT_EQ(hero->vars->x, 7.0);
    EXPECT_EQ(a->rememberedPeers.Find(s), nullptr);
    EXPECT_TRUE(KindsSentTo(s).empty());
    EXPECT_TRUE(transportA->closed.empty());

    // In the handshake's order each counts, once.
    transportA->Event(s, kMessageHandshake);
    transportA->Event(s, kMessageHandshake);
    a->Pump(0);
    EXPECT_EQ(KindsSentTo(s), (std::vector<uint8_t>{kMessageIdentity}));
    transportA->Event(s, kMessageAccepted);
    transportA->Event(s, kMessageAccepted);
    a->Pump(0);
    EXPECT_EQ(KindsSentTo(s), (std::vector<uint8_t>{kMessageIdentity, kMessageStateRequest}));
    transportA->Inject(s, forged);
    a->Pump(0);
    EXPECT_EQ(hero->vars->x, 66.0);
    EXPECT_NE(a->rememberedPeers.Find(s), nullptr);
    EXPECT_EQ(a->pendingPeers.Find(s), nullptr);
    // Remembered now, but never accepted here: it is sent no state.
    transportA->Event(s, kMessageStateRequest);
    a->Pump(0);
    EXPECT_EQ(KindsSentTo(s), (std::vector<uint8_t>{kMessageIdentity, kMessageStateRequest}));
}

TEST_F(Hostile, ThePeerThisMachineAcceptedIsSentTheStateOnce)
{
    NetworkSession* q = Peer(3);
    NetAddress addressQ = AddressOf(q);
    a->Connect(Text(addressQ).c_str(), kPort, 1);
    Settle();
    ASSERT_NE(a->rememberedPeers.Find(addressQ), nullptr);
    ASSERT_NE(q->rememberedPeers.Find(addressA), nullptr);
    EXPECT_EQ(KindsSentTo(addressQ),
              (std::vector<uint8_t>{kMessageHandshake, kMessageAccepted, kMessageFullState}));
    for (int i = 0; i < 3; i++)
        transportA->Event(addressQ, kMessageStateRequest);
    a->Pump(0);
    EXPECT_EQ(KindsSentTo(addressQ),
              (std::vector<uint8_t>{kMessageHandshake, kMessageAccepted, kMessageFullState}));
    // A new connection is a new handshake.
    hub.Drop(addressA, addressQ);
    Settle();
    transportA->sent.clear();
    a->Connect(Text(addressQ).c_str(), kPort, 1);
    Settle();
    EXPECT_EQ(KindsSentTo(addressQ),
              (std::vector<uint8_t>{kMessageHandshake, kMessageAccepted, kMessageFullState}));
}

TEST_F(Hostile, APeersActionsWaitingToRunAreBounded)
{
    // A well-behaved peer sends actions that ran; these wait for a tick, one
    // time stamp a tick, and a peer sends them faster than that.
    peer->SendAction(0, 3, EngineString("hero"), hero->name, 0, 9, EngineString(), -1, 0, 0, false, 0);
    std::vector<uint8_t> waiting = LastSent();
    for (int32_t i = 0; i < kMaxPeerQueuedEvents / 4 * 5; i++) {
        NetNow()++;
        transportA->Inject(addressP, waiting);
        a->Pump(0);
        if (i % 16 == 0)
            a->RunDueEvents();
    }
    EXPECT_FALSE(actions.runs.empty());
    EXPECT_LE(a->QueuedEventCount(), kMaxPeerQueuedEvents);
    EXPECT_GT(a->QueuedEventCount(), kMaxPeerQueuedEvents / 2);
    // This machine's own actions still queue.
    int32_t before = a->QueuedEventCount();
    a->QueueEvent(3, EngineString("hero"), hero->name, 0, 0, EngineString(), -1, 0);
    EXPECT_EQ(a->QueuedEventCount(), before + 1);
    for (auto& node : a->queuedEvents)
        for (auto* n = node.value.head; n; n = n->next)
            NetEvent::Recycle(n->value);
    a->queuedEvents.Clear();
}

TEST_F(Hostile, ACloneIndexAtTheTopOfTheRangeNeverWrapsTheCloneCounter)
{
    // An unclaimed actor of the peer takes the index the peer names it by.
    Actor* ghost = Sprite("ghost");
    ghost->flags |= kActorNetwork;
    ghost->ownerAddress = addressP;
    ghost->Activate(0);
    ASSERT_TRUE(ghost->HasFlag(kActorInPeerList));
    transportA->Inject(addressP, TimedMessage(kMessagePosition, 0, [](BitStream& out) {
                           WriteName(out, "ghost");
                           out.Write(int32_t(INT32_MAX - 1));
                           out.Write(3.0f);
                           out.Write(4.0f);
                       }));
    a->Pump(0);
    ASSERT_EQ(ghost->cloneIndex, INT32_MAX - 1);
    EXPECT_EQ(*CloneCounters.FindStr("ghost"), INT32_MAX - 1);
    // New clones count on to the top and stay there.
    for (int i = 0; i < 3; i++) {
        auto* clone = new Actor(EngineString("ghost"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        clone->PostInit();
        EXPECT_EQ(clone->cloneIndex, INT32_MAX) << i;
        EXPECT_STREQ(clone->vars->clonename, "ghost.2147483647") << i;
    }
    EXPECT_EQ(*CloneCounters.FindStr("ghost"), INT32_MAX);
}

} // namespace
