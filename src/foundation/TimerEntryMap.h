// TimerEntryMap: an action set's running timers by timer id. A TimerEntry
// holds the timer name (at most 31 characters, zero-terminated; SetName
// truncates) and its interval.
#pragma once
#include <cstdint>
#include <cstring>
#include <SDL/SDL_timer.h>
#include "foundation/HashMap.h"

struct TimerEntry {
    char name[32] = {};
    int32_t interval = 0;

    void SetName(const char* text) {
        std::memset(name, 0, sizeof name);
        if (text) std::strncpy(name, text, sizeof name - 1);
    }
};

class TimerEntryMap : public HashMap<SDL_TimerID, TimerEntry> {};
