// The timed event queue: actions executed here while a transport is
// attached wait, stamped with the network clock, in one list per acting
// address, and run at the next tick in stamp order.
//
// A list that runs empty is dropped, so that an emptied list can never hold
// the others back; a call runs only the events that were queued when it
// began, so that actions queued by the actions it runs (stamped in the same
// millisecond) wait for the next call instead of running on in one.
#include <vector>

#include "actions/Action.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "game/GameEngine.h"
#include "game/NetEvent.h"
#include "network/MillisecondClock.h"
#include "network/NetworkSession.h"

namespace {

// The stamp of the earliest first event; false when every list is empty.
bool Earliest(PeerEventMap& events, uint32_t& at)
{
    bool found = false;
    for (auto& node : events) {
        if (!node.value.head)
            continue;
        uint32_t stamp = node.value.head->value->timeStamp;
        if (!found || stamp < at)
            at = stamp;
        found = true;
    }
    return found;
}

void DropEmptyLists(PeerEventMap& events)
{
    std::vector<NetAddress> empty;
    for (auto& node : events)
        if (node.value.count == 0)
            empty.push_back(node.key);
    for (const NetAddress& address : empty)
        events.Remove(address);
}

} // namespace

void SessionActionPort::Execute(ActionSet* set, int32_t index, Actor* eventActor, Actor* collideActor,
                                uint8_t inCondition, uint8_t immediate, uint8_t fromNetwork, int32_t seed)
{
    if (ActionRecord* record = set ? set->RecordAt(index) : nullptr)
        ActionSet::Execute(set, record, eventActor, collideActor, inCondition, immediate, fromNetwork, seed);
}

Actor* SessionActionPort::CreateActor(const EngineString& name)
{
    return Action::CreateActor(name.GetChars(), "icon", "(none)", "(none)", 0, 0, 1);
}

void NetworkSession::QueueEvent(const NetworkActionNote& note)
{
    QueueEvent(note.recordIndex, note.setName, note.actorName, note.cloneIndex, note.claimSequence,
               note.collideName, note.collideCloneIndex, note.inCondition);
}

void NetworkSession::SendAction(const NetworkActionNote& note)
{
    // Seeds are never 0: a seed of 0 is a record that drew no random number.
    SendAction(note.nestedRun, note.recordIndex, note.setName, note.actorName, note.cloneIndex,
               note.claimSequence, note.collideName, note.collideCloneIndex, note.inCondition, note.immediate,
               note.seed != 0, note.seed);
}

void NetworkSession::QueueEvent(uint16_t recordIndex, const EngineString& setName, const EngineString& actorName,
                                int32_t cloneIndex, uint32_t sequence, const EngineString& collideName,
                                int32_t collideCloneIndex, uint8_t inCondition)
{
    NetEventList* list = queuedEvents.FindOrAdd(actingAddress_);
    if (!list)
        return;
    if (!(actingAddress_ == myAddress_) && list->count >= kMaxPeerQueuedEvents)
        return;
    list->PushBack(NetEvent::Acquire(clock_milliseconds(), recordIndex, setName, collideName, cloneIndex,
                                     static_cast<int32_t>(sequence), actorName, collideCloneIndex, inCondition));
}

uint32_t NetworkSession::EarliestEventTime()
{
    uint32_t at = 0;
    return Earliest(queuedEvents, at) ? at : 0;
}

int32_t NetworkSession::QueuedEventCount()
{
    int32_t n = 0;
    for (auto& node : queuedEvents)
        n += node.value.count;
    return n;
}

void NetworkSession::RunDueEvents()
{
    uint32_t earliest = 0;
    if (!Earliest(queuedEvents, earliest))
        return;
    for (int32_t budget = QueuedEventCount(); budget > 0; budget--) {
        NetEventList* best = nullptr;
        NetAddress address;
        for (auto& node : queuedEvents) {
            if (!node.value.head)
                continue;
            uint32_t stamp = node.value.head->value->timeStamp;
            if (stamp <= earliest && (!best || stamp < best->head->value->timeStamp)) {
                best = &node.value;
                address = node.key;
            }
        }
        if (!best)
            break;
        NetEvent* e = best->head->value;
        best->PopFront();
        RunEvent(address, e->kind, *e->name, *e->thirdName, e->value1, static_cast<uint32_t>(e->value2),
                 *e->collideName, e->value3, e->byteValue, 1, 0, 0);
        NetEvent::Recycle(e);
    }
    DropEmptyLists(queuedEvents);
}

int NetworkSession::RunEvent(const NetAddress& address, uint16_t recordIndex, const EngineString& setName,
                             const EngineString& actorName, int32_t cloneIndex, uint32_t sequence,
                             const EngineString& collideName, int32_t collideCloneIndex, uint8_t inCondition,
                             uint8_t immediate, uint8_t fromNetwork, int32_t seed)
{
    Actor* actor = FindOrCreateNetActor(address, actorName.GetChars(), cloneIndex);
    if (!actor)
        return 0;
    ActionSetPort& sets = ActionSets();
    ActionSet* set = sets.SetOfName(setName);
    if (!set)
        return 1;
    Actor* collide = nullptr;
    if (collideCloneIndex >= 0)
        collide = FindActorByCloneName(collideName.GetChars(), collideCloneIndex);
    sets.Retain(set);
    NetAddress saved = actingAddress_;
    actingAddress_ = address;
    bool run = true;
    if (fromNetwork && actor->HasFlag(kActorNetwork) && actor->ownerAddress == address)
        run = actor->AcceptNetworkOwner(address, sequence) != 0;
    if (run)
        SessionActions().Execute(set, recordIndex, actor, collide, inCondition, immediate, fromNetwork, seed);
    actingAddress_ = saved;
    sets.Release(set);
    return 1;
}

void NetworkSession::MoveEventList(const NetAddress& from, const NetAddress& to)
{
    if (from == to)
        return;
    NetEventList* source = queuedEvents.Find(from);
    if (!source)
        return;
    NetEventList* target = queuedEvents.FindOrAdd(to);
    if (!target)
        return;
    // Both lists are in stamp order; so is their merge.
    NetEventList merged;
    auto* a = source->head;
    auto* b = target->head;
    while (a || b) {
        if (b && (!a || b->value->timeStamp <= a->value->timeStamp)) {
            merged.PushBack(b->value);
            b = b->next;
        } else {
            merged.PushBack(a->value);
            a = a->next;
        }
    }
    target->Assign(merged);
    queuedEvents.Remove(from);
}
