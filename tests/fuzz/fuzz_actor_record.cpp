// Fuzzes the actor record reader with arbitrary bytes. The first byte picks
// the game-file version and the string switches, the rest is read as one
// actor record into a running or stopped engine on a dummy screen. An actor
// that loads is stepped for a few frames, its script block copied out and
// back, then it is destroyed with every other actor.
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
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

namespace {

const uint32_t kVersions[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 14, 15, 16, 22, 23, 26, 28, 31, 38, 39, 43, 50, 54, 55};

struct World {
    World()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_Init(SDL_INIT_VIDEO);
        screen = SDL_SetVideoMode(240, 320, 16, SDL_SWSURFACE);
        render = new GxRenderEngine(screen);
        engine = new GameEngine(new ActorGameServices);
        engine->vault = new GxVault;
        root = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 0, 0, nullptr, 0, -1);
        engine->rootActor = root;
        auto* view = new Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1);
        view->PostInit();
    }
    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    World& w = TheWorld();
    uint32_t version = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
    GameFileVersion = version;
    CountedStrings = version >= 15;
    StringsScrambled = version >= 16;
    w.engine->running = (data[0] & 0x80) != 0;
    w.engine->keepSettings = (data[0] & 0x40) != 0;
    ByteReader in(data + 1, size - 1);
    SDL_ClearError();
    if (Actor* a = LoadActor(in, version)) {
        ActorRef ref(a);
        a->Activate(0);
        for (int i = 0; i < 3; i++) {
            a->UpdateForFrame(w.engine->running != 0, i > 0);
            a->UpdateScriptVars(-1);
            a->ApplyScriptVars(-1, 0);
        }
        w.render->tree->UpdateAll();
        if (ActorRef(a).Get())
            a->SetAnimationFrame(static_cast<int32_t>(size));
    }
    w.engine->ProcessPendingActorOps();
    w.engine->running = 0;
    w.engine->clearingInProgress = 1;
    // Everything but the view goes; the view stays for the next input.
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
    w.engine->clearingInProgress = 0;
    w.engine->ProcessPendingActorOps();
    if (view)
        w.engine->viewActor = view;
    w.engine->keepSettings = 0;
    return 0;
}
