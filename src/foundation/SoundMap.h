// SoundMap: loaded sound chunks by sound file name; the sound code frees the
// chunks before it clears the map.
#pragma once
#include "foundation/StringKeyedMap.h"

struct Mix_Chunk;

class SoundMap : public StringKeyedMap<Mix_Chunk*> {};
