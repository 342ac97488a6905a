// The blitter families of the paint targets: one for 16-bit destinations (the
// RGB565 screen, with a specialised set when the format is exactly RGB565)
// and one for 32-bit buffers. Each family is a table of nine run routines.
#pragma once
#include "sprite/GxPaintTarget.h"

namespace GxBlitters {

// Blitters for a 16-bit destination in the target's format.
const GxBlitterSet* Family16(const GxPaintTarget& target);
// Blitters for a 32-bit buffer (bytes blue, green, red, alpha).
const GxBlitterSet* Family32();
// The RGB565 family without the SSE2 loaders: the loops used where SSE2 is
// absent, giving the same bytes; installed by tests to check them anywhere.
const GxBlitterSet* Family565Portable();

// One channel of a colour transform: a + m*s/256, saturated at 255.
inline unsigned TransformChannel(unsigned s, unsigned m, unsigned a)
{
    unsigned v = a + ((m * s) >> 8);
    return v > 255 ? 255 : v;
}

// (d*(255-w) + v*w) >> 8: the weights add up to 255, the sum is divided by 256.
inline unsigned Blend(unsigned d, unsigned v, unsigned w) { return (d * (255 - w) + v * w) >> 8; }

} // namespace GxBlitters
