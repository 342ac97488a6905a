// The player's motion port: the actor's own MoveTo operations.
#include "actors/MotionPort.h"

#include "actors/Actor.h"

void MotionPort::CheckMoveToArrival(Actor* actor)
{
    actor->CheckMoveToArrival();
}

void MotionPort::FollowFoundPath(Actor* actor, Path* path)
{
    actor->FollowFoundPath(path);
}
