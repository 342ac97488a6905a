// OffsetIndexMap: name to absolute file offset; the game file's action-set,
// path and script indexes and the vault's name index.
#pragma once
#include <cstdint>
#include "foundation/StringKeyedMap.h"

class OffsetIndexMap : public StringKeyedMap<uint32_t> {};
