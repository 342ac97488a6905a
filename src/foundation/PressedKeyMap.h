// PressedKeyMap: the keys held down, each with the byte 1. Key codes here and
// in the other key maps are 32-bit integers: SDL key symbols and the engine's
// own codes beyond SDL's table, which an SDLKey cannot hold.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

class PressedKeyMap : public HashMap<int32_t, uint8_t> {};
