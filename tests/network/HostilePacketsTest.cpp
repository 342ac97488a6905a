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
    transportA->Event(NetAddress{Ip(10, 0, 0, 3), kPort}, kPacketIncoming);
    a->Pump(0);
    BitStream s;
    s.Write(uint8_t(kMessageFullState));
    s.Write(uint32_t(0xFFFFFFFF)); // actor index entries
    WriteName(s, "hero");
    s.Write(int32_t(0));
    s.WriteOneBit();
    s.Write(uint32_t(0xFFFFFFF0)); // a global of 4 GiB
    WriteName(s, "g");
    s.Write(int32_t(1));
    transportA->Inject(NetAddress{Ip(10, 0, 0, 3), kPort}, std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed()));
    a->Pump(0);
    EXPECT_TRUE(hero->IsAlive());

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
    const uint8_t kinds[] = {13, 14, 16, 18, 19, 22, 24, 25, 71, 72, 78, 79, 81, 82, 83, 84, 85, 0, 255};
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> data(1 + random() % 64);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(random());
        data[0] = kinds[random() % sizeof kinds];
        if (data[0] == kPacketTimedMessage && data.size() > 5)
            data[5] = static_cast<uint8_t>(71 + random() % 15);
        int who = static_cast<int>(random() % 3);
        // A pending peer's 80 ends the process, as it should.
        if (who == 1 && data[0] == kMessageVersionRejected)
            continue;
        transportA->Inject(who == 0 ? addressP : who == 1 ? pending : stranger, data);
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

} // namespace
