// The tick thread and the path worker. The worker takes a request out of the
// queue under the queue's lock, searches under the finder's own lock (the
// finder is held between Acquire and Release, so a restart's DestroyAll
// cannot delete it meanwhile), builds the path with no lock held, and hands
// the result over through the pending-operation queue, whose drain on the
// main thread checks that the actor is still the one that asked. It never
// holds two of these locks at once. The main thread never waits for a
// search: it hands obstacles over without the finder's lock, and a stop or
// a clear raises the flag that the running search looks at.
#include "game/GameWorkers.h"

#include <SDL/SDL.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "actions/PathFinder.h"
#include "actors/ActorRuntime.h"
#include "actors/Path.h"
#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"

std::atomic<uint32_t> FrameInterval{30};
std::atomic<uint8_t> ReadyFlag{0};
std::atomic<uint8_t> TickPending{0};

namespace {

// Starts an SDL thread the game cannot do without (no frame comes without
// the tick thread, no route without the path worker): one the system
// refuses ends the player as memory running out does (Allocation.h), but
// while it shuts down, when the player goes on without it.
SDL_Thread* RequiredThread(int (*body)(void*), void* self)
{
    struct Start {
        int (*body)(void*);
        void* self;
        SDL_Thread* thread;
    } start{body, self, nullptr};
    auto attempt = [](void* p) {
        auto* s = static_cast<Start*>(p);
        s->thread = SDL_CreateThread(s->body, s->self);
        return s->thread != nullptr;
    };
    if (!engine_require_thread(attempt, &start))
        SDL_ClearError();
    return start.thread;
}

} // namespace

// --- Tick thread -------------------------------------------------------------

bool TickThread::Restart()
{
    Stop();
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = false;
    }
    thread = RequiredThread(Body, this);
    return thread != nullptr;
}

void TickThread::Stop()
{
    if (!thread)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    SDL_WaitThread(thread, nullptr);
    thread = nullptr;
}

int TickThread::Body(void* p)
{
    auto* self = static_cast<TickThread*>(p);
    std::unique_lock<std::mutex> guard(self->lock);
    while (!self->stop) {
        uint32_t interval = FrameInterval.load();
        if (ReadyFlag.load())
            TickPending.store(1);
        self->wake.wait_for(guard, std::chrono::milliseconds(interval), [self] { return self->stop; });
    }
    return 0;
}

// --- Found paths -------------------------------------------------------------

int32_t FoundPathFrames(const PathFinderPoint* points, int32_t n, double speed)
{
    int64_t length = 0;
    for (int32_t i = 1; i < n; i++) {
        double dx = static_cast<double>(points[i].x) - points[i - 1].x;
        double dy = static_cast<double>(points[i].y) - points[i - 1].y;
        double sum = static_cast<double>(length) + std::sqrt(dx * dx + dy * dy);
        // A route of non-finite or absurd length counts as the longest.
        length = std::isfinite(sum) && sum < 4e18 ? static_cast<int64_t>(sum) : INT64_MAX / 2;
    }
    // The whole part of length / speed, so that the route is walked at the
    // asked speed, fractions included; no speed (0, negative or not a
    // number) counts as 1, and a quotient beyond every limit is the limit.
    double pace = speed > 0 && std::isfinite(speed) ? speed : 1.0;
    double quotient = std::trunc(static_cast<double>(length) / pace);
    int64_t frames = quotient < double(kMaxFoundPathFrames) ? static_cast<int64_t>(quotient) : kMaxFoundPathFrames;
    if (frames < n)
        frames = n;
    if (frames < 3)
        frames = 2;
    return frames > kMaxFoundPathFrames ? kMaxFoundPathFrames : static_cast<int32_t>(frames);
}

// --- Path worker -------------------------------------------------------------

bool PathWorker::Start(GameEngine* owner)
{
    Stop();
    engine = owner;
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = false;
    }
    thread = RequiredThread(Body, this);
    return thread != nullptr;
}

void PathWorker::Stop()
{
    if (!thread)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
        epoch++;
        abandon = true;
    }
    wake.notify_all();
    SDL_WaitThread(thread, nullptr);
    thread = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    busy = false;
    idle.notify_all();
}

void PathWorker::Queue(const PathRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        bool replaced = false;
        for (PathRequest& waiting : queue)
            if (waiting.actor.actor == request.actor.actor) {
                waiting = request;
                replaced = true;
                break;
            }
        if (!replaced)
            queue.push_back(request);
    }
    wake.notify_all();
}

void PathWorker::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    epoch++;
    abandon = true;
}

int32_t PathWorker::Waiting()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int32_t>(queue.size());
}

bool PathWorker::WaitIdle(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return idle.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                         [this] { return stop || (queue.empty() && !busy); });
}

int PathWorker::Body(void* p)
{
    static_cast<PathWorker*>(p)->Run();
    return 0;
}

void PathWorker::Run()
{
    // The routes and finders it builds are the game's.
    GameHeapEnrollThread(true);
    std::unique_lock<std::mutex> guard(lock);
    while (!stop) {
        if (queue.empty()) {
            idle.notify_all();
            wake.wait_for(guard, std::chrono::milliseconds(kIdleLook), [this] { return stop || !queue.empty(); });
            continue;
        }
        // Taken out under the lock: a replacement or a clear meanwhile
        // cannot touch the request being computed.
        PathRequest request = std::move(queue.front());
        queue.pop_front();
        uint64_t taken = epoch;
        abandon = false;
        busy = true;
        guard.unlock();
        Compute(request, taken);
        guard.lock();
        busy = false;
        if (queue.empty())
            idle.notify_all();
        wake.wait_for(guard, std::chrono::milliseconds(kRestAfterRequest), [this] { return stop; });
    }
}

void PathWorker::Compute(const PathRequest& request, uint64_t taken)
{
    Path* result = nullptr;
    PathFinder* finder = PathFinder::Acquire(request.finderName.GetChars());
    if (finder) {
        PathQuery query;
        query.startX = request.startX;
        query.startY = request.startY;
        query.goalX = request.goalX;
        query.goalY = request.goalY;
        query.moverWidth = request.width;
        query.moverHeight = request.height;
        query.stop = &abandon;
        DynArray<PathFinderPoint> route;
        int found = finder->SearchRoute(query, &route);
        PathFinder::Release(finder);
        // The path is built with no lock held.
        if (found && route.count >= 2) {
            int32_t frames = FoundPathFrames(route.data, route.count, request.speed);
            uint16_t points = static_cast<uint16_t>(route.count < UINT16_MAX ? route.count : UINT16_MAX);
            result = new Path(EngineString(), points, frames);
            for (int32_t i = 0; i < points; i++)
                result->AddPoint(SaturatedInt(static_cast<double>(route.data[i].x) - route.data[0].x),
                                 SaturatedInt(static_cast<double>(route.data[i].y) - route.data[0].y));
            result->EqualiseSpeed();
        }
    }
    bool deliver;
    {
        std::lock_guard<std::mutex> guard(lock);
        deliver = !stop && taken == epoch;
    }
    if (deliver)
        engine->QueuePendingActorOp(request.actor, reinterpret_cast<uintptr_t>(result), kOpFollowFoundPath);
    else
        delete result;
}

// --- The engine's side ------------------------------------------------------------

void GameEngine::QueuePathRequest(Actor* actor, const EngineString& finderName, double startX, double startY,
                                  double goalX, double goalY, double width, double height, double speed)
{
    if (!actor)
        return;
    PathRequest request;
    request.actor = ActorRef(actor);
    request.finderName = finderName;
    request.startX = startX;
    request.startY = startY;
    request.goalX = goalX;
    request.goalY = goalY;
    request.width = width;
    request.height = height;
    request.speed = speed;
    pathWorker->Queue(request);
}

void GameEngine::ClearPathRequests()
{
    pathWorker->Clear();
}
