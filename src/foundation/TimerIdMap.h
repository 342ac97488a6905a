// TimerIdMap: an action set's timer keys (the timer name followed by the
// actor's address) to their timer ids, so that one actor runs at most one
// timer of a name.
#pragma once
#include <SDL/SDL_timer.h>
#include "foundation/StringKeyedMap.h"

class TimerIdMap : public StringKeyedMap<SDL_TimerID> {};
