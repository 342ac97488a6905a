// The session's lifecycle over the loopback transport: dormant without a
// transport, the handshake and its refusals, who may send what, the
// maintenance of the peer maps, losing and remembering peers, suspension.
#include "network/SessionTestSupport.h"

namespace {

class Session : public SessionTest {};

TEST_F(Session, WithoutATransportNothingHappens)
{
    a->Shutdown();
    EXPECT_FALSE(a->HasTransport());
    Actor* hero = Sprite("hero");
    hero->flags |= kActorNetwork | kActorNetworkControlled;
    hero->Activate(0);
    a->Pump(1);
    a->Pump(0);
    EXPECT_EQ(a->PumpCounter(), 0);
    EXPECT_EQ(a->Connect("10.0.0.2", kPort, 1), 0);
    EXPECT_EQ(a->Connect("10.0.0.2", kPort, 0), 0);
    EXPECT_EQ(a->pendingPeers.count + a->announcedPeers.count, 0);
    a->SendActorPosition(hero, 1, 2);
    a->SendAnimPos(hero);
    a->SendMouse(0);
    a->SendLastKey(5);
    a->SendAction(0, 1, EngineString("s"), hero->name, 0, 0, EngineString(), -1, 0, 0, false, 0);
    EXPECT_EQ(a->outgoing.count, 0);
    a->SetSuspended(1);
    a->SetSuspended(0);
    EXPECT_EQ(a->ResumePending(), 0);
    EXPECT_FALSE(a->SessionActive());
    // Every actor is ours, none owned here: the machine has no address yet.
    EXPECT_TRUE(hero->IsLocallyOwned());
    EXPECT_FALSE(hero->IsOwnedHere());
    EXPECT_TRUE(hero->ownerAddress == NetworkSession::Unassigned());
}

TEST_F(Session, NothingIsPumpedBeforeTheFirstFrame)
{
    a->firstFrameDrawn = 0;
    transportA->Event(NetAddress{Ip(10, 0, 0, 9), kPort}, kPacketIncoming);
    a->Pump(1);
    EXPECT_EQ(transportA->Waiting(), 1u);
    a->firstFrameDrawn = 1;
    a->Pump(1);
    EXPECT_EQ(transportA->Waiting(), 0u);
    EXPECT_EQ(transportA->released, 1);
}

TEST_F(Session, TheHandshakeRemembersBothSidesAndSendsTheStateOnce)
{
    LoopbackTransport* tp = nullptr;
    NetworkSession* p = Peer(2, &tp);
    NetAddress addressP = AddressOf(p);
    EXPECT_EQ(p->Connect(Text(addressA).c_str(), kPort, 1), 1);
    EXPECT_NE(p->pendingPeers.Find(addressA), nullptr);
    EXPECT_EQ(p->Active(), 1);
    Settle();
    EXPECT_EQ(a->pendingPeers.count, 0);
    EXPECT_EQ(p->pendingPeers.count, 0);
    ASSERT_NE(a->rememberedPeers.Find(addressP), nullptr);
    ASSERT_NE(p->rememberedPeers.Find(addressA), nullptr);
    EXPECT_EQ(*a->rememberedPeers.Find(addressP), 1u);
    // Both adopted the address the transport reports.
    EXPECT_TRUE(a->MyAddress() == addressA);
    EXPECT_TRUE(p->MyAddress() == addressP);

    // The connecting side opened with 78 and sent the state after 83; the
    // accepting side answered 79 and asked with 83.
    std::vector<uint8_t> kindsP, kindsA;
    for (const SentPacket& s : tp->sent)
        if (!s.broadcast)
            kindsP.push_back(s.data[0]);
    for (const SentPacket& s : transportA->sent)
        if (!s.broadcast)
            kindsA.push_back(s.data[0]);
    EXPECT_EQ(kindsP, (std::vector<uint8_t>{78, 82, 81}));
    EXPECT_EQ(kindsA, (std::vector<uint8_t>{79, 83}));
    for (const SentPacket& s : tp->sent)
        if (!s.broadcast) {
            EXPECT_EQ(s.priority, 1);
            EXPECT_EQ(s.reliability, 3);
            EXPECT_EQ(s.channel, 0);
            EXPECT_TRUE(s.address == addressA);
        }
}

TEST_F(Session, AnIdentityOfAnotherGameIsTurnedAwaySilently)
{
    LoopbackTransport* tp = nullptr;
    NetworkSession* p = Peer(2, &tp);
    p->Connect(Text(addressA).c_str(), kPort, 1);
    p->Pump(0); // 16: P sends 78
    a->Pump(0); // 13 and 78: A answers 79 with its identity
    engine->networkText = EngineString("Another game");
    p->Pump(0); // 79: P closes
    EXPECT_EQ(tp->closed.size(), 1u);
    EXPECT_EQ(p->rememberedPeers.count, 0);
    for (const SentPacket& s : tp->sent)
        EXPECT_NE(s.data[0], kMessageVersionRejected);
    a->Pump(0); // A sees the connection end while P is pending there
    EXPECT_EQ(a->pendingPeers.count, 0);
    EXPECT_EQ(a->lostPeers.count, 0) << "a peer in the handshake is not lost";
}

TEST_F(Session, TheNewerVersionTurnsAnOlderOneAwayAndAnOlderOneCloses)
{
    LoopbackTransport* tp = nullptr;
    NetworkSession* p = Peer(2, &tp);
    // A (answering) runs version 3; P runs version 2: P closes.
    p->Connect(Text(addressA).c_str(), kPort, 1);
    p->Pump(0);
    a->Pump(0);
    engine->networkValue = 2;
    p->Pump(0);
    EXPECT_EQ(tp->closed.size(), 1u);
    EXPECT_EQ(tp->sent.back().data[0], kMessageHandshake);

    // A answers version 1 while P runs 2: P tells A it is too old.
    LoopbackTransport* tq = nullptr;
    NetworkSession* q = Peer(3, &tq);
    engine->networkValue = 1;
    q->Connect(Text(addressA).c_str(), kPort, 1);
    q->Pump(0);
    a->Pump(0);
    engine->networkValue = 2;
    q->Pump(0);
    ASSERT_GE(tq->sent.size(), 2u);
    EXPECT_EQ(tq->sent.back().data[0], kMessageVersionRejected);
    EXPECT_TRUE(tq->sent.back().address == addressA);
    EXPECT_EQ(tq->closed.size(), 1u);
    // A received 80 while Q was still pending there: A ends with exit code 10.
    EXPECT_EXIT(a->Pump(0), testing::ExitedWithCode(10), "In order to execute this game over the network");
}

TEST_F(Session, ReservedMessagesCountOnlyFromAPeerInTheHandshake)
{
    NetAddress stranger{Ip(10, 0, 0, 7), kPort};
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    hero->SetPos(10, 20, 0);
    // Not pending: 80 would end the process, 81 replace the game.
    transportA->Event(stranger, kMessageVersionRejected);
    transportA->Inject(stranger, {kMessageFullState, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    transportA->Event(stranger, kMessageHandshake);
    transportA->Event(stranger, kMessageAccepted);
    transportA->Event(stranger, kMessageStateRequest);
    a->Pump(0);
    EXPECT_TRUE(transportA->sent.empty()) << "no answer to a stranger";
    EXPECT_TRUE(hero->IsAlive());
    EXPECT_EQ(a->rememberedPeers.count, 0);
    // Game messages need a peer that passed the handshake, too.
    transportA->Inject(stranger, TimedMessage(kMessagePosition, 0, [](BitStream& s) {
                           WriteName(s, "hero");
                           s.Write(int32_t(0));
                           s.Write(99.0f);
                           s.Write(99.0f);
                       }));
    a->Pump(0);
    EXPECT_EQ(hero->vars->x, 10.0);
}

TEST_F(Session, APendingPeerCanSendOnlyTheHandshake)
{
    NetAddress peer{Ip(10, 0, 0, 2), kPort};
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    transportA->Event(peer, kPacketIncoming);
    a->Pump(0);
    ASSERT_NE(a->pendingPeers.Find(peer), nullptr);
    a->rememberedPeers.Add(peer, 1); // even a remembered one, while pending
    transportA->Inject(peer, TimedMessage(kMessageLastKey, 0, [](BitStream& s) { s.Write(int32_t(44)); }));
    transportA->Event(peer, kPacketAdvertised);
    a->Pump(0);
    EXPECT_EQ(a->peerLastKeys.count, 0);
    EXPECT_EQ(transportA->connects, 0);
    transportA->Event(peer, kMessageHandshake);
    a->Pump(0);
    ASSERT_FALSE(transportA->sent.empty());
    EXPECT_EQ(transportA->sent.back().data[0], kMessageIdentity);
}

TEST_F(Session, MaintenanceRunsEveryTickAndEveryEleventhWaitWhileActive)
{
    NetAddress far{Ip(10, 0, 0, 5), kPort};
    a->Connect(Text(far).c_str(), kPort, 0);
    ASSERT_EQ(transportA->advertised.size(), 1u);
    a->Pump(1);
    EXPECT_EQ(transportA->advertised.size(), 2u);
    EXPECT_EQ(a->PumpCounter(), 0);
    for (int i = 1; i <= 10; i++) {
        a->Pump(0);
        EXPECT_EQ(a->PumpCounter(), i);
    }
    EXPECT_EQ(transportA->advertised.size(), 2u);
    a->Pump(0);
    EXPECT_EQ(a->PumpCounter(), 0);
    EXPECT_EQ(transportA->advertised.size(), 3u);
    // Inactive, the waits never run it.
    a->announcedPeers.Clear();
    a->Pump(1);
    for (int i = 0; i < 30; i++)
        a->Pump(0);
    EXPECT_EQ(a->PumpCounter(), 30);
    EXPECT_EQ(a->Active(), 0);
}

TEST_F(Session, AnnouncedAndPendingPeersExpireAfterThirtySeconds)
{
    NetAddress far{Ip(10, 0, 0, 5), kPort};
    NetAddress slow{Ip(10, 0, 0, 6), kPort};
    a->Connect(Text(far).c_str(), kPort, 0);
    transportA->Event(slow, kPacketIncoming);
    a->Pump(1);
    ASSERT_NE(a->pendingPeers.Find(slow), nullptr);
    HandClockNow() += 30000;
    a->Pump(1);
    EXPECT_EQ(a->announcedPeers.count, 1);
    EXPECT_EQ(a->pendingPeers.count, 1);
    HandClockNow() += 1;
    a->Pump(1);
    EXPECT_EQ(a->announcedPeers.count, 0);
    EXPECT_EQ(a->pendingPeers.count, 0);
    EXPECT_EQ(a->Active(), 0);
}

TEST_F(Session, AnAdvertisementFromAnUnknownMachineIsAnsweredWithAConnection)
{
    NetworkSession* p = Peer(2);
    // P makes itself known to A; A connects to it and P receives the state.
    p->Connect(Text(addressA).c_str(), kPort, 0);
    EXPECT_NE(p->announcedPeers.Find(addressA), nullptr);
    Settle();
    EXPECT_NE(a->rememberedPeers.Find(AddressOf(p)), nullptr);
    EXPECT_NE(p->rememberedPeers.Find(addressA), nullptr);
    // Known now, its next advertisement starts nothing.
    int connects = transportA->connects;
    p->Pump(1);
    Settle();
    EXPECT_EQ(transportA->connects, connects);
    // The host address setting is never connected to.
    NetAddress host{Ip(10, 0, 0, 9), kPort};
    a->hostAddress = host;
    transportA->Event(host, kPacketAdvertised);
    a->Pump(0);
    EXPECT_EQ(transportA->connects, connects);
}

TEST_F(Session, ALostPeerIsForgottenWhenItComesBackAndLosesItsActorsWhenItDoesNot)
{
    NetworkSession* p = Peer(2);
    NetAddress addressP = AddressOf(p);
    Join(p);
    Actor* theirs = Sprite("theirs");
    theirs->flags |= kActorNetwork;
    theirs->Activate(0);
    theirs->ownerAddress = addressP;
    Actor* ours = Sprite("ours");
    ours->flags |= kActorNetwork;
    ours->Activate(0);
    ours->ownerAddress = addressA;

    hub.Drop(addressA, addressP);
    Settle();
    EXPECT_NE(a->lostPeers.Find(addressP), nullptr);
    EXPECT_EQ(a->rememberedPeers.count, 0);
    // It comes back within the time-out: no longer lost.
    p->Connect(Text(addressA).c_str(), kPort, 1);
    Settle();
    EXPECT_EQ(a->lostPeers.count, 0);
    EXPECT_NE(a->rememberedPeers.Find(addressP), nullptr);

    // It goes for longer than the time-out: its actors go.
    engine->networkTimeout = 2;
    hub.Drop(addressA, addressP);
    Settle();
    HandClockNow() += 2000;
    a->Pump(1);
    EXPECT_TRUE(theirs->IsValid() && !theirs->HasFlag(kActorDestroyed));
    HandClockNow() += 1;
    a->Pump(1);
    EXPECT_EQ(a->lostPeers.count, 0);
    EXPECT_TRUE(theirs->HasFlag(kActorDestroyed));
    EXPECT_FALSE(theirs->HasFlag(kActorDestroyEventAllowed));
    Drain();
    EXPECT_EQ(Find("theirs"), nullptr);
    EXPECT_TRUE(ours->IsValid());
    EXPECT_FALSE(ours->HasFlag(kActorDestroyed));
}

TEST_F(Session, SuspensionShutsTheSessionDownAndResumingAdvertisesTheRememberedPeers)
{
    NetworkSession* p = Peer(2);
    NetAddress addressP = AddressOf(p);
    Join(p);
    a->SendAction(1, 0, EngineString("s"), EngineString("x"), 0, 0, EngineString(), -1, 0, 0, false, 0);
    EXPECT_EQ(a->outgoing.count, 2);
    a->SetSuspended(1);
    EXPECT_FALSE(a->HasTransport());
    EXPECT_EQ(a->ResumePending(), 1);
    EXPECT_EQ(a->outgoing.count, 0) << "the waiting streams are freed";
    EXPECT_NE(a->rememberedPeers.Find(addressP), nullptr) << "the peer maps stay";
    Settle();
    EXPECT_NE(p->lostPeers.Find(addressA), nullptr);

    // Resuming without a transport waits for the next one.
    a->SetSuspended(0);
    EXPECT_EQ(a->ResumePending(), 1);
    transportA = new LoopbackTransport(hub, addressA);
    a->Attach(transportA);
    EXPECT_EQ(a->ResumePending(), 0);
    ASSERT_EQ(transportA->advertised.size(), 1u);
    EXPECT_TRUE(transportA->advertised[0] == addressP);
    EXPECT_NE(a->announcedPeers.Find(addressP), nullptr);
    // P answers the advertisement with a connection, and the two meet again.
    Settle();
    EXPECT_EQ(p->lostPeers.count, 0);
    EXPECT_NE(p->rememberedPeers.Find(addressA), nullptr);
    EXPECT_NE(a->rememberedPeers.Find(addressP), nullptr);
}

TEST_F(Session, AShutdownFromAHandlerWaitsForThePacketToBeReleased)
{
    // An action run by a peer's message may pause the game, which shuts
    // the session down while the pump still holds the packet.
    struct PausingActions : RecordingActions {
        void Execute(ActionSet*, int32_t, Actor*, Actor*, uint8_t, uint8_t, uint8_t, int32_t) override
        {
            session->SetSuspended(1);
        }
        NetworkSession* session = nullptr;
    } pausing;
    pausing.session = a;
    InstallSessionActionPort(&pausing);
    NetworkSession* p = Peer(2);
    Join(p);
    Set("hero");
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    p->SendAction(0, 0, EngineString("hero"), hero->name, hero->cloneIndex, 0, EngineString(), -1, 0, 1, false, 0);
    p->SendAction(0, 0, EngineString("hero"), hero->name, hero->cloneIndex, 0, EngineString(), -1, 0, 1, false, 0);
    a->Pump(0);
    EXPECT_FALSE(a->HasTransport());
    EXPECT_EQ(a->ResumePending(), 1);
    InstallSessionActionPort(&actions);
}

} // namespace
