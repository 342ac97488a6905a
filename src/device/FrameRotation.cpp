// Quarter turns read the source down its columns, which walks memory with a
// stride of a whole row; the copy goes tile by tile so that a tile's source
// rows and destination rows both stay in the cache.
#include "device/FrameRotation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTile = 32;

inline const uint16_t* Row(const uint16_t* base, int pitch, int y)
{
    return (const uint16_t*)((const uint8_t*)base + (intptr_t)y * pitch);
}
inline uint16_t* Row(uint16_t* base, int pitch, int y)
{
    return (uint16_t*)((uint8_t*)base + (intptr_t)y * pitch);
}

void Straight(uint16_t* dst, int dstPitch, const uint16_t* src, int srcPitch, int w, int h)
{
    for (int y = 0; y < h; ++y)
        std::memcpy(Row(dst, dstPitch, y), Row(src, srcPitch, y), (size_t)w * 2);
}

void HalfTurn(uint16_t* dst, int dstPitch, const uint16_t* src, int srcPitch, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const uint16_t* s = Row(src, srcPitch, y);
        uint16_t* d = Row(dst, dstPitch, h - 1 - y) + (w - 1);
        for (int x = 0; x < w; ++x)
            *d-- = s[x];
    }
}

// Screen (sx, sy) takes frame (w-1-sy, sx) for turn 1 and (sy, h-1-sx) for
// turn 3; the screen is h wide and w high.
template <int Turn>
void QuarterTurn(uint16_t* dst, int dstPitch, const uint16_t* src, int srcPitch, int w, int h)
{
    const int sw = h, sh = w;
    for (int ty = 0; ty < sh; ty += kTile) {
        const int yEnd = std::min(ty + kTile, sh);
        for (int tx = 0; tx < sw; tx += kTile) {
            const int xEnd = std::min(tx + kTile, sw);
            for (int sy = ty; sy < yEnd; ++sy) {
                uint16_t* d = Row(dst, dstPitch, sy);
                if (Turn == 1) {
                    const int fx = w - 1 - sy;
                    for (int sx = tx; sx < xEnd; ++sx)
                        d[sx] = Row(src, srcPitch, sx)[fx];
                } else {
                    const int fx = sy;
                    for (int sx = tx; sx < xEnd; ++sx)
                        d[sx] = Row(src, srcPitch, h - 1 - sx)[fx];
                }
            }
        }
    }
}

}  // namespace

void RotateFrame565(uint16_t* dst, int dstPitch, const uint16_t* src, int srcPitch, int w, int h, int turn)
{
    if (!dst || !src || w <= 0 || h <= 0)
        return;
    switch (turn & 3) {
    case 0: Straight(dst, dstPitch, src, srcPitch, w, h); break;
    case 1: QuarterTurn<1>(dst, dstPitch, src, srcPitch, w, h); break;
    case 2: HalfTurn(dst, dstPitch, src, srcPitch, w, h); break;
    default: QuarterTurn<3>(dst, dstPitch, src, srcPitch, w, h); break;
    }
}
