// SpriteActionMap: the animation records of the game file by name, copied in
// and destroyed with their nodes.
#pragma once
#include "foundation/StringKeyedMap.h"

class GxSpriteAction;

class SpriteActionMap : public StringKeyedMap<GxSpriteAction> {};
