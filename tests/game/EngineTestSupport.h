// Shared set-up of the engine loop tests: SDL's dummy video with the device
// layer's screen, a render engine, the player's engine with services that
// stand in for paths, key registries and collisions, the root view, a clock
// the test moves by hand, and recorders behind the actor ports.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "actions/ActionSet.h"
#include "actions/KeyState.h"
#include "actors/ActorTestSupport.h"
#include "actors/Path.h"
#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/KeyNames.h"
#include "device/PauseScreen.h"
#include "game/GameWorkers.h"
#include "game/PlayerMain.h"
#include "game/PlayerServices.h"
#include "network/NetworkSession.h"

// A path through one key a frame: (xs[f], ys[f]) at frame f, relative to
// the first point (which is always (0, 0)); its frame count is its last
// frame, n - 1.
inline Path* MakePath(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys)
{
    size_t n = xs.size() > ys.size() ? xs.size() : ys.size();
    auto* p = new Path(EngineString(), static_cast<uint16_t>(n), static_cast<int32_t>(n - 1));
    for (size_t i = 0; i < n; i++)
        p->AddPoint(i < xs.size() ? xs[i] : 0, i < ys.size() ? ys[i] : 0);
    return p;
}

class TestServices : public PlayerServices {
public:
    void RemoveScriptSymbol(const EngineString& name) override
    {
        removedSymbols.push_back(name.GetChars());
        PlayerServices::RemoveScriptSymbol(name);
    }
    std::vector<std::string> removedSymbols;
};

// Key-down calls with the held index the dispatch received.
class HeldKeySets : public RecordingSets {
public:
    int OnKeyDown(ActionSet* s, Actor* a, int32_t k, int32_t held, uint32_t serial, int32_t g) override
    {
        keyDowns.push_back({a, k, held});
        if (onKey)
            onKey(a);
        return RecordingSets::OnKeyDown(s, a, k, held, serial, g);
    }
    // Runs inside every key-down call when set.
    std::function<void(Actor*)> onKey;
    // What button-down answers: 1 lets the actor be dragged.
    int OnMouseButtonDown(ActionSet* s, Actor* a, int32_t b, uint32_t serial) override
    {
        RecordingSets::OnMouseButtonDown(s, a, b, serial);
        return dragOnPress ? 1 : 0;
    }
    struct KeyDown {
        Actor* actor;
        int32_t key, held;
    };
    std::vector<KeyDown> keyDowns;
    bool dragOnPress = false;
};

// MoveTo's side: the paths that reach actors.
class RecordingMotion : public ActorMotionPort {
public:
    void FollowFoundPath(Actor* a, Path* p) override
    {
        Followed f{a, p != nullptr, 0, 0};
        if (p) {
            f.endX = p->GetX(p->lastFrame);
            f.endY = p->GetY(p->lastFrame);
            delete p;
        }
        followed.push_back(f);
    }
    struct Followed {
        Actor* actor;
        bool path;
        int32_t endX, endY; // the path's end, relative to its start
    };
    std::vector<Followed> followed;
};

class EngineLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        cevideo_quit();
        TheDisplay() = DisplayDriverState();
        device_system_reset();
        device_shell_reset();
        pause_screen_reset();
        key_names_init();
        HandClockNow() = 1000;
        ticks_set_raw_source(HandClock);
        ticks_start();
        services = new TestServices;
        engine = new GameEngine(services);
        engine->screenWidth = 320;
        engine->screenHeight = 240;
        screen = OpenVideoMode(320, 240, 0, SDL_FULLSCREEN | SDL_HWSURFACE);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        GxRenderEngine::updateRectsHook = display_update_rects;
        render = new GxRenderEngine(screen);
        engine->vault = render->vault;
        engine->CreateRootView();
        // Axis stands at the screen's centre; here game and screen places
        // are one.
        engine->rootActor->SetPos(0, 0, 0);
        engine->InstallPauseSeam();
        InstallActionSetPort(&sets);
        InstallActorScenePort(&scene);
        InstallActorScriptPort(&scripts);
        InstallActorMotionPort(&motion);
        EventSerial = 0;
        InputEvent = 0;
        MeasuredFrameRate = 30;
        ReadyFlag.store(0);
        TickPending.store(0);
        FlushEvents();
    }
    void TearDown() override
    {
        engine->StartGame(0);
        engine->clearingInProgress = 1;
        DestroyAllPooledActors();
        engine->clearingInProgress = 0;
        engine->ProcessPendingActorOps();
        delete engine;
        engine = nullptr;
        delete render;
        render = nullptr;
        GxRenderEngine::updateRectsHook = SDL_UpdateRects;
        InstallActionSetPort(nullptr);
        InstallActorScenePort(nullptr);
        InstallActorScriptPort(nullptr);
        InstallActorMotionPort(nullptr);
        timers_clear();
        ticks_set_raw_source(nullptr);
        ticks_start();
        CloneCounters.Clear();
        ActivatedActors.Clear();
        AnimationLists.Clear();
        cevideo_quit();
        TheDisplay() = DisplayDriverState();
        pause_screen_reset();
        FlushEvents();
        KeyDownActionSets.Clear();
        KeyUpActionSets.Clear();
        ResetKeyState();
        SDL_Quit();
    }

    static void FlushEvents()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    // Handles every queued event, as the loop would.
    int HandleQueued()
    {
        int n = 0;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            engine->HandleEvent(e);
            n++;
        }
        return n;
    }
    // One tick after ms more of the clock.
    void TickAfter(uint32_t ms)
    {
        HandClockNow() += ms;
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = kTickEvent;
        engine->HandleEvent(e);
    }
    void Key(uint8_t type, int32_t sym)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        e.key.keysym.sym = static_cast<SDLKey>(sym);
        engine->HandleEvent(e);
    }
    void Button(uint8_t type, int32_t x, int32_t y, uint8_t button = 1)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
        engine->HandleEvent(e);
    }
    void Motion(int32_t x, int32_t y)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
        engine->HandleEvent(e);
    }
    // A live, activated actor (running game), optionally with a set.
    Actor* Live(const char* name, FakeSet* set = nullptr, uint32_t type = kActorSprite, int32_t w = 0,
                int32_t h = 0)
    {
        Actor* a = new Actor(EngineString(name), nullptr, type, w, h, set ? RecordingSets::Wrap(*set) : nullptr, 1,
                             -1);
        a->PostInit();
        a->Activate(0);
        engine->ProcessPendingActorOps();
        return a;
    }
    // A filled box actor at (x, y) of w x h that answers hit tests.
    Actor* Box(const char* name, FakeSet* set, int32_t x, int32_t y, int32_t w, int32_t h, int32_t depth)
    {
        Actor* a = Live(name, set, kActorRegionFilled);
        a->rectNode->MoveAndResize(x, y, w, h);
        a->SetZDepth(depth);
        a->SetTransparency(0);
        return a;
    }
    // Files a name in the registry of sets with key-down (or key-up)
    // handlers; the engine goes by the names.
    void KeySet(const char* name, FakeSet& set, bool up = false)
    {
        (up ? KeyUpActionSets : KeyDownActionSets).Add(EngineString(name), RecordingSets::Wrap(set));
    }
    // Marks the game running without the steps of a start.
    void Run() { engine->running = 1; }
    // Starts the game as the package opener does.
    void Start() { ASSERT_EQ(engine->StartGame(1), 1) << SDL_GetError(); }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    TestServices* services = nullptr;
    HeldKeySets sets;
    FakeScene scene;
    RecordingScripts scripts;
    RecordingMotion motion;
};
