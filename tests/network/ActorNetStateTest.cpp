// Actor ownership (claims, transfers, releases) and the actor state record:
// its round trip, the parent named by its clone name, variable blocks of
// other sizes, the owner field, flags that only this machine sets, timers,
// and records that end early or lie.
#include "network/SessionTestSupport.h"

#include <cstring>

#include "actors/ActorTimer.h"
#include "actors/Path.h"
#include "device/TimerService.h"

namespace {

// Sets that know the timers they start by name, as the create-timer action
// files them.
class TimerSets : public RecordingSets {
public:
    // Only ids filed by CreateTimer are known. For another id, such as one from a direct
    // Actor::SetTimer call, it returns false and leaves name untouched.
    bool TimerName(ActionSet*, SDL_TimerID id, EngineString& name) override
    {
        auto it = names.find(id);
        if (it == names.end())
            return false;
        name = EngineString(it->second.c_str());
        return true;
    }
    // Starts the timer on the actor itself and files its name under the id that comes back.
    // Reading a record restarts timers through this method too, which is how the timer test can
    // look up the name of a restarted one.
    SDL_TimerID CreateTimer(Actor* actor, const EngineString& name, int32_t interval) override
    {
        SDL_TimerID id = actor->SetTimer(static_cast<uint32_t>(interval), kTimerRepeatForever, 2, 0);
        names[id] = name.GetChars();
        return id;
    }
    // Nothing here erases an entry, so the name of a stopped timer stays until the same id is
    // filed again.
    std::map<SDL_TimerID, std::string> names;
};

// Runs the session tests with TimerSets as the action set port, and adds Record and Apply, which
// take an actor's state out as bytes and feed bytes to an actor.
class ActorNetState : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The base set-up comes first because it prepares sets. The copy holds what sets has at
        // this moment, so a test that adds a set later has to copy byName again.
        timerSets.byName = sets.byName;
        InstallActionSetPort(&timerSets);
    }
    void TearDown() override
    {
        // The base fixture's port goes back in before its TearDown, which then no longer runs
        // against timerSets.
        InstallActionSetPort(&sets);
        SessionTest::TearDown();
    }
    // The session active, at an address of its own.
    void Activate()
    {
        a->Connect("10.0.0.9", kPort, 0);
        a->SetMyAddress(addressA);
    }
    // Returns the record padded to whole bytes. The record holds single bits, so its true end can
    // lie inside the last byte; bits, when given, receives the exact length for tests that cut or
    // rebuild the record.
    std::vector<uint8_t> Record(Actor* actor, int64_t* bits = nullptr)
    {
        BitStream s;
        actor->WriteNetState(s);
        if (bits)
            *bits = s.BitsUsed();
        return std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed());
    }
    // Feeds the first bits of bytes to the actor, or the whole buffer when bits is negative: 10
    // bytes then make 80 bits, padding included. Returns what ReadNetState returns, 1 for a record
    // taken and 0 for one refused.
    int Apply(Actor* actor, const std::vector<uint8_t>& bytes, int64_t bits = -1)
    {
        BitStream s;
        s.WriteBits(bytes.data(), bits < 0 ? int64_t(bytes.size()) * 8 : bits, false);
        return actor->ReadNetState(s);
    }

    TimerSets timerSets;
};

TEST_F(ActorNetState, ActivationClaimsAnUnownedNetworkActorWhileTheSessionIsActive)
{
    // The fixture's session is ended first, so that early activates while no session is active and
    // stays without an owner.
    a->Shutdown();
    Actor* early = Sprite("early");
    early->flags |= kActorNetwork;
    early->Activate(0);
    EXPECT_TRUE(early->ownerAddress == NetworkSession::Unassigned()) << "no session yet";
    transportA = new LoopbackTransport(hub, addressA);
    a->Attach(transportA);
    ASSERT_TRUE(a->SessionActive());
    a->SetMyAddress(addressA);
    EXPECT_TRUE(early->ownerAddress == addressA) << "taken when the machine learnt its address";
    // The clock is set before hero activates because the claim number is expected to be the
    // clock's value at that moment, 123456.
    NetNow() = 123456;
    clock_set_counter_source(NetCounter, NetFrequency);
    Actor* hero = Sprite("hero");
    hero->flags |= kActorNetwork;
    hero->Activate(0);
    EXPECT_TRUE(hero->ownerAddress == addressA);
    EXPECT_EQ(hero->claimSequence, 123456u);
    EXPECT_TRUE(hero->IsOwnedHere());
    EXPECT_TRUE(hero->IsLocallyOwned());
    // Without kActorNetwork an actor is not claimed even in an active session. It then counts as
    // locally owned, as nobody else has it, but not as owned here, which needs this machine's
    // address as the owner.
    Actor* plain = Sprite("plain");
    plain->Activate(0);
    EXPECT_TRUE(plain->ownerAddress == NetworkSession::Unassigned());
    EXPECT_TRUE(plain->IsLocallyOwned());
    EXPECT_FALSE(plain->IsOwnedHere());
}

TEST_F(ActorNetState, ClaimsTransfersAndReleases)
{
    Activate();
    NetAddress other{Ip(10, 0, 0, 2), kPort};
    Actor* hero = Sprite("hero");
    // The network flag is still missing here, so activation makes no claim and the first offer of
    // an owner is refused.
    hero->Activate(0);
    EXPECT_EQ(hero->AcceptNetworkOwner(other, 1), 0) << "not a network actor";
    hero->flags |= kActorNetwork;
    // Claimed at 400 by another machine: 500 is refused, 300 wins.
    hero->ownerAddress = other;
    hero->claimSequence = 400;
    EXPECT_EQ(hero->AcceptNetworkOwner(addressA, 500), 0);
    EXPECT_TRUE(hero->ownerAddress == other);
    EXPECT_FALSE(hero->IsLocallyOwned());
    // Accepting the present owner again returns 1 but keeps the old number: 999 does not replace
    // 400.
    EXPECT_EQ(hero->AcceptNetworkOwner(other, 999), 1) << "the owner's own claim holds";
    EXPECT_EQ(hero->claimSequence, 400u);
    EXPECT_EQ(hero->AcceptNetworkOwner(addressA, 300), 1);
    EXPECT_TRUE(hero->IsOwnedHere());
    // Unowned, any claim is taken.
    hero->ownerAddress = NetworkSession::Unassigned();
    EXPECT_EQ(hero->AcceptNetworkOwner(other, 500), 1);
    EXPECT_TRUE(hero->ownerAddress == other);

    // Transfers move what from owned, or nobody owned.
    NetAddress to{Ip(10, 0, 0, 5), kPort};
    // The first argument must name the present owner. That is other, so a transfer from addressA
    // is refused, while one from other goes through.
    EXPECT_EQ(hero->TransferNetworkOwnership(addressA, to), 0);
    EXPECT_EQ(hero->TransferNetworkOwnership(other, to), 1);
    EXPECT_TRUE(hero->ownerAddress == to);
    hero->ownerAddress = NetworkSession::Unassigned();
    EXPECT_EQ(hero->TransferNetworkOwnership(other, to), 1);

    // A release lets go of an actor the acting machine owns.
    hero->ownerAddress = other;
    EXPECT_EQ(hero->ReleaseNetworkOwnership(), 0);
    hero->ownerAddress = addressA;
    EXPECT_EQ(hero->ReleaseNetworkOwnership(), 1);
    EXPECT_TRUE(hero->ownerAddress == NetworkSession::Unassigned());
    // A release also resets the claim number to the largest 32-bit value, the weakest one where
    // the lower number wins.
    EXPECT_EQ(hero->claimSequence, 0xFFFFFFFFu);
}

TEST_F(ActorNetState, ANetworkControlledActorRunsWhenItComesHereAndStopsWhenItGoes)
{
    Activate();
    NetAddress other{Ip(10, 0, 0, 2), kPort};
    Actor* hero = Sprite("hero");
    hero->flags |= kActorNetwork | kActorNetworkControlled | kActorMoveToRunning;
    hero->Activate(0);
    // Activation in an active session has just claimed hero for addressA. Clearing the owner lets
    // the claim of the other machine succeed whatever its number.
    hero->ownerAddress = NetworkSession::Unassigned();
    Path* path = reinterpret_cast<Path*>(&hero->anteriorX); // any address: only compared
    hero->xPath = hero->yPath = path;
    hero->framesLeft = 7;
    // Losing the actor to another machine ends its motion: the 7 frames left become 0, both path
    // pointers are cleared and the move-to flag goes.
    EXPECT_EQ(hero->AcceptNetworkOwner(other, 10), 1);
    EXPECT_EQ(hero->framesLeft, 0);
    EXPECT_EQ(hero->xPath, nullptr);
    EXPECT_EQ(hero->yPath, nullptr);
    EXPECT_FALSE(hero->HasFlag(kActorMoveToRunning));
    // 5 beats the other machine's 10, so the actor comes back, and framesLeft changes from the
    // stopped 0 to -1.
    EXPECT_EQ(hero->AcceptNetworkOwner(addressA, 5), 1);
    EXPECT_EQ(hero->framesLeft, -1);
}

TEST_F(ActorNetState, TheRecordCarriesTheActorsStateAcross)
{
    Actor* parent = Sprite("parent");
    parent->Activate(0);
    // Two actors share the name "parent", so the plain name would not tell which one is meant.
    // Making the second one the parent shows that the record picks the right clone.
    Actor* twin = Sprite("parent");
    twin->ChangeCloneIndex(1);
    twin->Activate(0);
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    hero->SetParent(twin);
    hero->SetPos(12, 34, 0);
    hero->creatorName = EngineString("parent.0");
    hero->framesLeft = 3;
    hero->eventMask = 0x1234;
    hero->followMouseAxis = X_AXIS;
    hero->moveTargetX = 1.25;
    hero->moveTargetY = -8.5;
    hero->ImageNode()->SetZDepth(777);
    hero->ImageNode()->SetVisible(0);
    hero->flags |= kActorNetwork;
    hero->ownerAddress = NetAddress{Ip(192, 168, 0, 7), 5555};
    hero->claimSequence = 4242;
    hero->originX = -3;
    hero->originY = 9;
    hero->xPathDirection = BACKWARD;
    hero->yPathDirection = STOPPED;
    std::strcpy(hero->vars->text, "typed");
    hero->vars->textNumber = 2.5;

    std::vector<uint8_t> record = Record(hero);
    // The owner goes as 8 bytes: address and port little-endian, padding 0.
    BitStream probe(record.data(), record.size());
    // The record opens with 32 bits of flags, one bit that says whether there is a parent, and the
    // parent's name in the form of the session string table. The probe reads just that far.
    uint32_t flags = 0;
    uint8_t hasParent = 0;
    char text[64];
    ASSERT_TRUE(probe.Read(flags) && probe.ReadBit(hasParent) && hasParent);
    ASSERT_TRUE(SessionStringTable().ReadString(text, sizeof text, probe));
    EXPECT_STREQ(text, "parent.1") << "a parent with clones goes by its clone name";

    Actor* copy = Sprite("hero");
    // The copy has hero's name but clone index 4, so that its own names can be told from those in
    // hero's block.
    copy->ChangeCloneIndex(4);
    copy->Activate(0);
    ASSERT_EQ(Apply(copy, record), 1);
    // The name in the record is looked up among this machine's actors, and the result has to be
    // twin itself, not the first "parent".
    EXPECT_EQ(copy->parent, twin);
    EXPECT_EQ(copy->vars->x, 12.0);
    EXPECT_EQ(copy->vars->y, 34.0);
    EXPECT_TRUE(copy->creatorName.EqualsChars("parent.0"));
    EXPECT_EQ(copy->framesLeft, 3);
    EXPECT_EQ(copy->eventMask, 0x1234u);
    EXPECT_EQ(copy->followMouseAxis, X_AXIS);
    EXPECT_EQ(copy->moveTargetX, 1.25);
    EXPECT_EQ(copy->moveTargetY, -8.5);
    EXPECT_EQ(copy->ImageNode()->zDepth, 777);
    EXPECT_EQ(copy->ImageNode()->visible, 0);
    EXPECT_TRUE(copy->ownerAddress == hero->ownerAddress);
    EXPECT_EQ(copy->claimSequence, 4242u);
    EXPECT_EQ(copy->originX, -3);
    EXPECT_EQ(copy->originY, 9);
    EXPECT_EQ(copy->xPathDirection, BACKWARD);
    EXPECT_EQ(copy->yPathDirection, STOPPED);
    EXPECT_STREQ(copy->vars->text, "typed");
    EXPECT_TRUE(copy->HasFlag(kActorNetwork));
    EXPECT_TRUE(copy->IsAlive());
    // The names of the block stay the actor's own.
    EXPECT_STREQ(copy->vars->clonename, "hero.4");
    EXPECT_EQ(copy->vars->cloneindex, 4);

    // Without a parent other than the root, the record says so.
    hero->DetachToAxis();
    std::vector<uint8_t> rooted = Record(hero);
    BitStream second(rooted.data(), rooted.size());
    ASSERT_TRUE(second.Read(flags) && second.ReadBit(hasParent));
    EXPECT_EQ(hasParent, 0);
    // The copy still hangs on twin from the first record; a parent bit of 0 has to move it back to
    // the root.
    ASSERT_EQ(Apply(copy, rooted), 1);
    EXPECT_EQ(copy->parent, root);
}

TEST_F(ActorNetState, TheOwnerGoesAsEightBytesWithZeroPadding)
{
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    hero->ownerAddress = NetAddress{0x0A000002, 0x1234};
    std::vector<uint8_t> record = Record(hero);
    // Find the owner field after the fixed fields: read them through.
    BitStream s(record.data(), record.size());
    uint32_t u = 0;
    uint8_t bit = 0;
    char name[64];
    int32_t i = 0;
    double d = 0;
    // The parent bit is 0 here, yet two name fields still follow it.
    ASSERT_TRUE(s.Read(u) && s.ReadBit(bit) && bit == 0);
    ASSERT_TRUE(SessionStringTable().ReadString(name, sizeof name, s) && SessionStringTable().ReadString(name, sizeof name, s));
    // Nothing in the stream marks where a field begins, so these reads must keep the order and
    // widths of the record. One left out would make the length below come from the wrong bits.
    ASSERT_TRUE(s.Read(i) && s.Read(u) && s.Read(i) && s.Read(d) && s.Read(d) && s.Read(i) && s.Read(i));
    uint32_t length = 0;
    ASSERT_TRUE(s.Read(length));
    EXPECT_EQ(length, 8u);
    uint8_t owner[8];
    ASSERT_TRUE(s.ReadBytes(owner, 8));
    // Address 0x0A000002 goes out low byte first as 2, 0, 0, 10 and port 0x1234 as 0x34, 0x12; two
    // zero bytes fill up the 8.
    EXPECT_EQ(std::vector<uint8_t>(owner, owner + 8), (std::vector<uint8_t>{2, 0, 0, 10, 0x34, 0x12, 0, 0}));
}

TEST_F(ActorNetState, VariableBlocksOfOtherSizesFillOrSkip)
{
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    int64_t bits = 0;
    std::vector<uint8_t> record = Record(hero, &bits);
    // The block is the record's end: size, then the bytes.
    int64_t blockAt = bits - int64_t(ActorRecordSize) * 8 - 32;
    auto withBlock = [&](int32_t size, uint8_t fill) {
        BitStream s;
        s.WriteBits(record.data(), blockAt, false);
        s.Write(size);
        // A size of -1 is written as it stands but gets no bytes; converted to size_t it would ask
        // for an enormous vector.
        std::vector<uint8_t> block(size > 0 ? size_t(size) : 0, fill);
        s.WriteBytes(block.data(), int64_t(block.size()));
        s.Write(uint32_t(0xC0FFEE)); // what follows the record
        return std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed());
    };
    Actor* copy = Sprite("copy");
    copy->Activate(0);
    // Longer: this machine's block is filled, the rest skipped.
    std::vector<uint8_t> longBytes = withBlock(ActorRecordSize + 40, 0);
    BitStream longer(longBytes.data(), longBytes.size());
    ASSERT_EQ(copy->ReadNetState(longer), 1);
    uint32_t after = 0;
    // The marker reads back correctly only if the reader also stepped over the 40 extra bytes.
    ASSERT_TRUE(longer.Read(after));
    EXPECT_EQ(after, 0xC0FFEEu);
    // Shorter: the rest of the block is zero.
    std::memset(copy->vars->text, 'z', 10);
    std::vector<uint8_t> shortBytes = withBlock(8, 0);
    BitStream shorter(shortBytes.data(), shortBytes.size());
    ASSERT_EQ(copy->ReadNetState(shorter), 1);
    EXPECT_EQ(copy->vars->text[0], 0);
    // The zeros received do not wipe the name, because the actor keeps its own.
    EXPECT_STREQ(copy->vars->name, "copy");
    // Unterminated text stays within its field.
    std::vector<uint8_t> openBytes = withBlock(ActorRecordSize, 'q');
    BitStream unterminated(openBytes.data(), openBytes.size());
    ASSERT_EQ(copy->ReadNetState(unterminated), 1);
    EXPECT_EQ(std::strlen(copy->vars->text), size_t(MAX_SCRIPTTEXT - 1));
    // A negative size, or one beyond the data, is refused.
    copy->SetPos(3, 3, 0);
    std::vector<uint8_t> negativeBytes = withBlock(-1, 0);
    BitStream negative(negativeBytes.data(), negativeBytes.size());
    EXPECT_EQ(copy->ReadNetState(negative), 0);
    BitStream beyond;
    beyond.WriteBits(record.data(), blockAt, false);
    // Announces 1073741824 bytes of block with none behind it.
    beyond.Write(int32_t(1 << 30));
    EXPECT_EQ(copy->ReadNetState(beyond), 0);
    EXPECT_EQ(copy->vars->x, 3.0) << "a refused record changes nothing";
}

TEST_F(ActorNetState, ARecordThatEndsEarlyChangesNothing)
{
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    hero->SetPos(50, 60, 0);
    hero->flags |= kActorNetwork;
    int64_t bits = 0;
    std::vector<uint8_t> record = Record(hero, &bits);
    Actor* copy = Sprite("copy");
    copy->Activate(0);
    copy->SetPos(1, 2, 0);
    uint32_t flags = copy->flags;
    // Tries each shorter length, from no bits to one bit less than the record. The limit has to be
    // the exact bit count: rounded up to bytes, the last rounds could hold the complete record,
    // which is accepted.
    for (int64_t n = 0; n < bits; n++) {
        ASSERT_EQ(Apply(copy, record, n), 0) << n << " bits";
        ASSERT_EQ(copy->vars->x, 1.0);
        ASSERT_EQ(copy->flags, flags);
    }
    EXPECT_EQ(Apply(copy, record, bits), 1);
    EXPECT_EQ(copy->vars->x, 50.0);
}

TEST_F(ActorNetState, APeerSetsNoneOfTheFlagsThatSayWhereThisMachineKeepsTheActor)
{
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    // The flags are set just while the record is written, so they really are in the data that copy
    // receives; afterwards hero drops the four that describe its place on this machine.
    hero->flags |= kActorDestroyed | kActorRegion | kActorViewFlag | kActorInPeerList | kActorNetworkControlled;
    std::vector<uint8_t> record = Record(hero);
    hero->flags &= ~(kActorDestroyed | kActorRegion | kActorViewFlag | kActorInPeerList);
    Actor* copy = Sprite("copy");
    copy->Activate(0);
    ASSERT_EQ(Apply(copy, record), 1);
    EXPECT_FALSE(copy->HasFlag(kActorDestroyed));
    EXPECT_FALSE(copy->HasFlag(kActorRegion));
    EXPECT_FALSE(copy->HasFlag(kActorViewFlag));
    EXPECT_FALSE(copy->HasFlag(kActorInPeerList));
    // Being network controlled is part of the shared state and does travel, unlike the four flags
    // above.
    EXPECT_TRUE(copy->HasFlag(kActorNetworkControlled));
    EXPECT_TRUE(copy->IsAlive());
    EXPECT_TRUE(copy->HasFlag(kActorActivated));
}

TEST_F(ActorNetState, OwnerFieldsOfOtherLengthsAreReadByTheirLength)
{
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    // Writes a record by hand, since WriteNetState produces only the 8-byte owner. The fields must
    // follow the order in which ReadNetState takes them. The owner bytes count 1, 2, 3 and so on,
    // so a result shows which bytes it came from, and the closing 0 is the size of an empty
    // variable block.
    auto build = [&](uint32_t length) {
        BitStream s;
        s.Write(hero->flags);
        s.WriteZeroBit();
        WriteName(s, "", kStateNameLimit);
        WriteName(s, "", kStateNameLimit);
        s.Write(int32_t(-1));
        s.Write(uint32_t(0xFFFFFFFF));
        s.Write(int32_t(NONE_AXIS));
        s.Write(0.0);
        s.Write(0.0);
        s.Write(int32_t(0));
        s.Write(int32_t(1));
        s.Write(length);
        std::vector<uint8_t> owner(length, 0);
        for (uint32_t i = 0; i < length; i++)
            owner[i] = uint8_t(i + 1);
        s.WriteBytes(owner.data(), length);
        s.Write(uint32_t(5)); // claim
        s.Write(int32_t(0));
        s.Write(int32_t(0));
        s.Write(uint8_t(FORWARD));
        s.Write(uint8_t(FORWARD));
        WriteName(s, "(none)", kStateNameLimit);
        WriteName(s, "(none)", kStateNameLimit);
        s.WriteZeroBit();
        s.WriteZeroBit();
        s.Write(int32_t(0));
        return std::vector<uint8_t>(s.Data(), s.Data() + s.BytesUsed());
    };
    std::vector<uint8_t> twelveBytes = build(12);
    BitStream twelve(twelveBytes.data(), twelveBytes.size());
    ASSERT_EQ(hero->ReadNetState(twelve), 1);
    // Bytes 1 to 4 give the address, low byte first, and bytes 5 and 6 the port. The other six are
    // skipped, and the claim number 5 that follows is still read from the right place.
    EXPECT_EQ(hero->ownerAddress.address, 0x04030201u);
    EXPECT_EQ(hero->ownerAddress.port, 0x0605);
    EXPECT_EQ(hero->claimSequence, 5u);
    std::vector<uint8_t> fourBytes = build(4);
    BitStream four(fourBytes.data(), fourBytes.size());
    ASSERT_EQ(hero->ReadNetState(four), 1);
    EXPECT_TRUE(hero->ownerAddress == NetworkSession::Unassigned()) << "too short to name a machine";
    std::vector<uint8_t> head = build(0);
    // A length beyond the data is refused.
    BitStream lying;
    // Keeps all that comes before the owner's length: flags, parent bit, two empty names of 9 bits
    // each, three 32-bit fields, two doubles and two more 32-bit fields, 339 bits in all. The
    // false length then takes the place of the real one.
    lying.WriteBits(head.data(), 32 + 1 + 2 * 9 + 32 * 3 + 64 * 2 + 64, false);
    lying.Write(uint32_t(0x7FFFFFFF));
    EXPECT_EQ(hero->ReadNetState(lying), 0);
}

TEST_F(ActorNetState, TimersStartAgainWithTheirRepeatsAndTimeLeft)
{
    FakeSet& set = Set("ticker");
    // The set was added after SetUp made its copy, so the copy is made again.
    timerSets.byName = sets.byName;
    Actor* ticker = Sprite("ticker", &set);
    ticker->Activate(0);
    SDL_TimerID id = timerSets.CreateTimer(ticker, EngineString("beat"), 1000);
    ActorTimer* timer = *ticker->timers.GetKeyArray()[0];
    // CreateTimer starts timers that repeat forever; a count of 4 makes sure that the number
    // itself is carried over.
    timer->repeat = 4;
    // 300 of the 1000 milliseconds pass before the record is taken, so it has to carry 700 as the
    // time left.
    HandClockNow() += 300;
    std::vector<uint8_t> record = Record(ticker);
    EXPECT_EQ(timer_due_in(id), 700);

    Actor* copy = Sprite("ticker", &set);
    copy->ChangeCloneIndex(2);
    copy->Activate(0);
    copy->SetTimer(50, 1, 2, 0); // goes: a record removes every timer first
    ASSERT_EQ(Apply(copy, record), 1);
    ASSERT_EQ(copy->timers.count, 1);
    ActorTimer* restarted = *copy->timers.GetKeyArray()[0];
    EXPECT_EQ(restarted->maximum, 1000u);
    EXPECT_EQ(restarted->repeat, 4);
    // Only the first firing is shortened to 700; the full interval, checked above, stays 1000.
    EXPECT_EQ(timer_due_in(restarted->id), 700);
    // The restarted timer has an id of its own. An id that was never filed would yield an empty
    // string here and fail the comparison.
    EXPECT_EQ(timerSets.names[restarted->id], "beat");
}

} // namespace

namespace {

TEST_F(ActorNetState, AMoveToPathTravelsWithTheActor)
{
    Actor* mover = Sprite("mover");
    mover->Activate(0);
    auto* path = new Path(EngineString(), 3, 30);
    path->AddPoint(0, 0);
    path->AddPoint(40, 10);
    path->AddPoint(80, -20);
    // One path serves as the mover's path and for both axes. The copy must end up with the same
    // sharing, but around a Path object of its own.
    mover->moverPath = mover->xPath = mover->yPath = path;
    mover->flags |= kActorMoveToRunning;
    std::vector<uint8_t> record = Record(mover);

    Actor* copy = Sprite("mover");
    copy->ChangeCloneIndex(1);
    copy->Activate(0);
    ASSERT_EQ(Apply(copy, record), 1);
    ASSERT_NE(copy->moverPath, nullptr);
    EXPECT_NE(copy->moverPath, path);
    EXPECT_EQ(copy->xPath, copy->moverPath);
    EXPECT_EQ(copy->yPath, copy->moverPath);
    EXPECT_TRUE(copy->HasFlag(kActorMoveToRunning));
    ASSERT_EQ(copy->moverPath->KeyCount(), path->KeyCount());
    // Comparing each frame, not just the three points, covers the positions between them as well.
    for (int32_t frame = 0; frame <= path->LastFrame(); frame++) {
        EXPECT_EQ(copy->moverPath->GetX(frame), path->GetX(frame)) << frame;
        EXPECT_EQ(copy->moverPath->GetY(frame), path->GetY(frame)) << frame;
    }
    // A record that brings none drops the old one.
    mover->SetPath(EngineString("(none)"), BOTH_AXIS);
    ASSERT_EQ(Apply(copy, Record(mover)), 1);
    EXPECT_EQ(copy->moverPath, nullptr);
    EXPECT_FALSE(copy->HasFlag(kActorMoveToRunning));
}

} // namespace
