// ActorIndexMap: the game file's actor index, actor name to the file offset of
// its record and its destroyed flag.
#pragma once
#include <cstdint>
#include "foundation/StringKeyedMap.h"

struct ActorIndexEntry {
    uint32_t offset = 0;
    uint8_t destroyed = 0;
};

class ActorIndexMap : public StringKeyedMap<ActorIndexEntry> {};
