// The two threads that run beside the main thread: the tick thread, which
// only paces the frames by raising the tick-pending flag, and the path
// worker, which computes obstacle-avoiding routes for MoveTo requests and
// hands each result to the main thread as a pending actor operation.
//
// Both stop by a flag and are joined: a thread never outlives its owner.
// Their sleeps wait on a condition so that a stop does not wait out the
// sleep. The pacing values are atomics shared with the main loop.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "actors/Actor.h"
#include "foundation/EngineString.h"

struct SDL_Thread;
class GameEngine;
struct PathFinderPoint;

// Milliseconds between two ticks (set when the game starts or stops).
extern std::atomic<uint32_t> FrameInterval;
// Raised by the main loop once the previous event is handled; the tick
// thread raises a tick only then, so ticks never pile up.
extern std::atomic<uint8_t> ReadyFlag;
// A tick waits to be handed out (at most one ever waits).
extern std::atomic<uint8_t> TickPending;

// The tick thread: every interval, when the main loop is ready, it raises the
// tick-pending flag.
class TickThread {
public:
    TickThread() = default;
    ~TickThread() { Stop(); }
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    // Stops a running thread and starts a new one. One the system refuses
    // ends the player for want of memory; false only while it shuts down.
    bool Restart();
    void Stop();
    bool Running() const { return thread != nullptr; }

private:
    static int Body(void* self);
    SDL_Thread* thread = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

// One MoveTo request.
struct PathRequest {
    ActorRef actor;
    EngineString finderName; // the avoided actor's name, which names the finder
    double startX = 0, startY = 0, goalX = 0, goalY = 0;
    double width = 0, height = 0;
    double speed = 0; // pixels per frame
};

// The frame count of a found route of n points at speed pixels per frame:
// the length summed segment by segment as a whole number, divided by the
// speed (the whole part of the quotient; no positive speed counts as 1), at
// least n, and 2 when that is below 3; at most kMaxFoundPathFrames.
inline constexpr int32_t kMaxFoundPathFrames = 65535;
int32_t FoundPathFrames(const PathFinderPoint* points, int32_t n, double speed);

// The path worker and its queue of requests.
class PathWorker {
public:
    PathWorker() = default;
    ~PathWorker() { Stop(); }
    PathWorker(const PathWorker&) = delete;
    PathWorker& operator=(const PathWorker&) = delete;

    // Starts the worker; a thread the system refuses ends the player for
    // want of memory, and false comes back only while it shuts down.
    bool Start(GameEngine* engine);
    // Stops the worker and waits for it; a result it was computing is
    // dropped.
    void Stop();

    // Queues a request; a request of the same actor still waiting is
    // replaced in place.
    void Queue(const PathRequest& request);
    // Drops every waiting request; a result being computed is dropped too.
    void Clear();
    int32_t Waiting();
    // Waits until no request waits and none is being computed (tests);
    // false after timeoutMs.
    bool WaitIdle(uint32_t timeoutMs);

    // Milliseconds the worker rests after a request, and between looks
    // while idle (a new request or a stop wakes it at once).
    static constexpr uint32_t kRestAfterRequest = 10;
    static constexpr uint32_t kIdleLook = 100;

private:
    static int Body(void* self);
    void Run();
    void Compute(const PathRequest& request, uint64_t epoch);

    GameEngine* engine = nullptr;
    SDL_Thread* thread = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<PathRequest> queue;
    // Raised by Clear: a result computed for an earlier epoch is dropped.
    uint64_t epoch = 0;
    // Raised with the stop and by Clear, for the search being computed,
    // whose result would be dropped: it gives up at once (PathQuery::stop).
    // Lowered, under the lock, as each request is taken.
    std::atomic<bool> abandon{false};
    bool busy = false;
    bool stop = false;
};
