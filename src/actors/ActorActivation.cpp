// Activation, the per-frame vision test, event and collision switches, and
// the copy of the actor's state into its script-visible block before a
// script runs and back after it ran. The block is script data: values are
// compared with the copy taken before the run, and texts are read with
// their bounds.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

// Without an engine the request is dropped, yet callers still change their flags, so a flag
// records what was asked for and not that the operation has been carried out.
void Queue(Actor* a, uintptr_t code)
{
    if (TheEngine)
        TheEngine->QueuePendingActorOp(a, code, code);
}

// A collision handler or a collision-finish handler is enough on its own. A null set counts as
// having neither.
bool HasCollisionHandlers(ActionSet* set)
{
    ActionSetPort& sets = ActionSets();
    return set && (sets.HasCollisionHandlers(set, true) || sets.HasCollisionFinishHandlers(set, true));
}

const char kViewScreenMessage[] = "Trying to change the view screen coordinate.\n"
                                  "   The view is the game screen, so the view\n"
                                  "   screen coordinate must be always (0, 0)";

} // namespace

// Does nothing for an actor that is already alive or while a remote actor is being created. The
// alive flag must go up before JoinCurrentRegion, which refuses an actor that is not alive.
void Actor::Activate(uint8_t noPeerList)
{
    if (IsAlive() || ActorNetwork().CreatingRemoteActor())
        return;
    flags |= kActorAlive;
    // UpdateScriptVars returns at once while this flag is set, so clearing it lets the first
    // script run get a fresh copy.
    flags &= ~kActorVarsHandedOut;
    ActorScripts().DeclareActorVariable(this);
    if (TheEngine)
        TheEngine->RegisterActorNames(this);
    flags |= kActorActivated;
    Queue(this, kOpEnterActivatedMap);
    // Membership needs three things together: a handler, the enabled flag and the event bit.
    // SetCollisionState and EnableEvents test the same three when they switch collisions on.
    if (HasCollisionHandlers(actionSet) && HasFlag(kActorCollisionEnabled) && (eventMask & EVENTCOLLISION)) {
        Queue(this, kOpEnterCollisionSet);
        flags |= kActorInCollisionSet;
    }
    RaiseCloneCounter(name, cloneIndex);
    JoinCurrentRegion();
    ClaimNetworkOwnership();
    // noPeerList only holds back the peer list entry, and the flag keeps the actor from being
    // added twice. A network-controlled actor owned elsewhere gets framesLeft 0, which makes
    // StepAnimation return without stepping it here.
    if (!IsLocallyOwned()) {
        if (!noPeerList && !HasFlag(kActorInPeerList)) {
            flags |= kActorInPeerList;
            ActorNetwork().AddToPeerList(this);
        }
        if (HasFlag(kActorNetworkControlled))
            framesLeft = 0;
    }
    if (HasFlag(kActorPostInitialised) && HasFlag(kActorCreatePending) && actionSet && TheEngine &&
        TheEngine->fromPackage) {
        // Not part of the making that activates the actor (MakingMeter).
        MakingMeter aside;
        ActionSets().OnCreate(actionSet, this);
    }
}

// Returns 1 only when the actor was added. The link is stored on both sides, in the actor's
// regions and in the scene's member list. CheckOutOfVision destroys an actor with no regions once
// it is outside the view, so a refusal here matters later.
int Actor::JoinCurrentRegion()
{
    if (HasFlag(kActorViewFlag) || HasFlag(kActorRegion) || !IsAlive() || !GameRunning())
        return 0;
    ActivationRegion* region = ActorScene().CurrentRegion();
    if (!region)
        return 0;
    regions.Add(region, 1);
    ActorScene().AddRegionMember(region, this);
    return 1;
}

void Actor::CheckOutOfVision()
{
    GxRect before = Bounds();
    Actor* view = TheEngine ? TheEngine->viewActor : nullptr;
    GxImage* node = ImageNode();
    GxImage* viewNode = view ? view->ImageNode() : nullptr;
    // Without both images there is nothing to compare, and the vision flag keeps its last value.
    if (!node || !viewNode)
        return;
    bool viewDirty = false;
    // A change in a parent also moves the view, so the whole chain is searched and not just the
    // view's own node.
    for (GxNode* n = viewNode; n && !viewDirty; n = n->parent)
        viewDirty = n->dirty != 0;
    if (viewDirty) {
        viewNode->RecomputeUp();
        node->ComputeTransform();
        if (GxRenderEngine* engine = GxRenderEngine::Instance())
            engine->tree->WalkSubtree(viewNode, true, true);
    } else {
        node->ComputeTransform();
    }
    // The bounds are read again after the transforms were recomputed. If they differ, the area the
    // actor occupied before is marked for redrawing.
    GxRect after = Bounds();
    if (!(after == before))
        AddDirtyRect(before);
    // An inverted rectangle skips the test, so the SetInVision call at the end then works with the
    // flag from the previous test.
    if (after.x1 >= after.x0 && after.y1 >= after.y0) {
        // TheEngine cannot be null here, because a non-null viewNode was reached through its
        // viewActor.
        int32_t margin = static_cast<int32_t>(TheEngine->visionMargin);
        const GxRect& v = viewNode->ownBounds;
        // The sums are done in 64 bits so that adding the margin cannot overflow before the result
        // is narrowed. With a view from 0 to 639 and a margin of 200, the tested range is -200 to
        // 839.
        GxRect grown{static_cast<int32_t>(int64_t(v.x0) - margin), static_cast<int32_t>(int64_t(v.y0) - margin),
                     static_cast<int32_t>(int64_t(v.x1) + margin), static_cast<int32_t>(int64_t(v.y1) + margin)};
        bool inVision = after.Meets(grown);
        if (inVision) {
            flags |= kActorInVision;
        } else {
            if (regions.count == 0) {
                flags |= kActorDestroyed;
                Queue(this, kOpRecycleActor);
            }
            flags &= ~kActorInVision;
        }
        // This runs on each test that finds the actor outside, not only on the one where it
        // leaves. The serial is taken and InputEvent reset even if the event mask then blocks the
        // handler.
        if (!inVision && actionSet && ActionSets().HasOutOfVisionHandlers(actionSet, true)) {
            uint32_t serial = TakeEventSerial();
            InputEvent = 0;
            if (eventMask & EVENTOUTOFVISION)
                ActionSets().OnOutOfVision(actionSet, this, serial);
        }
    }
    // The flag is read again instead of inVision, which covers the skipped test above and a
    // handler that changed the flag.
    SetInVision(HasFlag(kActorInVision) ? 1 : 0);
}

// Updates the vision flag for any actor, but moves only living ones in or out of the activated
// map. An actor leaves it only if its action set suspends out of vision; others stay activated
// while unseen.
void Actor::SetInVision(uint8_t inVision)
{
    if (inVision)
        flags |= kActorInVision;
    else
        flags &= ~kActorInVision;
    if (!IsAlive())
        return;
    if (HasFlag(kActorActivated)) {
        if (!inVision && actionSet && ActionSets().SuspendsOutOfVision(actionSet)) {
            flags &= ~kActorActivated;
            Queue(this, kOpLeaveActivatedMap);
            // kActorInCollisionSet stays set during the suspension. It is the reminder that makes
            // the return to vision queue the collision entry again.
            if (HasFlag(kActorInCollisionSet))
                Queue(this, kOpLeaveCollisionSet);
        }
    } else if (inVision) {
        flags |= kActorActivated;
        Queue(this, kOpEnterActivatedMap);
        if (HasFlag(kActorInCollisionSet))
            Queue(this, kOpEnterCollisionSet);
    }
}

// Switching on without a handler or the event bit records only the enabled flag; EnableEvents can
// complete the entry later. Switching off queues the leave operation whether or not the actor was
// in the set.
void Actor::SetCollisionState(bool on)
{
    if (on) {
        flags |= kActorCollisionEnabled;
        if (HasCollisionHandlers(actionSet) && (eventMask & EVENTCOLLISION)) {
            Queue(this, kOpEnterCollisionSet);
            flags |= kActorInCollisionSet;
        }
    } else {
        flags &= ~kActorCollisionEnabled;
        Queue(this, kOpLeaveCollisionSet);
        flags &= ~kActorInCollisionSet;
    }
}

void Actor::EnableEvents(uint32_t bits, bool on)
{
    if (on)
        eventMask |= bits;
    else
        eventMask &= ~bits;
    // Only the collision bit has a set to keep in step. The other bits need no more than the mask
    // changed above.
    if (!(bits & EVENTCOLLISION))
        return;
    if (!on) {
        Queue(this, kOpLeaveCollisionSet);
        flags &= ~kActorInCollisionSet;
    } else if (HasCollisionHandlers(actionSet) && HasFlag(kActorCollisionEnabled)) {
        Queue(this, kOpEnterCollisionSet);
        flags |= kActorInCollisionSet;
    }
}

// An image that is visible in the tree but fully transparent counts as not shown. ApplyScriptVars
// relies on this to postpone text changes.
bool Actor::IsShown() const
{
    GxImage* node = ImageNode();
    return node && GxNode::IsVisibleInTree(node, false) && node->compositeColor.alpha != 0;
}

// --- The script-variable copy --------------------------------------------------------

void Actor::UpdateScriptVars(int32_t usage)
{
    // A second copy before ApplyScriptVars would overwrite values a script has already changed and
    // lose the baseline they are compared with.
    if (HasFlag(kActorVarsHandedOut))
        return;
    flags |= kActorVarsHandedOut;
    ActorVars* v = vars;
    // With no velocity set, the script sees the movement since the last snapshot: x 110 after 100
    // gives 10. The flag lets ApplyScriptVars restore 0 if the script leaves it alone, so a
    // measured movement does not become a lasting velocity.
    if (v->xvelocity == 0 && HasFlag(kActorSnapshot)) {
        v->xvelocity = v->x - anteriorX;
        flags |= kActorXVelocityDerived;
    } else {
        flags &= ~kActorXVelocityDerived;
    }
    if (v->yvelocity == 0 && HasFlag(kActorSnapshot)) {
        v->yvelocity = v->y - anteriorY;
        flags |= kActorYVelocityDerived;
    } else {
        flags &= ~kActorYVelocityDerived;
    }
    GxImage* node = ImageNode();
    if (node) {
        v->xscreen = GxFixedToPixel(node->compositeTransform.x);
        v->yscreen = GxFixedToPixel(node->compositeTransform.y);
    }
    v->xprevious = anteriorX;
    v->yprevious = anteriorY;
    // Worked out only when the script uses them. A path on both axes decides the angle ahead of
    // the velocity, and the speed is the vector's length, so 3 and 4 give 5.
    if (usage & (kUsesAngle | kUsesDirectionalVelocity)) {
        if (xPath && yPath)
            v->angle = ActorScene().PathDirection(xPath, SaturatedInt(v->pathxpos));
        else if (v->xvelocity != 0 || v->yvelocity != 0)
            v->angle = DirectionDegrees(0, 0, v->xvelocity, v->yvelocity);
        else
            v->angle = 0;
        v->directional_velocity = std::sqrt(v->xvelocity * v->xvelocity + v->yvelocity * v->yvelocity);
    }
    // This must come before the baseline is refreshed below, since that overwrites the old animpos
    // used to notice a frame change.
    if ((usage & kUsesSize) && node && (v->animpos != previousVars->animpos || v->width < 1 || v->height < 1)) {
        v->width = Width();
        v->height = Height();
    }
    // The baseline is taken after the derived values are filled in, so those do not look like
    // changes made by the script.
    ActorVars* p = previousVars;
    p->x = v->x;
    p->y = v->y;
    p->xscreen = v->xscreen;
    p->yscreen = v->yscreen;
    p->r = v->r;
    p->g = v->g;
    p->b = v->b;
    p->transp = v->transp;
    p->animpos = v->animpos;
    p->angle = v->angle;
    p->xvelocity = v->xvelocity;
    p->yvelocity = v->yvelocity;
    p->directional_velocity = v->directional_velocity;
    if (text) {
        // Editable text may have been typed by the player, so it is fetched from the scene.
        // Writing it to both copies keeps the typing from being taken for a script change.
        if (ActorScene().TextSpec(text).editable) {
            EngineString typed = ActorScene().GetText(text);
            CopyToField(v->text, MAX_SCRIPTTEXT, typed.GetChars());
            CopyToField(p->text, MAX_SCRIPTTEXT, typed.GetChars());
            v->textNumber = p->textNumber = v->text[0] ? std::atof(v->text) : 0.0;
        } else {
            p->textNumber = v->textNumber;
            std::memcpy(p->text, v->text, sizeof p->text);
        }
    }
}

// Only fields that differ from the baseline are acted on, apart from the frame, which force sets
// regardless. Position and frame changes to a network-controlled actor owned elsewhere are not
// applied unless forced.
void Actor::ApplyScriptVars(int32_t usage, uint8_t force)
{
    flags &= ~kActorVarsHandedOut;
    ActorVars* v = vars;
    ActorVars* p = previousVars;
    bool ours = !(HasFlag(kActorNetworkControlled) && !IsLocallyOwned());
    if (!force && !HasFlag(kActorMoveToRunning)) {
        if (HasFlag(kActorXVelocityDerived) && v->xvelocity == p->xvelocity)
            v->xvelocity = 0;
        if (HasFlag(kActorYVelocityDerived) && v->yvelocity == p->yvelocity)
            v->yvelocity = 0;
        // A changed angle or speed overrides xvelocity and yvelocity, so it is handled after the
        // reset above. Screen y grows downwards, hence the minus: angle 90 at speed 5 gives about
        // 0 and -5.
        if ((usage & (kUsesAngle | kUsesDirectionalVelocity)) &&
            (v->directional_velocity != p->directional_velocity || v->angle != p->angle)) {
            double r = v->angle * M_PI / 180.0;
            v->xvelocity = v->directional_velocity * std::cos(r);
            v->yvelocity = -(v->directional_velocity * std::sin(r));
        }
    }
    if (ours || force) {
        GxImage* node = ImageNode();
        // A changed x or y wins, and screen coordinates changed in the same run are then ignored.
        if (v->x != p->x || v->y != p->y) {
            if (node) {
                node->SetPosition(FixedFromDouble(v->x), FixedFromDouble(v->y));
                // One pixel is 2048 fixed units, so 4096 becomes 2.0 and fractions of a pixel are
                // kept.
                v->xscreen = node->compositeTransform.x * (1.0 / 2048);
                v->yscreen = node->compositeTransform.y * (1.0 / 2048);
            }
            ActorMoved = 1;
        } else if (!force && (v->xscreen != p->xscreen || v->yscreen != p->yscreen)) {
            if (HasFlag(kActorViewFlag)) {
                // Both copies are zeroed so that the rejected value is not left as a difference.
                v->xscreen = v->yscreen = 0;
                p->xscreen = p->yscreen = 0;
                ActorScripts().ScriptMessage(kViewScreenMessage);
            } else {
                MoveToScreen(v->xscreen, v->yscreen);
            }
        }
    }
    if (v->r != p->r || v->g != p->g || v->b != p->b)
        SetColor(SaturatedInt(v->r), SaturatedInt(v->g), SaturatedInt(v->b));
    if (v->transp != p->transp)
        SetTransparency(v->transp);
    if (v->animpos != p->animpos || force) {
        // An actor owned elsewhere gets the baseline frame back, so the script's value does not
        // linger in the block.
        if (ours || force)
            SetAnimationFrame(SaturatedInt(v->animpos));
        else
            v->animpos = p->animpos;
    }
    if (text) {
        EngineString next;
        bool number = false;
        // A changed number takes precedence over changed text. The width is capped one below the
        // field size to leave room for the terminator.
        if (v->textNumber != p->textNumber) {
            int32_t width = numberWidth > MAX_SCRIPTTEXT - 1 ? MAX_SCRIPTTEXT - 1 : numberWidth;
            next = EngineString::FromNumber(v->textNumber, width);
            // Lengths are compared first, so memcmp runs only on equal lengths and stays inside
            // both fields.
            number = true;
        } else if (FieldLength(v->text, MAX_SCRIPTTEXT) != FieldLength(p->text, MAX_SCRIPTTEXT) ||
                   std::memcmp(v->text, p->text, static_cast<size_t>(FieldLength(v->text, MAX_SCRIPTTEXT))) != 0) {
            next = FieldText(v->text, MAX_SCRIPTTEXT);
        } else {
            return;
        }
        // Text for a hidden actor is only marked as pending. A number must also be written into
        // the text field, since its formatted form exists nowhere else in the block.
        if (IsShown()) {
            SetText(next);
        } else {
            flags |= kActorTextPending;
            if (number)
                CopyToField(v->text, MAX_SCRIPTTEXT, next.GetChars());
        }
    }
}
