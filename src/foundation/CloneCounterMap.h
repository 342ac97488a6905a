// CloneCounterMap: actor name to the highest clone index in use.
#pragma once
#include <cstdint>
#include "foundation/StringKeyedMap.h"

class CloneCounterMap : public StringKeyedMap<int32_t> {};
