// The seams through which the actions reach subsystems built beside them:
// the script binding (compiled scripts and their runs), the network session
// (the hand-off of actions to peers and the reports to them), sound and
// music, MoveTo, and the nodes of tile matrices. Each port is an interface
// with a stand-in that does what a player without that subsystem would do:
//
// - scripts: the engine's script lookup; a script is never loaded from the
//   game file, and running one only records the run (the last script, its
//   actors and a count); a conditional script answers 0;
// - network: no peer transport, so nothing is handed off or reported;
// - sound: the engine's own player;
// - MoveTo: the actor's own MoveTo;
// - tiles: the main sprite of the actor's tile matrix, under which its
//   tiles hang.
//
// The owning subsystem installs its implementation once; tests install
// recorders. The ports are called on the main thread only.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

class Actor;
class GxNode;
class Script;

class ActionScriptPort {
public:
    virtual ~ActionScriptPort() = default;
    // The script of a name in the game's script map, retried with "ex" in
    // front; none when absent. key receives the map key it was found under.
    virtual Script* FindScript(const EngineString& name, EngineString* key = nullptr);
    // Loads and compiles one script of the game file on demand.
    virtual void LoadScriptFromGame(const EngineString& /*name*/) {}
    // Deletes a script the game no longer uses (it has left the script map).
    virtual void DeleteScript(Script*);
    // Whether the script's text uses the random generator.
    virtual bool UsesRandom(Script*) { return false; }
    // Runs the compiled script with these actors as Event Actor and Collide
    // Actor.
    virtual void Execute(Script* script, Actor* eventActor, Actor* collideActor);
    // The script variable conditionalResult after the last run.
    virtual int32_t ConditionalResult() { return 0; }
    // Whether the script run that called an action function has to stop (its
    // time is up): a walk over many actors gives up there. False outside a
    // run.
    virtual bool RunStopped() { return false; }

    // What the stand-in recorded.
    int32_t runs = 0;
    Script* lastScript = nullptr;
    Actor* lastEventActor = nullptr;
    Actor* lastCollideActor = nullptr;
};

// An action that the network session takes over (it runs the record later,
// for every machine) or that this machine reports to its peers.
struct NetworkActionNote {
    uint16_t recordIndex = 0;
    EngineString setName;
    EngineString actorName;
    int32_t cloneIndex = -1;
    uint32_t claimSequence = 0xFFFFFFFFu;
    EngineString collideName; // empty without a collide actor
    int32_t collideCloneIndex = -1;
    uint8_t inCondition = 0;
    uint8_t immediate = 0;
    int32_t nestedRun = 0;    // reports only
    int32_t seed = 0;         // reports only
};

class ActionNetworkPort {
public:
    virtual ~ActionNetworkPort() = default;
    // Whether the session has a peer transport.
    virtual bool HasPeerTransport() { return false; }
    virtual void QueueEvent(const NetworkActionNote&) {}
    virtual void SendAction(const NetworkActionNote&) {}
};

class ActionMediaPort {
public:
    virtual ~ActionMediaPort() = default;
    // Plays music or a sound (volume 0 to 128, below 0 keeps the current
    // one); the engine's result.
    virtual int PlayMusicOrSound(bool isMusic, const EngineString& path, int volume, int loops, int priority,
                                 int pan);
};

class ActionMotionPort {
public:
    virtual ~ActionMotionPort() = default;
    // Starts a MoveTo of the actor towards (x, y) relative to the named actor.
    virtual void MoveTo(Actor* actor, double x, double y, double velocity, const EngineString& relativeTo,
                        const EngineString& avoid);
};

class ActionTilePort {
public:
    virtual ~ActionTilePort() = default;
    // The node whose children are the tiles of the actor's tile matrix;
    // none without a matrix.
    virtual GxNode* TileNode(Actor*);
};

ActionScriptPort& ActionScripts();
ActionNetworkPort& ActionNetwork();
ActionMediaPort& ActionMedia();
ActionMotionPort& ActionMotion();
ActionTilePort& ActionTiles();

// Installs a port (not owned); none restores the stand-in.
void InstallActionScriptPort(ActionScriptPort*);
void InstallActionNetworkPort(ActionNetworkPort*);
void InstallActionMediaPort(ActionMediaPort*);
void InstallActionMotionPort(ActionMotionPort*);
void InstallActionTilePort(ActionTilePort*);
