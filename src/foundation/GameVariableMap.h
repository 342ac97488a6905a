// GameVariableMap: the game's variables by name; a GameVariable is copied in
// by its own assignment and destroyed with its node.
#pragma once
#include "foundation/StringKeyedMap.h"

struct GameVariable;

class GameVariableMap : public StringKeyedMap<GameVariable> {};
