// The engine the actor benchmarks play on: SDL's video at the given size
// with its render engine and a game engine of the given services with an
// empty vault; StartWithRoot adds the root actor, embedded as the engine's
// Axis is, and starts the game. StopGame (or the destructor) destroys every
// actor and the root; the destructor then closes the engine and SDL.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "actors/Actor.h"

class GameEngine;
class GameServices;
class GxRenderEngine;

class BenchEngine {
public:
    BenchEngine(GameServices* services, int width, int height);
    ~BenchEngine();
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;

    void StartWithRoot(int32_t width = 0, int32_t height = 0);
    // A plain view actor under the root.
    Actor* AddView();
    void StopGame();

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;

private:
    alignas(Actor) unsigned char rootStorage_[sizeof(Actor)];
};
