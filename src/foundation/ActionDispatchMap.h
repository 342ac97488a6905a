// ActionDispatchMap: actor name to its action set (every action set, the sets
// with key-down handlers, the sets with key-up handlers); the sets are counted
// and released by their module, not by the map.
#pragma once
#include "foundation/StringKeyedMap.h"

class ActionSet;

class ActionDispatchMap : public StringKeyedMap<ActionSet*> {};
