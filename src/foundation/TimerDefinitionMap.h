// TimerDefinitionMap: timer name to the game's timer definition, copied in
// whole.
#pragma once
#include "foundation/StringKeyedMap.h"

struct TimerDefinition;

class TimerDefinitionMap : public StringKeyedMap<TimerDefinition> {};
