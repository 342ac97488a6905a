// Actor: the engine object behind every game actor and clone, the root
// actor of Axis, the view, activation regions and the auxiliary canvases. It
// ties the actor's image node in the sprite engine to its shared animation
// list and action set, its paths, timers, text, pending actions and the two
// blocks of script-visible variables in the script region.
//
// Validity: the first word points to the actor itself while it lives, and
// every construction draws a new generation number. Code that keeps an actor
// across frames keeps an ActorRef (pointer and generation): a destroyed
// actor's block goes back to the chunks of actor records and may be reused,
// and only the generation tells the new actor from the old one.
//
// The operations are spread over files by topic: Actor.cpp (record, blocks,
// construction, destruction), ActorLoad.cpp (game-file records),
// ActorEvents.cpp, ActorAnimation.cpp, ActorTimer.cpp, ActorGeometry.cpp and
// ActorActivation.cpp (vision and the script-variable copy).
#pragma once
#include <SDL/SDL_timer.h>

#include <cstddef>
#include <cstdint>

#include "actors/ActorFlags.h"
#include "actors/ActorPorts.h"
#include "actors/ActorVars.h"
#include "foundation/ActionRecordList.h"
#include "foundation/ActorTextList.h"
#include "foundation/ChunkedBlocks.h"
#include "foundation/EngineString.h"
#include "foundation/NameCountMap.h"
#include "foundation/NetAddress.h"
#include "foundation/PendingActionMap.h"
#include "foundation/Poisoned.h"
#include "foundation/RegionSet.h"
#include "foundation/TableGrowth.h"
#include "foundation/TimerSet.h"
#include "actors/RectNode.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxSprite.h"
#include "sprite/GxTypes.h"

class AnimationList;
class BitStream;
class GxCanvas;
class GxCanvasResource;
class GxImage;
class GxNode;
class GxSprite;
class GxSpriteResource;
class RectNode;
class Sequence;
struct ActorTimer;

// An actor's mouse cursor; a horizontal frame count of 0 means none.
struct ActorCursor {
    EngineString image;
    uint16_t framesAcross = 0, framesDown = 0;
    uint16_t hotX = 0, hotY = 0;
    uint8_t animated = 0; // steps at 30 frames per second
};

class Actor;

// An actor pointer kept across frames, with the generation it was taken at.
struct ActorRef {
    Actor* actor = nullptr;
    uint64_t generation = 0;

    ActorRef() = default;
    explicit ActorRef(Actor* a);
    // The actor while it is the same live actor, else none.
    Actor* Get() const;
    explicit operator bool() const { return Get() != nullptr; }
};

class Actor {
public:
    // A zero-filled block from the chunks of actor records. Blocks of a
    // size other than an Actor's (classes built on Actor) come from free
    // lists of their own size.
    static void* operator new(size_t size);
    // A block goes back to its chunk or its size's free list, never to the
    // heap.
    static void operator delete(void* block, size_t size);

    // name: cut to 32 characters in the block. parent none: the root actor.
    // cloneIndex -1 asks for an automatic index (forceNextIndex: always the
    // next one).
    Actor(const EngineString& name, Actor* parent, uint32_t type, int32_t width, int32_t height,
          ActionSet* actionSet, uint8_t forceNextIndex, int32_t cloneIndex);
    // Not virtual: stale-pointer checks read the self word of destroyed
    // blocks, which must not carry a vtable. Classes built on Actor set
    // destroyAsOwnClass, and Destroy goes through it.
    ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // The second construction step of actors from the game file or made by
    // the game.
    void PostInit();

    // Destroys an actor as the class it was made as (Axis, regions, path
    // points, the default view...), which frees its block the right way.
    static void Destroy(Actor* actor);

    // Whether the block at `actor`, which may be a destroyed actor's, holds
    // a live actor: its self word points at it (and, for Holds, with that
    // generation). A destroyed actor's block is free or resting, which the
    // sanitizers' build poisons: these look at such a block without
    // reading it.
    bool IsValid() const { return !BytePoisoned(this) && self == this; }
    static bool Holds(const Actor* actor, uint64_t generation)
    {
        return actor && actor->IsValid() && actor->generation == generation;
    }
    bool HasFlag(uint32_t f) const { return (flags & f) != 0; }
    bool IsAlive() const { return HasFlag(kActorAlive); }

    // --- Record (Actor.cpp) -------------------------------------------------
    // The actor's own image node, or the shared empty image.
    GxImage* GetImage() const;
    // The actor's own image node, or none.
    GxImage* ImageNode() const;
    // Own bounds, or subtree bounds with a text or a tile matrix; zeros
    // without a node.
    GxRect Bounds() const;
    // The alive actor named by the creator name; the name is emptied when
    // there is none.
    Actor* GetCreator();
    // Writes cloneindex and clonename from the host clone index.
    void RewriteCloneName();
    // Gives a new image node of the actor a node id and attaches it under
    // the parent's node.
    void AttachImageNode(GxNode* node);

    // --- Loading (ActorLoad.cpp) -------------------------------------------
    bool Load(ByteReader& in, uint32_t version);

    // --- Events (ActorEvents.cpp) ------------------------------------------
    int OnMouseButtonDown(int32_t x, int32_t y, int32_t button);
    int OnMouseButtonUp(int32_t x, int32_t y, int32_t button);
    int OnDraw();
    int OnAnimationFinish();
    int OnPathFinish();
    int OnMouseEnter();
    int OnMouseLeave();
    int OnKeyDown(int32_t key, int32_t held);
    int OnKeyUp(int32_t key);
    int OnTimer(SDL_TimerID id);
    int OnCollision(Actor* other);
    int OnMoveFinish();

    // --- Animation (ActorAnimation.cpp) ------------------------------------
    int AddAnimation(const EngineString& name, const EngineString& source, int16_t p1, int16_t p2, int16_t p3,
                     int16_t p4, int16_t rate);
    void SetAnimation(const EngineString& name, uint8_t keepFrame);
    int SetAnimationDirection(int32_t direction);
    void SetAnimationFrame(int32_t n);
    // Entry n of the whole list (built-ins included); empty when none.
    EngineString GetAnimationName(int32_t n) const;
    // The script index of the first entry of that name after the built-ins.
    int32_t GetAnimationIndex(const EngineString& name) const;
    // One animation step of the per-frame update; 1 when the step reached
    // the end of the animation.
    int StepAnimation(bool gameRunning);
    void QueueAction(ActionRecord* record);
    void RunPendingActions();

    // --- Timers (ActorTimer.cpp) ---------------------------------------------
    // None when the game's memory limit refuses the timer; `books`: the
    // caller's tables that take an entry for it (AdmitNewTimer).
    SDL_TimerID SetTimer(uint32_t maximum, int32_t repeat, uint8_t kind, uint32_t minimum,
                         const TableGrowth& books = {});
    void RemoveTimer(ActorTimer* timer);
    void RemoveAllTimers();

    // --- Geometry and appearance (ActorGeometry.cpp) ------------------------
    void SetPos(double x, double y, uint8_t report);
    void MoveToScreen(double x, double y);
    void ToAnteriorPosition();
    // 1 detached to the root, 2 refused by the tree, 3 done or nothing to do.
    int SetParent(Actor* p);
    void DetachToAxis();
    int SetPath(const EngineString& name, int32_t axis);
    void SetViewSize(int32_t w, int32_t h, uint8_t centre);
    void CentreOnScreen();
    int32_t Width();
    int32_t Height();
    int32_t Area();
    void SetTransparency(double t);
    void SetColor(int32_t r, int32_t g, int32_t b);
    const ActorCursor* GetCursor() const;
    ActorText* AddText(const ActorTextSpec& spec);
    void SetTextObject(ActorText* o);
    void SetText(const EngineString& text);
    // Materialises a loaded actor as a live clone; none when it has no parent.
    static Actor* Clone(Actor* a, uint8_t keepIndex);
    void SetCloneIndex(int32_t n);
    // Gives the actor another clone index and registers it again under it.
    void ChangeCloneIndex(int32_t n);
    void SetZDepth(int32_t depth);

    // --- Canvas drawing (ActorCanvasDrawing.cpp) -------------------------------
    // Canvas actors only; every other actor ignores them. A drawing asks
    // `stop` (may be NULL) between its pieces and gives up at true.
    void SetPen(int32_t r, int32_t g, int32_t b, double transparency, int32_t size);
    void MovePenTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y, bool (*stop)() = nullptr);
    void Erase(int32_t r, int32_t g, int32_t b, double transparency, bool (*stop)() = nullptr);
    void PutPixel(int32_t x, int32_t y, bool (*stop)() = nullptr);

    // --- MoveTo (ActorMoveTo.cpp) ----------------------------------------------
    // Moves the actor to (x, y) relative to the reference ("Mouse Position",
    // "Game Center", a keyword or an actor name; empty: the root) at the
    // speed's magnitude in pixels per frame (0 or NaN: 1). Straight, unless
    // avoid names an actor to walk around: then the path worker computes the
    // route and the move starts when it arrives.
    void MoveTo(double x, double y, double velocity, const EngineString& reference, const EngineString& avoid);
    // Ends a straight MoveTo once an axis has reached its target in the
    // direction of its velocity.
    void CheckMoveToArrival();
    // A route from the path worker (owned from now on), or none: no route,
    // and the actor keeps no paths.
    void FollowFoundPath(Path* path);
    // Queues a route request towards the screen point (tx, ty), after
    // bringing the avoided actors' obstacles up to date: 1. Nothing is queued
    // when the finder holds no obstacle (0: nothing to walk around) or when
    // no finder could be made (-1).
    int32_t RequestPath(const EngineString& avoid, int32_t tx, int32_t ty, double speed);
    // Finds or makes the finder of the avoided name and rebuilds its
    // obstacles when the avoided actors moved. key receives the finder's
    // name, which the request carries. The number of obstacles the finder
    // holds; -1 without a finder.
    int32_t PreparePathFinder(const EngineString& avoid, EngineString& key);

    // --- The frame (ActorTick.cpp) -------------------------------------------
    // The per-frame update after the engine moved the actor: the vision test
    // (visionChecks: from the second frame of a run), the draw event and the
    // MoveTo arrival while the game runs, one animation step, and the
    // actions waiting for a frame. Nothing for an actor that is not alive,
    // unless it animates while no game runs.
    void UpdateForFrame(bool running, bool visionChecks);

    // --- Activation, vision, script copy (ActorActivation.cpp) -------------
    void Activate(uint8_t noPeerList);
    int JoinCurrentRegion();
    void CheckOutOfVision();
    void SetInVision(uint8_t inVision);
    void SetCollisionState(bool on);
    void EnableEvents(uint32_t bits, bool on);
    void UpdateScriptVars(int32_t usage);
    void ApplyScriptVars(int32_t usage, uint8_t force);
    bool IsShown() const;
    bool IsLocallyOwned() const { return ActorNetwork().IsLocallyOwned(this); }
    bool IsOwnedHere() const { return ActorNetwork().IsOwnedHere(this); }

    // --- Network ownership and state records (ActorNetwork.cpp) -------------
    // The ownership rules for a machine at address me: locally owned unless
    // a network actor owned by another machine; owned here when its owner is
    // me and me is assigned.
    static bool LocallyOwnedBy(const Actor* actor, const NetAddress& me);
    static bool OwnedHereBy(const Actor* actor, const NetAddress& me);
    // Takes an unowned network actor for this machine while the session is
    // active and not building a peer's actor.
    void ClaimNetworkOwnership();
    // A network actor owned by from (or by nobody) passes to to; 1 when it did.
    int TransferNetworkOwnership(const NetAddress& from, const NetAddress& to);
    // 1 when claimant's claim with its sequence holds or wins, 0 when the
    // earlier claim stands or the actor is no network actor.
    int AcceptNetworkOwner(const NetAddress& claimant, uint32_t sequence);
    // A network actor owned by the acting machine becomes unowned; 1 when it did.
    int ReleaseNetworkOwnership();
    // The actor's state record, as the full-state transfer sends it.
    void WriteNetState(BitStream& stream);
    // Reads a whole state record and, when every field was there and
    // within bounds, applies it; 0 (the actor untouched, the stream's
    // position unspecified) otherwise.
    int ReadNetState(BitStream& stream);
    // Reads past a state record for no actor; 0 when it is not whole.
    static int SkipNetState(BitStream& stream);

    // --- The record ----------------------------------------------------------
    // The fields every frame reads come first, so that the per-frame update
    // of thousands of actors touches few cache lines of each.
    Actor* self = nullptr;
    uint64_t generation = 0;
    uint32_t flags = 0;
    uint32_t type = 0;
    uint32_t eventMask = 0xFFFFFFFFu;
    int32_t framesLeft = -1;
    ActorVars* vars = nullptr;         // in the script region, ActorRecordSize bytes
    ActorVars* previousVars = nullptr; // likewise
    // The actor's image node, made by it and owned by the tree (GxNode.h):
    // one of the three, emptied when the node goes with a parent's.
    GxHeld<GxSprite> spriteNode;
    ActionSet* actionSet = nullptr;
    AnimationList* animations = nullptr;
    Sequence* currentEntry = nullptr; // the entry of animationName, kept with it
    Actor* parent = nullptr;
    ActorText* text = nullptr;
    TileMatrix* tileMatrix = nullptr; // owned
    GxHeld<RectNode> rectNode;
    GxHeld<GxCanvas> canvasNode;
    double anteriorX = 0, anteriorY = 0;
    double anteriorPathX = 0, anteriorPathY = 0;
    Path* xPath = nullptr;
    Path* yPath = nullptr;
    int32_t originX = 0, originY = 0;
    uint8_t xPathDirection = FORWARD, yPathDirection = FORWARD;
    int32_t followMouseAxis = NONE_AXIS;
    int32_t snapshotFrame = 0;
    ActionRecordList pendingActions;
    RegionSet regions;

    ActorCursor cursor;
    Path* moverPath = nullptr; // owned
    EngineString creatorName;
    TimerSet timers;
    ActorTextList texts;
    GxSpriteResource* spriteResource = nullptr;
    GxCanvasResource* canvasResource = nullptr;
    // The current animation; changed only by AddAnimation and SetAnimation,
    // which keep currentEntry with it.
    EngineString animationName;
    PendingActionMap pendingBySerial;
    uint32_t lastQueuedSerial = 0;
    ActionRecord* lastQueuedRecord = nullptr;
    double moveTargetX = 0, moveTargetY = 0;
    // A route was asked for and may still come: set by RequestPath, cleared
    // by anything that sets the actor's paths (a straight MoveTo, a path
    // change), so that a late route does not take over a move given after
    // it was asked for.
    uint8_t routeAwaited = 0;
    int32_t expectedSenders = 0;
    NameCountMap sendersHeard;
    // Edit-mode resizing: press point, node position, box width and height, handle.
    int32_t pressX = 0, pressY = 0, nodeX = 0, nodeY = 0, boxWidth = 0, boxHeight = 0, resizeHandle = 0;
    void* pen = nullptr; // CanvasPen, made on first use
    // Set by the constructor of a class built on Actor.
    void (*destroyAsOwnClass)(Actor*) = nullptr;
    int32_t numberWidth = 0;
    int32_t storedDepth = 0;
    double storedTransparency = 0;
    uint32_t storedColour = 0xFFFFFFFFu;
    NetAddress ownerAddress;
    uint32_t claimSequence = 0xFFFFFFFFu;

    // Host copies of the names, which the registry keys on; the blocks'
    // copies are script data.
    EngineString name;
    EngineString cloneName;
    int32_t cloneIndex = 0;

    // The registry's record of the actor: registered, under which clone
    // index, whether it was alive then (or became so since), and when (the
    // registry's count of registrations then: its place in the order the
    // actors joined their names' lists).
    uint8_t registered = 0;
    uint8_t registeredAlive = 0;
    int32_t registeredIndex = 0;
    uint64_t registeredOrder = 0;
    // Its places in its name's lists of ActorsByName and ActivatedActors
    // (ActorList); -1 while in none.
    int32_t nameSlot = -1;
    int32_t activatedSlot = -1;

    // What the last actor made from this one (a clone, a created actor)
    // took, measured as it was made (MakingMeter); the next asks for room
    // for as much (AdmitNewActor).
    uint64_t copyBytes = 0;
    // The script region's bytes of the two variable blocks, as the game's
    // memory counts them (GameHeapCount).
    uint64_t variableBytes = 0;
    // Counts the blocks again after they were resized.
    void CountVariableBlocks();

    // Whether a RunPendingActions walk is under way (a clear is then deferred).
    uint8_t walkingPending = 0;
    uint8_t clearDeferred = 0;
    int32_t pendingClearCount = 0; // records at the head that a deferred clear drops

private:
    void AllocateVariableBlocks();
    void CopyToPrevious();
    void ReleaseImageNodes();
    bool IsViewActor() const;
    int DeliverTimer(SDL_TimerID id);
};

// The per-frame passes over thousands of actors wait mostly for memory: they
// ask for the lines of an actor a few actors ahead of the one they work on.
// The record's per-frame fields fill its first four lines. A prefetch never
// faults, so any pointer will do for the record; the parts are found through
// it, so only for a valid actor.
inline void PrefetchActorRecord(const Actor* actor)
{
    PrefetchLines(actor, 4);
}

// The positions, path positions and frame of the variable block, and the
// image node.
inline void PrefetchActorParts(const Actor* actor)
{
    const char* v = reinterpret_cast<const char*>(actor->vars);
    __builtin_prefetch(v);
    __builtin_prefetch(v + 64);
    __builtin_prefetch(v + 111);
    const void* node = actor->spriteNode ? static_cast<const void*>(actor->spriteNode)
                       : actor->canvasNode ? static_cast<const void*>(actor->canvasNode)
                                           : static_cast<const void*>(actor->rectNode);
    if (const char* n = static_cast<const char*>(node)) {
        __builtin_prefetch(n);
        __builtin_prefetch(n + 64);
        __builtin_prefetch(n + 128);
        __builtin_prefetch(n + 192);
    }
}

// Actor names of at most this many characters fit the block's name field.
inline constexpr int32_t kActorNameMax = ACTOR_NAME - 1;

// The actor a lookup value names: none for 0 and the keyword codes.
inline Actor* AsActor(uintptr_t value)
{
    return value > kLastActorKeyword ? reinterpret_cast<Actor*>(value) : nullptr;
}

// The host memory of a game's actors and of what they hold (texts, tiles,
// timers, paths, their registry entries) counts against the game's memory
// limit (pelMaxGameMem) with the scripts' tracked blocks, as the game heap
// measures it (GameHeap.h, xmem_game_bytes); so do the variable blocks of
// actors, as the script region measures them.
//
// A thing is made while what the game holds leaves room under the limit for
// as much as the last thing of its kind took (MakingMeter), and for a
// reserve (GameMemoryReserve): the scripts' working memory (their frames and
// blocks of the moment), so that a game at its limit still runs its
// scripts, and the next steps of the engine's tables that grow with actors
// and timers (bucket arrays and lookup indexes that grow fourfold or
// twofold, chunks of actor records and nodes), computed from their present
// sizes: a table's step counts once the next few makings would take it
// (kMakingEntries entries more), all of them at once when several tables
// grow with one thing. No figure of it outlives the present state of the
// tables, nor the game.
uint64_t GameMemoryReserve();
// The entries a table takes from one making at most, and a few more.
inline constexpr int64_t kMakingEntries = 4;
// The engine-wide tables that grow with actors, with timers, or all of them.
enum class GameTables : uint8_t { Actors = 1, Timers = 2, All = 3 };
// Those tables (TableGrowth), if `added` more entries came to each of them
// now.
TableGrowth GameTableGrowth(int64_t added, GameTables which = GameTables::All);
// The lists of a name's actors (its lists in ActorsByName and
// ActivatedActors), tables of an actor's making of its own, if `added` more
// actors of the name came now.
TableGrowth NameListGrowth(const EngineString& name, int64_t added = kMakingEntries);
// Whether one more actor, expected to take what the last one made the same
// way took, fits the game's memory limit with the reserve and the next step
// of tables of its own (`own`: its name's lists), and the script region has
// room for its variable blocks; always while the game is not running. Every
// road by which a running game makes an actor asks first; a refusal says so
// on the terminal (the scripts' messages: at most once a second).
bool AdmitNewActor(uint64_t expected, const TableGrowth& own = {});
// Says on the terminal that a new `what` (an actor, a timer) was refused at
// the game's memory limit.
void ReportMemoryLimitRefusal(const char* what);
// Whether a running game may make a `what` (a text, a timer, a path, a
// sound...) expected to take what the last one took, with the next step of
// tables of its own and of the engine's tables it joins (`tables`); a
// refusal says so as above.
bool AdmitGameGrowth(const char* what, uint64_t expected, const TableGrowth& own = {},
                     GameTables tables = GameTables::All);

// What one making (an actor loaded, cloned or created, a text, a timer)
// takes of the game's memory, measured as it is made: what the game heap
// came to hold from the meter's start to Taken(), less the growth of the
// engine's tables in that time (the reserve keeps room for their steps) and
// less what meters started inside it measured: the makings inside it (a
// parent loaded for a clone, the actors of a create event) and the work a
// making sets off that is not its own (the create event's scripts, the
// loading and compiling of scripts with the game's global code), which runs
// under a meter of its own whose figure goes unused. The scripts' own
// memory (their blocks, arrays and code, which the tracked allocator counts
// apart from the game heap) is never part of it. So no figure kept for a
// kind of thing holds more than one such thing takes.
class MakingMeter {
public:
    // `own`: tables of the making's own that GameTableGrowth does not hold
    // (a name's lists, an actor's set of timers), as they are now.
    explicit MakingMeter(const TableGrowth& own = {});
    ~MakingMeter();
    MakingMeter(const MakingMeter&) = delete;
    MakingMeter& operator=(const MakingMeter&) = delete;
    // What the making took (0 when it gave back more); the meter ends, and
    // its figure counts as taken inside any meter around it.
    uint64_t Taken(const TableGrowth& own = {});

private:
    int64_t held_ = 0;
    int64_t tables_ = 0;
    int64_t inner_ = 0;
    bool open_ = true;
};

// The kinds of things admitted on what the last of the kind took.
enum class MadeKind : uint8_t { LoadedActor, Text, Timer, Sound, Count };
// What the last thing of that kind took, in the game that runs (0 before its
// first).
uint64_t LastMade(MadeKind kind);
void NoteMade(MadeKind kind, uint64_t bytes);
// Forgets what the makings of a game measured, at its clear: the next game
// starts from nothing of it.
void ResetGameMemoryFigures();
// At a game's end, once its actors are gone: the chunks of actor records
// and nodes rest (ChunkedBlocks::Rest), so that what the game's actors held
// neither stays resident nor counts against the next game.
void RestActorStorage();

// Reads one actor record at the stream's position and builds the actor.
Actor* LoadActor(ByteReader& in, uint32_t version);
// Reads the record of a name through the actor index; none when there is
// nothing to load.
Actor* LoadActorByName(const EngineString& name, bool force);
