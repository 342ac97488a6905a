// PressedKeyMap: the keys held down, each with the byte 1. Key codes include
// the engine's own codes beyond SDL's table.
#pragma once
#include <cstdint>
#include <SDL/SDL_keysym.h>
#include "foundation/HashMap.h"

class PressedKeyMap : public HashMap<SDLKey, uint8_t> {};
