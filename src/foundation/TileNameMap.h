// TileNameMap: running index to the names read with a tile matrix; the names
// are copied in and destroyed with their nodes.
#pragma once
#include <cstdint>
#include "foundation/EngineString.h"
#include "foundation/HashMap.h"

class TileNameMap : public HashMap<int32_t, EngineString> {};
