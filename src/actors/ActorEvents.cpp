// The actor's event entry points. Each decides whether the actor takes the
// event (it has an action set, the event's bit is enabled and, for some
// kinds, it is alive), stamps it with the next event serial and the
// input-event byte, and hands it to the actor's action set.
#include <cmath>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "sprite/GxNode.h"

namespace {

// Without an engine the game counts as not running, so callers take the edit mode branch.
bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

} // namespace

int Actor::OnMouseButtonDown(int32_t x, int32_t y, int32_t button)
{
    // In edit mode the result is 0 only when a resize handle was caught, and 1 otherwise. No
    // handler runs and no serial is used.
    if (!GameRunning()) {
        // Edit mode: the resize handles of canvas and region actors.
        if (type != kActorCanvas && type != kActorRegionWire && type != kActorRegionFilled)
            return 1;
        GxImage* node = ImageNode();
        if (!node)
            return 1;
        GxFixed at[2];
        node->ScreenToObject(x, y, at);
        double zoom = 1.0;
        if (TheEngine && TheEngine->rootActor && TheEngine->rootActor->ImageNode()) {
            // The root node's scale is fixed point with 2048 as 1.0, so it gives the zoom of the
            // whole scene.
            GxFixed scale = TheEngine->rootActor->ImageNode()->localTransform.xScale;
            zoom = scale / 2048.0;
        }
        // Keeps the handles about the same size on the screen: at zoom 0.5 the margin is 30 object
        // units. A zoom of zero or less falls back to 15 rather than dividing by it.
        int32_t margin = zoom > 0 ? SaturatedInt(15.0 / zoom) : 15;
        // The press point, the node's place in whole pixels and the current size are recorded
        // before the handle test, so they change even when no handle is hit.
        pressX = x;
        pressY = y;
        nodeX = node->localTransform.x >> kGxFixedShift;
        nodeY = node->localTransform.y >> kGxFixedShift;
        boxWidth = Width();
        boxHeight = Height();
        int32_t px = at[0] >> kGxFixedShift, py = at[1] >> kGxFixedShift;
        // In a small box a point can be near both sides: 20 wide with a margin of 15, px = 10
        // counts as left and right. The order of the tests below then prefers top and left.
        bool left = px <= margin, top = py <= margin;
        bool right = px >= boxWidth - margin, bottom = py >= boxHeight - margin;
        int handle = -1;
        // Only corners are handles; a point near a single edge leaves -1.
        if (top && left)
            handle = 0;
        else if (top && right)
            handle = 1;
        else if (bottom && left)
            handle = 2;
        else if (bottom && right)
            handle = 3;
        if (handle < 0)
            return 1;
        resizeHandle = handle;
        ResizeTarget = this;
        return 0;
    }
    if (!actionSet || !(eventMask & EVENTMOUSEBUTTONDOWN))
        return 0;
    // Taken only after the checks, so an event that the actor does not take uses up no serial.
    uint32_t serial = TakeEventSerial();
    InputEvent = 1;
    return ActionSets().OnMouseButtonDown(actionSet, this, button, serial);
}

int Actor::OnMouseButtonUp(int32_t, int32_t, int32_t button)
{
    // Ends a resize before any check, so that it also ends for an actor without handlers.
    ResizeTarget = nullptr;
    if (!actionSet || !(eventMask & EVENTMOUSEBUTTONUP))
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 1;
    int result = ActionSets().OnMouseButtonUp(actionSet, this, button, serial);
    // Sent after the handlers have run, so it carries the position they left in vars. An actor
    // that does not take the event returns above and sends nothing here.
    if (TheEngine && TheEngine->dragActor == this && IsOwnedHere() && ActorNetwork().SessionActive())
        ActorNetwork().SendActorPosition(this, static_cast<float>(vars->x), static_cast<float>(vars->y));
    return result;
}

int Actor::OnDraw()
{
    // A pending text is applied whether or not the actor has draw handlers. While the actor is not
    // shown, the flag stays set for a later draw.
    if (HasFlag(kActorTextPending) && IsShown())
        SetText(FieldText(vars->text, MAX_SCRIPTTEXT));
    if (!actionSet || !(eventMask & EVENTANIMATION))
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 0;
    return ActionSets().OnDraw(actionSet, this, serial);
}

int Actor::OnAnimationFinish()
{
    if (!actionSet || !(eventMask & EVENTANIMATIONFINISH))
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 0;
    return ActionSets().OnAnimationFinish(actionSet, this, serial, 255);
}

int Actor::OnPathFinish()
{
    // While a MoveTo runs, the end of a path is the end of that move, so it raises move-finish in
    // place of path-finish.
    if (HasFlag(kActorMoveToRunning))
        return OnMoveFinish();
    if (!actionSet || !(eventMask & EVENTPATHFINISH))
        return 0;
    // The serial is taken before the path is looked for.
    uint32_t serial = TakeEventSerial();
    // When the axes follow different paths, the handlers are given the x path.
    Path* path = xPath ? xPath : yPath;
    if (!path)
        return 0;
    InputEvent = 0;
    return ActionSets().OnPathFinish(actionSet, this, path, serial, -1);
}

int Actor::OnMouseEnter()
{
    // Enter, leave and key events need a living actor; the mouse button, draw and animation
    // entries do not ask.
    if (!actionSet || !(eventMask & EVENTMOUSEENTER) || !IsAlive())
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 1;
    return ActionSets().OnMouseEnter(actionSet, this, serial);
}

int Actor::OnMouseLeave()
{
    if (!actionSet || !(eventMask & EVENTMOUSELEAVE) || !IsAlive())
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 1;
    return ActionSets().OnMouseLeave(actionSet, this, serial);
}

int Actor::OnKeyDown(int32_t key, int32_t held)
{
    if (!actionSet || !(eventMask & EVENTKEYDOWN) || !IsAlive())
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 1;
    return ActionSets().OnKeyDown(actionSet, this, key, held, serial, -1);
}

int Actor::OnKeyUp(int32_t key)
{
    if (!actionSet || !(eventMask & EVENTKEYUP) || !IsAlive())
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 1;
    return ActionSets().OnKeyUp(actionSet, this, key, serial, -1);
}

int Actor::OnTimer(SDL_TimerID id)
{
    // A network-controlled actor runs its timers only where it is owned.
    if (!actionSet || !IsAlive() || (HasFlag(kActorNetworkControlled) && !IsLocallyOwned()))
        return 0;
    // A disabled timer event keeps the timer alive without handlers.
    if (!(eventMask & EVENTTIMER))
        return ActionSets().TimerInterval(actionSet, id);
    // No serial is taken here and InputEvent is left alone; OnCollision does the same.
    return ActionSets().OnTimer(actionSet, this, id);
}

int Actor::OnCollision(Actor* other)
{
    if (!actionSet || !(eventMask & EVENTCOLLISION) || !IsAlive())
        return 0;
    return ActionSets().OnCollision(actionSet, this, other);
}

// Ends a running MoveTo: a straight move snaps to its target, a followed
// path is dropped; then the move-finish event.
int Actor::OnMoveFinish()
{
    if (!HasFlag(kActorMoveToRunning))
        return 0;
    vars->xvelocity = vars->yvelocity = 0;
    // Cleared before the handlers run, so a move they start is not wiped out, and a repeated call
    // finds nothing to finish.
    flags &= ~kActorMoveToRunning;
    // A null moverPath marks a straight move. SetPos puts the actor exactly on the target,
    // whatever the last step reached.
    if (!moverPath)
        SetPos(moveTargetX, moveTargetY, 0);
    else if (TheEngine)
        TheEngine->Services().DeletePath(moverPath);
    // The axis pointers are cleared along with the mover path, so none of them is left pointing at
    // the deleted path.
    moverPath = xPath = yPath = nullptr;
    // The handlers are looked up before the serial is taken, so a move that nobody listens to uses
    // none.
    if (!actionSet || !(eventMask & EVENTMOVEFINISH) || !ActionSets().HasMoveFinishHandlers(actionSet, true))
        return 0;
    uint32_t serial = TakeEventSerial();
    InputEvent = 0;
    return ActionSets().OnMoveFinish(actionSet, this, serial);
}
