// ActorKeywordMap: actor and clone names to their actor, plus the keyword
// entries of the special actor names, whose values are the small codes 0 to 4
// instead of actor addresses (callers test for a code before they
// dereference). Removal by key always keeps the node in the pool; removal by
// text takes the choice from its caller.
#pragma once
#include <cstdint>
#include "foundation/StringKeyedMap.h"

class ActorKeywordMap : public StringKeyedMap<uintptr_t> {
public:
    // Nothing walks it in an order scripts see: it gives back what it grew
    // as actors go.
    ActorKeywordMap() { shrinkFloor = kInitialBuckets; }
    int Remove(const EngineString& key) { return HashMap::Remove(key, false); }
};
