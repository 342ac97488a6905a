// Records that wait for animation frames. The actor queues what the
// executor hands it and asks back, per queued entry, which frames the entry
// waits for and which event queued it. The event serial a dispatch writes
// into a record is shared by every actor of the set, so each entry gets its
// own copy of the serial: an entry is a small handle (record, owning set,
// actor, serial) that the actor holds in place of the record. Handles go
// when their actor no longer holds them.
#pragma once
#include <cstdint>

class Actor;
class ActionRecord;
class ActionSet;
struct PendingRecordInfo;

// Queues the record on the actor for the serial the record carries now.
void QueuePendingAction(ActionSet* set, ActionRecord* record, Actor* actor);
// What a queued entry waits for; false for anything else.
bool DescribePendingAction(ActionRecord* entry, PendingRecordInfo& out);
// Runs a queued entry for the actor now.
void ExecutePendingAction(ActionRecord* entry, Actor* actor);
// The number of handles alive, and a sweep that frees every handle no actor
// holds any longer.
int32_t PendingHandleCount();
void SweepPendingHandles();
