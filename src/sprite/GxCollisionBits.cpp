// Collision bitmap storage and the bit-run writer that fills it from frame
// runs: single bits up to a word boundary, whole words, then single bits.
#include "sprite/GxCollisionBits.h"

#include "foundation/Allocation.h"

GxCollisionBits::GxCollisionBits(GxFixed xs, GxFixed ys, int32_t width, int32_t height)
    : wordsPerRow(width > 0 ? (int32_t)(((int64_t)width + 31) / 32) : 0),
      rows(height > 0 ? height : 0), xScale(xs), yScale(ys)
{
    size_t n = (size_t)wordsPerRow * (size_t)rows;
    words = (uint32_t*)engine_calloc(n ? n : 1, sizeof(uint32_t));
}

GxCollisionBits::~GxCollisionBits() { engine_free(words); }

void GxBitCursor::Skip(int32_t n)
{
    int64_t pos = (int64_t)(31 - bit) + n;
    word += pos / 32;
    bit = 31 - (int)(pos % 32);
}

void SetBitRun(GxBitCursor& c, int32_t n)
{
    while (n > 0 && c.bit != 31) {
        *c.word |= 1u << c.bit;
        n--;
        if (c.bit-- == 0) {
            c.word++;
            c.bit = 31;
        }
    }
    for (; n >= 32; n -= 32)
        *c.word++ = 0xFFFFFFFFu;
    while (n-- > 0) {
        *c.word |= 1u << c.bit;
        if (c.bit-- == 0) {
            c.word++;
            c.bit = 31;
        }
    }
}
