// One frame of the game: what other threads handed over, held keys, the frame
// time, every actor's motion and animation, mouse drag and hover, the
// collision pass, the view, the snapshots, the cursor, the regions, drawing
// and the count. Motion follows the actor's paths (the y path steps with the
// x path's direction when both are set) or its velocities, scaled by the
// motion factor when the game asks for frame-rate independent motion.
#include <SDL/SDL.h>

#include <cmath>
#include <vector>

#include "actions/ActionSet.h"
#include "actors/ActivationRegion.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/Path.h"
#include "device/DisplayDriver.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "game/GameWorkers.h"
#include "game/MouseCursor.h"
#include "interpreter/machine/run_limit.h"
#include "network/NetworkSession.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"

namespace {

constexpr uint32_t kIdleRelease = 30000;

// How far ahead of the actor it moves the motion pass asks for an actor's
// record, and then for its variables and node, which the record points to.
constexpr size_t kRecordsAhead = 16, kPartsAhead = 8;
// How many actors the tick moves between two looks at a stop request.
constexpr size_t kActorsBetweenStopLooks = 1024;

// The whole pixels of a node coordinate: its fraction dropped (the shift
// floors, so that a negative place read back and written again stays put).
double NodePixels(GxFixed v)
{
    return static_cast<double>(v >> kGxFixedShift);
}

} // namespace

double GameEngine::MotionFactor(uint32_t elapsed, uint32_t interval)
{
    if (interval == 0)
        return 1.0;
    double factor = static_cast<double>(elapsed / interval);
    return factor < 0.9 ? 0.9 : factor;
}

void GameEngine::Tick()
{
    int sx = 0, sy = 0;
    SDL_GetMouseState(&sx, &sy);
    // The point the events give for the same place of the window.
    display_translate_point(&sx, &sy);
    const int32_t rememberedX = sx, rememberedY = sy;
    TickPending.store(0);
    ReadyFlag.store(0);

    network->Pump(1);
    ProcessPendingActorOps();
    PurgeIdleActors(false);
    DeliverHeldKeys();
    network->RunDueEvents();

    const uint32_t now = ticks_get();
    const uint32_t elapsed = now - lastFrameTime;
    MeasuredFrameRate = elapsed ? static_cast<uint32_t>(1000.0 / elapsed) : 1000u;
    motionFactor = frameRateIndependent ? MotionFactor(elapsed, FrameInterval.load()) : 1.0;
    if (running && MeasuredFrameRate > TickRate())
        MeasuredFrameRate = TickRate();
    lastFrameTime = now;

    // A stop request ends the player: the frame is left where it is, so that
    // a frame of many actors does not hold up the end.
    CollectAllActors(walk);
    const size_t count = walk.size();
    for (size_t i = 0; i < count; ++i) {
        if (i % kActorsBetweenStopLooks == 0 && vm_stop_requested())
            return;
        if (i + kRecordsAhead < count)
            PrefetchActorRecord(walk[i + kRecordsAhead].actor);
        if (i + kPartsAhead < count)
            if (const Actor* ahead = walk[i + kPartsAhead].Get())
                PrefetchActorParts(ahead);
        if (Actor* actor = walk[i].Get())
            UpdateActorMotion(actor);
    }

    if (vm_stop_requested())
        return;
    if (running)
        TrackMouse();
    RunCollisionPass();
    if (running && viewActor)
        FollowView();
    if (vm_stop_requested())
        return;
    SnapshotTrackedActors();
    if (vm_stop_requested())
        return;

    GxRenderEngine* render = GxRenderEngine::Instance();
    if (!running || showMouseCursor) {
        const ActorCursor* cursor = hoverActor && hoverActor->IsValid() ? hoverActor->GetCursor() : nullptr;
        if (cursor && cursor->framesAcross != 0) {
            CursorRecord record;
            record.image = cursor->image;
            record.horizontalFrames = cursor->framesAcross;
            record.verticalFrames = cursor->framesDown;
            record.hotSpotX = cursor->hotX;
            record.hotSpotY = cursor->hotY;
            record.animate = cursor->animated;
            SetMouseCursor(render, &record, rememberedX, rememberedY);
        } else {
            SetMouseCursor(render, nullptr, rememberedX, rememberedY);
        }
    }

    if (running && firstFrame) {
        ActivationRegion::UpdateAll();
        Actor* view = viewActor;
        if (view && view->IsValid() && !view->HasFlag(kActorCreateDelivered | kActorCreatePending) &&
            view->actionSet)
            ActionSets().OnCreate(view->actionSet, view);
    }

    if (render)
        render->Draw();
    RecreateScreen();

    firstFrame = 1;
    frameCounter++;
    mouseX = rememberedX;
    mouseY = rememberedY;
    // What the session sends its peers.
    network->firstFrameDrawn = 1;
    network->mouseX = mouseX;
    network->mouseY = mouseY;
}

// Steps a path position by a direction byte; at either end of the path the
// path-finish event runs (while the game runs) and the position wraps.
// False when the event left the actor without the path it was stepping.
bool GameEngine::StepPath(Actor* actor, Path* path, uint8_t direction, double& position, bool pairedY)
{
    ActorVars* v = actor->vars;
    double at = std::trunc(position);
    double other = std::trunc(v->pathypos);
    if (direction == FORWARD) {
        at += 1;
        other += 1;
    } else if (direction == BACKWARD) {
        at -= 1;
        other -= 1;
    }
    position = at;
    if (pairedY)
        v->pathypos = other;
    const int32_t frames = path->lastFrame;
    const bool pastEnd = at >= frames, beforeStart = at < 0;
    if (!pastEnd && !beforeStart)
        return true;
    ActorRef ref(actor);
    if (running)
        actor->OnPathFinish();
    if (!ref.Get())
        return false;
    if (pastEnd) {
        position = 0;
        if (pairedY)
            v->pathypos = 0;
    } else {
        position = frames - 1;
        if (pairedY)
            v->pathypos = actor->yPath ? actor->yPath->lastFrame - 1 : 0;
    }
    return true;
}

void GameEngine::UpdateActorMotion(Actor* actor)
{
    const bool alive = actor->IsAlive();
    if (!alive && !(actor->HasFlag(kActorAnimatesStopped) && !running))
        return;
    const bool owned = actor->IsLocallyOwned();
    ActorVars* v = actor->vars;
    ActorRef ref(actor);

    if (!actor->HasFlag(kActorNetworkControlled) || owned) {
        GxImage* node = actor->ImageNode();
        if (actor->xPath && actor->yPath) {
            double position = v->pathxpos;
            // The y path walks with the x path's direction and wraps with it.
            if (!StepPath(actor, actor->xPath, actor->xPathDirection, position, true))
                return;
            v->pathxpos = position;
            if (actor->xPath && actor->yPath)
                actor->SetPos(double(actor->originX) + actor->xPath->GetX(static_cast<int32_t>(v->pathxpos)),
                              double(actor->originY) + actor->yPath->GetY(static_cast<int32_t>(v->pathypos)), 0);
        } else {
            bool yDone = false;
            if (actor->xPath) {
                double position = v->pathxpos;
                if (!StepPath(actor, actor->xPath, actor->xPathDirection, position, false))
                    return;
                v->pathxpos = position;
                node = actor->ImageNode();
                if (actor->xPath)
                    actor->SetPos(double(actor->originX) + actor->xPath->GetX(static_cast<int32_t>(v->pathxpos)),
                                  node ? NodePixels(node->localTransform.y) : v->y, 0);
            } else {
                if (alive && v->xvelocity != 0)
                    actor->SetPos(v->x + v->xvelocity * motionFactor, v->y, 0);
                if (actor->yPath) {
                    double position = v->pathypos;
                    if (!StepPath(actor, actor->yPath, actor->yPathDirection, position, false))
                        return;
                    v->pathypos = position;
                    node = actor->ImageNode();
                    if (actor->yPath)
                        actor->SetPos(node ? NodePixels(node->localTransform.x) : v->x,
                                      double(actor->originY) + actor->yPath->GetY(static_cast<int32_t>(v->pathypos)),
                                      0);
                    yDone = true;
                }
            }
            if (!yDone && !actor->yPath && alive && v->yvelocity != 0)
                actor->SetPos(v->x, v->y + v->yvelocity * motionFactor, 0);
        }
    }
    if (!ref.Get())
        return;

    if (alive && actor->followMouseAxis != NONE_AXIS && owned) {
        int32_t x = mouseX, y = mouseY;
        GxImage* parentNode = actor->parent ? actor->parent->ImageNode() : nullptr;
        if (parentNode) {
            GxFixed at[2] = {0, 0};
            parentNode->ScreenToObject(mouseX, mouseY, at);
            x = (at[0] + 64) >> kGxFixedShift;
            y = (at[1] + 64) >> kGxFixedShift;
        }
        GxImage* node = actor->ImageNode();
        double nodeX = node ? NodePixels(node->localTransform.x) : v->x;
        double nodeY = node ? NodePixels(node->localTransform.y) : v->y;
        switch (actor->followMouseAxis) {
        case BOTH_AXIS:
            actor->SetPos(x, y, 1);
            break;
        case X_AXIS:
            actor->SetPos(x, nodeY, 1);
            break;
        case Y_AXIS:
            actor->SetPos(nodeX, y, 1);
            break;
        default:
            break;
        }
    }

    actor->UpdateForFrame(running != 0, firstFrame != 0);
}

void GameEngine::PurgeIdleActors(bool force)
{
    sweepBusy = 1;
    const uint32_t now = ticks_get();
    bool again = true;
    while (again) {
        again = false;
        for (auto& node : idleActors) {
            uint32_t age = force ? now + 100000u - node.value : now - node.value;
            if (age <= kIdleRelease)
                continue;
            Actor* actor = node.key;
            idleActors.Remove(actor);
            if (actor->IsValid())
                RecycleActor(actor);
            again = true;
            break;
        }
    }
    sweepBusy = 0;
}

void GameEngine::RunCollisionPass()
{
    // The action sets' pass: only while the game runs and the view is not
    // zoomed, over references to the collision set taken first.
    ::RunCollisionPass();
}

void GameEngine::SnapshotTrackedActors()
{
    auto snapshot = [](Actor* a) {
        if (!a || !a->IsValid())
            return;
        a->anteriorX = a->vars->x;
        a->anteriorY = a->vars->y;
        a->anteriorPathX = a->vars->pathxpos;
        a->anteriorPathY = a->vars->pathypos;
        a->snapshotFrame = a->spriteNode ? a->spriteNode->Frame() : 0;
        a->flags |= kActorSnapshot;
    };
    for (auto& node : ActivatedActors) {
        const ActorList& list = node.value;
        const int32_t places = list.Places();
        const int32_t records = int32_t(kRecordsAhead), parts = int32_t(kPartsAhead);
        for (int32_t i = 0; i < places; ++i) {
            if (i + records < places && list.At(i + records))
                PrefetchActorRecord(list.At(i + records));
            if (i + parts < places && list.At(i + parts) && list.At(i + parts)->IsValid())
                PrefetchActorParts(list.At(i + parts));
            snapshot(list.At(i)); // a hole is none
        }
    }
    snapshot(viewActor);
}
