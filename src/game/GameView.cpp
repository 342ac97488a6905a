// Keeping the screen on the view actor, suspending and resuming the game for
// the pause screen, and the keys held down, delivered to the key-down
// handlers once per frame.
#include <SDL/SDL.h>

#include <cstring>
#include <vector>

#include "actions/ActionSet.h"
#include "actions/KeyState.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "device/PauseClock.h"
#include "device/PauseScreen.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "network/NetworkSession.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

// A position in whole pixels: 1/32 pixel added, the fraction cleared.
GxFixed Snap(int64_t v)
{
    return static_cast<GxFixed>((v + 64) & ~static_cast<int64_t>(2047));
}

int MayPause(void* context)
{
    auto* engine = static_cast<GameEngine*>(context);
    return engine->running && engine->pauseOnFocusLoss && engine->frameCounter > engine->TickRate() &&
           !engine->suspended;
}

void SuspendFromPause(void* context, int on)
{
    auto* engine = static_cast<GameEngine*>(context);
    if (on)
        engine->AfterPauseEntered();
    else
        engine->AfterPauseLeft();
}

void ThawClock(void*)
{
    ticks_resume();
}

} // namespace

void GameEngine::InstallPauseSeam()
{
    PauseSeam seam;
    seam.context = this;
    seam.mayPause = MayPause;
    seam.suspend = SuspendFromPause;
    seam.clockThaw = ThawClock;
    pause_set_seam(seam);
}

void GameEngine::FollowView()
{
    Actor* view = viewActor;
    Actor* root = rootActor;
    if (!view || !root || !view->IsValid())
        return;
    GxImage* viewNode = view->ImageNode();
    GxImage* rootNode = root->ImageNode();
    if (!viewNode || !rootNode)
        return;
    GxFixed x, y;
    if (view->parent == root) {
        viewNode->ComputeTransform();
        x = Snap(viewNode->localTransform.x);
        y = Snap(viewNode->localTransform.y);
    } else {
        viewNode->RecomputeUp();
        const GxTransform& v = viewNode->compositeTransform;
        const GxTransform& r = rootNode->compositeTransform;
        // A root scaled to nothing maps no screen place back.
        if (r.xScale == 0 || r.yScale == 0)
            return;
        x = Snap((static_cast<int64_t>(v.x) - r.x) * 2048 / r.xScale);
        y = Snap((static_cast<int64_t>(v.y) - r.y) * 2048 / r.yScale);
    }
    root->SetPos(x * (-1.0 / 2048), y * (-1.0 / 2048), 0);
}

void GameEngine::Suspend(int on)
{
    network->SetSuspended(on != 0);
    if (!on) {
        ticks_resume();
        return;
    }
    // Freezing keeps the first frozen value and suspends the audio.
    ticks_freeze();
}

void GameEngine::AfterPauseEntered()
{
    Suspend(1);
    suspended = 1;
    ResetRecentKeys();
}

int GameEngine::ShowPauseScreen(int show)
{
    if (show) {
        if (!suspended && pause_enter()) {
            AfterPauseEntered();
            ThePauseScreen().suspended = 1;
        }
        if (suspended)
            ResetRecentKeys();
        return suspended;
    }
    if (!suspended || !pause_leave())
        return 0;
    ThePauseScreen().suspended = 0;
    AfterPauseLeft();
    return 1;
}

void GameEngine::AfterPauseLeft()
{
    if (GxRenderEngine* render = GxRenderEngine::Instance()) {
        if (render->tree && render->tree->root)
            render->tree->root->MarkDirty();
        // The window showed the pause screen: all of it is drawn again.
        render->dirtyRects.AddRect(render->screenRect);
    }
    if (!scriptPause) {
        network->SetSuspended(0);
        ticks_resume();
    }
    suspended = 0;
    // Every key held when the pause began is released for the game.
    for (auto& node : PressedKeys) {
        if (node.key < 0 || node.key >= 512)
            continue;
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        e.key.keysym.sym = static_cast<SDLKey>(node.key);
        SDL_PushEvent(&e);
    }
    ResetKeyState();
}

void GameEngine::DeliverHeldKeys()
{
    if (running)
        ::DeliverHeldKeys();
}
