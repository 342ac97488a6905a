// The actor's part of the per-frame update, which the engine's tick runs for
// every actor after moving it along its paths and velocities: the vision
// test, the draw event, the MoveTo arrival, one animation step and the
// actions waiting for a frame.
#include "actors/Actor.h"
#include "game/GameEngine.h"

void Actor::UpdateForFrame(bool running, bool visionChecks)
{
    if (!IsAlive() && !(HasFlag(kActorAnimatesStopped) && !running))
        return;
    if (running) {
        if (visionChecks)
            CheckOutOfVision();
        if (HasFlag(kActorActivated))
            OnDraw();
        if (HasFlag(kActorMoveToRunning))
            ActorMotion().CheckMoveToArrival(this);
    }
    if ((HasFlag(kActorActivated) || !running) && framesLeft != 0)
        StepAnimation(running);
    if (pendingActions.count > 0)
        RunPendingActions();
}
