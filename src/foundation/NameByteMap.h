// NameByteMap: name to a signed byte: the declared types of the user actor
// variables (0 long, 1 double, 2 string) and the actor-name sets of the
// activation regions (value 1).
#pragma once
#include <cstdint>
#include "foundation/StringKeyedMap.h"

class NameByteMap : public StringKeyedMap<int8_t> {};
