// NodeIdMap: node id to node of the sprite engine's node tree; the nodes are
// not owned.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class GxNode;

// Ids are 64-bit so that no id is ever a truncated address; keys hash by
// their low 32 bits and compare whole.
// Nothing walks it: it gives back what it grew as nodes go.
class NodeIdMap : public HashMap<uint64_t, GxNode*> {
public:
    NodeIdMap() { shrinkFloor = kInitialBuckets; }
};
