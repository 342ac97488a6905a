// Stand-ins for the engine and the pause-aware clock behind the pause
// screen's seam: the engine's suspend freezes and thaws the clock, as
// GameEngine::Suspend does, and records its calls.
#pragma once
#include <cstdint>
#include <vector>

#include "device/PauseScreen.h"

struct StandInClock {
    uint32_t raw = 0;  // the raw millisecond count, moved by the test
    bool frozen = false;
    uint32_t frozenAt = 0;
    uint32_t pausedTotal = 0;
    uint32_t Get() const { return frozen ? frozenAt - pausedTotal : raw - pausedTotal; }
    void Freeze()
    {
        if (frozen) return;
        frozen = true;
        frozenAt = raw;
    }
    void Thaw()
    {
        if (!frozen) return;
        frozen = false;
        pausedTotal += raw - frozenAt;
    }
};

struct StandInEngine {
    StandInClock clock;
    int mayPause = 1;
    std::vector<int> suspendCalls;
    int thawCalls = 0;

    PauseSeam Seam()
    {
        PauseSeam s;
        s.context = this;
        s.mayPause = [](void* c) { return ((StandInEngine*)c)->mayPause; };
        s.suspend = [](void* c, int on) {
            StandInEngine* e = (StandInEngine*)c;
            e->suspendCalls.push_back(on);
            if (on) e->clock.Freeze();
            else e->clock.Thaw();
        };
        s.clockThaw = [](void* c) {
            StandInEngine* e = (StandInEngine*)c;
            ++e->thawCalls;
            e->clock.Thaw();
        };
        return s;
    }
};
