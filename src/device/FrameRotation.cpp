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
        uint16_t* d = Row(dst, dstPitch, h - 1 - y);
        // Eight pixels at a time, their order reversed in a register.
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            uint64_t a, b;
            std::memcpy(&a, s + x, 8);
            std::memcpy(&b, s + x + 4, 8);
            a = (a >> 48) | ((a >> 16) & 0xFFFF0000u) | ((a << 16) & 0xFFFF00000000ull) | (a << 48);
            b = (b >> 48) | ((b >> 16) & 0xFFFF0000u) | ((b << 16) & 0xFFFF00000000ull) | (b << 48);
            std::memcpy(d + (w - x - 4), &a, 8);
            std::memcpy(d + (w - x - 8), &b, 8);
        }
        for (; x < w; ++x)
            d[w - 1 - x] = s[x];
    }
}

// Screen (sx, sy) takes frame (w-1-sy, sx) for turn 1 and (sy, h-1-sx) for
// turn 3; the screen is h wide and w high. Within a tile, four screen rows
// are written together from one pass along the source rows, so each source
// row is read as a short contiguous run.
template <int Turn>
void QuarterTurn(uint16_t* dst, int dstPitch, const uint16_t* src, int srcPitch, int w, int h)
{
    const int sw = h, sh = w;
    for (int ty = 0; ty < sh; ty += kTile) {
        const int yEnd = std::min(ty + kTile, sh);
        for (int tx = 0; tx < sw; tx += kTile) {
            const int xEnd = std::min(tx + kTile, sw);
            int sy = ty;
            for (; sy + 4 <= yEnd; sy += 4) {
                uint16_t* d0 = Row(dst, dstPitch, sy);
                uint16_t* d1 = Row(dst, dstPitch, sy + 1);
                uint16_t* d2 = Row(dst, dstPitch, sy + 2);
                uint16_t* d3 = Row(dst, dstPitch, sy + 3);
                for (int sx = tx; sx < xEnd; ++sx) {
                    if (Turn == 1) {
                        const uint16_t* s = Row(src, srcPitch, sx) + (w - 1 - sy);
                        d0[sx] = s[0], d1[sx] = s[-1], d2[sx] = s[-2], d3[sx] = s[-3];
                    } else {
                        const uint16_t* s = Row(src, srcPitch, h - 1 - sx) + sy;
                        d0[sx] = s[0], d1[sx] = s[1], d2[sx] = s[2], d3[sx] = s[3];
                    }
                }
            }
            for (; sy < yEnd; ++sy) {
                uint16_t* d = Row(dst, dstPitch, sy);
                for (int sx = tx; sx < xEnd; ++sx)
                    d[sx] = Turn == 1 ? Row(src, srcPitch, sx)[w - 1 - sy] : Row(src, srcPitch, h - 1 - sx)[sy];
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
