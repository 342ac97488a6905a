// Starting and stopping the game. Starting resets the per-run state, checks
// the screen and starts the tick thread at the game's frame rate; stopping
// destroys the live actors, lets go of sounds and music, resets regions,
// collisions and queues, and keeps a slow tick running.
#include <SDL/SDL.h>

#include <vector>

#include "actions/ActionSet.h"
#include "actions/KeyState.h"
#include "actions/PathFinder.h"
#include "actors/ActivationRegion.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/AnimationList.h"
#include "actors/Axis.h"
#include "device/DisplayDriver.h"
#include "device/PauseClock.h"
#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "game/GameWorkers.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/tracked_allocator.h"
#include "network/NetworkSession.h"
#include "sprite/GxNode.h"

namespace {

std::vector<ActorRef> AllActors()
{
    std::vector<ActorRef> all;
    CollectAllActors(all);
    return all;
}

// The frames an edited game shows only while it is stopped: the region
// boxes and the view's frame.
bool IsEditingFrame(const Actor& a)
{
    return a.type == kActorView || a.type == kActorRegionWire || a.type == kActorRegionFilled;
}

} // namespace

int GameEngine::StartGame(int run, bool clearFollows)
{
    run = run ? 1 : 0;
    if (!suspended && scriptPause) {
        network->SetSuspended(0);
        ticks_resume();
        scriptPause = 0;
    }
    firstFrame = builtInFont = buttonHeld = networkPause = 0;
    network->firstFrameDrawn = 0;
    PathFinder::DestroyAll();
    if (running == run)
        return 1;

    services->ResetScriptRunState();
    const uint8_t wasRunning = running;
    running = static_cast<uint8_t>(run);
    // The game memory cap holds while the game runs.
    xmem_game_running = run != 0;
    GameHeapSetRunning(run != 0);
    PurgeIdleActors(true);
    ResetKeyState();
    if (!fromPackage)
        collisionSet.Clear();
    if (rootActor) {
        GxImage* node = rootActor->ImageNode();
        if (run) {
            if (node) {
                rootStartX = node->localTransform.x >> kGxFixedShift;
                rootStartY = node->localTransform.y >> kGxFixedShift;
            }
            lastKey = 0;
            scriptKeyMap.Clear();
        }
        if (node)
            node->MarkDirty();
    }
    if (!fromPackage)
        for (const ActorRef& ref : AllActors())
            if (Actor* a = ref.Get(); a && IsEditingFrame(*a))
                if (GxImage* node = a->ImageNode())
                    node->SetVisible(run ? 0 : 1);
    AnimationList::ResetAll();

    if (run) {
        if (TheAxis && rootActor == TheAxis)
            TheAxis->ApplyGridSettings(viewGrid);
        services->ClearCompileMessages();
        ZeroGameVariables();
        if (!viewActor) {
            if (Actor* view = AsActor(FindActor(EngineString("view"), false, false, true)))
                view->SetViewSize(screenWidth, screenHeight, 0);
        }
        PrepareActivationRegions();
        if (!fromPackage) {
            ActionSet::RelinkAllScripts();
            // The index of an edited game: its live templates by name.
            actorIndex.Clear();
            for (const ActorRef& ref : AllActors())
                if (Actor* a = ref.Get())
                    if (a->HasFlag(kActorPostInitialised)) {
                        actorIndex.Add(a->name, ActorIndexEntry());
                        actorIndex.Add(a->cloneName, ActorIndexEntry());
                    }
            std::vector<ActionSet*> sets;
            for (auto& node : AllActionSets)
                sets.push_back(node.value);
            for (ActionSet* set : sets)
                ActionSet::RegisterInheritedKeyHandlers(set);
        }
        frameCounter = 0;
        if (!gameTitle.IsEmpty())
            cevideo_set_caption(gameTitle.GetChars());
        if (!CheckResolution(Screen(), screenWidth, screenHeight)) {
            // The game did not start: it is not left marked as running.
            running = wasRunning;
            xmem_game_running = wasRunning != 0;
            GameHeapSetRunning(wasRunning != 0);
            return 0;
        }
        if (!showMouseCursor)
            SDL_ShowCursor(SDL_DISABLE);
        uint32_t interval = 1000u / TickRate();
        FrameInterval.store(interval < 2 ? 2 : interval);
        tickThread->Restart();
        SDL_EnableKeyRepeat(0, 0);
        lastFrameTime = ticks_get();
        return 1;
    }

    clearingInProgress = 1;
    // While the player shuts down, or another game is loaded, the clear of
    // the whole game takes every actor apart next, in one pass; the regions,
    // which go first, forget their actors at once. A stop request leaves
    // the actors that remain to the process's end.
    if (IsShuttingDown() || clearFollows)
        ActivationRegion::ForgetAllMembers();
    else
        for (const ActorRef& ref : AllActors()) {
            if (vm_stop_requested())
                break;
            if (Actor* a = ref.Get())
                if (a->IsAlive())
                    RecycleActor(a);
        }
    clearingInProgress = 0;
    network->Shutdown();
    // Clone numbering goes on from the highest index that remains (the
    // clear that follows counts it itself).
    if (!clearFollows) {
        std::vector<EngineString> names;
        for (auto& node : ActorsByName)
            names.push_back(node.key);
        for (const EngineString& name : names) {
            CloneCounters.Remove(name);
            int32_t highest = 0;
            if (HighestCloneIndex(name, false, highest))
                CloneCounters.Add(name, highest);
        }
    }
    for (auto& node : actorIndex)
        node.value.destroyed = 0;
    FreeSounds();
    StopMusic();
    ResetMixerVolumes();
    ActivationRegion::ResetAll();
    ClearContactPairs();
    ProcessPendingActorOps();
    ClearPathRequests();
    FrameInterval.store(kStoppedFrameInterval);
    tickThread->Restart();
    SDL_EnableKeyRepeat(500, 30);
    if (!fromPackage)
        viewActor = FindViewActor();
    file_table_close_all();
    lastFrameTime = ticks_get();
    return 1;
}
