// RegionSet: a set of activation regions (all regions, an actor's regions, the
// sets of the per-frame region update).
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class ActivationRegion;

class RegionSet : public HashMap<ActivationRegion*, uint8_t> {
public:
    // Every actor has one and is in one region or two: a few buckets to
    // start with (the set grows as any map does) rather than a map's 137,
    // which cost each actor a 1 KiB zeroed array.
    RegionSet() { bucketCount = kFirstBuckets; }
    static constexpr uint32_t kFirstBuckets = 7;
};
