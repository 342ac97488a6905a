// NetworkSession: the peer-to-peer session that lets several machines play
// one game. Each machine runs the whole game; the machines exchange
// time-stamped messages so that actions, actor positions, animation
// positions, mouse positions and keys of one machine reach the others, and a
// machine that joins receives the whole game state from one already playing.
// While a transport is attached, actions are not run when their event comes:
// they are queued with a time stamp and run at the next tick in time order.
//
// The session exists only while a PeerTransport is attached; without one
// every operation returns at once. The player attaches none, so in a plain
// player the session stays dormant. The engine owns one session
// (GameEngine::network), installed as the network port of the actors and
// of the actions. The engine loop calls Pump from its event wait (forced 0)
// and its tick (forced 1), then RunDueEvents from the tick; it calls
// Shutdown and SetSuspended where the game starts, stops, pauses and
// resumes, and reports firstFrameDrawn, the mouse and the last key.
//
// The operations are spread over files by topic: NetworkSession.cpp
// (lifecycle, pump, handshake, peer expiry), NetworkEvents.cpp (the timed
// event queue and running events), NetworkMessages.cpp (the game messages,
// their senders and handlers), NetworkState.cpp (the full-state sections).
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "actions/ActionPorts.h"
#include "actors/ActorPorts.h"
#include "foundation/DynArray.h"
#include "foundation/EngineString.h"
#include "foundation/NetAddress.h"
#include "foundation/PeerActorMap.h"
#include "foundation/PeerEventMap.h"
#include "foundation/PeerLastKeyMap.h"
#include "foundation/PeerMouseMap.h"
#include "foundation/PeerTimeMap.h"
#include "network/PeerTransport.h"
#include "network/SessionStrings.h"

class Actor;
class BitStream;
class GameEngine;

// Game messages: the id after the header of a kind 24 packet.
enum : uint8_t {
    kMessageAction = 71,
    kMessagePosition = 72,
    kMessageMouse = 73,
    kMessageLastKey = 74,
    kMessageOwnership = 75,
    kMessageRelease = 76,
    kMessageAddressChange = 77,
    kMessageAnimPos = 85,
};

// Control messages: the packet kind.
enum : uint8_t {
    kMessageHandshake = 78,
    kMessageIdentity = 79,
    kMessageVersionRejected = 80,
    kMessageFullState = 81,
    kMessageAccepted = 82,
    kMessageStateRequest = 83,
    kMessageStateUpdate = 84,
};

// Milliseconds a peer stays announced or pending.
inline constexpr uint32_t kPeerHandshakeMs = 30000;
// Unforced pumps between two maintenance passes.
inline constexpr int32_t kPumpsPerMaintenance = 10;
// Events waiting in the queue of one peer at most. The queue runs one time
// stamp a tick, so a peer that hands in actions faster than that would make
// it grow without end; a well-behaved peer hands in none (its actions come
// to run at once).
inline constexpr int32_t kMaxPeerQueuedEvents = 16384;
// Exit code of a machine whose network version is too old.
inline constexpr int kExitVersionTooOld = 10;

// What the session runs of the action subsystem: a record of an action set
// by its position, and the creation of an actor that a peer's state names.
// The port runs them through the action sets and the create-actor action;
// tests install recorders.
class SessionActionPort {
public:
    virtual ~SessionActionPort() = default;
    // Runs the record at position index (from 0) of the set's record list;
    // nothing when there is none.
    virtual void Execute(ActionSet* set, int32_t index, Actor* eventActor, Actor* collideActor,
                         uint8_t inCondition, uint8_t immediate, uint8_t fromNetwork, int32_t seed);
    // A new actor of the name, as a create-actor action with the animation
    // "icon" and no parent or path makes it; none when the game has no such
    // actor.
    virtual Actor* CreateActor(const EngineString& name);
};

SessionActionPort& SessionActions();
// Installs the port (not owned); none restores the stand-in.
void InstallSessionActionPort(SessionActionPort* port);

class NetworkSession : public ActorNetworkPort, public ActionNetworkPort {
public:
    explicit NetworkSession(GameEngine& engine);
    ~NetworkSession() override;
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    GameEngine& Engine() { return engine_; }

    // --- Lifecycle, pump, handshake (NetworkSession.cpp) ---------------------
    // Attaches a transport (owned from now on), replacing one attached before.
    void Attach(PeerTransport* transport);
    PeerTransport* Transport() const { return transport_; }
    bool HasTransport() const { return transport_ != nullptr; }

    // Receives and handles every waiting packet; forced (the tick) also runs
    // the peers' maintenance. Nothing without a transport or before the
    // first frame of the game is drawn.
    void Pump(int forced);
    // direct 1: connects to host; direct 0: advertises this machine to it.
    int Connect(const char* host, uint16_t port, int direct);
    // Shuts the transport down and destroys it; the peer maps stay.
    void Shutdown();
    // 1: shuts an existing session down, to be resumed; 0: resumes it by
    // advertising this machine to every remembered peer again, once a
    // transport is attached again.
    void SetSuspended(int suspend);
    int IsUnknownPeer(const NetAddress& address);
    void ExpireAnnouncedPeers();
    void ExpireLostPeers();
    void ExpirePendingPeers();
    // Handles one packet (the pump's step for each).
    void HandlePacket(const NetPacket& packet);

    // --- Timed events (NetworkEvents.cpp) ------------------------------------
    void QueueEvent(uint16_t recordIndex, const EngineString& setName, const EngineString& actorName,
                    int32_t cloneIndex, uint32_t sequence, const EngineString& collideName,
                    int32_t collideCloneIndex, uint8_t inCondition);
    // The earliest stamp among the first events of the queues; 0 when none.
    uint32_t EarliestEventTime();
    // Runs every queued event stamped with the earliest time, in stamp order.
    void RunDueEvents();
    int RunEvent(const NetAddress& address, uint16_t recordIndex, const EngineString& setName,
                 const EngineString& actorName, int32_t cloneIndex, uint32_t sequence,
                 const EngineString& collideName, int32_t collideCloneIndex, uint8_t inCondition,
                 uint8_t immediate, uint8_t fromNetwork, int32_t seed);
    int32_t QueuedEventCount();

    // --- Game messages (NetworkMessages.cpp) ---------------------------------
    void SendAction(int32_t nesting, uint16_t recordIndex, const EngineString& setName,
                    const EngineString& actorName, int32_t cloneIndex, uint32_t sequence,
                    const EngineString& collideName, int32_t collideCloneIndex, uint8_t inCondition,
                    uint8_t immediate, bool hasSeed, int32_t seed);
    void SendActorPosition(Actor* actor, float x, float y) override;
    void SendAnimPos(Actor* actor) override;
    void SendMouse(int resting);
    void SendLastKey(int32_t key);
    void SendOwnership(const EngineString& actorName, int32_t cloneIndex, uint32_t sequence,
                       const NetAddress& target);
    void SendAddressChange(const NetAddress& previous);
    void SendHandshake(const NetAddress& peer);

    void SelectMachineMouse(int32_t& x, int32_t& y, const NetAddress& address);
    int32_t GetLastKey(const NetAddress& address);

    void DispatchTimedMessage(const NetPacket& packet);
    Actor* FindOrCreateNetActor(const NetAddress& sender, const char* name, int32_t cloneIndex);
    Actor* TakeNetActor(const NetAddress& sender, const EngineString& name);
    void ForgetActor(Actor* actor) override;
    void SetMyAddress(const NetAddress& address);
    void ClaimActor(Actor* actor);

    // --- Full state (NetworkState.cpp) -----------------------------------------
    void WriteActorIndex(BitStream& stream);
    void ReadActorIndex(BitStream& stream);
    void WriteScriptGlobals(BitStream& stream);
    void ReadScriptGlobals(BitStream& stream);
    void WriteActorTree(BitStream& stream);
    void ReadActorTree(BitStream& stream, bool destroyUnnamed, const NetAddress& sender);

    // --- The actions' network port -----------------------------------------------
    bool HasPeerTransport() override { return transport_ != nullptr; }
    // An action the executor hands over while a transport exists.
    void QueueEvent(const NetworkActionNote& note) override;
    // An action the executor ran here and reports to the peers.
    void SendAction(const NetworkActionNote& note) override;

    // --- The actors' network port ------------------------------------------------
    // For the actors a session is active while it has a transport (the
    // engine's session handle); the pump's own byte only says whether
    // handshakes or announcements are under way.
    bool SessionActive() override { return transport_ != nullptr; }
    bool CreatingRemoteActor() override { return creatingFromNetwork_ != 0; }
    bool IsLocallyOwned(const Actor* actor) override;
    bool IsOwnedHere(const Actor* actor) override;
    void AddToPeerList(Actor* actor) override;
    NetAddress MyAddress() override { return myAddress_; }
    NetAddress ActingAddress() override { return actingAddress_; }

    // --- State ---------------------------------------------------------------------
    // What the engine reports: the first frame of the game is drawn, the
    // mouse in game-screen pixels at the end of the last tick, the last key.
    uint8_t firstFrameDrawn = 0;
    int32_t mouseX = 0, mouseY = 0;
    int32_t lastKey = 0;
    // Advertisements from this address are not answered (none: unassigned).
    NetAddress hostAddress;
    // The port that peers listen on, which tells a connected peer from an
    // unknown one; 0 takes the engine's network port.
    uint16_t peerPort = 0;

    PeerMouseMap peerMouse;
    PeerLastKeyMap peerLastKeys;
    PeerTimeMap announcedPeers;
    PeerTimeMap lostPeers;
    PeerTimeMap pendingPeers;
    PeerTimeMap rememberedPeers;
    PeerActorMap peerActors;
    PeerEventMap queuedEvents;
    DynArray<BitStream*> outgoing;

    // 1 while a peer is announced or in the handshake: the pump then runs
    // the maintenance every eleventh wait too.
    uint8_t Active() const { return active_; }
    uint8_t ResumePending() const { return resume_; }
    int32_t PumpCounter() const { return pumpCounter_; }
    static NetAddress Unassigned() { return NetAddress{}; }
    // Whether this machine has sent the control message of that kind (78
    // to 83) to the peer in their current handshake.
    bool SentInHandshake(const NetAddress& peer, uint8_t kind);

    // A stream of the pool, freed.
    static void FreeStream(BitStream* stream);

private:
    friend class NetworkSessionAccess;

    void RecomputeActive();
    void DestroyOwnedActors(const NetAddress& owner);
    void OnConnection(const NetAddress& sender);
    void OnConnectionEnded(const NetAddress& sender);
    void AdoptOwnAddress(const NetAddress& sender);
    void OnHandshake(const NetAddress& sender);
    void OnIdentity(const NetPacket& packet);
    void OnVersionRejected();
    void OnAccepted(const NetAddress& sender);
    void OnStateRequest(const NetAddress& sender);
    void OnFullState(const NetPacket& packet);
    void OnStateUpdate(const NetPacket& packet);
    void SendControl(uint8_t kind, const NetAddress& peer);
    void Send(const BitStream& stream, int32_t priority, int32_t reliability, int32_t channel,
              const NetAddress& address, bool broadcast);
    void Remember(const NetAddress& peer);
    bool InHandshake(const NetAddress& sender);
    // Drops what was sent to the peer in its handshake: a new connection
    // starts the handshake afresh, and an ended one has none.
    void ForgetHandshake(const NetAddress& peer);
    void NoteSent(const NetAddress& peer, uint8_t kind);
    // Whether a control message from the peer answers what this machine
    // sent it in the handshake so far.
    bool AnswersHandshake(const NetAddress& sender, uint8_t kind);
    uint16_t ComparedPeerPort() const;

    // Message handlers; each reads its fields from the stream after the header.
    void OnAction(const NetAddress& sender, BitStream& stream);
    int OnActorPosition(const NetAddress& sender, BitStream& stream);
    int OnAnimPos(const NetAddress& sender, BitStream& stream);
    void OnMouse(const NetAddress& sender, BitStream& stream);
    void OnLastKey(const NetAddress& sender, BitStream& stream);
    void OnOwnership(const NetAddress& sender, uint32_t sequence, BitStream& stream);
    void OnRelease(const NetAddress& sender, BitStream& stream);
    void OnAddressChange(const NetAddress& sender, BitStream& stream);
    void WriteTimedHeader(BitStream& stream, uint8_t id, uint32_t stamp);
    bool ReadActorReference(BitStream& stream, char* name, int32_t& cloneIndex);
    void MoveEventList(const NetAddress& from, const NetAddress& to);
    Actor* FindActorByCloneName(const char* name, int32_t cloneIndex);
    void DestroyActor(Actor* actor);

    GameEngine& engine_;
    PeerTransport* transport_ = nullptr;
    NetAddress myAddress_{0, 0};
    NetAddress actingAddress_{0, 0};
    uint8_t active_ = 0;
    uint8_t resume_ = 0;
    uint8_t creatingFromNetwork_ = 0;
    uint8_t suspended_ = 0;
    int32_t pumpCounter_ = 0;
    // Per peer, the control messages sent to it in the current handshake,
    // one bit per kind from 78 on.
    HashMap<NetAddress, uint32_t> handshakeSent_;
    // Pumps under way, and transports shut down during one, deleted when
    // the outermost pump has released its packet.
    int32_t pumping_ = 0;
    std::vector<PeerTransport*> retired_;
    // The mouse and key last sent by SelectMachineMouse and GetLastKey.
    int32_t sentMouseX_ = 0, sentMouseY_ = 0;
    uint8_t mouseMoved_ = 0;
    int32_t sentLastKey_ = 0;
};
