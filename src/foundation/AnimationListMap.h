// AnimationListMap: actor name to the animation list shared by all actors of
// that name. Destroying a node clears the list but never deletes the
// sequences.
#pragma once
#include "foundation/StringKeyedMap.h"

class AnimationList;

class AnimationListMap : public StringKeyedMap<AnimationList> {};
