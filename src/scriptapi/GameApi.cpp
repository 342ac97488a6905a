// The game API of scripts (see GameApi.h).
#include "scriptapi/GameApi.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "actions/Action.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "device/KeyNames.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "game/GamePaths.h"
#include "game/PlayerMain.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_space.h"
#include "network/NetworkSession.h"
#include "scriptapi/BuiltinSupport.h"
#include "scriptapi/MathDrawApi.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptEnginePort.h"
#include "scriptapi/ScriptMessages.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"


namespace {

// Result buffers of the built-ins.
inline constexpr uint32_t kKeyStateBytes = 440;
inline constexpr uint32_t kKeyTextBytes = 64;
inline constexpr uint32_t kAnimNameBytes = 36;
// Slots that StaticScriptBlock fills on first use. Later calls of a built-in reuse its block, so a
// script that keeps the returned pointer sees the contents change.
void* keyStateBuffer = nullptr;
void* keyTextBuffer = nullptr;
void* animNameBuffer = nullptr;
// The array of the last getAllActorsInCollision.
void* collisionArray = nullptr;
// Records it copies between its looks at the run's time.
inline constexpr size_t kRecordsPerLook = 64;

ScriptValue Zero() { return ScriptValue{}; }
ScriptValue Int(int32_t v) { return integer_value(v); }

// Adapts a function over the arguments to the handler signature of BuiltinEntry. F is a template
// argument, so each built-in gets its own plain function whose address fits the tables. The result
// goes into the caller's slot, which is also returned.
template <ScriptValue (*F)(const ScriptArguments&)>
ScriptValue* Builtin(ScriptValue* result)
{
    *result = F(ScriptArguments::machine());
    return result;
}

// --- Keys -------------------------------------------------------------------------

ScriptValue GetKeyState(const ScriptArguments&)
{
    if (!ScriptGameRunning())
        return Zero();
    auto* buffer = static_cast<uint8_t*>(StaticScriptBlock(keyStateBuffer, kKeyStateBytes));
    if (!buffer)
        return Zero();
    // The block is reused, so keys that are no longer down have to be cleared: the loop below only
    // ever sets bytes to 1.
    std::memset(buffer, 0, kKeyStateBytes);
    int n = 0;
    const uint8_t* sdl = SDL_GetKeyState(&n);
    if (sdl)
        std::memcpy(buffer, sdl, size_t(std::clamp(n, 0, kSdlKeyCount)));
    // Codes beyond SDL's table are the engine's own.
    for (int code = kSdlKeyCount; code < kKeyCodeCount; code++)
        if (key_state_get(code))
            buffer[code] = 1;
    return BlockResult(buffer, kKeyStateBytes);
}

ScriptValue GetLastKey(const ScriptArguments&)
{
    GameEngine* engine = TheEngine;
    if (!ScriptGameRunning() || !engine->network)
        return Zero();
    NetworkSession& session = *engine->network;
    // A network event actor selects the last key of its owner; with no event actor, or one without
    // the flag, the session's own address is used.
    Actor* e = ScriptEventActor();
    NetAddress address = e && e->HasFlag(kActorNetwork) ? e->ownerAddress : session.MyAddress();
    return Int(session.GetLastKey(address));
}

ScriptValue GetKeyText(const ScriptArguments& a)
{
    if (!ScriptGameRunning())
        return Zero();
    auto* buffer = static_cast<char*>(StaticScriptBlock(keyTextBuffer, kKeyTextBytes));
    if (!buffer)
        return Zero();
    int32_t key = a.integer(0);
    const char* name = key_name(key < 0 ? 0 : key);
    if (!name || !*name)
        name = "unknown key";
    CopyToField(buffer, int32_t(kKeyTextBytes), name);
    for (uint32_t i = 0; i < kKeyTextBytes && buffer[i]; i++)
        if (buffer[i] >= 'a' && buffer[i] <= 'z')
            buffer[i] = char(buffer[i] - 'a' + 'A');
    return BlockResult(buffer, kKeyTextBytes);
}

ScriptValue RemapKey(const ScriptArguments& a)
{
    if (!ScriptGameRunning())
        return Zero();
    int32_t from = a.integer(0), to = a.integer(1);
    KeyRemapMap& map = TheEngine->scriptKeyMap;
    // Mapping a key to itself drops its entry. An existing entry is changed in place, so 97 to 98
    // followed by 97 to 99 leaves the single pair 97 to 99.
    if (from == to)
        map.Remove(from);
    else if (int32_t* v = map.Find(from))
        *v = to;
    else
        map.Add(from, to);
    return Zero();
}

// --- Animations ---------------------------------------------------------------------

ScriptValue GetAnimIndex(const ScriptArguments& a)
{
    Actor* e = ScriptEventActor();
    std::string name;
    if (!ScriptGameRunning() || !e || !TextArgument(a, 0, name))
        return Int(-1);
    return Int(e->GetAnimationIndex(EngineString(name.c_str())));
}

ScriptValue GetAnimName(const ScriptArguments& a)
{
    if (!ScriptGameRunning())
        return Zero();
    auto* buffer = static_cast<char*>(StaticScriptBlock(animNameBuffer, kAnimNameBytes));
    if (!buffer)
        return Zero();
    // Emptied first, so a refused index or a missing event actor gives an empty string and not the
    // name left by the previous call.
    buffer[0] = 0;
    // The lookup adds 2, so script index 0 asks the actor for animation 2; the bound INT32_MAX - 2
    // keeps that addition from overflowing.
    int32_t index = a.integer(0);
    Actor* e = ScriptEventActor();
    // A longer name is cut to what the buffer holds.
    if (index >= 0 && index <= INT32_MAX - 2 && e)
        CopyToField(buffer, int32_t(kAnimNameBytes), e->GetAnimationName(index + 2).GetChars());
    return BlockResult(buffer, kAnimNameBytes);
}

// --- Fronts of the action functions -------------------------------------------------------

#define TEXT(i) TextOrNull(a, i, s##i)

// The pattern of the fronts that follow: TEXT(i) copies argument i into the string named s and i,
// and yields its C string or NULL. Each text needs its own string, since a shared one would be
// overwritten before the action reads the first.
ScriptValue ChangeAnimation(const ScriptArguments& a)
{
    std::string s0, s1;
    // The running test guards the arguments as well: without a game no pointer is read, so a bad
    // one does not stop the run and the script gets 0.
    return Int(ScriptGameRunning() ? Action::ChangeAnimation(TEXT(0), TEXT(1), a.integer(2)) : 0);
}
ScriptValue ChangeAnimationDirection(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::ChangeAnimationDirection(TEXT(0), a.integer(1)) : 0);
}
ScriptValue ChangeTransparency(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::ChangeTransparency(TEXT(0), a.real(1)) : 0);
}
ScriptValue CollisionState(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::CollisionState(TEXT(0), a.integer(1)) : 0);
}
ScriptValue VisibilityState(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::VisibilityState(TEXT(0), a.integer(1)) : 0);
}
ScriptValue ChangePath(const ScriptArguments& a)
{
    std::string s0, s1;
    return Int(ScriptGameRunning() ? Action::ChangePath(TEXT(0), TEXT(1), a.integer(2)) : 0);
}
ScriptValue FollowMouse(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::FollowMouse(TEXT(0), a.integer(1)) : 0);
}
ScriptValue ChangeParent(const ScriptArguments& a)
{
    std::string s0, s1;
    return Int(ScriptGameRunning() ? Action::ChangeParent(TEXT(0), TEXT(1)) : 0);
}
ScriptValue SendActivationEvent(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::SendActivationEvent(TEXT(0)) : 0);
}
ScriptValue ChangeCursor(const ScriptArguments& a)
{
    std::string s0, s1;
    return Int(ScriptGameRunning() ? Action::ChangeCursor(TEXT(0), TEXT(1), a.integer(2), a.integer(3),
                                                          a.integer(4), a.integer(5))
                                   : 0);
}
ScriptValue DestroyActor(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::DestroyActor(TEXT(0)) : 0);
}
ScriptValue CreateTimer(const ScriptArguments& a)
{
    std::string s0, s1;
    return Int(ScriptGameRunning() ? Action::CreateTimer(TEXT(0), TEXT(1), a.word(2)) : 0);
}
ScriptValue DestroyTimer(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::DestroyTimer(TEXT(0)) : 0);
}
ScriptValue ChangeZDepth(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::ChangeZDepth(TEXT(0), a.real(1)) : 0);
}
ScriptValue PlaySound(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::PlaySound(TEXT(0), a.real(1), a.integer(2), 0) : 0);
}
ScriptValue PlaySound2(const ScriptArguments& a)
{
    std::string s0;
    if (!ScriptGameRunning())
        return Zero();
    // The pan keeps 16 bits of its integer, as it always has.
    int32_t pan = int16_t(uint16_t(uint32_t(SaturatedToInt(a.real(3) * 255.0))));
    // The pan is scaled by 255 and wraps at 16 bits: 0.5 gives 127, -1 gives -255, and 200 gives
    // 51000, which wraps to -14536. SaturatedToInt comes first so that NaN and huge values have a
    // defined result.
    return Int(Action::PlaySound(TEXT(0), a.real(1), a.integer(2), pan));
}
ScriptValue PlayMusic(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::PlayMusic(TEXT(0), a.real(1), a.integer(2), 0) : 0);
}
ScriptValue PlayMusic2(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::PlayMusic(TEXT(0), a.real(1), a.integer(2), a.integer(3)) : 0);
}
ScriptValue ToAnteriorPosition(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::ToAnteriorPosition(TEXT(0)) : 0);
}
ScriptValue EventEnable(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::EventEnable(TEXT(0), a.integer(1)) : 0);
}
ScriptValue EventDisable(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::EventDisable(TEXT(0), a.integer(1)) : 0);
}
ScriptValue ActorCount(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::ActorCount(TEXT(0)) : 0);
}
ScriptValue CollisionFree(const ScriptArguments& a)
{
    std::string s0;
    return Int(ScriptGameRunning() ? Action::CollisionFree(TEXT(0), a.integer(1), a.integer(2)) : 0);
}
ScriptValue MoveTo(const ScriptArguments& a)
{
    std::string s0, s4, s5;
    if (!ScriptGameRunning())
        return Zero();
    const char* actorName = TEXT(0);
    int result = Action::MoveTo(actorName, a.real(1), a.real(2), a.real(3), TEXT(4), TEXT(5));
    // The collide actor's record takes the event actor's velocity back.
    Actor* c = ScriptCollideActor();
    Actor* e = ScriptEventActor();
    // Runs after the action, so the copied velocity is the one the event actor's record holds once
    // the move has been handled. The null test on the name must precede strcmp, and either actor
    // may be absent.
    if (actorName && std::strcmp(actorName, "Collide Actor") == 0 && c && CollideRecord && e && e->vars) {
        CollideRecord->xvelocity = e->vars->xvelocity;
        CollideRecord->yvelocity = e->vars->yvelocity;
    }
    return Int(result);
}
ScriptValue PhysicalResponse(const ScriptArguments& a)
{
    return Int(ScriptGameRunning() ? Action::PhysicalResponse(a.integer(0), a.integer(1), a.real(2), a.real(3),
                                                              a.real(4), a.real(5))
                                   : 0);
}

#undef TEXT

// --- Channels ------------------------------------------------------------------------------

// Channel 1 is the music; 2 and above are mixer channels from 0; 0 and
// below mean every channel (-1).
int32_t MixerChannel(int32_t channel) { return channel >= 2 ? channel - 2 : -1; }

bool AudioCallsAllowed() { return ScriptGameRunning() && ScriptAudioOpen(); }

ScriptValue SetPan(const ScriptArguments& a)
{
    int32_t channel = a.integer(0);
    // Channel 1, the music, has no panning here. Without this exit MixerChannel would turn 1 into
    // -1 and every sound channel would be panned.
    if (!AudioCallsAllowed() || channel == 1)
        return Zero();
    double p = a.real(1) * 255.0;
    // NaN is caught before the clamp, which would let it through to the integer conversions below,
    // where it has no defined result.
    p = std::isnan(p) ? 0.0 : std::clamp(p, -255.0, 255.0);
    // Only the side away from the pan is lowered: 0.5 gives p 127.5, so left 127 and right 255; -1
    // gives left 255 and right 0; 0 leaves both at 255.
    int32_t left = p <= 0 ? 255 : int32_t(255.0 - p);
    int32_t right = p < 0 ? int32_t(255.0 + p) : 255;
    int32_t mixer = MixerChannel(channel);
    // A negative argument asks for the number of channels without changing it.
    int32_t channels = Mix_AllocateChannels(-1);
    // The mixer pans one channel at a time: every channel is panned in turn.
    // A channel the mixer does not have is left alone: the mixer would grow
    // its panning records to reach it (gigabytes for a huge number).
    if (mixer < 0) {
        for (int32_t i = 0; i < channels; i++)
            Mix_SetPanning(i, uint8_t(left), uint8_t(right));
    } else if (mixer < channels) {
        Mix_SetPanning(mixer, uint8_t(left), uint8_t(right));
    }
    return Zero();
}

ScriptValue SetVolume(const ScriptArguments& a)
{
    int32_t channel = a.integer(0);
    if (!AudioCallsAllowed())
        return Zero();
    double volume = a.real(1);
    volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    // The range 0 to 1 maps onto the mixer's 0 to 128, so 0.5 gives 64. The clamp also keeps
    // negative volumes away, which the mixer takes as a query and not as a setting.
    int v = int(volume * 128.0);
    // Channel 1 must be split off here, as MixerChannel would give -1 for it. Channel 0 or below
    // sets every sound channel but leaves the music alone.
    if (channel == 1)
        Mix_VolumeMusic(v);
    else
        Mix_Volume(MixerChannel(channel), v);
    return Zero();
}

ScriptValue StopSound(const ScriptArguments& a)
{
    int32_t channel = a.integer(0);
    if (!AudioCallsAllowed())
        return Zero();
    // Channel 0 or below halts the sound channels while the music plays on; channel 5 halts mixer
    // channel 3.
    if (channel == 1)
        Mix_HaltMusic();
    else
        Mix_HaltChannel(MixerChannel(channel));
    return Zero();
}

// --- The game --------------------------------------------------------------------------

ScriptValue ExitGame(const ScriptArguments&)
{
    if (!ScriptGameRunning())
        return Zero();
    // Only queues a quit event, so the script goes on after the call. The result is 1 when SDL
    // took the event and 0 when it did not, as with a full queue.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    return Int(SDL_PeepEvents(&quit, 1, SDL_ADDEVENT, 0) == 1 ? 1 : 0);
}

ScriptValue LoadGame(const ScriptArguments& a)
{
    std::string path, normalised;
    if (!ScriptGameRunning() || !TextArgument(a, 0, path) || path.empty())
        return Zero();
    // Refused before the running game stops: it goes on as it was.
    if (!AcceptedGamePath(path, normalised)) {
        PrintScriptMessage("LoadGame: " + path + " leads out of the game folder; the game goes on");
        return Zero();
    }
    SDL_Event load = {};
    load.type = kLoadGameEvent;
    load.user.code = 0;
    if (SDL_PeepEvents(&load, 1, SDL_ADDEVENT, 0) != 1)
        return Zero();
    // Stored only once the event is queued, so a full queue leaves the engine's path as it was. It
    // is the normalised text, the one AcceptedGamePath checked, not the script's spelling.
    TheEngine->loadPath = EngineString(normalised.c_str());
    return Int(1);
}

ScriptValue SuspendGame(const ScriptArguments&)
{
    ScriptEnginePort& port = ScriptEngine();
    if (!port.Suspended())
        port.SuspendGame();
    return Zero();
}

ScriptValue PauseGameOn(const ScriptArguments&)
{
    ScriptEnginePort& port = ScriptEngine();
    // The script's pause flag makes a second call do nothing, so the network and the clock are
    // switched once for each pause.
    if (port.ScriptPaused())
        return Zero();
    if (TheEngine && TheEngine->network && TheEngine->network->HasTransport())
        TheEngine->network->SetSuspended(1);
    if (!ticks_frozen())
        ticks_freeze();
    port.SetScriptPaused(true);
    return Zero();
}

ScriptValue PauseGameOff(const ScriptArguments&)
{
    ScriptEnginePort& port = ScriptEngine();
    // A script cannot lift a suspension this way: while the port reports one, nothing changes and
    // the script pause stays set. Without a script pause the clock and the network are left as
    // they are.
    if (port.Suspended() || !port.ScriptPaused())
        return Zero();
    if (TheEngine && TheEngine->network)
        TheEngine->network->SetSuspended(0);
    ticks_resume();
    port.SetScriptPaused(false);
    return Zero();
}

// --- The browser ---------------------------------------------------------------------------

// The player's one browser launch: xdg-open with the address as its only
// argument, no shell, reaped by the player.
int SpawnBrowser(const std::string& url) { return LaunchBrowser(url.c_str()); }

// OpenUrl launches through this pointer. It is never null, since SetUrlLauncher turns null back
// into SpawnBrowser.
UrlLauncher launcher = SpawnBrowser;

ScriptValue OpenUrl(const ScriptArguments& a)
{
    std::string url;
    if (!ScriptGameRunning() || !TextArgument(a, 0, url))
        return Zero();
    // An empty result means the address was refused: the launcher is not called and nothing is
    // printed.
    std::string opened = BrowserUrl(url);
    if (!opened.empty() && launcher(opened) == kBrowserBusy)
        PrintScriptMessage("openUrl: the browser is still being started; the address is dropped");
    return Zero();
}

ScriptValue SaveVars(const ScriptArguments& a)
{
    std::string s0, s1;
    const char* file = TextOrNull(a, 0, s0);
    const char* group = TextOrNull(a, 1, s1);
    if (!ScriptGameRunning() || !file || !group)
        return Zero();
    // A save the run's stop gave up is no failure to tell of.
    int reason = 0;
    // vm_time_expired goes in as a callback, so that the save can be given up when the run's time
    // is over. Asking it again afterwards tells that case from a real failure, and only the latter
    // is printed.
    if (!TheEngine->SaveVars(file, group, vm_time_expired, &reason) && !vm_time_expired()) {
        std::string line = std::string("saveVars: ") + SDL_GetError();
        if (reason != 0)
            line += std::string(": ") + std::strerror(reason);
        PrintScriptMessage(line);
    }
    return Zero();
}

ScriptValue LoadVars(const ScriptArguments& a)
{
    std::string s0, s1;
    const char* file = TextOrNull(a, 0, s0);
    const char* group = TextOrNull(a, 1, s1);
    if (ScriptGameRunning() && file && group)
        TheEngine->LoadVars(file, group, vm_time_expired);
    return Zero();
}

// --- Records -------------------------------------------------------------------------------

// The script-visible record of an actor the running script fetched: written
// back after the run, refreshed unless an update is in progress.
ScriptValue FetchedRecord(Actor* actor, bool guarded)
{
    if (!actor || !actor->IsValid() || !actor->vars)
        return RecordResult(InvalidActorRecord);
    AddScriptActor(actor);
    // A guarded fetch leaves the record alone while the flag is set, so that a refresh does not
    // replace values in use. CreateActor passes false and so refreshes in either case.
    if (!guarded || !actor->HasFlag(kActorVarsHandedOut))
        actor->UpdateScriptVars(-1);
    return RecordResult(actor->vars);
}

// A live actor that is not the root of the scene.
Actor* LiveNonRoot(Actor* a)
{
    // The root counts as no actor here, so an actor placed directly under it has no "Parent Actor"
    // in GetAllActorsInCollision.
    if (!a || !a->IsValid() || !a->IsAlive() || !a->vars || (TheEngine && a == TheEngine->rootActor))
        return nullptr;
    return a;
}

ScriptValue GetClone(const ScriptArguments& a)
{
    std::string name;
    if (!ScriptGameRunning())
        return Zero();
    if (!TextArgument(a, 0, name))
        return RecordResult(InvalidActorRecord);
    Actor* actor = AsActor(TheEngine->FindActor(EngineString(name.c_str()), true, false, false));
    return FetchedRecord(actor, true);
}

ScriptValue GetActor(const ScriptArguments& a)
{
    if (!ScriptGameRunning())
        return Zero();
    GxNodeTree* tree = GxRenderEngine::Instance() ? GxRenderEngine::Instance()->tree : nullptr;
    Actor* root = TheEngine->rootActor;
    GxImage* rootNode = root ? root->ImageNode() : nullptr;
    if (!tree)
        return RecordResult(InvalidActorRecord);
    // Game coordinates to screen pixels through the root's transform, in 64
    // bits so that no coordinate overflows.
    int64_t x = int64_t(a.integer(0)) * kGxFixedOne, y = int64_t(a.integer(1)) * kGxFixedOne;
    if (rootNode) {
        // Coordinate and scale are both fixed-point, so their product carries the fixed-point
        // factor twice and the shift takes one out before the offset is added. In plain numbers, x
        // 100 with scale 2 and offset 30 gives 230.
        const GxTransform& t = rootNode->compositeTransform;
        x = ((x * t.xScale) >> kGxFixedShift) + t.x;
        y = ((y * t.yScale) >> kGxFixedShift) + t.y;
    }
    // Back to whole pixels, rounding down. Without a root node the game coordinates arrive here
    // unchanged and are used as pixels.
    x >>= kGxFixedShift;
    y >>= kGxFixedShift;
    GxNodeList hits;
    // Clamped and not just cast to 32 bits, since a cast could wrap a point far outside back onto
    // the screen.
    tree->HitTestPoint(int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                       int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), 0, hits);
    // A node that carries no actor counts as no hit.
    Actor* actor = hits.count > 0 && hits.data[0] ? static_cast<Actor*>(hits.data[0]->owner) : nullptr;
    if (!actor || !actor->IsValid())
        return RecordResult(InvalidActorRecord);
    return FetchedRecord(actor, true);
}

ScriptValue CreateActor(const ScriptArguments& a)
{
    std::string s0, s1, s2, s3;
    if (!ScriptGameRunning())
        return Zero();
    Actor* actor = Action::CreateActor(TextOrNull(a, 0, s0), TextOrNull(a, 1, s1), TextOrNull(a, 2, s2),
                                       TextOrNull(a, 3, s3), a.integer(4), a.integer(5), a.integer(6));
    return FetchedRecord(actor, false);
}

ScriptValue GetAllActorsInCollision(const ScriptArguments& a)
{
    if (!ScriptGameRunning())
        return Zero();
    // Zeroed before the later steps can fail, so each later return of 0 leaves the script a count
    // of 0 as well. A null count pointer is allowed and is not written.
    int32_t* count = static_cast<int32_t*>(WritableArgument(a, 1, sizeof(int32_t)));
    if (count)
        *count = 0;
    std::string name;
    if (!TextArgument(a, 0, name))
        return Zero();
    Actor* e = ScriptEventActor();
    Actor* actor = nullptr;
    // The four fixed names are resolved from the running event. Another name is looked up only
    // when it contains a dot, so "ball.1" is searched for while "ball" gives no actor and a result
    // of 0.
    if (name == "Event Actor")
        actor = e;
    else if (name == "Collide Actor")
        actor = ScriptCollideActor();
    else if (name == "Parent Actor")
        actor = e ? LiveNonRoot(e->parent) : nullptr;
    else if (name == "Creator Actor")
        actor = e ? LiveNonRoot(e->GetCreator()) : nullptr;
    else if (name.find('.') != std::string::npos)
        actor = AsActor(TheEngine->FindActor(EngineString(name.c_str()), true, false, false));
    if (!actor || !actor->IsValid() || !actor->vars)
        return Zero();

    // Releases the array of the previous call, so a pointer the script kept from it is no longer
    // valid. The slot is cleared at once because the exits below would otherwise leave a stale
    // address for the next call to free again.
    script_space_free(collisionArray);
    collisionArray = nullptr;
    GxNodeTree* tree = GxRenderEngine::Instance() ? GxRenderEngine::Instance()->tree : nullptr;
    GxImage* node = actor->ImageNode();
    if (!tree || !node)
        return Zero();
    GxNodeList images;
    tree->CollideAll(node, images, vm_time_expired);
    // A search that ran out of time may have a partial list, so it is dropped and the count stays
    // 0.
    if (vm_time_expired())
        return Zero();
    std::vector<Actor*> touching;
    for (GxNode* image : images) {
        Actor* other = image ? static_cast<Actor*>(image->owner) : nullptr;
        // Leaves out the actor itself and those that are dead or have collisions off. The vars
        // test matters to the copy below, which reads each record without a further check.
        if (other && other != actor && other->IsValid() && other->IsAlive() && other->vars &&
            other->HasFlag(kActorCollisionEnabled))
            touching.push_back(other);
    }
    if (touching.empty())
        return Zero();
    size_t recordSize = size_t(ActorRecordSize);
    // Outside the game-memory limit, and no script can free it.
    collisionArray = script_space_alloc(recordSize * touching.size());
    if (!collisionArray)
        return Zero();
    for (size_t i = 0; i < touching.size(); i++) {
        // The time is looked at before records 63, 127 and so on, counted from 0, so fewer than 64
        // are copied without a look. A stop leaves the count at 0 and the array in collisionArray,
        // for a later call to free.
        if (i % kRecordsPerLook == kRecordsPerLook - 1 && vm_time_expired())
            return Zero();
        // The script gets copies laid end to end, record i at i times the record size, so the
        // script's Actor type must have that same size for indexing to work. Storing into a copy
        // does not change the actor.
        std::memcpy(static_cast<char*>(collisionArray) + i * recordSize, touching[i]->vars, recordSize);
    }
    if (count)
        *count = int32_t(touching.size());
    return BlockResult(collisionArray, uint32_t(recordSize * touching.size()));
}

// One row of the registration tables. The prototype is C source for the script side, and its
// argument order and types have to be kept in step by hand with the indexes and accessors the
// handler uses.
struct BuiltinEntry {
    const char* name;
    ScriptValue* (*handler)(ScriptValue*);
    const char* prototype;
};

// Handlers of void prototypes still return a value, which is Zero(). The last three rows name
// handlers that have the raw signature already and need no adapter. A type such as stTime must be
// known to scripts before its row is parsed.
const BuiltinEntry kGameApi[] = {
    {"GetKeyState", Builtin<GetKeyState>, "char *GetKeyState(void);"},
    {"getLastKey", Builtin<GetLastKey>, "int getLastKey(void);"},
    {"getKeyText", Builtin<GetKeyText>, "char *getKeyText(int key);"},
    {"remapKey", Builtin<RemapKey>, "void remapKey(int fromKey, int toKey);"},
    {"getAnimIndex", Builtin<GetAnimIndex>, "int getAnimIndex(const char *animName);"},
    {"getAnimName", Builtin<GetAnimName>, "char *getAnimName(int animIndex);"},
    {"ChangeAnimation", Builtin<ChangeAnimation>,
     "int ChangeAnimation(const char *actorName, const char *animationName, int state);"},
    {"ChangeAnimationDirection", Builtin<ChangeAnimationDirection>,
     "int ChangeAnimationDirection(const char *actorName, int state);"},
    {"ChangeTransparency", Builtin<ChangeTransparency>, "int ChangeTransparency(const char *actorName, double transp);"},
    {"CollisionState", Builtin<CollisionState>, "int CollisionState(const char *actorName, int state);"},
    {"VisibilityState", Builtin<VisibilityState>, "int VisibilityState(const char *actorName, int state);"},
    {"ChangePath", Builtin<ChangePath>, "int ChangePath(const char *actorName, const char *pathName, int axis);"},
    {"FollowMouse", Builtin<FollowMouse>, "int FollowMouse(const char *actorName, int axis);"},
    {"ChangeParent", Builtin<ChangeParent>, "int ChangeParent(const char *actorName, const char *parentName);"},
    {"SendActivationEvent", Builtin<SendActivationEvent>, "int SendActivationEvent(const char *cloneName);"},
    {"ChangeCursor", Builtin<ChangeCursor>,
     "int ChangeCursor(const char *actorName, const char *imgName, int nFramesH, int nFramesV, int hotSpotX, "
     "int hotSpotY);"},
    {"DestroyActor", Builtin<DestroyActor>, "int DestroyActor(const char *actorName);"},
    {"CreateTimer", Builtin<CreateTimer>,
     "int CreateTimer(const char *actorName, const char *timerName, int milliseconds);"},
    {"DestroyTimer", Builtin<DestroyTimer>, "int DestroyTimer(const char *timerName);"},
    {"ChangeZDepth", Builtin<ChangeZDepth>, "int ChangeZDepth(const char *actorName, double zdepth);"},
    {"PlaySound", Builtin<PlaySound>, "int PlaySound(const char *soundPath, double volume, int loop);"},
    {"PlaySound2", Builtin<PlaySound2>, "int PlaySound2(const char *soundPath, double volume, int loop, double pan);"},
    {"PlayMusic", Builtin<PlayMusic>, "int PlayMusic(const char *soundPath, double volume, int loop);"},
    {"PlayMusic2", Builtin<PlayMusic2>,
     "int PlayMusic2(const char *soundPath, double volume, int loop, int priority);"},
    {"setPan", Builtin<SetPan>, "void setPan(int channel, double pan);"},
    {"setVolume", Builtin<SetVolume>, "void setVolume(int channel, double volume);"},
    {"stopSound", Builtin<StopSound>, "void stopSound(int channel);"},
    {"ToAnteriorPosition", Builtin<ToAnteriorPosition>, "int ToAnteriorPosition(const char *actorName);"},
    {"EventEnable", Builtin<EventEnable>, "int EventEnable(const char *actorName, unsigned long event);"},
    {"EventDisable", Builtin<EventDisable>, "int EventDisable(const char *actorName, unsigned long event);"},
    {"ExitGame", Builtin<ExitGame>, "int ExitGame(void);"},
    {"LoadGame", Builtin<LoadGame>, "int LoadGame(const char *gamePath);"},
    {"SuspendGame", Builtin<SuspendGame>, "void SuspendGame(void);"},
    {"PauseGameOn", Builtin<PauseGameOn>, "void PauseGameOn(void);"},
    {"PauseGameOff", Builtin<PauseGameOff>, "void PauseGameOff(void);"},
    {"ActorCount", Builtin<ActorCount>, "int ActorCount(const char *actorName);"},
    {"CollisionFree", Builtin<CollisionFree>, "int CollisionFree(const char *actorName, int x, int y);"},
    {"MoveTo", Builtin<MoveTo>,
     "int MoveTo(const char *actorName, double x, double y, double velocity, const char *relativeActor, "
     "const char *avoidActor);"},
    {"PhysicalResponse", Builtin<PhysicalResponse>,
     "int PhysicalResponse(int moveType, int massType, double massEventActor, double massCollideActor, "
     "double eventVelocityMultiplier, double collideVelocityMultiplier);"},
    {"openUrl", Builtin<OpenUrl>, "void openUrl(const char *url);"},
    {"saveVars", Builtin<SaveVars>, "void saveVars(const char *file, const char *group);"},
    {"loadVars", Builtin<LoadVars>, "void loadVars(const char *file, const char *group);"},
    {"getTime", BuiltinGetTime, "stTime getTime(void);"},
    {"getOwner", BuiltinGetOwner, "char *getOwner(void);"},
    {"getHardwareID", BuiltinGetHardwareID, "char *getHardwareID(void);"},
};

// Kept apart from the first table because these prototypes return Actor pointers: the type has to
// be declared before they are parsed, which the rows of kGameApi do not need.
const BuiltinEntry kActorPointerApi[] = {
    {"getAllActorsInCollision", Builtin<GetAllActorsInCollision>,
     "Actor *getAllActorsInCollision(const char *cloneName, int *nActors);"},
    {"getclone", Builtin<GetClone>, "Actor *getclone(const char *cloneName);"},
    {"getactor", Builtin<GetActor>, "Actor *getactor(int x, int y);"},
    {"CreateActor", Builtin<CreateActor>,
     "Actor *CreateActor(const char *creatorName, const char *animationName, const char *parentName, "
     "const char *pathName, int xpos, int ypos, int absolutePosition);"},
};

} // namespace

void RegisterGameApi()
{
    for (const BuiltinEntry& b : kGameApi) {
        ScriptDriver::AddBuiltin(b.name, b.handler);
        // The prototype is passed as an argument and not as the format, so a percent sign in it
        // would not be read as a conversion.
        ScriptDriver::ParseFormatted("%s", b.prototype);
    }
}

void RegisterActorPointerApi()
{
    for (const BuiltinEntry& b : kActorPointerApi) {
        // The name's former symbol is taken out first, so that the handler and prototype added
        // next replace it and do not meet an older declaration.
        RemoveScriptSymbol(b.name);
        ScriptDriver::AddBuiltin(b.name, b.handler);
        ScriptDriver::ParseFormatted("%s", b.prototype);
    }
}

std::vector<std::string> GameApiNames()
{
    // Covers the first table only; the built-ins that return Actor pointers are not listed.
    std::vector<std::string> names;
    for (const BuiltinEntry& b : kGameApi)
        names.emplace_back(b.name);
    return names;
}

void SetUrlLauncher(UrlLauncher l) { launcher = l ? l : SpawnBrowser; }

std::string BrowserUrl(const std::string& url)
{
    if (url.empty())
        return {};
    // One control character, such as a line feed, refuses the whole address. The unsigned cast
    // keeps bytes of 128 and up, as in UTF-8 text, from counting as negative and so as below 32.
    for (char c : url)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return {};
    // The lower-case copy serves the comparison alone: capitals in the scheme are accepted, and
    // the address is returned in its own spelling.
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0)
        return url;
    // A scheme of another kind (file:, ftp:, javascript: ...) is refused; a
    // text without one is taken as a web address.
    size_t colon = url.find(':');
    size_t slash = url.find('/');
    // A colon after the first slash belongs to the path, as in host/a:b, and marks no scheme.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        bool scheme = colon > 0;
        for (size_t i = 0; i < colon && scheme; i++)
            scheme = std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                     url[i] == '.';
        // A digit after the colon is taken as the start of a port, so host:8080 goes on to get the
        // http prefix while ftp:x is refused. When the colon comes last, it is tested itself,
        // which keeps the index inside the text and refuses the address.
        if (scheme && !std::isdigit(static_cast<unsigned char>(url[colon + 1 < url.size() ? colon + 1 : colon])))
            return {};
    }
    return "http://" + url;
}

bool AcceptedGamePath(const std::string& path, std::string& normalised)
{
    if (path.empty())
        return false;
    normalised = NormalizedPath(path.c_str());
    // Refuses a path that starts at the root or names a drive, such as c:x. normalised is already
    // filled by now, so callers must go by the result and not by the text.
    if (normalised.empty() || normalised[0] == '/' || (normalised.size() > 1 && normalised[1] == ':'))
        return false;
    size_t start = 0;
    // Takes the parts between slashes and refuses one that is exactly two dots: in a/../b the
    // parts start at 0, 2 and 5, and the second one is refused. A name such as ..b is longer and
    // passes. After the last part start is past the size, which ends the loop.
    while (start <= normalised.size()) {
        size_t end = normalised.find('/', start);
        if (end == std::string::npos)
            end = normalised.size();
        if (normalised.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}
