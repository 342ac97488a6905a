// TileSlotMap: a tile matrix's tiles by their 32-bit position key; the tile
// matrix deletes its slots itself before it clears the map.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

struct TileSlot;

class TileSlotMap : public HashMap<uint32_t, TileSlot*> {};
