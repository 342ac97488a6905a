// The engine object: construction with the default properties, destruction,
// timer definitions, the key-remapping defaults and the stored properties.
#include "game/GameEngine.h"

#include <SDL/SDL_mixer.h>

#include <cstring>

#include "actors/Actor.h"
#include "actors/Axis.h"
#include "device/DeviceSystem.h"
#include "foundation/GameHeap.h"
#include "game/GameServices.h"
#include "game/GameWorkers.h"
#include "game/MusicPlayer.h"
#include "game/PackedFileStreams.h"
#include "interpreter/memory/tracked_allocator.h"
#include "network/NetworkSession.h"
#include "sprite/GxTextWidget.h"

GameEngine* TheEngine = nullptr;
int32_t ActorDepthBase = 0;

namespace {

// Device keys and the keys that games expect in their place (0: unchanged).
struct KeyDefault {
    int32_t key, replacement;
};
const KeyDefault kKeyDefaults[] = {
    {400, 273}, {401, 274}, {402, 276}, {403, 275}, {404, 97},  {405, 98},  {406, 99},  {407, 0},
    {408, 0},   {409, 0},   {410, 0},   {411, 0},   {412, 0},   {413, 0},   {414, 0},   {415, 0},
    {420, 273}, {421, 274}, {422, 276}, {423, 275}, {424, 278}, {425, 280}, {426, 279}, {427, 281},
    {428, 12},  {429, 97},  {430, 98},  {431, 120}, {432, 121}, {433, 108}, {434, 114}, {435, 0},
    {436, 0},   {437, 270}, {438, 269},
};

// An editable actor text takes the focus and keys only in a running game or
// one loaded from a package.
bool GameActiveForTextWidgets()
{
    return TheEngine && (TheEngine->running || TheEngine->fromPackage);
}

} // namespace

GameEngine::GameEngine(GameServices* s) : services(s ? s : new GameServices)
{
    TheEngine = this;
    // The device's screen, when it has a size of its own (a desktop's
    // window takes the game's size and keeps the default here).
    const DeviceSystem& device = TheDeviceSystem();
    if (device.screenWidth > 0 && device.screenHeight > 0 && device.screenWidth <= 0xFFFF &&
        device.screenHeight <= 0xFFFF) {
        screenWidth = static_cast<uint16_t>(device.screenWidth);
        screenHeight = static_cast<uint16_t>(device.screenHeight);
    }
    network = new NetworkSession(*this);
    InstallActorNetworkPort(network);
    InstallActionNetworkPort(network);
    InitActorRegistry();
    music = new MusicPlayer;
    SetGameProperties(screenWidth, screenHeight, 30, 0, 44100, 1, 8, 1, EngineString(), EngineString(), 0, 1,
                      kDefaultVisionMargin, 1);
    InitKeyRemap();
    GxTextWidget::gameActiveHook = GameActiveForTextWidgets;
    tickThread = new TickThread;
    pathWorker = new PathWorker;
    pathWorker->Start(this);
}

void GameEngine::Quiesce()
{
    // The threads go first: neither may touch the engine while it goes.
    tickThread->Stop();
    pathWorker->Stop();
    // The game memory cap goes with the game.
    xmem_game_running = false;
    GameHeapSetRunning(false);
    // No music starts while the game goes, no peer hears of it.
    music->Shutdown();
    network->Shutdown();
}

GameEngine::~GameEngine()
{
    Quiesce();
    ending = 1;
    ClearGame();
    if (ownRoot) {
        if (ownRoot->IsValid())
            Actor::Destroy(ownRoot);
        ownRoot = nullptr;
    }
    ReleaseActorRegistry();
    CloseGameStream();
    EmptyIndexes();
    delete music;
    music = nullptr;
    if (audioOpen) {
        Mix_CloseAudio();
        audioOpen = 0;
    }
    delete services;
    services = nullptr;
    delete tickThread;
    tickThread = nullptr;
    delete pathWorker;
    pathWorker = nullptr;
    // The session goes after the actors, which tell it when they go.
    if (&ActorNetwork() == network)
        InstallActorNetworkPort(nullptr);
    if (&ActionNetwork() == network)
        InstallActionNetworkPort(nullptr);
    delete network;
    network = nullptr;
    if (TheEngine == this)
        TheEngine = nullptr;
}

void GameEngine::CloseGameStream()
{
    // Our streams are shared and counted; another kind stays its owner's.
    if (gameStream && StreamShares(gameStream) > 0)
        SDL_RWclose(gameStream);
    gameStream = nullptr;
}

void GameEngine::EmptyIndexes()
{
    actionSetIndex.Clear();
    pathIndex.Clear();
    scriptIndex.Clear();
    actorIndex.Clear();
}

void GameEngine::SetGameProperties(uint16_t width, uint16_t height, uint16_t framesPerSecond, uint8_t reserved,
                                   uint16_t rate, uint8_t isStereo, uint16_t channels, uint8_t showCursor,
                                   const EngineString& text, const EngineString& title, uint32_t background,
                                   uint8_t pauseOnFocus, uint32_t margin, uint8_t quitOnEsc)
{
    if (rate != audioRate || isStereo != stereo || channels != mixChannels) {
        if (audioOpen) {
            // Music is read and freed by the mixer: it goes before the mixer.
            if (music)
                music->Stop();
            Mix_CloseAudio();
        }
        // A rate this low is damage, not a sound format: a device opened at
        // it waits seconds per buffer and its close hangs as long.
        audioOpen = rate >= kMinAudioRate && Mix_OpenAudio(rate, AUDIO_S16LSB, isStereo ? 2 : 1, 512) == 0;
        if (audioOpen)
            Mix_AllocateChannels(channels);
        // A game without sound still runs.
        SDL_ClearError();
    }
    screenWidth = width;
    screenHeight = height;
    fps = framesPerSecond;
    reservedFlag = reserved;
    audioRate = rate;
    stereo = isStereo;
    mixChannels = channels;
    showMouseCursor = showCursor;
    gameText = text;
    gameTitle = title;
    backgroundColour = background;
    pauseOnFocusLoss = pauseOnFocus;
    visionMargin = margin;
    quitOnEscape = quitOnEsc;
    ApplyDisplayProperties();
    services->ApplyDisplayProperties(*this);
}

void GameEngine::InitKeyRemap()
{
    gameKeyMap.Clear();
    for (const KeyDefault& d : kKeyDefaults)
        gameKeyMap.Add(d.key, d.replacement);
}

int GameEngine::CreateTimer(const EngineString& name, uint32_t interval, int32_t count, int32_t type,
                            uint32_t lowerBound)
{
    if (interval == 0 || (type == kTimerRandom && interval < lowerBound) ||
        (count != kTimerForever && count <= 0) || timerDefinitions.Find(name))
        return 0;
    TimerDefinition d;
    d.interval = interval;
    d.lowerBound = lowerBound;
    d.count = count;
    d.type = type;
    return timerDefinitions.Add(name, d);
}

TimerDefinition* GameEngine::FindTimerDefinition(const EngineString& name)
{
    int32_t cut = name.FindChars(" (");
    if (cut >= 0)
        return timerDefinitions.Find(cut == 0 ? EngineString() : name.Substring(0, cut));
    return timerDefinitions.Find(name);
}

Actor* GameEngine::CreateRootView()
{
    if (!rootActor) {
        // Axis makes itself the root view.
        ownRoot = new Axis;
        rootActor = ownRoot;
        if (TheAxis)
            TheAxis->SetScreenSize(screenWidth, screenHeight);
    }
    return rootActor;
}
