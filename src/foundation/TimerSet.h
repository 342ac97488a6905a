// TimerSet: a set of live actor timers; a timer event whose timer is no longer
// in the global set is ignored.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

struct ActorTimer;

class TimerSet : public HashMap<ActorTimer*, uint8_t> {
public:
    // An actor runs a timer or a few: a few buckets to start with (the set
    // grows as any map does) rather than a map's 137, a 1 KiB array that
    // each actor with a timer held and a clear walked.
    // Nothing walks it in an order scripts see: it gives back what it grew
    // as its timers go.
    TimerSet() {
        bucketCount = kFirstBuckets;
        shrinkFloor = kFirstBuckets;
    }
    static constexpr uint32_t kFirstBuckets = 7;
};
