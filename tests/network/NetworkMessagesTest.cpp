// The game messages: their layouts against Python's struct packing, and
// what each does at the receiver: positions and animation positions from
// the owner only, mouse positions mapped through the view, keys, ownership
// claims, releases, address changes, actions with their nesting order.
#include "network/NetOracle.h"
#include "network/SessionTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The oracle's line for a name string: its bits as this coder writes them.
std::string NameBits(const char* name, int32_t limit = kNameLimit)
{
    BitStream s;
    SessionStringTable().WriteString(name, limit, s);
    return "bits " + std::to_string(s.BitsUsed()) + " 0 " +
           Hex(std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed()));
}

class Messages : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        peer = Peer(2, &tp);
        Join(peer);
        addressP = AddressOf(peer);
        third = NetAddress{Ip(10, 0, 0, 3), kPort};
        a->rememberedPeers.Add(third, 1);
        hero = Sprite("hero");
        hero->Activate(0);
        hero->flags |= kActorNetwork | kActorNetworkControlled;
        tp->sent.clear();
        transportA->sent.clear();
    }
    // The last packet the peer sent, as the oracle's bytes.
    std::string LastSent() { return tp->sent.empty() ? "" : Hex(tp->sent.back().data); }
    std::string Oracle(const std::string& lines)
    {
        std::string out = RunNetOracle("pack", lines);
        size_t space = out.find(' ');
        return space == std::string::npos ? out : out.substr(space + 1);
    }
    void From(const NetAddress& sender, const std::vector<uint8_t>& bytes)
    {
        transportA->Inject(sender, bytes);
        a->Pump(0);
    }
    std::vector<uint8_t> Position(const char* name, int32_t clone, float x, float y)
    {
        return TimedMessage(kMessagePosition, 0, [&](BitStream& s) {
            WriteName(s, name);
            s.Write(clone);
            s.Write(x);
            s.Write(y);
        });
    }

    NetworkSession* peer = nullptr;
    LoopbackTransport* tp = nullptr;
    NetAddress addressP, third;
    Actor* hero = nullptr;
};

TEST_F(Messages, LayoutsEqualPythonStructPacking)
{
    NetNow() = 0x01020304;
    clock_set_counter_source(NetCounter, NetFrequency);
    peer->SendActorPosition(hero, 1.5f, -2.25f);
    EXPECT_EQ(LastSent(), Oracle("u8 24\nu32 16909060\nu8 72\n" + NameBits("hero") + "\ni32 0\nf32 1.5\nf32 -2.25\n"));
    EXPECT_TRUE(tp->sent.back().broadcast);
    EXPECT_TRUE(tp->sent.back().address == addressP);

    peer->SendAction(0, 513, EngineString("hero"), EngineString("hero"), 7, 0xDEADBEEF, EngineString("rock"), 2, 1,
                     0, true, -5);
    EXPECT_EQ(LastSent(), Oracle("u8 24\nu32 16909060\nu8 71\nu16 513\n" + NameBits("hero") + "\n" +
                                 NameBits("hero") + "\ni32 7\nu32 3735928559\ni32 2\n" + NameBits("rock") +
                                 "\nbit 1\nbit 0\nbit 1\ni32 -5\n"));
    peer->SendAction(0, 1, EngineString("hero"), EngineString("hero"), 0, 0, EngineString("rock"), -1, 0, 1, false,
                     0);
    EXPECT_EQ(LastSent(), Oracle("u8 24\nu32 16909060\nu8 71\nu16 1\n" + NameBits("hero") + "\n" +
                                 NameBits("hero") + "\ni32 0\nu32 0\ni32 -1\nbit 0\nbit 1\nbit 0\n"));

    peer->SendAddressChange(NetAddress{Ip(192, 168, 1, 20), 4000});
    EXPECT_EQ(LastSent(), Oracle("u8 24\nu32 16909060\nu8 77\nu32 3232235796\nu16 4000\n"));
    peer->SendOwnership(hero->name, 3, 77, addressA);
    EXPECT_EQ(LastSent(), Oracle("u8 24\nu32 77\nu8 75\n" + NameBits("hero") + "\ni32 3\n"));
    EXPECT_FALSE(tp->sent.back().broadcast);
    peer->SendLastKey(273);
    EXPECT_EQ(LastSent(), Oracle("u8 24\nu32 16909060\nu8 74\ni32 273\n"));
    EXPECT_EQ(tp->sent.back().reliability, 4);

    // The identity answer of the handshake.
    transportA->sent.clear();
    transportA->Event(third, kPacketIncoming);
    transportA->Event(third, kMessageHandshake);
    a->Pump(0);
    ASSERT_FALSE(transportA->sent.empty());
    EXPECT_EQ(Hex(transportA->sent.back().data),
              Oracle("u8 79\n" + NameBits("Pelmora test game", kIdentityLimit) + "\nu32 3\n"));
}

TEST_F(Messages, PositionsCountFromTheOwnerAndFromNobodyElse)
{
    hero->ownerAddress = addressP;
    peer->SendActorPosition(hero, 12.5f, -3.0f);
    a->Pump(0);
    EXPECT_EQ(hero->vars->x, 12.5);
    EXPECT_EQ(hero->vars->y, -3.0);
    // A third machine speaks for an actor it does not own: nothing moves.
    From(third, Position("hero", 0, 70, 80));
    EXPECT_EQ(hero->vars->x, 12.5);
    // Nor do positions that are no numbers, or name no actor.
    From(addressP, Position("hero", 0, std::nanf(""), 1));
    From(addressP, Position("hero", 0, INFINITY, 1));
    From(addressP, Position("hero", 9, 1, 1));
    From(addressP, Position("ghost", 0, 1, 1));
    EXPECT_EQ(hero->vars->x, 12.5);
    // An actor that is not a network actor follows any peer.
    Actor* rock = Sprite("rock");
    rock->Activate(0);
    From(third, Position("rock", 0, 4, 5));
    EXPECT_EQ(rock->vars->x, 4.0);
}

TEST_F(Messages, AnimationPositionsCountFromTheOwner)
{
    hero->ownerAddress = addressP;
    auto animPos = [](float position) {
        return TimedMessage(kMessageAnimPos, 0, [&](BitStream& s) {
            WriteName(s, "hero");
            s.Write(int32_t(0));
            s.Write(position);
        });
    };
    From(addressP, animPos(4.75f));
    EXPECT_EQ(hero->vars->animpos, 4.0);
    From(third, animPos(2));
    EXPECT_EQ(hero->vars->animpos, 4.0);
    From(addressP, animPos(1e30f));
    EXPECT_EQ(hero->vars->animpos, 9.0) << "clamped to the last frame";
    From(addressP, animPos(std::nanf("")));
    EXPECT_EQ(hero->vars->animpos, 9.0);
}

TEST_F(Messages, MousePositionsTravelInGameCoordinatesThroughTheView)
{
    // The view maps game to screen: screen = game * 2 - 100.
    GxImage* node = view->ImageNode();
    node->localTransform.x = -100 * 2048;
    node->localTransform.y = 0;
    node->localTransform.xScale = 4096;
    node->localTransform.yScale = 2048;
    a->mouseX = 10;
    a->mouseY = 20;
    a->SendMouse(0);
    ASSERT_FALSE(transportA->sent.empty());
    const SentPacket& s = transportA->sent.back();
    EXPECT_EQ(s.priority, 2);
    EXPECT_EQ(s.reliability, 1);
    EXPECT_EQ(s.channel, 2);
    BitStream in(s.data.data(), s.data.size());
    in.SetReadPosition(48);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(in.Read(x) && in.Read(y));
    EXPECT_EQ(x, 55);
    EXPECT_EQ(y, 20);
    a->SendMouse(1);
    EXPECT_EQ(transportA->sent.back().reliability, 4);

    // Received, a game position comes back to this screen.
    auto mouse = [](int32_t mx, int32_t my) {
        return TimedMessage(kMessageMouse, 0, [&](BitStream& out) {
            out.Write(mx);
            out.Write(my);
        });
    };
    From(addressP, mouse(55, 20));
    ASSERT_NE(a->peerMouse.Find(addressP), nullptr);
    EXPECT_EQ(a->peerMouse.Find(addressP)->x, 10);
    EXPECT_EQ(a->peerMouse.Find(addressP)->y, 20);
    // Far beyond the screen, it saturates instead of overflowing.
    node->localTransform.xScale = INT32_MAX;
    From(addressP, mouse(INT32_MAX, INT32_MIN));
    EXPECT_EQ(a->peerMouse.Find(addressP)->x, INT32_MAX);
    EXPECT_EQ(a->peerMouse.Find(addressP)->y, INT32_MIN);

    // A view zoomed to nothing maps no mouse into the game.
    node->localTransform.xScale = 0;
    size_t sent = transportA->sent.size();
    a->SendMouse(0);
    EXPECT_EQ(transportA->sent.size(), sent);
}

TEST_F(Messages, ScriptsReadTheMouseAndKeyOfTheMachineThatOwnsTheActor)
{
    int32_t x = 0, y = 0;
    a->mouseX = 3;
    a->mouseY = 4;
    // This machine: a move sends the mouse, its rest once more, then nothing.
    a->SelectMachineMouse(x, y, addressA);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    ASSERT_EQ(transportA->sent.size(), 1u);
    EXPECT_EQ(transportA->sent.back().reliability, 1);
    a->SelectMachineMouse(x, y, NetworkSession::Unassigned());
    ASSERT_EQ(transportA->sent.size(), 2u);
    EXPECT_EQ(transportA->sent.back().reliability, 4);
    a->SelectMachineMouse(x, y, addressA);
    EXPECT_EQ(transportA->sent.size(), 2u);
    // A peer: its stored mouse, else this machine's.
    a->SelectMachineMouse(x, y, addressP);
    EXPECT_EQ(x, 3);
    a->peerMouse.Add(addressP, IntPoint{30, 40});
    a->SelectMachineMouse(x, y, addressP);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);

    // Keys alike: this machine's last key goes out when it changes.
    a->lastKey = 97;
    EXPECT_EQ(a->GetLastKey(addressA), 97);
    EXPECT_EQ(transportA->sent.size(), 3u);
    EXPECT_EQ(a->GetLastKey(addressA), 97);
    EXPECT_EQ(transportA->sent.size(), 3u);
    EXPECT_EQ(a->GetLastKey(addressP), 97);
    From(addressP, TimedMessage(kMessageLastKey, 0, [](BitStream& s) { s.Write(int32_t(400)); }));
    EXPECT_EQ(a->GetLastKey(addressP), 400);
}

TEST_F(Messages, AnEarlierClaimStandsAndIsToldToTheClaimant)
{
    auto claim = [](uint32_t sequence) {
        return TimedMessage(kMessageOwnership, sequence, [](BitStream& s) {
            WriteName(s, "hero");
            s.Write(int32_t(0));
        });
    };
    // Claimed here at 400; a claim of 500 loses and hears of ours.
    hero->ownerAddress = addressA;
    hero->claimSequence = 400;
    From(addressP, claim(500));
    EXPECT_TRUE(hero->ownerAddress == addressA);
    ASSERT_FALSE(transportA->sent.empty());
    const SentPacket& answer = transportA->sent.back();
    EXPECT_FALSE(answer.broadcast);
    EXPECT_TRUE(answer.address == addressP);
    BitStream in(answer.data.data(), answer.data.size());
    uint8_t kind = 0, id = 0;
    uint32_t stamp = 0;
    ASSERT_TRUE(in.Read(kind) && in.Read(stamp) && in.Read(id));
    EXPECT_EQ(id, kMessageOwnership);
    EXPECT_EQ(stamp, 400u);
    // A claim of 300 wins: P owns it now, and the actor stops here.
    hero->framesLeft = -1;
    From(addressP, claim(300));
    EXPECT_TRUE(hero->ownerAddress == addressP);
    EXPECT_EQ(hero->claimSequence, 300u);
    EXPECT_EQ(hero->framesLeft, 0);
    // An unowned actor goes to any claim.
    hero->ownerAddress = NetworkSession::Unassigned();
    From(third, claim(900));
    EXPECT_TRUE(hero->ownerAddress == third);
}

TEST_F(Messages, ClaimsOfOneTimeGoToTheLowerAddressEverywhere)
{
    // Two machines that took one actor at the same moment would refuse
    // each other's claim for ever; the lower address wins on both.
    auto claim = [](uint32_t sequence) {
        return TimedMessage(kMessageOwnership, sequence, [](BitStream& s) {
            WriteName(s, "hero");
            s.Write(int32_t(0));
        });
    };
    hero->ownerAddress = addressA; // 10.0.0.1
    hero->claimSequence = 0xFFFFFFFFu;
    From(addressP, claim(0xFFFFFFFFu)); // 10.0.0.2 loses and hears of ours
    EXPECT_TRUE(hero->ownerAddress == addressA);
    EXPECT_EQ(transportA->sent.size(), 1u);
    hero->ownerAddress = third; // 10.0.0.3 owns it as far as we know
    From(addressP, claim(0xFFFFFFFFu));
    EXPECT_TRUE(hero->ownerAddress == addressP);
    EXPECT_EQ(transportA->sent.size(), 1u) << "no answer about an actor owned elsewhere";
}

TEST_F(Messages, AReleaseCountsFromTheOwner)
{
    auto release = TimedMessage(kMessageRelease, 0, [](BitStream& s) {
        WriteName(s, "hero");
        s.Write(int32_t(0));
    });
    hero->ownerAddress = addressP;
    hero->claimSequence = 12;
    From(third, release);
    EXPECT_TRUE(hero->ownerAddress == addressP);
    From(addressP, release);
    EXPECT_TRUE(hero->ownerAddress == NetworkSession::Unassigned());
    EXPECT_EQ(hero->claimSequence, 0xFFFFFFFFu);
    EXPECT_TRUE(a->ActingAddress() == addressA);
}

TEST_F(Messages, AnAddressChangeHandsOverTheActorsAndTheQueuedEvents)
{
    auto change = [](const NetAddress& previous) {
        return TimedMessage(kMessageAddressChange, 0, [&](BitStream& s) {
            s.Write(previous.address);
            s.Write(previous.port);
        });
    };
    NetAddress old{Ip(172, 16, 0, 2), kPort};
    Actor* mine = Sprite("mine");
    mine->Activate(0);
    mine->flags |= kActorNetwork;
    mine->ownerAddress = addressA;
    hero->ownerAddress = old;
    Actor* plain = Sprite("plain");
    plain->Activate(0);
    // Events that waited under the old address, merged in stamp order.
    NetEvent* e1 = NetEvent::Acquire(10, 1, EngineString("s"), EngineString(), 0, 0, EngineString("x"), -1, 0);
    NetEvent* e3 = NetEvent::Acquire(30, 3, EngineString("s"), EngineString(), 0, 0, EngineString("x"), -1, 0);
    NetEvent* e2 = NetEvent::Acquire(20, 2, EngineString("s"), EngineString(), 0, 0, EngineString("x"), -1, 0);
    a->queuedEvents.FindOrAdd(old)->PushBack(e1);
    a->queuedEvents.FindOrAdd(old)->PushBack(e3);
    a->queuedEvents.FindOrAdd(addressP)->PushBack(e2);
    From(addressP, change(old));
    EXPECT_TRUE(hero->ownerAddress == addressP);
    EXPECT_TRUE(mine->ownerAddress == addressA);
    EXPECT_EQ(a->queuedEvents.Find(old), nullptr);
    NetEventList* list = a->queuedEvents.Find(addressP);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->head->value, e1);
    EXPECT_EQ(list->head->next->value, e2);
    EXPECT_EQ(list->tail->value, e3);

    // This machine's own address is no peer's to take over.
    From(third, change(addressA));
    EXPECT_TRUE(mine->ownerAddress == addressA);
    // The unowned value gives the sender every alive network actor.
    From(third, change(NetworkSession::Unassigned()));
    EXPECT_TRUE(hero->ownerAddress == third);
    EXPECT_TRUE(mine->ownerAddress == third);
    EXPECT_TRUE(plain->ownerAddress == NetworkSession::Unassigned()) << "not a network actor";
}

TEST_F(Messages, ANewAddressTakesTheUnownedActorsAndIsAnnounced)
{
    hero->ownerAddress = NetworkSession::Unassigned();
    Actor* theirs = Sprite("theirs");
    theirs->Activate(0);
    theirs->flags |= kActorNetwork;
    theirs->ownerAddress = addressP;
    NetAddress fresh{Ip(10, 0, 0, 11), kPort};
    a->SetMyAddress(fresh);
    EXPECT_TRUE(a->MyAddress() == fresh);
    EXPECT_TRUE(a->ActingAddress() == fresh);
    EXPECT_TRUE(hero->ownerAddress == fresh);
    EXPECT_TRUE(theirs->ownerAddress == addressP);
    // A claim for the actor taken, then the change of address.
    ASSERT_EQ(transportA->sent.size(), 2u);
    EXPECT_EQ(transportA->sent[0].data[5], kMessageOwnership);
    EXPECT_TRUE(transportA->sent[0].broadcast);
    EXPECT_EQ(transportA->sent[1].data[5], kMessageAddressChange);
    // The same address again changes nothing.
    a->SetMyAddress(fresh);
    EXPECT_EQ(transportA->sent.size(), 2u);
}

TEST_F(Messages, NestedActionsFollowTheirOutermostActionInTheOrderTheyBegan)
{
    auto index = [](const SentPacket& s) {
        BitStream in(s.data.data(), s.data.size());
        in.SetReadPosition(48);
        uint16_t i = 0;
        in.Read(i);
        return int(i);
    };
    a->SendAction(2, 12, EngineString("s"), hero->name, 0, 0, EngineString(), -1, 0, 0, false, 0);
    a->SendAction(1, 11, EngineString("s"), hero->name, 0, 0, EngineString(), -1, 0, 0, false, 0);
    EXPECT_TRUE(transportA->sent.empty());
    a->SendAction(0, 10, EngineString("s"), hero->name, 0, 0, EngineString(), -1, 0, 0, false, 0);
    ASSERT_EQ(transportA->sent.size(), 3u);
    EXPECT_EQ(index(transportA->sent[0]), 10);
    EXPECT_EQ(index(transportA->sent[1]), 11);
    EXPECT_EQ(index(transportA->sent[2]), 12);
    EXPECT_EQ(a->outgoing.count, 0);
    // A nesting number beyond any executor is dropped.
    a->SendAction(1 << 20, 13, EngineString("s"), hero->name, 0, 0, EngineString(), -1, 0, 0, false, 0);
    EXPECT_EQ(a->outgoing.count, 0);
}

TEST_F(Messages, AReceivedActionRunsAtOnceWithItsFields)
{
    Set("hero");
    Actor* rock = Sprite("rock");
    rock->Activate(0);
    peer->SendAction(0, 5, EngineString("hero"), hero->name, 0, 77, rock->name, 0, 1, 1, true, 1234);
    a->Pump(0);
    ASSERT_EQ(actions.runs.size(), 1u);
    const RunRecord& r = actions.runs[0];
    EXPECT_EQ(r.index, 5);
    EXPECT_EQ(r.actor, hero);
    EXPECT_EQ(r.collide, rock);
    EXPECT_EQ(r.inCondition, 1);
    EXPECT_EQ(r.immediate, 1);
    EXPECT_EQ(r.fromNetwork, 1);
    EXPECT_EQ(r.seed, 1234);
}

} // namespace
