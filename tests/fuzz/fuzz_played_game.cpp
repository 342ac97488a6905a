// Fuzzes a game that is opened and played: the demo package with bytes
// changed where the input says, loaded by the package opener, then played
// for a few dozen frames under key presses and mouse moves and clicks that
// the input also gives, and cleared back to the empty game. A damaged
// package must fail its load cleanly; one that loads must play and clear
// without a crash, a hang or a leak.
//
// Input: a count byte n, then n patches of five bytes (u32 offset into the
// package, modulo its size; the byte to XOR in), then one event a byte pair
// per frame (kind, value).
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "actions/ActionServices.h"
#include "actors/ScenePort.h"
#include "device/DisplayDriver.h"
#include "device/KeyNames.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "game/GameEngine.h"
#include "game/GameWorkers.h"
#include "game/PackedFileStreams.h"
#include "game/PlayerMain.h"
#include "game/PlayerServices.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/DemoGame.h"

namespace {

std::vector<uint8_t> demo;
GameEngine* engine = nullptr;
GxRenderEngine* render = nullptr;
uint32_t clockNow = 1000;

uint32_t Clock() { return clockNow; }

void Push(uint8_t type, int key, int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.key.keysym.sym = static_cast<SDLKey>(key);
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
    } else if (type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP) {
        e.button.button = 1;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
    }
    engine->HandleEvent(e);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    key_names_init();
    ticks_set_raw_source(Clock);
    ticks_start();
    InstallActionSets();
    static ScenePort scene;
    InstallActorScenePort(&scene);
    engine = new GameEngine(new PlayerServices);
    engine->screenWidth = 320;
    engine->screenHeight = 240;
    GxRenderEngine::updateRectsHook = display_update_rects;
    render = new GxRenderEngine(OpenVideoMode(320, 240, 0, SDL_FULLSCREEN | SDL_HWSURFACE));
    engine->vault = render->vault;
    engine->CreateRootView();
    demo = DemoPackageBytes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> package = demo;
    size_t n = data[0], at = 1;
    for (size_t i = 0; i < n && at + 5 <= size; i++, at += 5) {
        uint32_t offset = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                          uint32_t(data[at + 3]) << 24;
        package[offset % package.size()] ^= data[at + 4];
    }

    SDL_RWops* stream = rw_from_mem(package.data(), static_cast<int>(package.size()));
    if (engine->LoadPackage(stream, EngineString("fuzz.dat")) == 1) {
        // A few dozen frames, an event before each.
        for (int frame = 0; frame < 40; frame++) {
            if (at + 2 <= size) {
                uint8_t kind = data[at], value = data[at + 1];
                at += 2;
                const int keys[] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_SPACE, SDLK_a};
                switch (kind % 5) {
                case 0:
                    Push(SDL_KEYDOWN, keys[value % 6], 0, 0);
                    break;
                case 1:
                    Push(SDL_KEYUP, keys[value % 6], 0, 0);
                    break;
                case 2:
                    Push(SDL_MOUSEMOTION, 0, value + 30, value % 240);
                    break;
                case 3:
                    Push(SDL_MOUSEBUTTONDOWN, 0, value + 30, value % 240);
                    Push(SDL_MOUSEBUTTONUP, 0, value + 30, value % 240);
                    break;
                default:
                    break;
                }
            }
            clockNow += 33;
            timers_run_due();
            SDL_Event tick;
            std::memset(&tick, 0, sizeof(tick));
            tick.type = kTickEvent;
            engine->HandleEvent(tick);
        }
    }
    // Back to the empty game with a new vault, as a load-game event does.
    engine->StartGame(0);
    engine->ClearGame();
    engine->ResetToEmptyGame();
    engine->ProcessPendingActorOps();
    engine->ClearPathRequests();
    delete render->vault;
    render->vault = new GxVault;
    engine->vault = render->vault;
    pack_table_uninstall();
    timers_clear();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    return 0;
}
