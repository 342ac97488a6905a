// The engine the actor-level fuzz targets play on: a dummy 240x320 screen
// with its render engine, a game engine with an empty vault, the root actor
// (and the view, where asked), made once per process; and the clear between
// inputs that recycles every actor but the view.
#pragma once
#include <SDL/SDL.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "game/GameEngine.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

struct FuzzEngine {
    FuzzEngine(GameServices* services, bool withView)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_Init(SDL_INIT_VIDEO);
        screen = SDL_SetVideoMode(240, 320, 16, SDL_SWSURFACE);
        render = new GxRenderEngine(screen);
        engine = new GameEngine(services);
        engine->vault = new GxVault;
        root = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 0, 0, nullptr, 0, -1);
        engine->rootActor = root;
        if (withView) {
            auto* view = new Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1);
            view->PostInit();
        }
    }

    // Stops the game and recycles every pooled actor but the view, newest
    // first; the view stays for the next input.
    void ClearAllButView()
    {
        engine->ProcessPendingActorOps();
        engine->running = 0;
        engine->clearingInProgress = 1;
        DynArray<Actor*>* views = ActorsByName.FindStr("view");
        Actor* view = views && views->count ? views->data[0] : nullptr;
        std::vector<ActorRef> all;
        for (auto& node : ActorsByName)
            for (Actor* a : node.value)
                if (a != view)
                    all.emplace_back(a);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (Actor* a = it->Get(); a && IsPooledActor(a))
                GameEngine::RecycleActor(a);
        engine->clearingInProgress = 0;
        engine->ProcessPendingActorOps();
        if (view)
            engine->viewActor = view;
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
};
