// ActorFlagMap: a set of actors (the actors taking part in collision tests,
// the actors of an activation region).
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class Actor;

class ActorFlagMap : public HashMap<Actor*, uint8_t> {
public:
    ActorFlagMap() = default;
};
