// ActorTimeMap: actors parked for release with the time in milliseconds at
// which they were parked.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class Actor;

class ActorTimeMap : public HashMap<Actor*, uint32_t> {};
