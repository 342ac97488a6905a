// ActorNameMap: actor name to every live actor of that name (or every
// activated one). Destroying a node frees its array's storage, never the
// actors; removal by text keeps the node in the pool unless the caller asks to
// free it.
#pragma once
#include "foundation/DynArray.h"
#include "foundation/StringKeyedMap.h"

class Actor;

class ActorNameMap : public StringKeyedMap<DynArray<Actor*>> {
public:
    int RemoveStr(const char* text, bool freeNode = false) { return HashMap::RemoveStr(text, freeNode); }
};
