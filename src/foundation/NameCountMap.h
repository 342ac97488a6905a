// NameCountMap: a set of names with an unsigned byte each (names a global code
// unit defines, names the collision handlers of an action set refer to).
#pragma once
#include <cstdint>
#include "foundation/StringKeyedMap.h"

class NameCountMap : public StringKeyedMap<uint8_t> {};
