// ActorTimer: a running timer of an actor, started by the CreateTimer
// action or script function. It runs on the main-thread timer service; its
// callback delivers the actor's timer event and picks the next interval.
// A record is live exactly while it is in the engine-wide set of timers.
#pragma once
#include <SDL/SDL_timer.h>

#include <cstdint>

#include "foundation/EngineString.h"
#include "foundation/TimerSet.h"

class Actor;

struct ActorTimer {
    // Charges the game's memory what the timer holds (Actor::SetTimer asks
    // AdmitNewTimer first).
    explicit ActorTimer(uint64_t charge);
    // Leaves the engine-wide set, stops its service timer and gives its
    // charge back.
    virtual ~ActorTimer();
    ActorTimer(const ActorTimer&) = delete;
    ActorTimer& operator=(const ActorTimer&) = delete;

    Actor* owner = nullptr;
    SDL_TimerID id = nullptr;
    uint32_t maximum = 0; // the interval of a fixed timer
    uint32_t minimum = 0;
    int32_t repeat = 0;   // -10 for ever; else the events still to deliver
    uint8_t kind = 2;     // 1: random between minimum and maximum
    uint64_t charge = 0;  // of the game's memory, given back at the end
};

inline constexpr int32_t kTimerRepeatForever = -10;
inline constexpr uint8_t kTimerKindRandom = 1;

// Every live timer record.
extern TimerSet LiveTimers;

// What a running timer of the name holds of the host: kActorTimerCharge, and
// the two copies of a name too long for a name's own buffer (31
// characters) that its action set's books keep.
uint64_t TimerCharge(const EngineString& name);
// Whether one more timer of that charge fits the game's memory limit; always
// while the game is not running. A refusal says so on the terminal (the
// scripts' messages: at most once a second).
bool AdmitNewTimer(uint64_t charge);
// The live timer record of an owner by its service id; none when the id
// names no running timer of that owner.
ActorTimer* FindActorTimer(const Actor* owner, SDL_TimerID id);

// The service callback: one timer event, then the next interval, or 0 to end.
uint32_t ActorTimerCallback(uint32_t interval, void* timer);
