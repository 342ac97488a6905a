// PendingActionMap: an actor's deferred actions grouped by event serial.
// Removing a serial clears its list; the records stay intact.
#pragma once
#include <cstdint>
#include "foundation/ActionRecordList.h"
#include "foundation/HashMap.h"

class PendingActionMap : public HashMap<uint32_t, ActionRecordList> {};
