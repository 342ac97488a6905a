// The engine the actor-level fuzz targets play on: a dummy 240x320 screen
// with its render engine, a game engine with an empty vault, the root actor
// (and the view, where asked), made once per process; the clear between
// inputs that recycles every actor but the view, and takes back what the
// input added to the root's and the view's animations; and the record fuzzers' pick of a
// game-file version by an input's first byte.
#pragma once
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "actors/AnimationList.h"
#include "actors/Sequence.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

// The game-file version an input's first byte picks out of versions, made
// the current one with the string switches that go with it.
template <size_t N>
inline uint32_t PickGameFileVersion(uint8_t byte, const uint32_t (&versions)[N])
{
    uint32_t version = versions[byte % N];
    GameFileVersion = version;
    CountedStrings = version >= 15;
    StringsScrambled = version >= 16;
    return version;
}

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
        rootEntries = root->animations ? root->animations->Count() : 0;
        if (withView) {
            auto* view = new Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1);
            view->PostInit();
            viewEntries = view->animations ? view->animations->Count() : 0;
        }
    }

    // Stops the game and recycles every pooled actor but the view, newest
    // first; the view stays for the next input.
    void ClearAllButView()
    {
        engine->ProcessPendingActorOps();
        engine->running = 0;
        engine->clearingInProgress = 1;
        ActorList* views = ActorsByName.FindStr("view");
        Actor* view = views && views->count ? *views->begin() : nullptr;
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
        if (view) {
            engine->viewActor = view;
            DropInputAnimations(view, viewEntries);
        }
        DropInputAnimations(root, rootEntries);
    }

    // Actors of an input named "view" or "Axis" share the kept actor's
    // animation list, whose entries the player deletes with the last actor
    // of the name; the kept actors outlive every input (and the static list
    // map, at exit), so what an input added goes here instead.
    static void DropInputAnimations(Actor* kept, int32_t entries)
    {
        AnimationList* list = kept->animations;
        if (!list)
            return;
        while (list->Count() > entries) {
            Sequence* entry = list->ordered.tail->value;
            list->ordered.PopBack();
            if (Sequence** named = list->byName.Find(entry->entryName); named && *named == entry)
                list->byName.Remove(entry->entryName);
            if (kept->currentEntry == entry)
                kept->currentEntry = nullptr;
            delete entry;
        }
    }

    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    int32_t rootEntries = 0, viewEntries = 0; // the kept actors' own animation entries
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
};
