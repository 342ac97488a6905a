// KeyRemapMap: key code to key code. It hashes only the low 16 bits of a code
// while its equality compares all of it, so a code and the same code plus 2^16
// share a bucket and stay two entries.
#pragma once
#include <cstdint>
#include "foundation/HashMap.h"

struct KeyRemapKey {
    static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key) & 0xFFFF; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

class KeyRemapMap : public HashMap<int32_t, int32_t, KeyRemapKey> {};
