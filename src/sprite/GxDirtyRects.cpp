// Dirty-rectangle bookkeeping: trim, merge and collapse rules that keep the
// repainted area close to what changed while bounding the per-frame work.
#include "sprite/GxDirtyRects.h"

#include <algorithm>

namespace {

// Bits column0 .. column1 of one grid row.
uint32_t RowBits(int32_t column0, int32_t column1)
{
    if (column1 < column0)
        return 0;
    uint32_t span = (1u << (column1 - column0 + 1)) - 1;
    return (span << column0) & 0xFFu;
}

// 2^32 / size rounded up, when (v * scale) >> 32 is v / size for every v
// below 8 * size: the rounding error times v stays under 2^32. 0 for sizes
// too large for that.
uint64_t CellScale(int32_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    return ((uint64_t)1 << 32) / (uint64_t)size + 1;
}

// (v - origin) / size clamped to 0 .. last; masks are made for every
// rectangle added and every node drawn, so without a division where the
// scale serves.
inline int32_t CellIndex(int64_t v, int32_t origin, int32_t size, uint64_t scale, int32_t last)
{
    const int64_t d = v - origin;
    if (d < size)
        return 0;
    if (d >= (int64_t)last * size)
        return last;
    return (int32_t)(scale ? ((uint64_t)d * scale) >> 32 : (uint64_t)d / (uint64_t)size);
}

}  // namespace

void GxDirtyRects::Clear()
{
    for (Entry& e : entries)
        e = Entry{};
    count = 0;
    clipping = 0;
    clip = GxRect::Empty();
    gridX = 0;
    gridY = 0;
    cellWidth = 11;
    cellHeight = 21;
    SetGridScales();
}

void GxDirtyRects::SetScreen(const GxRect& screen)
{
    clip = screen;
    clipping = 1;
    gridX = screen.x0;
    gridY = screen.y0;
    cellWidth = (screen.x1 - screen.x0 + 8) / 8;
    cellHeight = (screen.y1 - screen.y0 + 4) / 4;
    // An empty screen would leave zero-sized cells; keep the divisions safe.
    if (cellWidth < 1)
        cellWidth = 1;
    if (cellHeight < 1)
        cellHeight = 1;
    SetGridScales();
}

void GxDirtyRects::SetGridScales()
{
    columnScale = CellScale(cellWidth);
    rowScale = CellScale(cellHeight);
    scaledWidth = cellWidth;
    scaledHeight = cellHeight;
    lastCover = 0;
}

void GxDirtyRects::CellMask(Entry& entry) const
{
    const GxRect& r = entry.rect;
    // Clamped to the grid so that a rectangle outside it (clipping off, or
    // the unclipped bounds of a node) still maps monotonically onto the 32
    // cells; in 64 bits, as bounds reach the 32-bit limits.
    const uint64_t xs = cellWidth == scaledWidth ? columnScale : 0;
    const uint64_t ys = cellHeight == scaledHeight ? rowScale : 0;
    int32_t column0 = CellIndex(r.x0, gridX, cellWidth, xs, 7);
    int32_t column1 = CellIndex(r.x1, gridX, cellWidth, xs, 7);
    int32_t row0 = CellIndex(r.y0, gridY, cellHeight, ys, 3);
    int32_t row1 = CellIndex(r.y1, gridY, cellHeight, ys, 3);
    // The row's bits repeated in rows row0 .. row1.
    uint32_t rows = row1 < row0 ? 0 : (0x01010101u >> (8 * (3 - (row1 - row0)))) << (8 * row0);
    entry.mask = RowBits(column0, column1) * rows;
}

void GxDirtyRects::AddRect(const GxRect& rect)
{
    Entry n{clipping ? rect.Intersect(clip) : rect, 0};
    if (!n.rect.Valid())
        return;
    // Stored rectangles never overlap, so one that covers the new one is the
    // only one it meets: the scan below would end there, changing nothing.
    // The last one to cover, and a set of a few, are looked at first.
    auto covers = [&n](const GxRect& O) {
        return n.rect.x0 >= O.x0 && n.rect.x1 <= O.x1 && n.rect.y0 >= O.y0 && n.rect.y1 <= O.y1;
    };
    if (lastCover < count && covers(entries[lastCover].rect))
        return;
    if (count <= 4) {
        for (int i = 0; i < count; ++i)
            if (covers(entries[i].rect)) {
                lastCover = i;
                return;
            }
    }
    CellMask(n);

    int i = 0;
    while (i < count) {
        Entry& o = entries[i];
        GxRect& N = n.rect;
        GxRect& O = o.rect;
        if ((n.mask & o.mask) == 0 || !N.Meets(O)) {
            ++i;
            continue;
        }
        if (N.x0 >= O.x0 && N.x1 <= O.x1 && N.y0 >= O.y0 && N.y1 <= O.y1) {
            lastCover = i;
            return;  // already covered
        }

        bool oInsideN = O.x0 >= N.x0 && O.x1 <= N.x1 && O.y0 >= N.y0 && O.y1 <= N.y1;
        bool sameX = N.x0 == O.x0 && N.x1 == O.x1;
        bool sameY = N.y0 == O.y0 && N.y1 == O.y1;
        bool merge = oInsideN || sameX || sameY;
        if (!merge) {
            int code = (N.x0 < O.x0 ? 1 : 0) | (N.x1 > O.x1 ? 2 : 0) | (N.y0 < O.y0 ? 4 : 0) |
                       (N.y1 > O.y1 ? 8 : 0);
            switch (code) {
            case 1: N.x1 = O.x0 - 1; CellMask(n); continue;
            case 2: N.x0 = O.x1 + 1; CellMask(n); continue;
            case 4: N.y1 = O.y0 - 1; CellMask(n); continue;
            case 8: N.y0 = O.y1 + 1; CellMask(n); continue;
            case 7: O.y0 = N.y1 + 1; CellMask(o); continue;
            case 11: O.y1 = N.y0 - 1; CellMask(o); continue;
            case 13: O.x0 = N.x1 + 1; CellMask(o); continue;
            case 14: O.x1 = N.x0 - 1; CellMask(o); continue;
            default: merge = true; break;
            }
        }
        // Merge: N absorbs O, O leaves the set, and the scan starts again
        // because the union may now meet an earlier entry.
        N.Merge(O);
        CellMask(n);
        if (count > 1)
            entries[i] = entries[count - 1];
        --count;
        i = 0;
    }

    if (count >= kMaxRects)
        Collapse(n);
    else
        entries[count++] = n;
}

void GxDirtyRects::Append(const GxRect& rect)
{
    if (!rect.Valid())
        return;
    Entry e{rect, 0};
    CellMask(e);
    entries[count++] = e;
}

void GxDirtyRects::Collapse(const Entry& added)
{
    if (cellWidth > 32 && cellHeight > 32) {
        uint32_t m = added.mask;
        for (int i = 0; i < count; ++i)
            m |= entries[i].mask;
        count = 0;
        if (m == 0xFFFFFFFFu) {
            Append(clip);
            return;
        }
        for (int r = 0; r < 4; ++r) {
            uint32_t rowMask = 0xFFu << (r * 8);
            if ((m & rowMask) != rowMask)
                continue;
            Append(GxRect{std::max(clip.x0, gridX), std::max(clip.y0, gridY + r * cellHeight), clip.x1,
                          std::min(clip.y1, gridY + (r + 1) * cellHeight - 1)});
            m &= ~rowMask;
        }
        for (int b = 0; b < 32; ++b) {
            if ((m & (1u << b)) == 0)
                continue;
            int k = b % 8, r = b / 8;
            Append(GxRect{std::max(clip.x0, gridX + k * cellWidth), std::max(clip.y0, gridY + r * cellHeight),
                          std::min(clip.x1, gridX + (k + 1) * cellWidth - 1),
                          std::min(clip.y1, gridY + (r + 1) * cellHeight - 1)});
        }
        return;
    }
    GxRect all = added.rect;
    for (int i = 0; i < count; ++i)
        all.Merge(entries[i].rect);
    count = 0;
    Append(all);
}
