// The set of screen rectangles to repaint in the next frame. It keeps at most
// 128 rectangles and keeps them few and non-overlapping as they arrive: a
// covered rectangle is dropped, a near-coincident one merged, one that sticks
// out on a single side trimmed to its new part, and a stored one that the
// new one covers on three sides cut back. Each entry carries a 32-bit mask of
// the cells of an 8 x 4 grid over the screen that it touches, so most
// overlap tests are one AND. A full set collapses into grid cells or one
// bounding rectangle.
#pragma once
#include <cstdint>

#include "sprite/GxTypes.h"

class GxDirtyRects {
public:
    static constexpr int kMaxRects = 128;

    struct Entry {
        GxRect rect;
        uint32_t mask = 0;
    };

    // Every entry empty, no clipping, a default 11 x 21 grid at (0, 0).
    void Clear();

    // Clip to the screen rectangle and lay the 8 x 4 grid over it.
    void SetScreen(const GxRect& screen);

    void AddRect(const GxRect& rect);

    // Recomputes the entry's mask from its rectangle.
    void CellMask(Entry& entry) const;

    int Count() const { return count; }
    const Entry& operator[](int i) const { return entries[i]; }
    // The render engine empties the set after each frame.
    void Reset() { count = 0; }

    // Fields the render engine sets up and reads directly.
    Entry entries[kMaxRects];
    GxRect clip;
    uint8_t clipping = 0;
    int32_t count = 0;
    int32_t gridX = 0, gridY = 0;
    int32_t cellWidth = 11, cellHeight = 21;

private:
    void Collapse(const Entry& added);
    void Append(const GxRect& rect);
    void SetGridScales();

    // The cell sizes as 32.32 reciprocals, for the sizes they were made for;
    // 0 where the division is used.
    uint64_t columnScale = 0, rowScale = 0;
    int32_t scaledWidth = 0, scaledHeight = 0;
    // The entry that last covered an added rectangle: the next one is
    // likely covered by it too.
    int32_t lastCover = 0;
};
