// MotionPort: the actor motion port of the player, installed from the start:
// the MoveTo arrival test and the routes that the path worker found.
#pragma once
#include "actors/ActorPorts.h"

class MotionPort : public ActorMotionPort {
public:
    void CheckMoveToArrival(Actor* actor) override;
    void FollowFoundPath(Actor* actor, Path* path) override;
};
