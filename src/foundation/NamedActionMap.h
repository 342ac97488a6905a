// NamedActionMap: an action set's handler lists keyed by a name (collision and
// collision-finish by actor name, activation by sender, timer by timer name,
// animation finish, path finish).
#pragma once
#include "foundation/ActionRecordList.h"
#include "foundation/StringKeyedMap.h"

class NamedActionMap : public StringKeyedMap<ActionRecordList> {};
