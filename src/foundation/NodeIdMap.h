// NodeIdMap: node id to node of the sprite engine's node tree; the nodes are
// not owned.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class GxNode;

class NodeIdMap : public HashMap<uint32_t, GxNode*> {};
