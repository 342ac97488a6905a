// The queue of pending actor operations: what other threads and deferred
// actor code want done to actors, carried out on the main thread at the
// start of the next tick. Records are pooled; the pool and the queue share
// one recursive lock, which the drain holds throughout. The destructions a
// drain runs queue the bookkeeping of the actors they end, taken in the
// same drain; but a destruction queued meanwhile (a destroy handler that
// creates and destroys another actor) waits for the next drain, so every
// tick does bounded work and an endless chain of events never holds the
// loop, the drawing or the signals. A stop request ends the drain between
// two records: the player ends, and what is left stays queued.
//
// Each record keeps the actor's generation beside its pointer: an operation
// that acts on a live actor acts only when the block still holds that very
// actor, never a new one built in the recycled block.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "actors/Actor.h"
#include "actors/ActorPorts.h"
#include "actors/ActorRuntime.h"
#include "foundation/DynArray.h"
#include "foundation/ItemList.h"
#include "foundation/PurgeableCache.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/script_space.h"

namespace {

struct PendingActorOp {
    Actor* actor = nullptr;
    uint64_t generation = 0;
    uintptr_t value = 0;
    uintptr_t code = 0;
    EngineString name; // the actor's name when queued
};

struct PendingQueue {
    std::recursive_mutex lock;
    ItemList<PendingActorOp*> queue;
    DynArray<PendingActorOp*> pool;
};

PendingQueue& Pending()
{
    static PendingQueue* q = new PendingQueue;
    return *q;
}

// What a drain leaves in the pool: twice the records it carried out, at
// least this many. The records of a mass destruction go with the next
// drain, and a game that queues as many every tick takes none anew.
constexpr int32_t kPoolKept = 64;

void TrimPool(PendingQueue& q, int32_t carriedOut)
{
    const int64_t keep = std::max<int64_t>(kPoolKept, 2 * int64_t(carriedOut));
    if (q.pool.count <= keep)
        return;
    for (int32_t i = int32_t(keep); i < q.pool.count; i++)
        delete q.pool.data[i];
    q.pool.SetCount(keep);
}

bool ReleasePool()
{
    PendingQueue& q = Pending();
    std::unique_lock<std::recursive_mutex> guard(q.lock, std::try_to_lock);
    if (!guard.owns_lock() || q.pool.count == 0)
        return false;
    for (PendingActorOp* op : q.pool)
        delete op;
    q.pool.Clear();
    return true;
}

void Enqueue(Actor* actor, uint64_t generation, const EngineString* name, uintptr_t value, uintptr_t code)
{
    PendingQueue& q = Pending();
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    PendingActorOp* op;
    {
        // A purge meanwhile leaves the pool alone.
        PurgeShield shield;
        op = q.pool.count > 0 ? q.pool.data[--q.pool.count] : new PendingActorOp;
    }
    op->actor = actor;
    op->generation = generation;
    op->value = value;
    op->code = code;
    if (name)
        op->name = *name;
    else
        op->name.Clear();
    q.queue.PushBack(op);
}

// The generation of an operation that an actor queued as it was destroyed:
// no actor's (generations start at 1), so that the drain does not read the
// block, which may have rested by then.
constexpr uint64_t kGoneActor = 0;

bool SameActor(const PendingActorOp& op)
{
    return op.generation != kGoneActor && Actor::Holds(op.actor, op.generation);
}

// An actor that goes leaves the collision set or the activated actors of
// its name. An actor that is gone already left its hole in its list when
// it went (Actor's destructor): only its name's list is tidied then.
void LeaveSet(GameEngine& engine, Actor* actor, const EngineString& name, uintptr_t code, bool same)
{
    if (code == kOpLeaveCollisionSet) {
        engine.collisionSet.Remove(actor);
    } else if (same) {
        ActivatedActors.Leave(name, actor);
    } else {
        ActivatedActors.Tidy(name);
    }
}

} // namespace

void GameEngine::QueuePendingActorOp(Actor* actor, uintptr_t value, uintptr_t code)
{
    if (!actor)
        return;
    // While a clear takes every actor away, or the drain destroys actors
    // (at the start of a tick), nothing walks the two sets: the actors leave
    // them at once rather than through a queued record each, which made the
    // end of many actors slow. In the drain only an actor that is going
    // does (no record queued before can bring it back), and its name's
    // list is tidied, as its record would have had it.
    const bool going = drainingPendingOps && actor->self != actor;
    if ((clearingInProgress || going) && value == code &&
        (code == kOpLeaveCollisionSet || code == kOpLeaveActivatedMap)) {
        LeaveSet(*this, actor, actor->name, code, clearingInProgress != 0);
        return;
    }
    Enqueue(actor, actor->IsValid() ? actor->generation : kGoneActor, &actor->name, value, code);
}

void GameEngine::QueuePendingActorOp(const ActorRef& ref, uintptr_t value, uintptr_t code)
{
    if (!ref.actor)
        return;
    // Another thread reads nothing of the actor: the main thread checks the
    // generation when it carries the operation out.
    Enqueue(ref.actor, ref.generation, nullptr, value, code);
}

int32_t GameEngine::PendingActorOpCount()
{
    PendingQueue& q = Pending();
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    return q.queue.count;
}

void* GameEngine::RecycleActor(Actor* actor)
{
    // The block goes back to its chunk (Actor's operator delete), or to the
    // free list of its size for a class built on Actor.
    Actor::Destroy(actor);
    return actor;
}

void GameEngine::ProcessPendingActorOps()
{
    PendingQueue& q = Pending();
    std::lock_guard<std::recursive_mutex> guard(q.lock);
    int32_t queuedBefore = q.queue.count;
    int32_t carriedOut = 0;
    ItemList<PendingActorOp*> nextDrain;
    const uint8_t outerDrain = drainingPendingOps;
    drainingPendingOps = 1;
    while (q.queue.head && !vm_stop_requested()) {
        PendingActorOp* op = q.queue.head->value;
        q.queue.PopFront();
        if (queuedBefore-- <= 0 && op->code == kOpRecycleActor && op->value == op->code) {
            nextDrain.PushBack(op);
            continue;
        }
        Actor* actor = op->actor;
        bool same = SameActor(*op);
        if (op->code == kOpFollowFoundPath) {
            Path* path = reinterpret_cast<Path*>(op->value);
            if (running && same)
                ActorMotion().FollowFoundPath(actor, path);
            else if (path)
                services->DeletePath(path);
        } else if (op->value == op->code) {
            switch (op->code) {
            case kOpRecycleActor:
                if (same && actor->HasFlag(kActorDestroyed))
                    RecycleActor(actor);
                break;
            case kOpLeaveCollisionSet:
                LeaveSet(*this, actor, op->name, op->code, same);
                break;
            case kOpEnterCollisionSet:
                if (same)
                    collisionSet.Add(actor, 1);
                break;
            case kOpEnterActivatedMap:
                if (same && actor->activatedSlot < 0)
                    ActivatedActors.Join(actor->name, actor);
                break;
            case kOpLeaveActivatedMap:
                LeaveSet(*this, actor, op->name, op->code, same);
                break;
            default:
                break;
            }
        }
        {
            PurgeShield shield;
            q.pool.PushBack(op);
        }
        carriedOut++;
    }
    drainingPendingOps = outerDrain;
    for (auto* n = nextDrain.head; n; n = n->next)
        q.queue.PushBack(n->value);
    TrimPool(q, carriedOut);
    // Destroyed actors' script blocks give their pages back in one batch.
    script_space_decommit_freed();
}

void GameEngine::ReleaseActorRegistry()
{
    PendingQueue& q = Pending();
    {
        std::lock_guard<std::recursive_mutex> guard(q.lock);
        // What is left names actors of the engine that goes; a path result
        // is still ours to free.
        while (q.queue.head) {
            PendingActorOp* op = q.queue.head->value;
            q.queue.PopFront();
            if (op->code == kOpFollowFoundPath && op->value)
                services->DeletePath(reinterpret_cast<Path*>(op->value));
            q.pool.PushBack(op);
        }
    }
    ReleasePool();
    liveNames.Clear();
    templateNames.Clear();
    viewActor = rootActor = hoverActor = dragActor = nullptr;
}

// Installed once: the memory purge may free the pooled records.
static const bool kPoolHookInstalled = [] {
    SetPendingPoolPurgeHook(ReleasePool);
    return true;
}();
