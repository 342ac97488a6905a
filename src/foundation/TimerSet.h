// TimerSet: a set of live actor timers; a timer event whose timer is no longer
// in the global set is ignored.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

struct ActorTimer;

class TimerSet : public HashMap<ActorTimer*, uint8_t> {};
