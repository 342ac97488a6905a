// IntPoint: a point of two 32-bit integers, such as a peer's mouse position in
// game coordinates.
#pragma once
#include <cstdint>

struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
};
