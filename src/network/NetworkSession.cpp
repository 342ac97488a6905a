// The session's lifecycle, the pump with its dispatch of packet kinds, the
// connection handshake and the maintenance of the peer maps.
//
// Who may send what: the handshake's messages (78 to 82) come only from a
// peer in the handshake (pending), and each only as the answer to what this
// machine sent that peer before: 79 to its 78, 80 and 82 to its 79, 81 to its
// 83; so no peer that merely connected can end this machine (80) or replace
// its game (81). The state request (83) comes once, from the peer this
// machine accepted (82); the state update (84) and the game messages (24)
// only from a peer that passed the handshake (remembered). A pending peer's
// other packets are dropped too.
#include "network/NetworkSession.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "actors/Actor.h"
#include "device/ConfinedFiles.h"
#include "device/MessageBox.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "game/NetEvent.h"
#include "network/BitStream.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"

namespace {

SessionActionPort defaultActions;
// Never null: InstallSessionActionPort puts the default back when it is given null, so
// SessionActions can dereference it without a test.
SessionActionPort* actions = &defaultActions;

const char kVersionMessage[] =
    "In order to execute this game over the network, you need the latest version of the game.\n"
    "Please, contact the game vendor to get the newest version.\n";

// The packets a peer in the handshake may send. A connection this machine
// starts makes the peer pending at once, so its acceptance (16) comes from a
// pending peer too and must pass, or no handshake would ever begin.
bool HandshakeKind(uint8_t kind)
{
    // The state request (83) is not among these, because AnswersHandshake takes it from a
    // remembered peer, and that peer is no longer pending by then.
    switch (kind) {
    case kPacketIncoming:
    case kPacketConnectFailed:
    case kPacketConnected:
    case kPacketDisconnected:
    case kPacketConnectionLost:
    case kPacketConnectionRefused:
    case kMessageHandshake:
    case kMessageIdentity:
    case kMessageVersionRejected:
    case kMessageFullState:
    case kMessageAccepted:
        return true;
    default:
        return false;
    }
}

// The bit of a handshake message (78 to 83) in the record of those sent to
// a peer; 0 for other kinds.
uint32_t ControlBit(uint8_t kind)
{
    // 78 gives 1, 79 gives 2 and 83 gives 32, so one uint32_t per peer records all six. The range
    // test also keeps the shift within the width of the type.
    return kind >= kMessageHandshake && kind <= kMessageStateRequest ? 1u << (kind - kMessageHandshake) : 0;
}

// Milliseconds from then to now on the wrapping clock is beyond limit.
bool Older(uint32_t now, uint32_t then, uint64_t limit)
{
    // Unsigned subtraction survives the wrap: then 4294967291 and now 5 give 10 ms. An age equal
    // to the limit is not yet older. The limit has 64 bits because a timeout in milliseconds can
    // exceed 32.
    return static_cast<uint32_t>(now - then) > limit;
}

// A copy of the keys, so that the caller can act on each peer without walking the live map.
std::vector<NetAddress> KeysOf(PeerTimeMap& map)
{
    std::vector<NetAddress> keys;
    for (auto& node : map)
        keys.push_back(node.key);
    return keys;
}

} // namespace

SessionActionPort& SessionActions() { return *actions; }
// Only the pointer is kept, so an installed port must outlive its use here. Passing null restores
// the default.
void InstallSessionActionPort(SessionActionPort* port) { actions = port ? port : &defaultActions; }

NetworkSession::NetworkSession(GameEngine& engine) : engine_(engine) {}

NetworkSession::~NetworkSession()
{
    // Ends the transport and frees the unsent streams. Shutdown does not touch the queued events,
    // which is why they are handled separately below.
    Shutdown();
    // The queued events go back to the pool with the session.
    for (auto& node : queuedEvents)
        for (auto* n = node.value.head; n; n = n->next)
            NetEvent::Recycle(n->value);
    // Cleared only after the loop, which still needs the list nodes to reach each event.
    queuedEvents.Clear();
}

void NetworkSession::FreeStream(BitStream* stream)
{
    delete stream;
}

// The session owns the transport it is given and deletes it later. Attaching the same one again
// must return early, or the transport in use would be deleted and then kept.
void NetworkSession::Attach(PeerTransport* transport)
{
    if (transport == transport_)
        return;
    if (transport_) {
        transport_->Shutdown(2000, 0);
        delete transport_;
    }
    transport_ = transport;
    // A resume that found no transport completes now.
    if (transport_ && resume_ && !suspended_)
        SetSuspended(0);
}

// --- Lifecycle -------------------------------------------------------------------

int NetworkSession::Connect(const char* host, uint16_t port, int direct)
{
    NetAddress address;
    // The host must be an IPv4 address in text form; nothing is looked up, and 0 is returned if it
    // does not parse.
    if (!transport_ || !ParseIPv4(host, address.address))
        return 0;
    address.port = port;
    int result = 1;
    // A direct call opens the connection and makes the peer pending. Otherwise the address is only
    // advertised to and noted as announced; the peer's own advertisement then makes HandlePacket
    // call this again with direct set.
    if (direct) {
        result = transport_->Connect(host, port, 0, 0, 0);
        announcedPeers.Remove(address);
        // A peer already pending keeps its first time. HandlePacket retries failed connections
        // through here, and restarting the clock each time would keep ExpirePendingPeers from ever
        // ending the retries.
        if (!pendingPeers.Find(address)) {
            pendingPeers.Add(address, ticks_get());
            ForgetHandshake(address);
        }
    } else {
        announcedPeers.Add(address, ticks_get());
        transport_->Advertise(address.address, port);
    }
    // Lets Pump run its periodic maintenance, which repeats the advertisements and expires the
    // peers that do not answer.
    active_ = 1;
    return result;
}

// Can be called from within a packet handler. The peer maps are left as they are, and SetSuspended
// relies on that: it reconnects to the remembered peers afterwards.
void NetworkSession::Shutdown()
{
    if (transport_) {
        PeerTransport* going = transport_;
        // Cleared before the transport is told to stop, so Send turns into a no-op and the loop in
        // Pump ends at its next test.
        transport_ = nullptr;
        active_ = 0;
        going->Shutdown(2000, 0);
        // A pump under way still holds a packet of it; it lets go of the
        // transport when it has released the packet.
        if (pumping_)
            retired_.push_back(going);
        else
            delete going;
    }
    // The array holds plain pointers, so each stream has to be freed before Clear drops them.
    for (BitStream* stream : outgoing)
        FreeStream(stream);
    outgoing.Clear();
    // Every connection ends with the transport, and every handshake with it.
    handshakeSent_.Clear();
}

void NetworkSession::SetSuspended(int suspend)
{
    if (suspend) {
        suspended_ = 1;
        if (transport_) {
            Shutdown();
            // Set only if a transport was actually stopped, so suspending a session that had none
            // does not cause reconnecting later.
            resume_ = 1;
        }
        return;
    }
    suspended_ = 0;
    // Without a transport there is nothing to resume through: the resume
    // waits for the next one attached.
    if (!resume_ || !transport_)
        return;
    // Cleared before the connects, so one suspension leads to one round of reconnecting.
    resume_ = 0;
    char text[16];
    // Peers are advertised to rather than connected directly, and have to go through the handshake
    // again.
    for (const NetAddress& peer : KeysOf(rememberedPeers))
        Connect(FormatIPv4(peer.address, text), peer.port, 0);
}

uint16_t NetworkSession::ComparedPeerPort() const
{
    // A non-zero peerPort takes precedence over the engine's configured port.
    return peerPort ? peerPort : static_cast<uint16_t>(engine_.networkPort);
}

// Unknown means that no current connection matches. Without a transport the answer is 0, so an
// advertisement then leads to no connection.
int NetworkSession::IsUnknownPeer(const NetAddress& address)
{
    if (!transport_)
        return 0;
    char text[16];
    FormatIPv4(address.address, text);
    int32_t n = transport_->ConnectionCount();
    for (int32_t i = 0; i < n; i++) {
        const char* entry = transport_->ConnectionText(i);
        // The connection entries are compared as bare address text, so the port is checked against
        // the expected one instead. A sender on another port counts as unknown even if its address
        // is connected.
        if (entry && std::strcmp(entry, text) == 0 && address.port == ComparedPeerPort())
            return 0;
    }
    return 1;
}

void NetworkSession::RecomputeActive()
{
    // Active means that a peer is still being sought or is in the handshake. Remembered peers
    // alone do not keep the periodic maintenance running.
    active_ = pendingPeers.count > 0 || announcedPeers.count > 0 ? 1 : 0;
}

// --- The pump ----------------------------------------------------------------------

void NetworkSession::Pump(int forced)
{
    if (!transport_ || !firstFrameDrawn)
        return;
    pumpCounter_++;
    // The counter also grows while the session is inactive, so the first pump after a Connect may
    // run the maintenance at once. A forced pump runs it regardless of both conditions.
    if (forced || (active_ && pumpCounter_ > kPumpsPerMaintenance)) {
        ExpireAnnouncedPeers();
        ExpireLostPeers();
        ExpirePendingPeers();
        pumpCounter_ = 0;
    }
    RecomputeActive();
    // A depth rather than a flag, so that if a handler pumps again, only the outermost call
    // deletes the retired transports.
    pumping_++;
    // transport_ is read anew for each packet because a handler may have shut the session down.
    while (PeerTransport* transport = transport_) {
        NetPacket* packet = transport->Receive();
        if (!packet)
            break;
        // An empty packet has no kind.
        if (packet->data && packet->length > 0) {
            uint8_t kind = packet->data[0];
            // The filter for pending peers: a kind outside the handshake is released unhandled.
            // Testing the count first saves the lookup when nobody is pending.
            if (!(pendingPeers.count > 0 && pendingPeers.Find(packet->sender) && !HandshakeKind(kind)))
                HandlePacket(*packet);
        }
        // Goes to the transport that delivered the packet, held in the local variable, since
        // transport_ may have changed during the handling.
        transport->Release(packet);
    }
    if (--pumping_ == 0) {
        for (PeerTransport* going : retired_)
            delete going;
        retired_.clear();
    }
}

bool NetworkSession::InHandshake(const NetAddress& sender)
{
    return pendingPeers.Find(sender) != nullptr;
}

void NetworkSession::ForgetHandshake(const NetAddress& peer)
{
    // Must happen whenever a connection starts or ends. Leftover bits would make AnswersHandshake
    // judge the new handshake by messages sent in the old one.
    handshakeSent_.Remove(peer);
}

// Bits only accumulate until ForgetHandshake removes the entry. If no entry can be had, nothing is
// noted and the peer's later answer is refused.
void NetworkSession::NoteSent(const NetAddress& peer, uint8_t kind)
{
    if (uint32_t* sent = handshakeSent_.FindOrAdd(peer))
        *sent |= ControlBit(kind);
}

bool NetworkSession::SentInHandshake(const NetAddress& peer, uint8_t kind)
{
    uint32_t* sent = handshakeSent_.Find(peer);
    // A kind outside 78 to 83 has no bit, so it never counts as sent.
    return sent && ControlBit(kind) && (*sent & ControlBit(kind));
}

// The order it enforces: the connecting side sends 78, the other answers 79, the first checks it
// and sends 82, the other asks with 83, and the first sends the game as 81. Each case requires
// that the message being answered was sent and, where a repeat must be refused, that the reply was
// not.
bool NetworkSession::AnswersHandshake(const NetAddress& sender, uint8_t kind)
{
    bool pending = InHandshake(sender);
    switch (kind) {
    case kMessageHandshake:
        return pending && !SentInHandshake(sender, kMessageIdentity);
    case kMessageIdentity:
        // Either verdict, 82 or 80, closes this step, so a second identity from the same peer is
        // not judged again.
        return pending && SentInHandshake(sender, kMessageHandshake) &&
               !SentInHandshake(sender, kMessageAccepted) && !SentInHandshake(sender, kMessageVersionRejected);
    case kMessageVersionRejected:
        return pending && SentInHandshake(sender, kMessageIdentity);
    case kMessageAccepted:
        return pending && SentInHandshake(sender, kMessageIdentity) && !SentInHandshake(sender, kMessageStateRequest);
    case kMessageFullState:
        return pending && SentInHandshake(sender, kMessageStateRequest);
    case kMessageStateRequest:
        // The requester is already remembered here, because OnIdentity remembers the peer as soon
        // as it has sent 82.
        return rememberedPeers.Find(sender) && SentInHandshake(sender, kMessageAccepted) &&
               !SentInHandshake(sender, kMessageFullState);
    default:
        return false;
    }
}

void NetworkSession::HandlePacket(const NetPacket& packet)
{
    if (!packet.data || packet.length == 0)
        return;
    const NetAddress& sender = packet.sender;
    uint8_t kind = packet.data[0];
    if (ControlBit(kind) && !AnswersHandshake(sender, kind))
        return;
    if ((kind == kPacketTimedMessage || kind == kMessageStateUpdate) && !rememberedPeers.Find(sender))
        return;
    switch (kind) {
    case kPacketIncoming:
        OnConnection(sender);
        break;
    case kPacketConnectFailed:
        // Retries for as long as the peer is pending; once ExpirePendingPeers has removed it, a
        // further failure ends the attempts.
        if (pendingPeers.Find(sender)) {
            char text[16];
            Connect(FormatIPv4(sender.address, text), sender.port, 1);
        }
        rememberedPeers.Remove(sender);
        break;
    case kPacketConnected:
        // This must come before SendHandshake: it clears the peer's record, and in the other order
        // it would wipe the note that 78 was sent, so the identity that answers it would be
        // refused.
        OnConnection(sender);
        SendHandshake(sender);
        break;
    case kPacketDisconnected:
    case kPacketConnectionLost:
    case kPacketConnectionRefused:
        OnConnectionEnded(sender);
        break;
    case kPacketTimedMessage:
        DispatchTimedMessage(packet);
        break;
    case kPacketAdvertised:
        // Answers an advertisement with a direct connection, unless the sender is already
        // connected or has the host's address.
        if (IsUnknownPeer(sender) && sender.address != hostAddress.address) {
            char text[16];
            Connect(FormatIPv4(sender.address, text), sender.port, 1);
        }
        break;
    case kMessageHandshake:
        OnHandshake(sender);
        break;
    case kMessageIdentity:
        OnIdentity(packet);
        break;
    case kMessageVersionRejected:
        OnVersionRejected();
        break;
    case kMessageFullState:
        OnFullState(packet);
        break;
    case kMessageAccepted:
        OnAccepted(sender);
        break;
    case kMessageStateRequest:
        OnStateRequest(sender);
        break;
    case kMessageStateUpdate:
        OnStateUpdate(packet);
        break;
    default:
        break;
    }
}

void NetworkSession::AdoptOwnAddress(const NetAddress& sender)
{
    if (!transport_)
        return;
    // The transport is asked for this machine's address with respect to that sender. A null answer
    // leaves the present address in place.
    if (const NetAddress* own = transport_->OwnAddress(sender))
        SetMyAddress(*own);
}

void NetworkSession::OnConnection(const NetAddress& sender)
{
    // A peer that returns before its timeout leaves the lost list, so ExpireLostPeers will not
    // destroy its actors.
    lostPeers.Remove(sender);
    // Any new connection has to pass the handshake again before game messages are accepted from
    // it.
    rememberedPeers.Remove(sender);
    pendingPeers.Add(sender, ticks_get());
    ForgetHandshake(sender);
    AdoptOwnAddress(sender);
}

void NetworkSession::OnConnectionEnded(const NetAddress& sender)
{
    if (!(sender == Unassigned())) {
        // Only a peer that was not in the handshake gets a lost entry. For a pending one, dropping
        // the entry is enough and no timeout starts.
        if (!pendingPeers.Remove(sender))
            lostPeers.Add(sender, ticks_get());
    }
    rememberedPeers.Remove(sender);
    ForgetHandshake(sender);
    AdoptOwnAddress(sender);
}

// --- Maintenance ----------------------------------------------------------------------

void NetworkSession::ExpireAnnouncedPeers()
{
    uint32_t now = ticks_get();
    // Expired peers are gathered first and removed afterwards, so the map does not change while it
    // is being walked. The other two expiry functions do the same.
    std::vector<NetAddress> expired;
    for (auto& node : announcedPeers) {
        // The advertisement is repeated at every maintenance, and once more for a peer that is
        // about to expire.
        if (transport_)
            transport_->Advertise(node.key.address, node.key.port);
        if (Older(now, node.value, kPeerHandshakeMs))
            expired.push_back(node.key);
    }
    for (const NetAddress& peer : expired)
        announcedPeers.Remove(peer);
}

void NetworkSession::ExpireLostPeers()
{
    uint32_t now = ticks_get();
    // Seconds to milliseconds, widened before the multiplication: 30 gives 30000, and 5000000
    // gives 5000000000, which would not fit in 32 bits.
    uint64_t timeout = uint64_t(engine_.networkTimeout) * 1000;
    std::vector<NetAddress> expired;
    for (auto& node : lostPeers)
        if (Older(now, node.value, timeout))
            expired.push_back(node.key);
    for (const NetAddress& peer : expired) {
        // The peer's actors go only now, not when the connection ended, which gives it the timeout
        // to come back.
        DestroyOwnedActors(peer);
        lostPeers.Remove(peer);
        peerActors.Remove(peer);
    }
}

void NetworkSession::ExpirePendingPeers()
{
    uint32_t now = ticks_get();
    std::vector<NetAddress> expired;
    for (auto& node : pendingPeers)
        if (Older(now, node.value, kPeerHandshakeMs))
            expired.push_back(node.key);
    for (const NetAddress& peer : expired) {
        pendingPeers.Remove(peer);
        // With the pending entry and the record both gone, later handshake messages from this peer
        // are refused until a new connection starts.
        ForgetHandshake(peer);
    }
}

void NetworkSession::DestroyActor(Actor* actor)
{
    if (!actor || !actor->IsValid() || actor->HasFlag(kActorDestroyed))
        return;
    actor->flags &= ~kActorDestroyEventAllowed;
    // The flag makes a second call return early, so an actor is queued for recycling once. The
    // actual removal is left to the engine's pending operations.
    actor->flags |= kActorDestroyed;
    engine_.QueuePendingActorOp(actor, kOpRecycleActor, kOpRecycleActor);
}

void NetworkSession::DestroyOwnedActors(const NetAddress& owner)
{
    // The actors are collected first, so the walk over ActorsByName is finished before any of them
    // is marked and queued.
    std::vector<Actor*> going;
    for (auto& node : ActorsByName)
        for (Actor* actor : node.value)
            if (actor->IsValid() && actor->IsAlive() && actor->ownerAddress == owner)
                going.push_back(actor);
    for (Actor* actor : going)
        DestroyActor(actor);
}

// --- The handshake ------------------------------------------------------------------------

void NetworkSession::Send(const BitStream& stream, int32_t priority, int32_t reliability, int32_t channel,
                          const NetAddress& address, bool broadcast)
{
    // Without a transport the message is silently dropped, so callers need not test for one.
    if (transport_)
        transport_->Send(stream, priority, reliability, channel, address, broadcast);
}

void NetworkSession::SendControl(uint8_t kind, const NetAddress& peer)
{
    BitStream stream;
    stream.Write(kind);
    Send(stream, 1, 3, 0, peer, false);
    // The note is what later lets the peer's answer through AnswersHandshake. A control message
    // sent without it would get its reply refused.
    NoteSent(peer, kind);
}

void NetworkSession::SendHandshake(const NetAddress& peer)
{
    if (!transport_)
        return;
    SendControl(kMessageHandshake, peer);
}

void NetworkSession::Remember(const NetAddress& peer)
{
    // Leaving the pending map lifts Pump's filter, and being in the remembered map opens the way
    // for game messages. Callers test only for presence; the 1 merely fills the place of a time.
    pendingPeers.Remove(peer);
    rememberedPeers.Add(peer, 1);
}

void NetworkSession::OnHandshake(const NetAddress& sender)
{
    BitStream stream;
    stream.Write(uint8_t(kMessageIdentity));
    SessionStringTable().WriteString(engine_.networkText.GetChars(), kIdentityLimit, stream);
    stream.Write(engine_.networkValue);
    Send(stream, 1, 3, 0, sender, false);
    // Noted by hand because this message has a body and so cannot go through SendControl. Once
    // noted, a second 78 from this peer is refused.
    NoteSent(sender, kMessageIdentity);
}

void NetworkSession::OnIdentity(const NetPacket& packet)
{
    BitStream stream(packet.data, packet.length);
    // Skips the 8 bits of the kind byte, which HandlePacket has already looked at.
    stream.SetReadPosition(8);
    char identity[64];
    uint32_t version = 0;
    if (!SessionStringTable().ReadString(identity, sizeof identity, stream) || !stream.Read(version))
        return;
    // The text travels cut to the identity limit; so is ours compared.
    char own[kIdentityLimit];
    // strncpy adds no end mark when the text fills the buffer, so the next line sets one.
    std::strncpy(own, engine_.networkText.GetChars(), sizeof own);
    own[kIdentityLimit - 1] = 0;
    const NetAddress& sender = packet.sender;
    // With our value at 5 and equal texts, a peer at 6 is disconnected without a message, one at 4
    // is sent 80 and then disconnected, and one at 5 is accepted. Different texts end the
    // connection whatever the values are.
    if (std::strcmp(identity, own) != 0 || engine_.networkValue < version) {
        if (transport_)
            transport_->CloseConnection(sender, 1, 0);
        return;
    }
    if (version < engine_.networkValue) {
        SendControl(kMessageVersionRejected, sender);
        if (transport_)
            transport_->CloseConnection(sender, 1, 0);
        return;
    }
    SendControl(kMessageAccepted, sender);
    // The peer must be remembered before its state request arrives, because AnswersHandshake
    // accepts that only from remembered peers.
    Remember(sender);
}

void NetworkSession::OnVersionRejected()
{
    // The process ends below through _Exit, which runs no destructors or atexit handlers, so the
    // temporary files, the audio and SDL are dealt with by hand first.
    confined_remove_own_temps();
    Mix_CloseAudio();
    SDL_QuitSubSystem(0xFFFF);
    ShowMessageBox(kVersionMessage, "Error", kMessageBoxStop);
    std::_Exit(kExitVersionTooOld);
}

void NetworkSession::OnAccepted(const NetAddress& sender)
{
    // The sender stays pending on this side until OnFullState has loaded the game.
    SendControl(kMessageStateRequest, sender);
}

void NetworkSession::OnStateRequest(const NetAddress& sender)
{
    BitStream stream;
    stream.Write(uint8_t(kMessageFullState));
    // Index, globals and tree have to be written in the order in which OnFullState reads them.
    WriteActorIndex(stream);
    WriteScriptGlobals(stream);
    WriteActorTree(stream);
    Send(stream, 1, 3, 0, sender, false);
    NoteSent(sender, kMessageFullState);
}

void NetworkSession::OnFullState(const NetPacket& packet)
{
    BitStream stream(packet.data, packet.length);
    stream.SetReadPosition(8);
    ReadActorIndex(stream);
    ReadScriptGlobals(stream);
    ReadActorTree(stream, true, packet.sender);
    // Remembered only after the whole state is read, so game messages from this peer are not acted
    // on before the actors they refer to are loaded.
    Remember(packet.sender);
}

void NetworkSession::OnStateUpdate(const NetPacket& packet)
{
    BitStream stream(packet.data, packet.length);
    stream.SetReadPosition(8);
    // Reads only an actor tree, with the flag that OnFullState passes as true set to false; no
    // index or globals come with an update.
    ReadActorTree(stream, false, packet.sender);
}

// --- The actors' network port ----------------------------------------------------------------

bool NetworkSession::IsLocallyOwned(const Actor* actor)
{
    // Judged by myAddress_, not actingAddress_, so the switch made in OnRelease does not affect
    // this answer or that of IsOwnedHere.
    return Actor::LocallyOwnedBy(actor, myAddress_);
}

bool NetworkSession::IsOwnedHere(const Actor* actor)
{
    return Actor::OwnedHereBy(actor, myAddress_);
}

// Files the actor under its owner at this moment, so ownerAddress has to be set beforehand.
// Nothing checks whether it is already listed.
void NetworkSession::AddToPeerList(Actor* actor)
{
    if (DynArray<Actor*>* list = peerActors.FindOrAdd(actor->ownerAddress))
        list->PushBack(actor);
}

void NetworkSession::ForgetActor(Actor* actor)
{
    std::vector<NetAddress> emptied;
    for (auto& node : peerActors) {
        // Remove is repeated until it finds nothing more, since an actor may be in a list more
        // than once.
        while (node.value.Remove(actor)) {
        }
        if (node.value.count == 0)
            emptied.push_back(node.key);
    }
    for (const NetAddress& peer : emptied)
        peerActors.Remove(peer);
    // The lists compare only the pointer, so they can be cleared of an actor that is no longer
    // valid; its flags are touched only if it still is.
    if (actor->IsValid())
        actor->flags &= ~kActorInPeerList;
}
