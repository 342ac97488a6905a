// Actor animation: adding and selecting animations, setting and stepping the
// frame, the lookups scripts use, and the actions that wait for a frame of
// the current animation.
#include <cmath>
#include <cstring>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/AnimationList.h"
#include "actors/Sequence.h"
#include "foundation/DynArray.h"
#include "game/GameEngine.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxSpriteResource.h"

namespace {

bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

// Falls back to 30 frames per second when there is no engine.
uint16_t GameFrameRate()
{
    return TheEngine ? TheEngine->fps : 30;
}

} // namespace

// Makes the animation known to the sprite resource and to the actor's list, selects it, and
// creates the sprite node on first use. It fails only when the actor has no sprite resource.
int Actor::AddAnimation(const EngineString& animName, const EngineString& source, int16_t p1, int16_t p2,
                        int16_t p3, int16_t p4, int16_t rate)
{
    if (!spriteResource)
        return 0;
    GxSpriteAction* action = nullptr;
    if (!spriteResource->GetAction(animName, action)) {
        spriteResource->AddAction(new GxSpriteAction(animName, source, p1, p2, p3, p4, rate));
    } else if (action->sourceName.IsEmpty()) {
        // An action registered without a source is completed in place. One that already has a
        // source keeps its settings, and the arguments given here are ignored for it.
        action->name = animName;
        action->sourceName = source;
        action->layout1 = p1;
        action->layout2 = p2;
        action->layout3 = p3;
        action->layout4 = p4;
        action->frameRate = rate;
    }
    // The lookup keeps a name from being listed twice when the same animation is added again.
    if (animations && !animations->Find(animName)) {
        Sequence* entry = new Sequence(0);
        entry->sourceName = animName;
        entry->entryName = animName;
        animations->Append(entry);
    }
    animationName = animName;
    currentEntry = animations ? animations->Find(animName) : nullptr;
    if (!spriteNode) {
        spriteNode = new GxSprite(spriteResource, this);
        AttachImageNode(spriteNode);
        // While the game is not running, each new sprite directly under the root raises the base
        // first, so later ones get a higher depth: a base of 4 becomes 5 and the depth 30005.
        if (!GameRunning() && TheEngine && parent == TheEngine->rootActor)
            ActorDepthBase++;
        spriteNode->SetZDepth(30000 + ActorDepthBase);
        SetPos(0, 0, 0);
    }
    return 1;
}

// Selects an animation by name, picks its starting frame and refreshes the script fields that
// depend on it. An unknown name leaves the current animation as it is, except that a sprite
// without a node first gets the icon.
void Actor::SetAnimation(const EngineString& animName, uint8_t keepFrame)
{
    Sequence* entry = animations ? animations->Find(animName) : nullptr;
    if (!spriteNode) {
        if (type == kActorSprite)
            AddAnimation(EngineString("icon"), EngineString("vinkiconActor.gif"), 0, 0, -1, -1, 0);
        if (!spriteNode || !entry)
            return;
    }
    if (!entry)
        return;
    // Bounds are taken on both sides of the switch because the new image can differ in size. The
    // old area is marked in any case, the new one only if it differs.
    GxRect before = Bounds();
    animationName = animName;
    currentEntry = entry;
    spriteNode->SetActionByName(entry->sourceName);
    spriteNode->ComputeTransform();
    GxRect after = Bounds();
    AddDirtyRect(before);
    if (!(after == before))
        AddDirtyRect(after);

    int32_t start;
    int32_t position = SaturatedInt(vars->animpos);
    // A kept position may lie beyond the new animation. SetAnimationFrame clamps it, so position 7
    // becomes 4 in an animation of 5 frames.
    if (keepFrame && spriteNode->Frame() >= 0) {
        start = position;
    } else {
        // For a plain animation that is stopped, or when the game is not running, m is 0 and both
        // directions start at frame 0. A sequence uses its own frame count regardless.
        int32_t m = framesLeft != 0 && GameRunning() ? spriteNode->FrameCount() - 1 : 0;
        int32_t last = entry->sequenceFlag ? int32_t(entry->frameCount) - 1 : m;
        bool forward = HasFlag(kActorForward);
        if (position == 0)
            start = forward ? last : 0;
        else
            start = forward ? 0 : last;
    }
    // The action has to be selected before this call, since the clamp uses its frame count. Width
    // and height are read afterwards, with the new frame in place.
    SetAnimationFrame(start);
    vars->animindex = GetAnimationIndex(animName);
    vars->nframes = entry->sequenceFlag ? entry->frameCount : spriteNode->FrameCount();
    vars->width = Width();
    vars->height = Height();
}

// A framesLeft of -1 plays without limit, because StepAnimation counts down only positive values,
// and 0 stops it. Stopping leaves the direction flag alone, and an unknown value changes nothing
// but still returns 1.
int Actor::SetAnimationDirection(int32_t direction)
{
    if (HasFlag(kActorNetworkControlled) && !IsLocallyOwned())
        return 0;
    switch (direction) {
    case FORWARD:
        framesLeft = -1;
        flags |= kActorForward;
        break;
    case BACKWARD:
        framesLeft = -1;
        flags &= ~kActorForward;
        break;
    case STOPPED:
        framesLeft = 0;
        break;
    default:
        break;
    }
    return 1;
}

// With a current entry, n is clamped to the frames available; without one it is stored in animpos
// as given.
void Actor::SetAnimationFrame(int32_t n)
{
    Sequence* entry = spriteNode ? currentEntry : nullptr;
    if (entry) {
        int32_t count = entry->sequenceFlag ? int32_t(entry->frameCount) : spriteNode->FrameCount();
        if (n > count - 1)
            n = count - 1;
        // The lower bound is checked last, so an empty animation, where the first clamp gives -1,
        // ends at 0.
        if (n < 0)
            n = 0;
        if (entry->sequenceFlag) {
            // For a sequence n is a position in its list, and FrameAt turns it into the sprite's
            // frame. animpos keeps the position, not the sprite frame.
            spriteNode->SetFrame(entry->FrameAt(n));
            entry->currentFrame = n;
        } else {
            spriteNode->SetFrame(n);
        }
    }
    double before = vars->animpos;
    vars->animpos = n;
    // Only the owner sends the position, and only when it has changed, which spares the network
    // repeated values.
    if (before != vars->animpos && HasFlag(kActorNetworkControlled) && IsLocallyOwned() &&
        ActorNetwork().SessionActive())
        ActorNetwork().SendAnimPos(this);
}

EngineString Actor::GetAnimationName(int32_t n) const
{
    if (type != kActorSprite || !animations || n < 0)
        return EngineString();
    Sequence* entry = animations->At(n);
    return entry ? entry->entryName : EngineString();
}

int32_t Actor::GetAnimationIndex(const EngineString& animName) const
{
    if (!spriteNode || !animations)
        return -1;
    int32_t i = 0;
    // The first two entries are passed over and not counted, so the third entry has index 0. A
    // name found only among those two gives -1.
    for (auto* n = animations->ordered.head; n; n = n->next, i++)
        if (i >= 2 && n->value->entryName.Equals(animName))
            return i - 2;
    return -1;
}

// Advances one frame and returns whether the animation finished. A positive framesLeft is a
// countdown: 3 allows three steps, after which calls return 0 at once.
int Actor::StepAnimation(bool running)
{
    if (framesLeft == 0)
        return 0;
    int finished = 0;
    if (spriteNode) {
        double before = vars->animpos;
        Sequence* entry = currentEntry;
        bool forward = HasFlag(kActorForward);
        // A sequence is timed with the engine's set rate and reports a position in its list. A
        // plain animation is timed with the measured rate and reports the sprite's own frame.
        if (entry && entry->sequenceFlag) {
            int32_t frame = 0;
            finished = entry->NextFrame(forward, frame, GameFrameRate());
            vars->animpos = frame;
            spriteNode->SetFrame(entry->FrameAt(frame));
        } else {
            finished = spriteNode->DoStep(forward, MeasuredFrameRate);
            vars->animpos = spriteNode->Frame();
        }
        // The callback runs before the countdown below, so a framesLeft it sets to -1 stays, while
        // a positive one loses a step at once.
        if (finished && running)
            OnAnimationFinish();
        if (vars && before != vars->animpos && HasFlag(kActorNetworkControlled) && IsLocallyOwned() &&
            ActorNetwork().SessionActive())
            ActorNetwork().SendAnimPos(this);
    }
    if (framesLeft > 0)
        framesLeft--;
    return finished;
}

// --- Actions waiting for frames ----------------------------------------------------

void Actor::QueueAction(ActionRecord* record)
{
    PendingRecordInfo info;
    ActionSets().DescribePending(record, info);
    // Records queued in succession with the same serial form a group. The first is added to it
    // only when the second arrives, so a lone record has no group. This branch also keeps members
    // of one group from clearing each other.
    if (info.serial == lastQueuedSerial && lastQueuedRecord) {
        ActionRecordList* group = pendingBySerial.FindOrAdd(info.serial);
        if (group) {
            if (group->count == 0)
                group->PushBack(lastQueuedRecord);
            group->PushBack(record);
        }
    } else if (info.clearPending) {
        if (walkingPending) {
            // The walk in progress removes them when it ends, and runs none
            // of them meanwhile.
            clearDeferred = 1;
            // The count marks the boundary between old and new. With 3 records waiting, indexes 0
            // to 2 are dropped, and the record appended below at index 3 survives.
            pendingClearCount = pendingActions.count;
        } else {
            pendingActions.Clear();
            pendingBySerial.Clear();
        }
    }
    pendingActions.PushBack(record);
    lastQueuedSerial = info.serial;
    lastQueuedRecord = record;
}

namespace {

bool Contains(const DynArray<ActionRecord*>& list, ActionRecord* r)
{
    for (ActionRecord* x : list)
        if (x == r)
            return true;
    return false;
}

} // namespace

// Runs the waiting actions whose frame and animation match the current ones. Nothing is removed
// during the walk, so the list nodes stay valid and indexes keep matching pendingClearCount;
// finished records are collected in done.
void Actor::RunPendingActions()
{
    // The flag stops a nested walk if an executed action leads back here.
    if (walkingPending || pendingActions.count == 0)
        return;
    walkingPending = 1;
    clearDeferred = 0;
    pendingClearCount = 0;
    DynArray<ActionRecord*> done;
    int32_t index = 0;
    for (auto* node = pendingActions.head; node; node = node->next, index++) {
        if (clearDeferred && index < pendingClearCount)
            continue;
        ActionRecord* record = node->value;
        if (Contains(done, record))
            continue;
        PendingRecordInfo info;
        // Records of another execution kind, or with no frames listed, stay in the list untouched.
        if (!ActionSets().DescribePending(record, info) || info.executionKind != 1 || info.frameCount == 0)
            continue;
        int32_t frames = info.frameCount < kMaxPendingFrames ? info.frameCount : kMaxPendingFrames;
        bool frameShows = false;
        // The comparison is exact, so a fractional animpos such as 2.5 matches no frame.
        for (int32_t i = 0; i < frames && !frameShows; i++)
            frameShows = double(info.frames[i]) == vars->animpos;
        if (!frameShows)
            continue;
        // A record without an animation name matches whichever animation is playing.
        int32_t nameLength = FieldLength(info.animation, sizeof info.animation);
        if (nameLength > 0 && !animationName.Equals(FieldText(info.animation, sizeof info.animation)))
            continue;
        ActionSets().ExecutePending(actionSet, record, this);
        // Running one record uses up its whole group, so the others are marked done without being
        // run. The group is looked up after the run, which also catches records the action has
        // just added to it.
        if (ActionRecordList* group = pendingBySerial.Find(info.serial)) {
            for (auto* g = group->head; g; g = g->next)
                if (!Contains(done, g->value))
                    done.PushBack(g->value);
            pendingBySerial.Remove(info.serial);
        }
        if (!Contains(done, record))
            done.PushBack(record);
    }
    // The deferred clear takes the old records from the front, where they still are because new
    // ones are appended at the back.
    if (clearDeferred) {
        for (int32_t i = 0; i < pendingClearCount && pendingActions.head; i++)
            pendingActions.PopFront();
        pendingBySerial.Clear();
    }
    // Removal repeats until the record is gone, in case it was queued more than once. One already
    // dropped by the clear above is simply not found.
    for (ActionRecord* record : done)
        while (pendingActions.Remove(record)) {
        }
    walkingPending = 0;
    clearDeferred = 0;
    pendingClearCount = 0;
    done.Clear();
}
