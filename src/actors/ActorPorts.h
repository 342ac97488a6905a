// The seams through which actors reach the subsystems that are built beside
// them: the action sets that run events, the script binding, the actor
// scene objects (texts, tile matrices, paths, activation regions), movement
// and the network session. Each port is an interface with a stand-in that
// does what a game without that subsystem would see: no handlers, no
// script symbols, no texts or tiles (tile records are read and dropped), no
// regions, and a network session that is not active. The owning subsystem
// installs its implementation once; tests install recorders. The scene
// port's default is the player's own (ScenePort.h), except for texts.
//
// The actor code holds the objects of those subsystems only as opaque
// pointers (ActionSet, ActionRecord, ActorText, TileMatrix, Path,
// ActivationRegion) and passes them back through the ports.
#pragma once
#include <SDL/SDL_timer.h>

#include <cstdint>
#include <vector>

#include "foundation/EngineString.h"
#include "foundation/NetAddress.h"

class Actor;
class ActionSet;
class ActionRecord;
class ActivationRegion;
class ActorText;
class ByteReader;
class Path;
class TileMatrix;

// What a queued action record tells about the animation frames it waits for.
struct PendingRecordInfo {
    uint8_t executionKind = 0; // 1: waits for one of the frames below
    uint8_t clearPending = 0;  // drops the earlier queued records of the actor
    uint8_t frameCount = 0;    // as stored; the actor uses at most kMaxPendingFrames
    uint16_t frames[10] = {};
    char animation[32] = {};   // empty: any animation; may lack its terminator
    uint32_t serial = 0;       // the serial of the event that queued it
};
inline constexpr int32_t kMaxPendingFrames = 10;

// The action sets of the actor names (the actions subsystem).
class ActionSetPort {
public:
    virtual ~ActionSetPort() = default;

    // The set of an actor name, loaded when first needed; none when the game
    // has no set of that name. The caller takes a reference with Retain.
    virtual ActionSet* SetOfName(const EngineString& /*name*/) { return nullptr; }
    virtual void Retain(ActionSet*) {}
    virtual void Release(ActionSet*) {}
    // Old games: animations that an action names but the actor lacks.
    virtual void RemapMissingAnimations(ActionSet*, Actor*) {}

    // Event dispatch; each result is the dispatch's own.
    virtual int OnMouseButtonDown(ActionSet*, Actor*, int32_t /*button*/, uint32_t /*serial*/) { return 0; }
    virtual int OnMouseButtonUp(ActionSet*, Actor*, int32_t /*button*/, uint32_t /*serial*/) { return 0; }
    virtual int OnDraw(ActionSet*, Actor*, uint32_t /*serial*/) { return 0; }
    virtual int OnAnimationFinish(ActionSet*, Actor*, uint32_t /*serial*/, int32_t /*groups*/) { return 0; }
    virtual int OnPathFinish(ActionSet*, Actor*, Path*, uint32_t /*serial*/, int32_t /*groups*/) { return 0; }
    virtual int OnMouseEnter(ActionSet*, Actor*, uint32_t /*serial*/) { return 0; }
    virtual int OnMouseLeave(ActionSet*, Actor*, uint32_t /*serial*/) { return 0; }
    virtual int OnKeyDown(ActionSet*, Actor*, int32_t /*key*/, int32_t /*held*/, uint32_t /*serial*/,
                          int32_t /*groups*/) { return 0; }
    virtual int OnKeyUp(ActionSet*, Actor*, int32_t /*key*/, uint32_t /*serial*/, int32_t /*groups*/) { return 0; }
    // The next interval of the timer, 0 when it has no handler left.
    virtual int OnTimer(ActionSet*, Actor*, SDL_TimerID) { return 0; }
    virtual int OnCollision(ActionSet*, Actor*, Actor* /*other*/) { return 0; }
    virtual int OnMoveFinish(ActionSet*, Actor*, uint32_t /*serial*/) { return 0; }
    virtual int OnDestroy(ActionSet*, Actor*, uint32_t /*serial*/) { return 0; }
    virtual int OnOutOfVision(ActionSet*, Actor*, uint32_t /*serial*/) { return 0; }
    // The create handlers, once per actor.
    virtual void OnCreate(ActionSet*, Actor*) {}

    // Queries; walk also searches the inherited sets.
    virtual bool HasCollisionHandlers(ActionSet*, bool /*walk*/) { return false; }
    virtual bool HasCollisionFinishHandlers(ActionSet*, bool /*walk*/) { return false; }
    virtual bool HasOutOfVisionHandlers(ActionSet*, bool /*walk*/) { return false; }
    virtual bool HasMoveFinishHandlers(ActionSet*, bool /*walk*/) { return false; }
    // Handlers for a press of this mouse button.
    virtual bool HasMouseButtonDownHandlers(ActionSet*, int32_t /*button*/, bool /*walk*/) { return false; }
    // Actors of this set leave the activated map and the collision set while
    // out of vision.
    virtual bool SuspendsOutOfVision(ActionSet*) { return false; }

    // The interval the set keeps for a timer it started, 0 when it knows none.
    virtual int32_t TimerInterval(ActionSet*, SDL_TimerID) { return 0; }
    // The name under which the set started a timer; false when it knows none.
    virtual bool TimerName(ActionSet*, SDL_TimerID, EngineString& /*name*/) { return false; }
    // Starts a timer of that name for the actor as the create-timer action
    // does; its id, or none.
    virtual SDL_TimerID CreateTimer(Actor*, const EngineString& /*name*/, int32_t /*interval*/) { return nullptr; }
    // Forgets a timer of the set.
    virtual void RemoveTimer(ActionSet*, SDL_TimerID) {}

    // Frame-waiting records: their description, and running one for the
    // actor now (no collide actor, not in a condition, immediately).
    virtual bool DescribePending(ActionRecord*, PendingRecordInfo&) { return false; }
    virtual void ExecutePending(ActionSet*, ActionRecord*, Actor* /*eventActor*/) {}
};

// The script binding: the names of actors as script variables.
class ActorScriptPort {
public:
    virtual ~ActorScriptPort() = default;
    // Binds the actor's name to its current variable block (patching an
    // existing symbol in place, else declaring "Actor name @ address;").
    virtual void DeclareActorVariable(Actor*) {}
    // Points the symbol of a name, when there is one, at the empty record.
    virtual void PointAtEmptyRecord(const EngineString& /*name*/) {}
    // Removes the symbol of a name (":rm name").
    virtual void RemoveActorSymbol(const EngineString& /*name*/) {}
    // Appends a message to the interpreter's message text.
    virtual void ScriptMessage(const char* /*text*/) {}
};

// What an actor text is made from; also what a replacement copies.
struct ActorTextSpec {
    EngineString text;
    EngineString font;
    uint16_t firstChar = 0, charCount = 0;
    uint8_t editable = 0, bevel = 0, plate = 0, focus = 0;
    int32_t bevelColour = 0, cursorColour = 0, plateColour = 0;
};

// One tile of a tile matrix as it stands on the screen: its sprite's
// composite position (21.11 fixed point) and bounding box (whole pixels,
// inclusive).
struct TileShape {
    int32_t x = 0, y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Texts, tile matrices, paths and activation regions.
class ActorScenePort {
public:
    virtual ~ActorScenePort() = default;

    // A text object for the actor, none when its font is missing.
    virtual ActorText* CreateText(Actor*, const ActorTextSpec&) { return nullptr; }
    virtual void DeleteText(ActorText*) {}
    virtual ActorTextSpec TextSpec(ActorText*) { return {}; }
    // The size of a text in the object's font.
    virtual void TextSize(ActorText*, const EngineString& /*text*/, int32_t& width, int32_t& height)
    {
        width = height = 0;
    }
    virtual void SetText(ActorText*, const EngineString&) {}
    // An editable text as the user left it, at most 255 characters.
    virtual EngineString GetText(ActorText*) { return {}; }
    // The size of the text widget; 0 without one.
    virtual int32_t TextWidth(ActorText*) { return 0; }
    virtual int32_t TextHeight(ActorText*) { return 0; }

    // Reads a tile-matrix record for the actor into a new matrix (none made
    // is allowed); false for a record that ends early. The stand-in reads
    // the record and drops it.
    virtual bool LoadTileMatrix(Actor*, ByteReader& in, uint32_t version, TileMatrix*& out);
    virtual TileMatrix* CopyTileMatrix(Actor* /*to*/, TileMatrix* /*from*/) { return nullptr; }
    virtual void DeleteTileMatrix(TileMatrix*) {}
    // The matrix's cached size, computed first when it is 0.
    virtual void TileMatrixSize(TileMatrix*, int32_t& width, int32_t& height, int32_t& area)
    {
        width = height = area = 0;
    }
    // Every tile of the matrix (the templates left out).
    virtual void TileShapes(TileMatrix*, std::vector<TileShape>& out) { out.clear(); }

    // The direction of a path at a frame, in degrees.
    virtual double PathDirection(Path*, int32_t /*frame*/) { return 0.0; }

    // The current activation region (none while regions are not running).
    virtual ActivationRegion* CurrentRegion() { return nullptr; }
    // The region's own set of member actors.
    virtual void AddRegionMember(ActivationRegion*, Actor*) {}
    virtual void RemoveRegionMember(ActivationRegion*, Actor*) {}
};

// MoveTo. The installed port is the actor's own MoveTo (MotionPort.h); the
// base class is a stand-in that moves nothing.
class ActorMotionPort {
public:
    virtual ~ActorMotionPort() = default;
    virtual void CheckMoveToArrival(Actor*) {}
    // A path computed for a MoveTo (none: no path found); the stand-in
    // deletes it.
    virtual void FollowFoundPath(Actor*, Path*);
};

// The network session.
class ActorNetworkPort {
public:
    virtual ~ActorNetworkPort() = default;
    virtual bool SessionActive() { return false; }
    // While the session builds an actor that a peer owns, activation waits.
    virtual bool CreatingRemoteActor() { return false; }
    virtual bool IsLocallyOwned(const Actor*) { return true; }
    virtual bool IsOwnedHere(const Actor*) { return true; }
    // This machine's address as its peers see it (0.0.0.0 port 0 until one
    // reports it), and the machine on whose behalf actions are running.
    virtual NetAddress MyAddress() { return NetAddress{0, 0}; }
    virtual NetAddress ActingAddress() { return MyAddress(); }
    // Appends an actor owned by a peer to that peer's actor list.
    virtual void AddToPeerList(Actor*) {}
    virtual void ForgetActor(Actor*) {}
    virtual void SendActorPosition(Actor*, float /*x*/, float /*y*/) {}
    virtual void SendAnimPos(Actor*) {}
};

ActionSetPort& ActionSets();
ActorScriptPort& ActorScripts();
ActorScenePort& ActorScene();
ActorMotionPort& ActorMotion();
ActorNetworkPort& ActorNetwork();

// Installs a port (not owned); none restores the stand-in.
void InstallActionSetPort(ActionSetPort*);
void InstallActorScriptPort(ActorScriptPort*);
void InstallActorScenePort(ActorScenePort*);
void InstallActorMotionPort(ActorMotionPort*);
void InstallActorNetworkPort(ActorNetworkPort*);
