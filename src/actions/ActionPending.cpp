// The handles of the records that wait for animation frames.
#include "actions/ActionPending.h"

#include <cstring>
#include <vector>

#include "actions/ActionRecord.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "foundation/HashMap.h"

namespace {

// Lets an actor hold a private handle in its queue where a record pointer is expected.
// QueuePendingAction makes the handle, registers it and gives it to the actor; the describing and
// executing calls look it up again before reading it. Taking a handle out of an actor's queue does
// not free it, so a sweep deletes those that no living actor holds.
struct PendingHandle {
    ActionRecord* record = nullptr;
    ActionSet* set = nullptr;
    // Resolved through Get in the sweep, where null means that the actor is gone.
    ActorRef actor;
    uint32_t serial = 0;
};

HashMap<PendingHandle*, uint8_t>& Handles()
{
    static HashMap<PendingHandle*, uint8_t>* handles = new HashMap<PendingHandle*, uint8_t>;
    return *handles;
}

// Sets the next sweep: after none survive it comes at 16 handles, after 10 survive at 36.
int32_t countAfterSweep = 0;

PendingHandle* AsHandle(ActionRecord* entry)
{
    auto* h = reinterpret_cast<PendingHandle*>(entry);
    // The pointer is only compared as a key until the table confirms it, so an entry that is no
    // registered handle is not read through.
    return entry && Handles().Find(h) ? h : nullptr;
}

bool Holds(Actor* actor, PendingHandle* h)
{
    for (auto* n = actor->pendingActions.head; n; n = n->next)
        if (n->value == reinterpret_cast<ActionRecord*>(h))
            return true;
    return false;
}

} // namespace

void SweepPendingHandles()
{
    // Collected first and removed afterwards, because removing from the table during the walk
    // would disturb the iteration.
    std::vector<PendingHandle*> gone;
    for (auto& node : Handles()) {
        Actor* a = node.key->actor.Get();
        if (!a || !Holds(a, node.key))
            gone.push_back(node.key);
    }
    for (PendingHandle* h : gone) {
        Handles().Remove(h);
        delete h;
    }
    countAfterSweep = Handles().count;
}

int32_t PendingHandleCount()
{
    return Handles().count;
}

void QueuePendingAction(ActionSet* set, ActionRecord* record, Actor* actor)
{
    // The handles the actors let go of are freed once they are as many as
    // those still held: the sweep costs little more than the queuing.
    if (Handles().count >= 2 * countAfterSweep + 16)
        SweepPendingHandles();
    auto* h = new PendingHandle;
    h->record = record;
    h->set = set;
    h->actor = ActorRef(actor);
    h->serial = record->EventSerial();
    // Registered before the actor receives it, so a lookup made from within QueueAction would
    // already find it.
    Handles().Add(h, 1);
    actor->QueueAction(reinterpret_cast<ActionRecord*>(h));
}

bool DescribePendingAction(ActionRecord* entry, PendingRecordInfo& out)
{
    // Only handles are ever queued.
    PendingHandle* h = AsHandle(entry);
    if (!h)
        return false;
    // Frames and kind are read from the live record on each call; only the serial comes from the
    // handle.
    ActionRecord* r = h->record;
    out.executionKind = r->ExecutionKind();
    out.clearPending = r->U8(ActionRecord::kClearPending);
    out.frameCount = r->U8(ActionRecord::kFrameCount);
    for (int32_t i = 0; i < ActionRecord::kMaxFrames; i++)
        out.frames[i] = r->Frame(i);
    std::memcpy(out.animation, r->bytes + ActionRecord::kFrameAnimation, sizeof out.animation);
    out.serial = h->serial;
    return true;
}

void ExecutePendingAction(ActionRecord* entry, Actor* actor)
{
    PendingHandle* h = AsHandle(entry);
    if (!h)
        return;
    // Nothing reads the handle after this call, since a nested action may queue another record and
    // sweep this one away.
    ActionSet::Execute(h->set, h->record, actor, nullptr, 0, 1, 0, 0);
}
