/*
 * Builds the SDL screen, then the render engine, then the game engine, and takes them down in
 * reverse, stopping the game first while both engines still exist.
 */
#include "BenchEngine.h"

#include <new>

#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

BenchEngine::BenchEngine(GameServices* services, int width, int height)
{
    SDL_Init(SDL_INIT_VIDEO);
    screen = SDL_SetVideoMode(width, height, 16, SDL_SWSURFACE);
    render = new GxRenderEngine(screen);
    engine = new GameEngine(services);
    engine->vault = new GxVault;
    engine->screenWidth = static_cast<uint16_t>(width);
    engine->screenHeight = static_cast<uint16_t>(height);
}

BenchEngine::~BenchEngine()
{
    StopGame();
    timers_clear();
    delete engine->vault;
    delete engine;
    delete render;
    // Drops the clock function a benchmark's scene may have installed.
    ticks_set_raw_source(nullptr);
    SDL_Quit();
}

void BenchEngine::StartWithRoot(int32_t width, int32_t height)
{
    // Built in place inside this object, so the root must never be deleted, only destroyed by an
    // explicit destructor call.
    root = ::new (rootStorage_) Actor(EngineString("Axis"), nullptr, kActorFullScreen, width, height, nullptr, 0, -1);
    engine->rootActor = root;
    engine->running = 1;
}

Actor* BenchEngine::AddView()
{
    auto* view = new Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1);
    view->PostInit();
    return view;
}

void BenchEngine::StopGame()
{
    // A null root means already stopped, so a derived destructor may stop early and the base
    // destructor's call does nothing.
    if (!root)
        return;
    engine->running = 0;
    engine->clearingInProgress = 1;
    engine->Services().DestroyAllActors();
    root->~Actor();
    root = nullptr;
    engine->clearingInProgress = 0;
    engine->ProcessPendingActorOps();
}
