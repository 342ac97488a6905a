// The time-stamped game messages: their senders, the queries that scripts
// make of the peers' mouse and keys, and the handlers.
//
// Every handler reads all of its fields, each read checked, before it acts:
// a message that ends early changes nothing. Numbers from a peer are bounded
// before they are used: clone indexes must name an actor (0 and up, below
// the largest int), positions must be finite, and the mapping of a peer's
// mouse into this screen is done in 128-bit arithmetic and saturated.
#include <cmath>
#include <cstdio>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "foundation/IntPoint.h"
#include "game/GameEngine.h"
#include "network/BitStream.h"
#include "network/MillisecondClock.h"
#include "network/NetworkSession.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"
#include "sprite/GxNode.h"

namespace {

// Size of each name buffer the handlers read into. FindActorByCloneName adds 16 more for the
// index, so a name of 63 characters, a dot, ten digits and the end mark need 75 of its 80 bytes.
constexpr int32_t kNameBuffer = 64;
// Nested actions whose messages wait for the outermost one; deeper nesting
// numbers are beyond any executor and are dropped.
constexpr int32_t kMaxNesting = 4096;

// Leaving out the largest int means that an accepted index plus one still fits in an int32_t:
// 2147483646 passes, 2147483647 and -1 do not.
bool ValidCloneIndex(int32_t index)
{
    return index >= 0 && index < INT32_MAX;
}

void WriteName(BitStream& out, const EngineString& text)
{
    SessionStringTable().WriteString(text.GetChars(), kNameLimit, out);
}

// The buffer must hold kNameBuffer characters, since its size is not passed. Any result of
// ReadString other than exactly 1 counts as a failed read.
bool ReadName(BitStream& in, char* buffer)
{
    return SessionStringTable().ReadString(buffer, kNameBuffer, in) == 1;
}

// Clamps rather than wraps: 3000000000 becomes 2147483647, not a negative number.
int32_t Saturate(__int128 v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The transform of the view actor's node: the game-to-screen mapping.
GxTransform ViewTransform(GameEngine& engine)
{
    // Without a valid view actor or without its node the result is a default GxTransform, so
    // callers need no null check, but one that divides must still test the scales.
    Actor* view = engine.viewActor;
    GxImage* node = view && view->IsValid() ? view->ImageNode() : nullptr;
    return node ? node->localTransform : GxTransform{};
}

} // namespace

// --- Senders ---------------------------------------------------------------------------

void NetworkSession::WriteTimedHeader(BitStream& stream, uint8_t id, uint32_t stamp)
{
    // DispatchTimedMessage reads these three back in the same order: the packet kind, the stamp,
    // then the message id. Changing the order or a width here means changing it there.
    stream.Write(uint8_t(kPacketTimedMessage));
    stream.Write(stamp);
    stream.Write(id);
}

// Builds the message at once but parks it in outgoing at its nesting level, and sends only when
// level 0 arrives. If an action at level 1 reports first, outgoing is [null, s1]; the outermost
// action then fills slot 0, and s0 goes out before s1. OnAction reads the fields in the order
// written here.
void NetworkSession::SendAction(int32_t nesting, uint16_t recordIndex, const EngineString& setName,
                                const EngineString& actorName, int32_t cloneIndex, uint32_t sequence,
                                const EngineString& collideName, int32_t collideCloneIndex, uint8_t inCondition,
                                uint8_t immediate, bool hasSeed, int32_t seed)
{
    if (!transport_ || myAddress_ == Unassigned() || nesting < 0 || nesting >= kMaxNesting)
        return;
    auto* stream = new BitStream;
    WriteTimedHeader(*stream, kMessageAction, clock_milliseconds());
    stream->Write(recordIndex);
    WriteName(*stream, setName);
    WriteName(*stream, actorName);
    stream->Write(cloneIndex);
    stream->Write(sequence);
    // The index goes before the name because its sign tells the reader whether a name follows at
    // all.
    stream->Write(collideCloneIndex);
    if (collideCloneIndex >= 0)
        WriteName(*stream, collideName);
    inCondition ? stream->WriteOneBit() : stream->WriteZeroBit();
    immediate ? stream->WriteOneBit() : stream->WriteZeroBit();
    // One bit announces the seed, so OnAction knows whether four more bytes are to be read.
    if (hasSeed) {
        stream->WriteOneBit();
        stream->Write(seed);
    } else {
        stream->WriteZeroBit();
    }
    int32_t had = outgoing.count;
    if (nesting >= had) {
        // The sum is widened before the addition. On failure the array has not yet taken the
        // stream, so it is freed here.
        if (!outgoing.Resize(int64_t(nesting) + 1)) {
            FreeStream(stream);
            return;
        }
        // New slots must be null: the FreeStream below deletes whatever its slot holds, and the
        // sending loop takes a non-null slot for a message.
        for (int32_t i = had; i <= nesting; i++)
            outgoing.data[i] = nullptr;
    }
    // A stream left there by a nested action whose outermost action never
    // reported goes unsent.
    FreeStream(outgoing.data[nesting]);
    // From here the array owns the stream, until the sending loop, a later action at the same
    // level or Shutdown frees it.
    outgoing.data[nesting] = stream;
    if (nesting != 0)
        return;
    // The outermost action: its message first, then those of the actions
    // nested in it in the order they began.
    for (int32_t i = 0; i < outgoing.count; i++) {
        if (BitStream* s = outgoing.data[i]) {
            Send(*s, 1, 3, 0, myAddress_, true);
            FreeStream(s);
        }
    }
    // The pointers were freed in the loop. Dropping them keeps the next outermost action from
    // sending or freeing them again.
    outgoing.Clear();
}

// The actor travels as name and clone index, which OnActorPosition uses to find its own
// counterpart. The field order is that of ReadActorReference followed by x and y.
void NetworkSession::SendActorPosition(Actor* actor, float x, float y)
{
    if (!transport_ || myAddress_ == Unassigned() || !actor)
        return;
    BitStream stream;
    WriteTimedHeader(stream, kMessagePosition, clock_milliseconds());
    WriteName(stream, actor->name);
    stream.Write(actor->cloneIndex);
    stream.Write(x);
    stream.Write(y);
    Send(stream, 1, 3, 0, myAddress_, true);
}

void NetworkSession::SendAnimPos(Actor* actor)
{
    if (!transport_ || myAddress_ == Unassigned() || !actor || !actor->vars)
        return;
    BitStream stream;
    WriteTimedHeader(stream, kMessageAnimPos, clock_milliseconds());
    WriteName(stream, actor->name);
    stream.Write(actor->cloneIndex);
    // Sent as a float whatever the type of animpos; OnAnimPos turns it back into a whole frame
    // number.
    stream.Write(static_cast<float>(actor->vars->animpos));
    Send(stream, 1, 3, 0, myAddress_, true);
}

// Sends the mouse in game coordinates, not screen ones, because each machine may have its own
// view. OnMouse maps the position back through the receiver's view.
void NetworkSession::SendMouse(int resting)
{
    if (!transport_ || myAddress_ == Unassigned())
        return;
    GxTransform view = ViewTransform(engine_);
    // A view zoomed to nothing maps no point into the game.
    if (view.xScale == 0 || view.yScale == 0)
        return;
    // Offsets and scales carry 11 fraction bits, so 2048 stands for 1. With mouseX 300, view.x
    // 204800 (100 pixels) and xScale 4096 (twice the size): 614400 - 204800 = 409600, times 2048 /
    // 4096 = 204800, shifted by 11 = 100. A 32-bit mouse position multiplied twice by 2048 stays
    // within 64 bits.
    int64_t x = ((int64_t(mouseX) * 2048 - view.x) * 2048 / view.xScale) >> 11;
    int64_t y = ((int64_t(mouseY) * 2048 - view.y) * 2048 / view.yScale) >> 11;
    BitStream stream;
    WriteTimedHeader(stream, kMessageMouse, clock_milliseconds());
    stream.Write(Saturate(x));
    stream.Write(Saturate(y));
    // A resting position goes out with reliability 4 instead of 1, since no further mouse message
    // follows it until the mouse moves again. Mouse messages use channel 2, the other messages
    // here channel 0.
    Send(stream, 2, resting ? 4 : 1, 2, myAddress_, true);
}

void NetworkSession::SendLastKey(int32_t key)
{
    if (!transport_ || myAddress_ == Unassigned())
        return;
    BitStream stream;
    WriteTimedHeader(stream, kMessageLastKey, clock_milliseconds());
    stream.Write(key);
    Send(stream, 1, 4, 0, myAddress_, true);
}

void NetworkSession::SendOwnership(const EngineString& actorName, int32_t cloneIndex, uint32_t sequence,
                                   const NetAddress& target)
{
    if (!transport_ || myAddress_ == Unassigned())
        return;
    BitStream stream;
    // The stamp field carries the claim's sequence here instead of the clock. OnOwnership gets it
    // from the header, so it is not repeated in the body.
    WriteTimedHeader(stream, kMessageOwnership, sequence);
    WriteName(stream, actorName);
    stream.Write(cloneIndex);
    // An unassigned target means a broadcast, as ClaimActor uses it; otherwise the message goes to
    // one peer, as in the reply of OnOwnership.
    if (target == Unassigned())
        Send(stream, 1, 3, 0, myAddress_, true);
    else
        Send(stream, 1, 3, 0, target, false);
}

// Carries only the old address. The receiver takes the new one from the packet's sender, so
// SetMyAddress calls this after it has switched over.
void NetworkSession::SendAddressChange(const NetAddress& previous)
{
    if (!transport_ || myAddress_ == Unassigned())
        return;
    BitStream stream;
    WriteTimedHeader(stream, kMessageAddressChange, clock_milliseconds());
    stream.Write(previous.address);
    stream.Write(previous.port);
    Send(stream, 1, 3, 0, myAddress_, true);
}

// --- Queries -----------------------------------------------------------------------------

void NetworkSession::SelectMachineMouse(int32_t& x, int32_t& y, const NetAddress& address)
{
    // For another machine this returns what OnMouse last stored, already mapped to this screen,
    // and sends nothing. Until that peer has reported, the local mouse stands in for it.
    if (transport_ && !(address == myAddress_) && !(address == Unassigned())) {
        if (IntPoint* p = peerMouse.Find(address)) {
            x = p->x;
            y = p->y;
        } else {
            x = mouseX;
            y = mouseY;
        }
        return;
    }
    x = mouseX;
    y = mouseY;
    // The local mouse is sent from this query, so it reaches the peers only while something asks
    // for it. With polls at 10, 12, 12 and 12, the second sends a moving position, the third sends
    // one resting position and the fourth sends nothing.
    if (x != sentMouseX_ || y != sentMouseY_) {
        sentMouseX_ = x;
        sentMouseY_ = y;
        SendMouse(0);
        mouseMoved_ = 1;
    } else if (mouseMoved_) {
        SendMouse(1);
        mouseMoved_ = 0;
    }
}

int32_t NetworkSession::GetLastKey(const NetAddress& address)
{
    // Works like the mouse query: a peer's key comes from the map OnLastKey fills, with the local
    // key as fallback.
    if (transport_ && !(address == myAddress_) && !(address == Unassigned())) {
        int32_t* key = peerLastKeys.Find(address);
        return key ? *key : lastKey;
    }
    // The value is noted as sent before the call, so repeated queries with the same key send one
    // message, not one per query.
    if (lastKey != sentLastKey_) {
        sentLastKey_ = lastKey;
        SendLastKey(lastKey);
    }
    return lastKey;
}

// --- Receiving ------------------------------------------------------------------------------

void NetworkSession::DispatchTimedMessage(const NetPacket& packet)
{
    BitStream stream(packet.data, packet.length);
    uint8_t kind = 0, id = 0;
    uint32_t stamp = 0;
    // The kind was already examined by HandlePacket. It is read here only to move past it to the
    // stamp and the id.
    if (!stream.Read(kind) || !stream.Read(stamp) || !stream.Read(id))
        return;
    const NetAddress& sender = packet.sender;
    switch (id) {
    case kMessageAction:
        OnAction(sender, stream);
        break;
    case kMessagePosition:
        OnActorPosition(sender, stream);
        break;
    case kMessageMouse:
        OnMouse(sender, stream);
        break;
    case kMessageLastKey:
        OnLastKey(sender, stream);
        break;
    case kMessageOwnership:
        // The one handler that gets the stamp, because SendOwnership puts the claim sequence
        // there.
        OnOwnership(sender, stamp, stream);
        break;
    case kMessageRelease:
        OnRelease(sender, stream);
        break;
    case kMessageAddressChange:
        OnAddressChange(sender, stream);
        break;
    case kMessageAnimPos:
        OnAnimPos(sender, stream);
        break;
    default:
        break;
    }
}

// Reads what the senders write as name and clone index. The index is not range-checked here;
// FindActorByCloneName does that.
bool NetworkSession::ReadActorReference(BitStream& stream, char* name, int32_t& cloneIndex)
{
    return ReadName(stream, name) && stream.Read(cloneIndex);
}

Actor* NetworkSession::FindActorByCloneName(const char* name, int32_t cloneIndex)
{
    if (!name || !name[0] || !ValidCloneIndex(cloneIndex))
        return nullptr;
    char key[kNameBuffer + 16];
    // The lookup key is the name, a dot and the index, such as "Block.3".
    std::snprintf(key, sizeof key, "%s.%ld", name, static_cast<long>(cloneIndex));
    Actor* actor = AsActor(engine_.FindActor(EngineString(key), true, false, false));
    return actor && actor->IsValid() ? actor : nullptr;
}

// Takes an actor of that name out of the sender's waiting list, whatever its clone index, and
// returns null if none fits. Dead or invalid entries are passed over but stay in the list.
Actor* NetworkSession::TakeNetActor(const NetAddress& sender, const EngineString& name)
{
    DynArray<Actor*>* list = peerActors.Find(sender);
    if (!list)
        return nullptr;
    for (int32_t i = 0; i < list->count; i++) {
        Actor* actor = list->data[i];
        if (!actor->IsValid() || !actor->IsAlive() || !actor->name.Equals(name))
            continue;
        list->Remove(actor);
        // The list pointer must not be used after this, since the map entry that held it is gone.
        // The loop can end here because the function returns right away.
        if (list->count == 0)
            peerActors.Remove(sender);
        ForgetActor(actor);
        return actor;
    }
    return nullptr;
}

// Looks for the exact name and index first, then falls back to the sender's waiting actors. If no
// "Coin.5" exists, a waiting Coin of this sender is taken and given index 5. Nothing is created
// here, so the result can be null and callers must check it.
Actor* NetworkSession::FindOrCreateNetActor(const NetAddress& sender, const char* name, int32_t cloneIndex)
{
    if (!ValidCloneIndex(cloneIndex))
        return nullptr;
    Actor* actor = FindActorByCloneName(name, cloneIndex);
    if (!actor) {
        actor = TakeNetActor(sender, EngineString(name));
        if (actor)
            actor->SetCloneIndex(cloneIndex);
    } else if (actor->HasFlag(kActorInPeerList)) {
        // An actor found by its exact key must leave the waiting lists, or TakeNetActor could hand
        // it out later under another index.
        ForgetActor(actor);
    }
    return actor;
}

void NetworkSession::OnAction(const NetAddress& sender, BitStream& stream)
{
    uint16_t recordIndex = 0;
    // collideName starts out empty because it is not read when collideCloneIndex is negative, yet
    // it is still passed to RunEvent.
    char setName[kNameBuffer], actorName[kNameBuffer], collideName[kNameBuffer] = {};
    int32_t cloneIndex = 0, collideCloneIndex = -1, seed = 0;
    uint32_t sequence = 0;
    uint8_t inCondition = 0, immediate = 0, hasSeed = 0;
    if (!stream.Read(recordIndex) || !ReadName(stream, setName) || !ReadName(stream, actorName) ||
        !stream.Read(cloneIndex) || !stream.Read(sequence) || !stream.Read(collideCloneIndex))
        return;
    if (collideCloneIndex >= 0 && !ReadName(stream, collideName))
        return;
    if (!stream.ReadBit(inCondition) || !stream.ReadBit(immediate) || !stream.ReadBit(hasSeed))
        return;
    if (hasSeed && !stream.Read(seed))
        return;
    RunEvent(sender, recordIndex, EngineString(setName), EngineString(actorName), cloneIndex, sequence,
             EngineString(collideName), collideCloneIndex, inCondition, immediate, 1, seed);
}

// Returns 1 if the actor was moved and 0 otherwise; DispatchTimedMessage ignores the result.
int NetworkSession::OnActorPosition(const NetAddress& sender, BitStream& stream)
{
    char name[kNameBuffer];
    int32_t cloneIndex = 0;
    float x = 0, y = 0;
    if (!ReadActorReference(stream, name, cloneIndex) || !stream.Read(x) || !stream.Read(y))
        return 0;
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0;
    Actor* actor = FindOrCreateNetActor(sender, name, cloneIndex);
    if (!actor || !actor->vars)
        return 0;
    // A network actor with an assigned owner takes positions from that owner only. The test comes
    // after the lookup because it needs the actor's ownerAddress.
    if (actor->HasFlag(kActorNetwork) && !(actor->ownerAddress == Unassigned()) && !(actor->ownerAddress == sender))
        return 0;
    actor->SetPos(x, y, 0);
    return 1;
}

int NetworkSession::OnAnimPos(const NetAddress& sender, BitStream& stream)
{
    char name[kNameBuffer];
    int32_t cloneIndex = 0;
    float position = 0;
    if (!ReadActorReference(stream, name, cloneIndex) || !stream.Read(position) || !std::isfinite(position))
        return 0;
    Actor* actor = FindOrCreateNetActor(sender, name, cloneIndex);
    if (!actor || !actor->vars)
        return 0;
    if (actor->HasFlag(kActorNetwork) && !(actor->ownerAddress == Unassigned()) && !(actor->ownerAddress == sender))
        return 0;
    // A finite float can still lie far outside the int range, where a plain cast would be
    // undefined, hence the saturating conversion.
    actor->SetAnimationFrame(SaturatedInt(position));
    return 1;
}

void NetworkSession::OnMouse(const NetAddress& sender, BitStream& stream)
{
    int32_t x = 0, y = 0;
    if (!stream.Read(x) || !stream.Read(y))
        return;
    GxTransform view = ViewTransform(engine_);
    // The inverse of the mapping in SendMouse. For x 100, xScale 4096 and view.x 204800: 4096 *
    // 204800 >> 11 = 409600, plus 204800 = 614400, shifted by 11 = 300. A 32-bit scale times a
    // 32-bit position shifted by 11 can need more than 64 bits.
    __int128 sx = ((__int128(view.xScale) * (__int128(x) << 11) >> 11) + view.x) >> 11;
    __int128 sy = ((__int128(view.yScale) * (__int128(y) << 11) >> 11) + view.y) >> 11;
    peerMouse.Add(sender, IntPoint{Saturate(sx), Saturate(sy)});
}

void NetworkSession::OnLastKey(const NetAddress& sender, BitStream& stream)
{
    int32_t key = 0;
    if (stream.Read(key))
        peerLastKeys.Add(sender, key);
}

void NetworkSession::OnOwnership(const NetAddress& sender, uint32_t sequence, BitStream& stream)
{
    char name[kNameBuffer];
    int32_t cloneIndex = 0;
    if (!ReadActorReference(stream, name, cloneIndex))
        return;
    Actor* actor = FindActorByCloneName(name, cloneIndex);
    if (!actor)
        return;
    // The claim is tried first, and only a refusal can lead to a reply. If this machine is the
    // owner, it answers the claimant alone with its own sequence.
    if (!actor->AcceptNetworkOwner(sender, sequence) && actor->ownerAddress == actingAddress_)
        SendOwnership(actor->name, actor->cloneIndex, actor->claimSequence, sender);
}

void NetworkSession::OnRelease(const NetAddress& sender, BitStream& stream)
{
    char name[kNameBuffer];
    int32_t cloneIndex = 0;
    if (!ReadActorReference(stream, name, cloneIndex))
        return;
    Actor* actor = FindActorByCloneName(name, cloneIndex);
    if (!actor)
        return;
    // The release has to run as the sender's act, so actingAddress_ is switched for that one call.
    // It must be restored, because OnOwnership compares owners with it to decide whether this
    // machine is the one to answer.
    NetAddress saved = actingAddress_;
    actingAddress_ = sender;
    actor->ReleaseNetworkOwnership();
    actingAddress_ = saved;
}

void NetworkSession::OnAddressChange(const NetAddress& sender, BitStream& stream)
{
    NetAddress previous;
    if (!stream.Read(previous.address) || !stream.Read(previous.port))
        return;
    // No peer takes over what this machine owns, nor its queued events.
    if (previous == myAddress_)
        return;
    bool all = previous == Unassigned();
    for (auto& node : ActorsByName)
        for (Actor* actor : node.value)
            if (actor->IsValid() && actor->IsAlive() && actor->HasFlag(kActorNetwork) &&
                (all || actor->ownerAddress == previous))
                actor->ownerAddress = sender;
    MoveEventList(previous, sender);
}

void NetworkSession::SetMyAddress(const NetAddress& address)
{
    // A known address that has not changed ends here, so AdoptOwnAddress may call this on every
    // connection event without claiming or announcing anything again.
    if (address == myAddress_ && !(myAddress_ == Unassigned()))
        return;
    NetAddress previous = myAddress_;
    // Set before the claims below, because ClaimActor claims for myAddress_ and SendOwnership
    // sends nothing while it is unassigned.
    myAddress_ = address;
    actingAddress_ = address;
    MoveEventList(previous, address);
    std::vector<Actor*> moved;
    for (auto& node : ActorsByName)
        for (Actor* actor : node.value)
            if (actor->IsValid() && actor->IsAlive() && actor->TransferNetworkOwnership(previous, address))
                moved.push_back(actor);
    // Claims are made after the walk over ActorsByName, so the owner change and the sending do not
    // run in the middle of it.
    for (Actor* actor : moved)
        ClaimActor(actor);
    // On the first address there is no earlier one for the peers to replace, so nothing is
    // announced.
    if (!(previous == Unassigned()))
        SendAddressChange(previous);
}

void NetworkSession::ClaimActor(Actor* actor)
{
    // Uses the current clock as the claim's sequence. The peers are told only if the actor
    // accepted the claim, and they are sent the sequence the actor recorded.
    if (actor && actor->IsValid() && actor->AcceptNetworkOwner(myAddress_, clock_milliseconds()))
        SendOwnership(actor->name, actor->cloneIndex, actor->claimSequence, Unassigned());
}
