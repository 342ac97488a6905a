// The action functions: the work of the action types, and the bodies of the
// script built-ins of the same names, which pass their arguments through.
// Each names its target by text, and every name resolves by one rule:
//
// 1. no name: nothing happens, the result is 0;
// 2. "Event Actor" and "Collide Actor" name the actors of the running
//    action (Collide Actor without one gives 0); "Parent Actor" the Event
//    Actor's parent unless that is the root; "Creator Actor" its creator;
// 3. a keyword that gave a valid actor: that actor, result 1;
// 4. a name of the actor registry: every alive actor of it, in order,
//    result 1 when one acted;
// 5. a clone name (a name with a dot): that clone, not loaded on demand;
// 6. otherwise 0.
//
// A result of 1 means the function acted on an actor; 0 that the name
// resolved to nothing or an argument was refused.
#pragma once
#include <cstdint>

class Actor;

namespace Action {

// Animation states and axes the functions accept.
inline constexpr int32_t kNoChange = 8;

int ChangeAnimation(const char* actorName, const char* animationName, int32_t state);
int ChangeAnimationDirection(const char* actorName, int32_t state);
int ChangeTransparency(const char* actorName, double transp);
int CollisionState(const char* actorName, int32_t state);
int VisibilityState(const char* actorName, int32_t state);
int ChangePath(const char* actorName, const char* pathName, int32_t axis);
int FollowMouse(const char* actorName, int32_t axis);
int ChangeParent(const char* actorName, const char* parentName);
int ChangeCursor(const char* actorName, const char* imgName, int32_t framesAcross, int32_t framesDown,
                 int32_t hotSpotX, int32_t hotSpotY);
int SendActivationEvent(const char* cloneName);
Actor* CreateActor(const char* creatorName, const char* animationName, const char* parentName,
                   const char* pathName, int32_t xpos, int32_t ypos, int32_t absolutePosition);
int DestroyActor(const char* actorName);
int CreateTimer(const char* actorName, const char* timerName, uint32_t milliseconds);
int DestroyTimer(const char* timerName);
int ChangeZDepth(const char* actorName, double zdepth);
int PlaySound(const char* soundPath, double volume, int32_t loop, int32_t pan);
int PlayMusic(const char* soundPath, double volume, int32_t loop, int32_t priority);
int ToAnteriorPosition(const char* actorName);
int EventEnable(const char* actorName, int32_t event);
int EventDisable(const char* actorName, int32_t event);
int ActorCount(const char* actorName);
int CollisionFree(const char* actorName, int32_t x, int32_t y);
int MoveTo(const char* actorName, double x, double y, double velocity, const char* relativeActor,
           const char* avoidActor);
// The set-text action: a text made for every actor of the name, or the
// actor's text removed when text is empty.
int SetText(const char* actorName, const char* text, const char* font, uint16_t firstChar, uint16_t charCount);
// Converts a screen point in place into whole pixels of the Event Actor's
// image node; nothing without an Event Actor.
void ScreenToActor(int32_t* x, int32_t* y);

// Physical response (PhysicalResponse.cpp).
enum : int32_t {
    MOVE_EVENT_ACTOR_ONLY = 0,
    MOVE_COLLIDE_ACTOR_ONLY = 1,
    MOVE_BOTH_ACTORS = 2,
    USE_CALCULATED_MASS = 3,
    USE_SPECIFIED_MASS = 4,
};
// The contact direction from a towards b, in radians; with angleOnly clear
// the actors that moveType moves are also pushed apart.
double CollisionGeometry(Actor* a, Actor* b, int32_t moveType, bool angleOnly);
int PhysicalResponse(int32_t moveType, int32_t massType, double massEventActor, double massCollideActor,
                     double eventVelocityMultiplier, double collideVelocityMultiplier);

} // namespace Action

// The script velocity of an actor, or its displacement since the last
// snapshot when the script velocity is 0.
double ActorVelocityX(Actor* actor);
double ActorVelocityY(Actor* actor);

// The set of the actor's name, found or loaded, shared with every actor of
// the name that has none yet (one reference each).
class ActionSet;
ActionSet* AttachActionSet(Actor* actor);
