// A 1-bit-per-pixel opacity bitmap of one frame image at one scale. Rows are
// whole 32-bit words; bit 31 of a word is its leftmost pixel. The collision
// counts read it; the resources build it once and keep it with the image.
#pragma once
#include <cstdint>

#include "sprite/GxTypes.h"

struct GxCollisionBits {
    int32_t wordsPerRow = 0;
    int32_t rows = 0;
    uint32_t* words = nullptr; // rows x wordsPerRow, zero-filled
    GxFixed xScale = kGxFixedOne, yScale = kGxFixedOne;

    // The words are NULL when they cannot be had (only while shutting
    // down); such a bitmap is not Valid and must not be used.
    GxCollisionBits(GxFixed xScale, GxFixed yScale, int32_t width, int32_t height);
    bool Valid() const { return words != nullptr; }
    ~GxCollisionBits();
    GxCollisionBits(const GxCollisionBits&) = delete;
    GxCollisionBits& operator=(const GxCollisionBits&) = delete;

    uint32_t* Row(int32_t y) { return words + (int64_t)y * wordsPerRow; }
    bool Test(int32_t x, int32_t y) const
    {
        return (words[(int64_t)y * wordsPerRow + x / 32] >> (31 - x % 32)) & 1;
    }

    // The counts (GxCollision.cpp). CountInRect: the set bits of the whole
    // words that columns ox .. ox + width of rect - 1 span, in rect's height
    // of rows from row max(oy, 0): 32-pixel granularity horizontally.
    static int32_t CountInRect(const GxCollisionBits* bits, int32_t ox, int32_t oy, const GxRect& rect);
    // The pixels set in both a and b inside rect, b's pixel (c, r) lying over
    // a's pixel (c + dx, r + dy); dx >= 0 (a is the left node's bitmap).
    static int32_t CountAnd(const GxCollisionBits* a, int32_t dx, int32_t dy, const GxRect& rect,
                            const GxCollisionBits* b);
};

// Sets n consecutive bits from a cursor: a word pointer and a bit index that
// counts down from 31; afterwards the cursor points behind the last bit set.
struct GxBitCursor {
    uint32_t* word;
    int bit;
    void Skip(int32_t n);
};
void SetBitRun(GxBitCursor& cursor, int32_t n);
