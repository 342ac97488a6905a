// RegionSet: a set of activation regions (all regions, an actor's regions, the
// sets of the per-frame region update).
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class ActivationRegion;

class RegionSet : public HashMap<ActivationRegion*, uint8_t> {
public:
    RegionSet() = default;
};
