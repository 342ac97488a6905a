// The engine that the actor, action and script tests run on: an SDL
// dummy-video screen with its render engine, a game engine with an empty
// vault, the root actor embedded as the engine's Axis is (clearing a game
// leaves it), and a tick clock the test moves by hand. Each fixture adds
// its own ports and its own checks around StartEngine and StopEngine.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorTimer.h"
#include "actors/AnimationList.h"
#include "device/PauseClock.h"
#include "device/TimerService.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

// The milliseconds the tick clock reads while a test bed runs.
inline uint32_t& HandClockNow()
{
    static uint32_t now = 1000;
    return now;
}
inline uint32_t HandClock() { return HandClockNow(); }

class EngineTestBed {
protected:
    // Call through ASSERT_NO_FATAL_FAILURE.
    void StartEngine(GameServices* services, int width, int height)
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(width, height, 16, SDL_SWSURFACE);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        render = new GxRenderEngine(screen);
        engine = new GameEngine(services);
        engine->vault = new GxVault;
        engine->screenWidth = width;
        engine->screenHeight = height;
        HandClockNow() = 1000;
        ticks_set_raw_source(HandClock);
        ticks_start();
    }
    void MakeRoot()
    {
        root = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 1000, 1000, nullptr, 0, -1);
        engine->rootActor = root;
    }
    // After the fixture has cleared its actors.
    void ReleaseRoot()
    {
        if (engine->rootActor == root)
            root->~Actor();
    }
    // The engine and the screen go; the clock and the actor tables start
    // afresh.
    void CloseEngine()
    {
        delete engine->vault;
        engine->vault = nullptr;
        delete engine;
        engine = nullptr;
        delete render;
        render = nullptr;
        timers_clear();
        ticks_set_raw_source(nullptr);
        ticks_start();
        CloneCounters.Clear();
        ActivatedActors.Clear();
        AnimationLists.Clear();
        ActorDepthBase = 0;
        GameFileVersion = 0;
        SDL_Quit();
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
};
