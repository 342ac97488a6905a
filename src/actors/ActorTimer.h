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
    ActorTimer() = default;
    // Leaves the engine-wide set and stops its service timer.
    virtual ~ActorTimer();
    ActorTimer(const ActorTimer&) = delete;
    ActorTimer& operator=(const ActorTimer&) = delete;

    Actor* owner = nullptr;
    SDL_TimerID id = nullptr;
    uint32_t maximum = 0; // the interval of a fixed timer
    uint32_t minimum = 0;
    int32_t repeat = 0;   // -10 for ever; else the events still to deliver
    uint8_t kind = 2;     // 1: random between minimum and maximum
};

inline constexpr int32_t kTimerRepeatForever = -10;
inline constexpr uint8_t kTimerKindRandom = 1;

// Every live timer record.
extern TimerSet LiveTimers;

// Whether one more timer of that owner fits the game's memory limit, with
// the next steps of the owner's set of timers and of `books` (other tables
// that take an entry for it: its action set's); always while the game is not
// running. A refusal says so on the terminal (the scripts' messages: at
// most once a second).
bool AdmitNewTimer(const Actor& owner, const TableGrowth& books = {});
// The live timer record of an owner by its service id; none when the id
// names no running timer of that owner.
ActorTimer* FindActorTimer(const Actor* owner, SDL_TimerID id);

// Ends every actor's timers at once, for a clear of the whole game: the
// service's timers, the records and the actors' sets (not the action sets'
// books, ActionSet::DropAllTimerBooks). O(timers), no lookup a timer.
void DropAllActorTimers();

// The service callback: one timer event, then the next interval, or 0 to end.
uint32_t ActorTimerCallback(uint32_t interval, void* timer);
