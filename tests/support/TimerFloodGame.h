// A game that makes timers by the thousand: the actor "holder" runs a draw
// event script that starts up to a given number of timers a frame on itself
// with CreateTimer, each of a new name (the prefix and a running number:
// "t0", "t1", ...), until it has asked for a given total; then, optionally,
// it destroys itself. The actor "ticker" runs a short timer of its own from
// its start, whose script counts its events. The game variables `made`
// (timers the holder asked for) and `ticks` (the ticker's events) are
// written to "timers.txt" in the game folder at each frame in which the
// holder makes timers and at every tick.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TimerFloodOptions {
    uint32_t perFrame = 200;
    uint32_t total = 40000;
    uint32_t intervalMs = 1000;   // of the holder's timers
    uint32_t tickMs = 20;         // of the ticker's
    std::string prefix = "t";
    bool destroyHolder = false;   // DestroyActor("Event Actor") at the total
};

std::vector<uint8_t> TimerFloodGameBytes(const TimerFloodOptions& options = {});
