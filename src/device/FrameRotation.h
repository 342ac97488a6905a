// FrameRotation: copies a 16-bit frame onto the screen turned by a quarter
// turn code. The codes are the display orientations: 0 none, 1 the system's
// 270 degrees (the frame's top runs along the screen's left edge), 2 half a
// turn, 3 the system's 90 degrees (the frame's top along the right edge).
// For a w x h frame the screen is w x h for codes 0 and 2 and h x w for 1
// and 3. Pixel (x, y) of the frame lands on the screen at
//   0: (x, y)   1: (y, w-1-x)   2: (w-1-x, h-1-y)   3: (h-1-y, x).
#pragma once
#include <cstdint>

// The screen size for a w x h frame under turn.
inline int RotatedWidth(int w, int h, int turn) { return (turn & 1) ? h : w; }
inline int RotatedHeight(int w, int h, int turn) { return (turn & 1) ? w : h; }

// Pitches in bytes. The buffers must not overlap; turn is taken modulo 4.
void RotateFrame565(uint16_t* dst, int dstPitch, const uint16_t* src, int srcPitch, int w, int h, int turn);
