// Canvas pixel blocks: reading a stored block, releasing it, and drawing it
// at any scale. Sizes read from a file are checked before anything is
// allocated, and the unpacked pixels must fill the block exactly. The
// resampling paths share one set-up: the destination rectangle of the whole
// picture, its visible part, and 16.16 steps through the source; the row and
// column a destination pixel reads follow from its absolute 16.16 position,
// which is what stepping a fraction and carrying whole pixels gives. The
// columns are the same on every row, so they are worked out once per draw
// (the interpolation itself is GxRowInterpolator's). A resampled row goes
// straight into a 32-bit target when the blitter would only copy its words,
// else through the blitter in one call.
#include "sprite/GxCanvasPixels.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "device/GlesLoader.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxRowInterpolator.h"

namespace {

int32_t Saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

inline uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

// What one resampled draw needs: the picture's destination rectangle, its
// visible part, the blitter, and the row the resampling fills.
struct Resample {
    int64_t left, top, dw, dh; // the whole picture on screen
    GxRect area;               // its visible part
    int32_t columns = 0;       // visible columns
    GxBlitFn blit = nullptr;
    bool direct = false;       // rows are written into the target as they are
    std::vector<uint32_t> row;

    bool Begin(const GxCanvasPixels& px, GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
               const GxRect& clip)
    {
        if (!target.CanDraw() || !px.pixels || px.width <= 0 || px.height <= 0)
            return false;
        GxRect b = px.Bounds(t);
        area = b.Intersect(clip).Intersect(GxRect{0, 0, target.width - 1, target.height - 1});
        if (!area.Valid())
            return false;
        left = b.x0;
        top = b.y0;
        dw = (int64_t)b.x1 - b.x0 + 1;
        dh = (int64_t)b.y1 - b.y0 + 1;
        columns = area.x1 - area.x0 + 1;
        blit = target.PickBlitter((px.flags & kGxCanvasAlpha) != 0, xform);
        if (!blit)
            return false;
        // The 32-bit solid blitter copies 4-byte pixels word for word.
        direct = target.bytesPerPixel == 4 && blit == target.blitters->blitSolid &&
                 ((uintptr_t)target.pixels & 3) == 0 && (target.pitch & 3) == 0;
        if (!direct)
            row.resize((size_t)columns);
        return true;
    }

    uint8_t* Dest(GxPaintTarget& target, int32_t y) const
    {
        return target.pixels + (ptrdiff_t)y * target.pitch + (ptrdiff_t)area.x0 * target.bytesPerPixel;
    }
    // Where row y is to be resampled into.
    uint32_t* Out(GxPaintTarget& target, int32_t y) { return direct ? (uint32_t*)Dest(target, y) : row.data(); }
    void Emit(GxPaintTarget& target, int32_t y, const GxColorXform& xform)
    {
        if (!direct)
            blit(target, Dest(target, y), (const uint8_t*)row.data(), 4, columns, xform);
    }
};

} // namespace

GxRect GxCanvasPixels::Bounds(const GxTransform& t) const
{
    const int64_t x0 = ((int64_t)t.x + 64) >> 11, y0 = ((int64_t)t.y + 64) >> 11;
    const int64_t x1 = (((int64_t)t.x + (int64_t)t.xScale * width + 64) >> 11) - 1;
    const int64_t y1 = (((int64_t)t.y + (int64_t)t.yScale * height + 64) >> 11) - 1;
    return GxRect{Saturate(x0), Saturate(y0), Saturate(x1), Saturate(y1)};
}

bool GxCanvasPixels::Read(ByteReader& in)
{
    if (!(flags & kGxCanvasPixelsNotOwned))
        engine_free(pixels);
    pixels = nullptr;
    width = height = 0;
    uint32_t f = 0, w = 0, h = 0, packedSize = 0;
    if (!in.ReadU32(f) || !in.ReadU32(w) || !in.ReadU32(h))
        return false;
    // The block read is ours whatever the stored flags say.
    flags = f & ~kGxCanvasPixelsNotOwned;
    if (!GxCanvasSizeAllowed(w, h))
        return false;
    const size_t bytes = (size_t)w * h * 4;
    pixels = (uint32_t*)engine_calloc(bytes ? bytes : 1, 1);
    if (!pixels)
        return false;
    width = (int32_t)w;
    height = (int32_t)h;
    if (!in.ReadU32(packedSize))
        return false;
    if (packedSize > in.BytesLeft()) {
        in.Fail();
        return false;
    }
    if (bytes == 0)
        return in.Skip(packedSize);
    uint8_t* packed = (uint8_t*)engine_malloc(packedSize ? packedSize : 1);
    if (!packed) {
        in.Skip(packedSize);
        return false;
    }
    bool ok = in.Read(packed, packedSize);
    if (ok) {
        Decompressor d;
        ok = d.Decode(packed, packedSize, pixels, (uint32_t)bytes, true) != 0;
    }
    engine_free(packed);
    if (!ok)
        memset(pixels, 0, bytes);
    return ok;
}

void GxCanvasPixels::ReleaseTexture()
{
    if (textureSlot)
        GxGlTextureSet::ReleaseSlot(textureSlot);
}

void GxCanvasPixels::Release()
{
    if (!(flags & kGxCanvasPixelsNotOwned))
        engine_free(pixels);
    engine_free(second);
    engine_free(saved);
    pixels = second = saved = nullptr;
    ReleaseTexture();
}

// A block whose alpha bytes do not count is drawn opaque by the software
// blitters; its texture is made opaque to draw the same.
void GxCanvasPixels::DrawGl(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect&,
                            int32_t walkStamp)
{
    if (!gles_ready() || !pixels || width <= 0 || height <= 0)
        return;
    if (!textureSlot) {
        GxGlTextureRef* ref = GxGlTexture::Create(pixels, width, height, false, (flags & kGxCanvasAlpha) == 0);
        if (!ref)
            return;
        GxGlTextureSet::Store(textureSlot, ref);
    }
    TheGles().glBindTexture(kGlTexture2D, textureSlot->texture->name);
    DrawGlQuad(target, xform, !t.IsUnscaled(), *textureSlot);
    const int64_t x0 = ((int64_t)t.x + 64) >> 11, y0 = ((int64_t)t.y + 64) >> 11;
    const int64_t x1 = ((int64_t)t.x + (int64_t)t.xScale * width + 64) >> 11;
    const int64_t y1 = ((int64_t)t.y + (int64_t)t.yScale * height + 64) >> 11;
    GxGlDrawTexturedQuad(x0, y0, x1, y1, walkStamp, *textureSlot);
}

void GxCanvasPixels::DrawUnscaled(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                                  const GxRect& clip) const
{
    Resample r;
    if (!r.Begin(*this, target, t, xform, clip))
        return;
    const int count = r.area.x1 - r.area.x0 + 1;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++) {
        const uint32_t* src = pixels + ((int64_t)y - r.top) * width + ((int64_t)r.area.x0 - r.left);
        r.blit(target, r.Dest(target, y), (const uint8_t*)src, 4, count, xform);
    }
}

void GxCanvasPixels::DrawResampled(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                                   const GxRect& clip, int32_t quality) const
{
    if (quality == 1)
        DrawNearest(target, t, xform, clip);
    else if (quality == 2 || t.xScale > 1024 || t.yScale > 1024)
        DrawBilinear(target, t, xform, clip);
    else
        DrawBoxAverage(target, t, xform, clip);
}

void GxCanvasPixels::DrawNearest(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                                 const GxRect& clip) const
{
    Resample r;
    if (!r.Begin(*this, target, t, xform, clip))
        return;
    const int64_t stepX = ((int64_t)width << 16) / r.dw, stepY = ((int64_t)height << 16) / r.dh;
    // Positions stay below width << 16, so 32 bits hold them.
    const uint32_t fx0 = (uint32_t)(((int64_t)r.area.x0 - r.left) * stepX), step = (uint32_t)stepX;
    int64_t fy = ((int64_t)r.area.y0 - r.top) * stepY;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++, fy += stepY) {
        const uint32_t* src = pixels + (fy >> 16) * width;
        uint32_t* out = r.Out(target, y);
        // Four positions a step apart advance together.
        uint32_t p = fx0;
        int32_t i = 0;
        for (const uint32_t step4 = step * 4; i + 4 <= r.columns; i += 4, p += step4) {
            out[i] = src[p >> 16];
            out[i + 1] = src[(p + step) >> 16];
            out[i + 2] = src[(p + 2 * step) >> 16];
            out[i + 3] = src[(p + 3 * step) >> 16];
        }
        for (; i < r.columns; i++, p += step)
            out[i] = src[p >> 16];
        r.Emit(target, y, xform);
    }
}

void GxCanvasPixels::DrawBilinear(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                                  const GxRect& clip) const
{
    Resample r;
    if (!r.Begin(*this, target, t, xform, clip))
        return;
    // One pixel less than the picture, so the right and lower neighbours
    // stay inside it; a one-pixel picture repeats its last column or row.
    const int64_t stepX = ((int64_t)(width - 1) << 16) / r.dw, stepY = ((int64_t)(height - 1) << 16) / r.dh;
    GxRowInterpolator rows(pixels, width, r.columns, ((int64_t)r.area.x0 - r.left) * stepX, stepX);
    int64_t fy = ((int64_t)r.area.y0 - r.top) * stepY;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++, fy += stepY) {
        const int64_t row = fy >> 16;
        const uint32_t* upper = rows.Row(row, nullptr);
        const uint32_t* lower = rows.Row(std::min<int64_t>(row + 1, height - 1), upper);
        GxRowInterpolator::LerpRows(upper, lower, (uint32_t)(fy & 0xFFFF), r.Out(target, y), r.columns);
        r.Emit(target, y, xform);
    }
}

void GxCanvasPixels::DrawBoxAverage(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                                    const GxRect& clip) const
{
    Resample r;
    if (!r.Begin(*this, target, t, xform, clip))
        return;
    const int64_t stepX = ((int64_t)width << 16) / r.dw, stepY = ((int64_t)height << 16) / r.dh;
    // The block of a destination pixel reaches to where the next one starts:
    // columns from p >> 16 up to (p + stepX) >> 16, the same on every row.
    std::vector<int32_t> first((size_t)r.columns), count((size_t)r.columns);
    int64_t p = ((int64_t)r.area.x0 - r.left) * stepX;
    for (int32_t i = 0; i < r.columns; i++, p += stepX) {
        first[(size_t)i] = (int32_t)(p >> 16);
        count[(size_t)i] = (int32_t)(((p & 0xFFFF) + stepX) >> 16);
    }
    int64_t fy = ((int64_t)r.area.y0 - r.top) * stepY;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++, fy += stepY) {
        const int64_t m = ((fy & 0xFFFF) + stepY) >> 16;
        const uint32_t* top = pixels + (fy >> 16) * width;
        uint32_t* out = r.Out(target, y);
        for (int32_t i = 0; i < r.columns; i++) {
            const int32_t c = first[(size_t)i], cols = count[(size_t)i];
            uint64_t sb = 0, sg = 0, sr = 0, sa = 0, n = 0;
            for (int64_t j = 0; j < m; j++) {
                const uint32_t* s = top + j * width + c;
                for (int32_t k = 0; k < cols; k++) {
                    uint32_t v = s[k];
                    if ((v >> 24) == 0)
                        continue;
                    sb += v & 255;
                    sg += (v >> 8) & 255;
                    sr += (v >> 16) & 255;
                    sa += v >> 24;
                    n++;
                }
            }
            out[i] = n ? Pack((uint32_t)(sb / n), (uint32_t)(sg / n), (uint32_t)(sr / n), (uint32_t)(sa / n)) : 0;
        }
        r.Emit(target, y, xform);
    }
}
