// The blitter families of the paint targets: one for 16-bit destinations (the
// RGB565 screen, with a specialised set when the format is exactly RGB565)
// and one for 32-bit buffers. Each family is a table of nine run routines.
#pragma once
#include <cstring>

#include "sprite/GxPaintTarget.h"

namespace GxBlitters {

// The widest lanes the RGB565 family takes: 0 the plain pixel loops, 1
// eight pixels at a time (SSE2 on x86-64), 2 sixteen with AVX2 where the
// processor has it (the default). Read when a target installs its blitters;
// every level gives the same bytes, and tests lower it to check that.
extern int vectorLevel;
bool HasAvx2();

// Blitters for a 16-bit destination in the target's format.
const GxBlitterSet* Family16(const GxPaintTarget& target);
// Blitters for a 32-bit buffer (bytes blue, green, red, alpha).
const GxBlitterSet* Family32();
// The RGB565 family at a level as above (2 falls back to 1 without AVX2).
const GxBlitterSet* Family565(int level);
// The RGB565 family's eight lanes without the SSE2 loaders: the loops used
// where SSE2 is absent, giving the same bytes; installed by tests to check
// them anywhere.
const GxBlitterSet* Family565Portable();

// One channel of a colour transform: a + m*s/256, saturated at 255.
inline unsigned TransformChannel(unsigned s, unsigned m, unsigned a)
{
    unsigned v = a + ((m * s) >> 8);
    return v > 255 ? 255 : v;
}

// (d*(255-w) + v*w) >> 8: the weights add up to 255, the sum is divided by 256.
inline unsigned Blend(unsigned d, unsigned v, unsigned w) { return (d * (255 - w) + v * w) >> 8; }

// Copies the bytes of a run (d and s do not overlap). Runs are short and
// many, so the common lengths take a few overlapping moves in place of a
// call.
inline void CopyRun(uint8_t* d, const uint8_t* s, size_t bytes)
{
    typedef uint8_t Block __attribute__((vector_size(16)));
    Block a, b;
    if (bytes <= 16) {
        if (bytes >= 8) {
            uint64_t x, y;
            memcpy(&x, s, 8);
            memcpy(&y, s + bytes - 8, 8);
            memcpy(d, &x, 8);
            memcpy(d + bytes - 8, &y, 8);
        } else if (bytes >= 4) {
            uint32_t x, y;
            memcpy(&x, s, 4);
            memcpy(&y, s + bytes - 4, 4);
            memcpy(d, &x, 4);
            memcpy(d + bytes - 4, &y, 4);
        } else if (bytes >= 2) {
            uint16_t x, y;
            memcpy(&x, s, 2);
            memcpy(&y, s + bytes - 2, 2);
            memcpy(d, &x, 2);
            memcpy(d + bytes - 2, &y, 2);
        } else if (bytes == 1) {
            *d = *s;
        }
        return;
    }
    if (bytes <= 32) {
        memcpy(&a, s, 16);
        memcpy(&b, s + bytes - 16, 16);
        memcpy(d, &a, 16);
        memcpy(d + bytes - 16, &b, 16);
        return;
    }
    if (bytes > 256) {
        memcpy(d, s, bytes);
        return;
    }
    // 32 bytes at a time, the last 32 of the run loaded first and stored last.
    Block c, e;
    memcpy(&b, s + bytes - 32, 16);
    memcpy(&c, s + bytes - 16, 16);
    for (size_t i = 0; i + 32 < bytes; i += 32) {
        memcpy(&a, s + i, 16);
        memcpy(&e, s + i + 16, 16);
        memcpy(d + i, &a, 16);
        memcpy(d + i + 16, &e, 16);
    }
    memcpy(d + bytes - 32, &b, 16);
    memcpy(d + bytes - 16, &c, 16);
}

} // namespace GxBlitters
