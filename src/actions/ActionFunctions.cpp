// The action functions that change the state of the actors a name resolves
// to: animation, transparency, collision and visibility switches, paths,
// following the mouse, parents, cursors, depth, events, the anterior
// position, MoveTo and texts; sounds and music; actor counts; and the
// conversion of screen points into an actor's pixels.
#include <cmath>

#include "actions/Action.h"
#include "actions/ActionPorts.h"
#include "actions/NameRule.h"
#include "actors/ActorRuntime.h"
#include "sprite/GxNode.h"

using NameRule::ForEach;

namespace {

// Applies one change to the actors that a name stands for. Most functions check their arguments
// first, returning 0 before any actor is touched, then convert texts and numbers once and give
// ForEach a small function to call per actor. Keyword names depend on the current event and
// collide actors, which the executor sets around a run. Sound, motion and music requests go out
// through the installed ports, while the other changes are made on the actor or its image node
// directly.
bool ValidAnimationState(int32_t state)
{
    return state == FORWARD || state == BACKWARD || state == STOPPED;
}

bool IsSingleEvent(int32_t event)
{
    // One listed event or -1 for all of them. A combination such as 3 is refused, and so are 4 and
    // 2048, which are absent from the table although they are single bits.
    static const int32_t kEvents[] = {1,    2,    8,     16,    32,    64,    128,    256,    512,
                                      1024, 4096, 8192, 16384, 32768, 65536, 131072, 262144};
    if (event == -1)
        return true;
    for (int32_t e : kEvents)
        if (event == e)
            return true;
    return false;
}

// A volume of 0.0 to 1.0 as the engine's 0 to 128; a volume below 0 asks
// the engine to keep the current one, and stays below 0.
int VolumeOf(double volume)
{
    // 0.5 gives 64, 2.0 gives 256 and is cut to 128, and -0.5 gives -64, which becomes -1. The
    // saturating conversion keeps huge values from overflowing before the clamp.
    int32_t v = SaturatedInt(volume * 128.0);
    return v < 0 ? -1 : (v > 128 ? 128 : v);
}

bool IsViewActor(const Actor* a)
{
    // An actor counts as the view either by its own flag or by being the one the engine points to;
    // the engine may be absent.
    return a && (a->HasFlag(kActorViewFlag) || (TheEngine && TheEngine->viewActor == a));
}

} // namespace

namespace Action {

int ChangeAnimation(const char* actorName, const char* animationName, int32_t state)
{
    // kNoChange is accepted here, though ChangeAnimationDirection refuses it, because the
    // animation can be replaced while the state is kept.
    if (!animationName || (!ValidAnimationState(state) && state != kNoChange))
        return 0;
    EngineString animation(animationName);
    return ForEach(actorName, 0, [&](Actor* a) {
        // The direction is set before the animation, and SetAnimation is told separately whether
        // the caller asked for no change of state.
        a->SetAnimationDirection(state);
        a->SetAnimation(animation, state == kNoChange);
        return true;
    });
}

int ChangeAnimationDirection(const char* actorName, int32_t state)
{
    if (!ValidAnimationState(state))
        return 0;
    return ForEach(actorName, 0, [&](Actor* a) {
        a->SetAnimationDirection(state);
        return true;
    });
}

int ChangeTransparency(const char* actorName, double transp)
{
    return ForEach(actorName, 0, [&](Actor* a) {
        a->SetTransparency(transp);
        return true;
    });
}

int CollisionState(const char* actorName, int32_t state)
{
    return ForEach(actorName, 0, [&](Actor* a) {
        a->SetCollisionState(state != 0);
        return true;
    });
}

int VisibilityState(const char* actorName, int32_t state)
{
    return ForEach(actorName, 0, [&](Actor* a) {
        // An actor without an image has nothing to show or hide, yet it still returns true like
        // the others.
        if (GxImage* node = a->ImageNode())
            node->SetVisible(state);
        return true;
    });
}

int ChangePath(const char* actorName, const char* pathName, int32_t axis)
{
    // Only the three real axis choices are valid for a path; NONE_AXIS, which FollowMouse accepts,
    // is refused here.
    if (!pathName || (axis != BOTH_AXIS && axis != X_AXIS && axis != Y_AXIS))
        return 0;
    EngineString path(pathName);
    return ForEach(actorName, 0, [&](Actor* a) {
        a->SetPath(path, axis);
        return true;
    });
}

int FollowMouse(const char* actorName, int32_t axis)
{
    // A range test, so it relies on BOTH_AXIS being the lowest and NONE_AXIS the highest of the
    // axis values.
    if (axis < BOTH_AXIS || axis > NONE_AXIS)
        return 0;
    return ForEach(actorName, 0, [&](Actor* a) {
        a->followMouseAxis = axis;
        return true;
    });
}

int ChangeParent(const char* actorName, const char* parentName)
{
    if (!actorName || !parentName)
        return 0;
    // The parent name is classified once for the whole call, while the actor it stands for is
    // fetched again for each child.
    NameRule::Keyword k = NameRule::KeywordOf(parentName, 0);
    // A missing collide actor refuses the call before any child is changed. A missing event actor
    // is not refused: the parent is then null and the child is detached to the root.
    if (k == NameRule::Keyword::Collide && !CurrentCollideActor)
        return 0;
    EngineString parent(parentName);
    return ForEach(actorName, 0, [&](Actor* a) {
        Actor* p = nullptr;
        switch (k) {
        case NameRule::Keyword::Event:
            p = CurrentEventActor;
            break;
        case NameRule::Keyword::Collide:
            p = CurrentCollideActor;
            break;
        case NameRule::Keyword::Parent:
        case NameRule::Keyword::Creator:
            p = NameRule::KeywordActor(k);
            // Nothing changes without a usable parent.
            if (!p || p == a || !p->IsValid())
                return true;
            break;
        default:
            // A keyword code from the short forms names no actor here: the
            // actor goes to the root as for a name that finds nothing.
            p = TheEngine ? AsActor(TheEngine->FindActor(parent, true, false, false)) : nullptr;
            break;
        }
        // An actor cannot be its own parent, and an invalid one is not used; in both cases the
        // child keeps the parent it has. A null parent passes this test on purpose and reaches
        // SetParent.
        if (p && (p == a || !p->IsValid()))
            return true;
        a->SetParent(p);
        return true;
    });
}

int ChangeCursor(const char* actorName, const char* imgName, int32_t framesAcross, int32_t framesDown,
                 int32_t hotSpotX, int32_t hotSpotY)
{
    if (!actorName || !imgName)
        return 0;
    EngineString image(imgName);
    return ForEach(actorName, NameRule::kCollideIsName, [&](Actor* a) {
        a->cursor.image = image;
        // The cursor stores 16-bit values. Those read from a record already have that width, but a
        // larger number from another caller loses its upper bits.
        a->cursor.framesAcross = static_cast<uint16_t>(framesAcross);
        a->cursor.framesDown = static_cast<uint16_t>(framesDown);
        a->cursor.hotX = static_cast<uint16_t>(hotSpotX);
        a->cursor.hotY = static_cast<uint16_t>(hotSpotY);
        a->cursor.animated = 1;
        return true;
    });
}

int ChangeZDepth(const char* actorName, double zdepth)
{
    // The node keeps depth as a whole number of 1/60000 steps, so 0.5 becomes 30000. Saturation
    // holds extreme depths within the integer range.
    int32_t d = SaturatedInt(zdepth * 60000.0);
    return ForEach(actorName, NameRule::kOneWhenListed, [&](Actor* a) {
        GxImage* node = a->ImageNode();
        // SetZDepth is called only for a real change, so repeating the same depth costs no more
        // than the comparison.
        if (node && node->zDepth != d)
            node->SetZDepth(d);
        return true;
    });
}

int PlaySound(const char* soundPath, double volume, int32_t loop, int32_t pan)
{
    if (!soundPath)
        return 0;
    // A sound has a pan but no priority, so 0 is passed for the latter; PlayMusic does the
    // reverse.
    return ActionMedia().PlayMusicOrSound(false, EngineString(soundPath), VolumeOf(volume), loop, 0,
                                          static_cast<int16_t>(pan));
}

int PlayMusic(const char* soundPath, double volume, int32_t loop, int32_t priority)
{
    if (!soundPath)
        return 0;
    return ActionMedia().PlayMusicOrSound(true, EngineString(soundPath), VolumeOf(volume), loop, priority, 0);
}

int ToAnteriorPosition(const char* actorName)
{
    return ForEach(actorName, NameRule::kOneWhenListed, [&](Actor* a) {
        a->ToAnteriorPosition();
        return true;
    });
}

int EventEnable(const char* actorName, int32_t event)
{
    if (!IsSingleEvent(event))
        return 0;
    return ForEach(actorName, NameRule::kOneWhenListed, [&](Actor* a) {
        // The value -1 becomes a mask with all 32 bits set, so one call switches every event on;
        // EventDisable uses the same mask to switch them off.
        a->EnableEvents(static_cast<uint32_t>(event), true);
        return true;
    });
}

int EventDisable(const char* actorName, int32_t event)
{
    if (!IsSingleEvent(event))
        return 0;
    return ForEach(actorName, NameRule::kOneWhenListed, [&](Actor* a) {
        a->EnableEvents(static_cast<uint32_t>(event), false);
        return true;
    });
}

int ActorCount(const char* actorName)
{
    if (!actorName)
        return 0;
    // A name in the table is counted by its living actors, which can give 0. Only a name not
    // listed there is tried as a single clone, which needs a dot and gives 1 or 0.
    if (ActorsByName.FindStr(actorName))
        return AliveActorsNamed(actorName);
    if (NameRule::HasDot(actorName))
        return NameRule::CloneNamed(actorName) ? 1 : 0;
    return 0;
}

int MoveTo(const char* actorName, double x, double y, double velocity, const char* relativeActor,
           const char* avoidActor)
{
    EngineString relative(relativeActor), avoid(avoidActor);
    return ForEach(actorName, NameRule::kOneWhenListed, [&](Actor* a) {
        // Without a relative actor name the actors are still visited, but none is moved.
        if (relativeActor)
            ActionMotion().MoveTo(a, x, y, velocity, relative, avoid);
        return true;
    });
}

int SetText(const char* actorName, const char* text, const char* font, uint16_t firstChar, uint16_t charCount)
{
    if (!actorName || !text)
        return 0;
    NameRule::Keyword k = NameRule::KeywordOf(actorName, 0);
    // The text description is built once and shared by all actors the name resolves to; AddText
    // then makes a text object for each of them.
    ActorTextSpec spec;
    spec.text = EngineString(text);
    spec.font = EngineString(font);
    spec.firstChar = firstChar;
    spec.charCount = charCount;
    return ForEach(actorName, 0, [&](Actor* a) {
        if (IsViewActor(a)) {
            // A keyword that names the view removes its text; by name the
            // view is left alone.
            if (k != NameRule::Keyword::None)
                a->SetTextObject(nullptr);
            // False for a view reached by plain name, so ForEach learns that this actor was not
            // changed.
            return k != NameRule::Keyword::None;
        }
        // An empty text removes the text object instead of installing an empty one.
        if (spec.text.IsEmpty())
            a->SetTextObject(nullptr);
        else
            a->SetTextObject(a->AddText(spec));
        return true;
    });
}

// Converts in place, for the event actor of the current run. If a pointer, the actor or its image
// is missing, both coordinates keep their screen values, so the caller cannot tell failure from
// the result.
void ScreenToActor(int32_t* x, int32_t* y)
{
    Actor* e = CurrentEventActor;
    if (!x || !y || !e || !e->IsValid())
        return;
    GxImage* node = e->ImageNode();
    if (!node)
        return;
    // The node answers in fixed point, x first and then y; the shifts drop the fraction and leave
    // whole pixels.
    GxFixed at[2];
    node->ScreenToObject(*x, *y, at);
    *x = at[0] >> kGxFixedShift;
    *y = at[1] >> kGxFixedShift;
}

} // namespace Action
