// GameEngine: the one object that owns a running game, reached through the
// process-wide pointer TheEngine. It holds the game's properties, the game
// file's index tables and its open game stream, the maps of paths, scripts,
// timers, sounds and variables, and the state of the package the game came
// from. The fields are grouped by the code that fills them; the actor
// registry, the queues and the threads join the engine with their own code.
//
// The engine calls the actor, action and script subsystems only through its
// GameServices object (GameServices.h), so each of them can be installed (or
// stood in for by a test) without the engine knowing their classes.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <vector>

#include "foundation/ActorFlagMap.h"
#include "foundation/ActorIndexMap.h"
#include "foundation/ActorKeywordMap.h"
#include "foundation/ActorNameMap.h"
#include "foundation/ActorTimeMap.h"
#include "foundation/EngineString.h"
#include "foundation/GameVariableMap.h"
#include "foundation/KeyRemapMap.h"
#include "foundation/OffsetIndexMap.h"
#include "foundation/PathMap.h"
#include "foundation/PressedKeyMap.h"
#include "foundation/ScriptMap.h"
#include "foundation/SoundMap.h"
#include "foundation/TimerDefinitionMap.h"
#include "game/GameVariable.h"

class Actor;
struct ActorRef;
class ByteReader;
class GameServices;
class GxVault;
class MusicPlayer;
class NetworkSession;
class Path;
class PathWorker;
class TickThread;
class Script;
class SpriteActionMap;

// A named timer of the game file.
struct TimerDefinition {
    uint32_t interval = 0;   // milliseconds; the upper bound of a random timer
    uint32_t lowerBound = 0; // milliseconds; random timers only
    int32_t count = 0;       // repeats; kTimerForever repeats for ever
    int32_t type = 0;        // kTimerRandom: random interval between the bounds
};
inline constexpr int32_t kTimerForever = -10;
inline constexpr int32_t kTimerRandom = 1;

// The grid settings of the root view that the game file carries.
struct ViewGridSettings {
    uint8_t snap = 0;
    uint8_t gridOn = 0;
    uint16_t spacingX = 0, spacingY = 0;
    uint32_t colour1 = 0, colour2 = 0;
};

inline constexpr uint16_t kDefaultNetworkPort = 21034;
inline constexpr uint32_t kDefaultNetworkTimeout = 300;
inline constexpr uint32_t kDefaultVisionMargin = 20;
// Below this audio rate the game stays silent.
inline constexpr uint16_t kMinAudioRate = 4000;
// The frame rate a game runs at when its file gives none.
inline constexpr uint16_t kDefaultFrameRate = 30;
// The frame interval while no game runs.
inline constexpr uint32_t kStoppedFrameInterval = 8;

// SDL's user events that the engine handles. The tick is never queued: the
// wait hands it out when nothing else waits.
enum : uint8_t {
    kTickEvent = 24,           // SDL_USEREVENT
    kLoadGameEvent = 25,       // load the game at the load path
    kLeavePauseEvent = 30,     // the pause screen's Continue command
    kLowMemoryEvent = 31,      // the window is closed, destroyed or hibernated
};

class GameEngine {
public:
    // services: the neighbouring subsystems (owned); null installs the
    // stand-ins of GameServices.
    explicit GameEngine(GameServices* services = nullptr);
    virtual ~GameEngine();
    GameEngine(const GameEngine&) = delete;
    GameEngine& operator=(const GameEngine&) = delete;

    // Package opener (PackageOpener.cpp). LoadPackage runs the steps after
    // a candidate opened: trailer, vault, game file, directory, start; it
    // takes over the caller's share of stream.
    int OpenGame(const EngineString& name);
    int LoadPackage(SDL_RWops* stream, const EngineString& openedPath);

    // Game file reader (GameFileReader.cpp, OldGameFileReader.cpp).
    int ReadGame(SDL_RWops* stream, uint32_t start);
    int ReadOldGame(ByteReader& in, uint32_t version);
    bool ReadFailed(bool ok, const ByteReader& in);
    Path* LoadPathByName(const EngineString& name);
    int LoadAllActors();
    int LoadGame(const EngineString& path);

    // Clearing (GameClear.cpp). A stoppable clear gives up at a stop request
    // (false): the actors it left and the rest of the game stay as they are,
    // for the process's end.
    bool ClearGame(bool stoppable = false);
    void ResetToEmptyGame();
    // The first steps of the engine's end, which the end of the process
    // takes without the rest: the tick thread, the path worker and the music
    // thread stopped, the game memory cap off, the peers told. What the game
    // holds is left in place.
    void Quiesce();

    // Properties and keys.
    // The frame rate the tick runs at: the game's, or the default when the
    // game file gives 0.
    uint16_t TickRate() const { return fps ? fps : kDefaultFrameRate; }
    void SetGameProperties(uint16_t width, uint16_t height, uint16_t fps, uint8_t reservedFlag, uint16_t audioRate,
                           uint8_t stereo, uint16_t channels, uint8_t showCursor, const EngineString& gameText,
                           const EngineString& gameTitle, uint32_t backgroundColour, uint8_t pauseOnFocusLoss,
                           uint32_t visionMargin, uint8_t quitOnEscape);
    void InitKeyRemap();

    // Registry of timers.
    int CreateTimer(const EngineString& name, uint32_t interval, int32_t count, int32_t type, uint32_t lowerBound);
    TimerDefinition* FindTimerDefinition(const EngineString& name);

    // Closes and forgets the game stream.
    void CloseGameStream();

    // Actor registry (ActorRegistry.cpp). FindActor answers an actor, a
    // keyword code (1 to 4) or 0: test with AsActor before dereferencing.
    uintptr_t FindActor(const EngineString& name, bool useLiveMap, bool allowDestroyed, bool load);
    Actor* FindActorByCloneIndex(const EngineString& name, int32_t index);
    // The highest clone index among the registered instances of a name that
    // are alive (or, with alive clear, post-initialised); false when none is.
    bool HighestCloneIndex(const EngineString& name, bool alive, int32_t& out);
    Actor* FindViewActor();
    // Marks the actor index's entry of a clone name destroyed, so that no
    // lookup brings its actor back; and the entry of its bare name too when
    // that one leads to the same record.
    void MarkDestroyedInIndex(const EngineString& cloneName);
    void RegisterActor(Actor* actor);
    void RegisterActorNames(Actor* actor);
    void UnregisterActor(Actor* actor);
    // The clear of the whole game: between the two, an actor that goes only
    // leaves its hole in its name's list, and the end registers the actors
    // that stayed afresh, all lookups rebuilt from them. A clear that takes
    // n actors away costs O(n) without a lookup per actor. A clear that a
    // stop cut short (whole false) ends without the rebuild: the lookups by
    // name are dropped, and the actors left stay in their names' lists only.
    void BeginRegistryTeardown();
    void EndRegistryTeardown(bool whole = true);
    uint8_t registryTeardown = 0;
    Path* FindPath(const EngineString& name);
    EngineString GetPathName(int32_t index);

    // Pending actor operations (PendingActorOps.cpp). Queuing is allowed on
    // any thread; another thread names the actor by an ActorRef taken on the
    // main thread. The drain runs on the main thread.
    void QueuePendingActorOp(Actor* actor, uintptr_t value, uintptr_t code);
    void QueuePendingActorOp(const ActorRef& actor, uintptr_t value, uintptr_t code);
    void ProcessPendingActorOps();
    uint8_t drainingPendingOps = 0; // set while the drain runs
    int32_t PendingActorOpCount();
    // Destroys an actor and gives its block back to the chunks of actor
    // records.
    static void* RecycleActor(Actor* actor);

    // Saved variables (SavedVariables.cpp). SaveVars writes the variables of
    // group into the game folder's file of that name, keeping the records of
    // other groups; 0 when the file could not be written (SDL's error text
    // says which file, *reason, when given, the system's errno of the step
    // that failed, or 0 when there is none). LoadVars loads the group's
    // variables from the file; 0 when it is missing, foreign or damaged, and
    // then no variable changes. Both ask `stop` (may be NULL) as they go and
    // give up at true, failing (a save then leaves the old file).
    int SaveVars(const char* file, const char* group, bool (*stop)() = nullptr, int* reason = nullptr);
    int LoadVars(const char* file, const char* group, bool (*stop)() = nullptr);
    // Every byte of every game variable's storage becomes 0.
    void ZeroGameVariables();

    // Sound and music (SoundPlayer.cpp; MusicPlayer, MediaLoader). Plays
    // music (isMusic; priority 0 at once, 1 and 2 on the music worker) or a
    // sound of the cache. volume: 0 to 128, below 0 keeps the current one;
    // loops: the number of plays, 0 or less for 1,000,000; pan: a signed
    // 16-bit value, below 0 towards the left. The result: 0 on failure, 1
    // for music, a sound's mixer channel + 2.
    int PlayMusicOrSound(bool isMusic, const EngineString& name, int volume, int loops, int priority, int pan);
    // Frees every cached sound (when audio is open) and empties the cache.
    void FreeSounds();
    // Frees the current music; a pending music request is dropped.
    void StopMusic();
    // The music and every mixer channel of the game back to full volume,
    // the channels' panning back to the centre.
    void ResetMixerVolumes();
    // The script of that name, else the one stored as "ex" + name (the
    // names of version 1 game files); null when neither exists.
    Script* FindScript(const EngineString& name);

    // --- Start and stop (GameStart.cpp) ---------------------------------------
    // run 1 starts the loaded game, 0 stops it. 1 on success (also when
    // nothing changes), 0 when the screen cannot take the game's size. A
    // stop leaves its live actors to the clear of the whole game when
    // clearFollows (a load of another game), and to the process's end after
    // a stop request; it destroys them otherwise.
    int StartGame(int run, bool clearFollows = false);

    // --- Events and the tick (GameEvents.cpp, GameTick.cpp) -------------------
    // Acts on one event; 0 ends the main loop.
    int HandleEvent(SDL_Event& event);
    // One frame of the game (the tick event).
    void Tick();
    void UpdateActorMotion(Actor* actor);
    // Drag and hover under the mouse.
    void TrackMouse();
    void RunCollisionPass();
    void SnapshotTrackedActors();
    // Releases the actors parked in the idle map for more than 30 s (all of
    // them with force).
    void PurgeIdleActors(bool force);
    // The motion factor of a frame that came elapsed ms after the previous
    // one, at the given interval (frame-rate independent motion).
    static double MotionFactor(uint32_t elapsed, uint32_t interval);

    // --- View, pause, held keys (GameView.cpp) --------------------------------
    void FollowView();
    void Suspend(int on);
    int ShowPauseScreen(int show);
    // What follows a pause screen that was left: the screen redrawn, the
    // clock and the network resumed unless a script paused the game, and a
    // key-up for every key held when the pause began.
    void AfterPauseLeft();
    // Entering the pause: suspended, and the recent keys forgotten.
    void AfterPauseEntered();
    // The held keys of one tick, while the game runs.
    void DeliverHeldKeys();
    // Hands the engine's pause conditions and suspension to the pause screen.
    void InstallPauseSeam();

    // --- Display and keys (GameDisplay.cpp) ------------------------------------
    int CheckResolution(SDL_Surface* surface, int32_t width, int32_t height);
    // The background colour to the sprite engine, the screen size to the
    // view, the title to the pause screen.
    void ApplyDisplayProperties();
    void RecreateScreen();
    int32_t RemapScriptKey(int32_t key);
    int32_t RemapGameKey(int32_t key);
    void PrepareActivationRegions();
    // The sprite engine's screen, or none before video starts.
    SDL_Surface* Screen() const;

    // --- Threads (GameWorkers.cpp) ----------------------------------------------
    void QueuePathRequest(Actor* actor, const EngineString& finderName, double startX, double startY, double goalX,
                          double goalY, double width, double height, double speed);
    void ClearPathRequests();
    PathWorker& PathRequests() { return *pathWorker; }
    TickThread& Ticker() { return *tickThread; }

    // Makes the root view (Axis) when there is none, once the sprite engine
    // exists.
    Actor* CreateRootView();

    GameServices& Services() { return *services; }
    // The sprite engine's vault that packages load into (not owned; set by
    // whoever runs the sprite engine, or by a test).
    GxVault* vault = nullptr;

    // --- Game state --------------------------------------------------------
    uint8_t running = 0;
    ActorFlagMap collisionSet;
    PathMap paths;
    TimerDefinitionMap timerDefinitions;
    ScriptMap scripts;
    SoundMap sounds;
    // The current music and its start worker (owned).
    MusicPlayer* music = nullptr;
    GameVariableMap gameVariables;
    KeyRemapMap gameKeyMap;
    KeyRemapMap scriptKeyMap;
    uint8_t clearingInProgress = 0;
    uint8_t audioOpen = 0;
    uint8_t scriptPause = 0;    // PauseGameOn: the clock and the tick stand still
    uint8_t suspended = 0;      // the pause screen is up
    uint8_t firstFrame = 0;     // the run has drawn its first frame
    uint8_t builtInFont = 0;
    uint8_t buttonHeld = 0;
    uint8_t networkPause = 0;
    uint8_t sweepBusy = 0;
    uint8_t loadFailed = 0;     // a load-game event failed and ended the loop
    uint8_t quitSeen = 0;       // a quit ended the loop of a packaged game
    // Frame-rate independent motion: the frame's share of the speeds.
    double motionFactor = 1.0;
    // Actors parked for release, with the clock time they were parked.
    ActorTimeMap idleActors;

    // --- Actor registry ----------------------------------------------------
    // Alive actors by name and clone name; actors not alive yet (templates)
    // likewise. Both also hold the keyword names with their codes.
    ActorKeywordMap liveNames;
    ActorKeywordMap templateNames;
    Actor* viewActor = nullptr;
    Actor* rootActor = nullptr; // the actor of Axis: the parent of top-level actors
    Actor* hoverActor = nullptr;
    Actor* dragActor = nullptr;
    uint8_t creatingActor = 0;  // Action::CreateActor is looking its template up

    // --- Input -------------------------------------------------------------
    int32_t mouseX = 0, mouseY = 0; // the last mouse position handled
    // The actor that took the last button press, with its generation.
    Actor* pressedActor = nullptr;
    uint64_t pressedGeneration = 0;
    int32_t dragAnchorX = 0, dragAnchorY = 0;
    int32_t clickIndex = 0;
    // The keys held and the recent presses are the action sets' key state
    // (KeyState.h), which their key combinations read.
    int32_t lastKey = 0;
    // The root view's pixel position when the game last started.
    int32_t rootStartX = 0, rootStartY = 0;

    // --- Texts of the game's paths and properties --------------------------
    EngineString gameName;     // the game's name text
    EngineString baseFolder1;  // base folders of ResolveDataPath
    EngineString baseFolder2;
    EngineString gameFolder;   // the folder candidates are searched in
    EngineString gameText;
    EngineString gameTitle;    // window and pause-screen caption
    EngineString loadPath;     // the game that a load-game event loads

    // --- Game properties ---------------------------------------------------
    uint16_t screenWidth = 640, screenHeight = 480;
    uint8_t reservedFlag = 0;
    uint16_t fps = 30;
    uint16_t audioRate = 0;
    uint8_t stereo = 0;
    uint16_t mixChannels = 0;
    uint8_t showMouseCursor = 1;
    uint8_t pauseOnFocusLoss = 1;
    uint8_t quitOnEscape = 1;
    uint32_t backgroundColour = 0;
    uint32_t visionMargin = kDefaultVisionMargin;
    uint8_t orientationFlag = 0;
    uint8_t frameRateIndependent = 0;
    uint8_t reservedFlag2 = 0;
    uint8_t keepSettings = 0;
    ViewGridSettings viewGrid;

    // --- Network settings --------------------------------------------------
    uint8_t networkTextFlag = 1; // network text A was not empty
    EngineString networkText;    // network text B
    uint32_t networkValue = 0;
    uint8_t networkFlag = 1;
    uint32_t networkPort = kDefaultNetworkPort;
    uint32_t networkTimeout = kDefaultNetworkTimeout;
    // The peer-to-peer session (owned; installed as the network port of the
    // actors and the actions). Dormant until a transport is attached to it.
    NetworkSession* network = nullptr;

    // --- Package and game file ---------------------------------------------
    uint8_t fromPackage = 0;
    // The stream of the open game file, kept for loading on demand; one
    // share of the package stream (closing it lets go of that share).
    SDL_RWops* gameStream = nullptr;
    uint32_t gameVersion = 0; // the engine's copy of the version word
    OffsetIndexMap actionSetIndex;
    OffsetIndexMap pathIndex;
    OffsetIndexMap scriptIndex;
    ActorIndexMap actorIndex;
    // The tick's last-frame time, set when a game file has loaded.
    uint32_t lastFrameTime = 0;
    uint32_t frameCounter = 0;

private:
    // The event's key as the game knows it (device translation, then the
    // script's and the game's remapping), written back where it fits.
    int32_t GameKeyOf(SDL_Event& event);
    void HandleKeyDown(SDL_Event& event);
    void HandleKeyUp(SDL_Event& event);
    void HandleButtonDown(const SDL_Event& event);
    void HandleButtonUp(const SDL_Event& event);
    void HandleLoadGame();
    bool StepPath(Actor* actor, Path* path, uint8_t direction, double& position, bool pairedY);

    void EmptyIndexes();
    void InitActorRegistry();
    void ReleaseActorRegistry();

    GameServices* services;
    PathWorker* pathWorker = nullptr;
    std::vector<ActorRef> walk; // the tick's actors, kept to reuse its storage
    Actor* ownRoot = nullptr; // the root view this engine made
    TickThread* tickThread = nullptr;
    // Set as the engine goes: its last clear leaves the memory of the
    // game's scripts to the end of the process.
    uint8_t ending = 0;
};

// The engine of the process (null before it is made and after it dies).
extern GameEngine* TheEngine;

// Every actor of a name, alive or not; and the activated actors of a name.
extern ActorNameMap ActorsByName;
extern ActorNameMap ActivatedActors;
// How many of a name's actors in ActorsByName are alive, in O(1): the
// registry keeps the count as actors join, come alive and leave.
int32_t AliveActorsNamed(const char* name);
// Whole frames per second of the last tick (30 until a tick measures it).
extern uint32_t MeasuredFrameRate;
// Walks that may change the registry go over references taken first: every
// registered actor (name by name, in the map's order), or those of one name
// as its array holds them now. out is emptied first.
void CollectAllActors(std::vector<ActorRef>& out);
void CollectActorsOfName(const EngineString& name, std::vector<ActorRef>& out);

// The wait for the next event: pumps the network session and SDL, runs the
// due actor timers on this thread and, when nothing is queued, hands out the
// tick that the tick thread raised. 1 with an event; 0 when SDL's queue
// cannot be read.
int GameWaitEvent(SDL_Event* event);
// Pumps the window system's events into SDL's queue (the main thread, which
// made the window), as the wait does. The player takes a close of the
// window from the display driver's watch (WindowCloseWatch.h), which makes
// it the stop as the pump reads it, and not from SDL's queue, where SDL may
// never put it.
void PumpWindowEvents();

// Start of the actor depths of new actors (their nodes get ActorDepthBase +
// 30000); stored in the game file.
extern int32_t ActorDepthBase;

// The animation records of the game file by name.
extern SpriteActionMap GameAnimations;

// The newest game-file version read here; newer files are refused.
inline constexpr uint32_t kNewestGameVersion = 55;
// The newest player version a game file may require.
inline constexpr uint32_t kPlayerVersion = 0x01030900;
