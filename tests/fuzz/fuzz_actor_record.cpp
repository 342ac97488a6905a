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

#include "FuzzEngine.h"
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

struct World : FuzzEngine {
    World() : FuzzEngine(new ActorGameServices, true) {}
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
    uint32_t version = PickGameFileVersion(data[0], kVersions);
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
    w.ClearAllButView();
    w.engine->keepSettings = 0;
    return 0;
}
