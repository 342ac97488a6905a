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

#include "foundation/ActorFlagMap.h"
#include "foundation/ActorIndexMap.h"
#include "foundation/ActorKeywordMap.h"
#include "foundation/ActorNameMap.h"
#include "foundation/EngineString.h"
#include "foundation/GameVariableMap.h"
#include "foundation/KeyRemapMap.h"
#include "foundation/OffsetIndexMap.h"
#include "foundation/PathMap.h"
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
    Path* LoadPathByName(const EngineString& name);
    int LoadAllActors();
    int LoadGame(const EngineString& path);

    // Clearing (GameClear.cpp).
    void ClearGame();
    void ResetToEmptyGame();

    // Properties and keys.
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
    void RegisterActor(Actor* actor);
    void RegisterActorNames(Actor* actor);
    void UnregisterActor(Actor* actor);
    Path* FindPath(const EngineString& name);
    EngineString GetPathName(int32_t index);

    // Pending actor operations (PendingActorOps.cpp). Queuing is allowed on
    // any thread; another thread names the actor by an ActorRef taken on the
    // main thread. The drain runs on the main thread.
    void QueuePendingActorOp(Actor* actor, uintptr_t value, uintptr_t code);
    void QueuePendingActorOp(const ActorRef& actor, uintptr_t value, uintptr_t code);
    void ProcessPendingActorOps();
    int32_t PendingActorOpCount();
    // Destroys an actor and puts its block on the actor pool.
    static void* RecycleActor(Actor* actor);

    // Saved variables (SavedVariables.cpp). SaveVars writes the variables of
    // group into the game folder's file of that name, keeping the records of
    // other groups; 0 when the file could not be written (SDL's error text
    // says why). LoadVars loads the group's variables from the file; 0 when
    // it is missing, foreign or damaged, and then no variable changes.
    int SaveVars(const char* file, const char* group);
    int LoadVars(const char* file, const char* group);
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
    void EmptyIndexes();
    void InitActorRegistry();
    void ReleaseActorRegistry();

    GameServices* services;
};

// The engine of the process (null before it is made and after it dies).
extern GameEngine* TheEngine;

// Every actor of a name, alive or not; and the activated actors of a name.
extern ActorNameMap ActorsByName;
extern ActorNameMap ActivatedActors;
// Whole frames per second of the last tick (30 until a tick measures it).
extern uint32_t MeasuredFrameRate;

// Start of the actor depths of new actors (their nodes get ActorDepthBase +
// 30000); stored in the game file.
extern int32_t ActorDepthBase;

// The animation records of the game file by name.
extern SpriteActionMap GameAnimations;

// The newest game-file version read here; newer files are refused.
inline constexpr uint32_t kNewestGameVersion = 55;
// The newest player version a game file may require.
inline constexpr uint32_t kPlayerVersion = 0x01030900;
