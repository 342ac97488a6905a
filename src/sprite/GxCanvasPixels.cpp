// Canvas pixel blocks: reading a stored block, releasing it, and drawing it
// at any scale. Sizes read from a file are checked before anything is
// allocated, and the unpacked pixels must fill the block exactly. The
// resampling paths share one set-up: the destination rectangle of the whole
// picture, its visible part, and 16.16 steps through the source; the row and
// column a destination pixel reads follow from its absolute 16.16 position,
// which is what stepping a fraction and carrying whole pixels gives.
#include "sprite/GxCanvasPixels.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "sprite/GxPaintTarget.h"

GxCanvasPixels::ReleaseTextureFn GxCanvasPixels::releaseTextureHook = nullptr;

namespace {

int32_t Saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// Pixels resampled into this many at a time before one blitter call.
constexpr int kRun = 256;

inline uint32_t Pack(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

// What one resampled draw needs: the picture's destination rectangle, its
// visible part and the blitter.
struct Resample {
    int64_t left, top, dw, dh; // the whole picture on screen
    GxRect area;               // its visible part
    GxBlitFn blit = nullptr;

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
        blit = target.PickBlitter((px.flags & kGxCanvasAlpha) != 0, xform);
        return blit != nullptr;
    }

    uint8_t* Row(GxPaintTarget& target, int32_t y) const
    {
        return target.pixels + (ptrdiff_t)y * target.pitch + (ptrdiff_t)area.x0 * target.bytesPerPixel;
    }
};

// Calls fill(buffer, first, n) for the visible columns of one destination
// row in runs of at most kRun pixels and blits each run.
template <class Fill>
inline void EmitRow(GxPaintTarget& target, const Resample& r, int32_t y, const GxColorXform& xform, Fill&& fill)
{
    uint32_t run[kRun];
    uint8_t* dst = r.Row(target, y);
    const int64_t total = (int64_t)r.area.x1 - r.area.x0 + 1;
    for (int64_t done = 0; done < total;) {
        int n = (int)std::min<int64_t>(kRun, total - done);
        fill(run, done, n);
        r.blit(target, dst, (const uint8_t*)run, 4, n, xform);
        dst += (ptrdiff_t)n * target.bytesPerPixel;
        done += n;
    }
}

inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f)
{
    return ((a * (65536 - f)) >> 16) + ((b * f) >> 16);
}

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
    if (textureSlot && releaseTextureHook)
        releaseTextureHook(textureSlot);
    textureSlot = nullptr;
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

void GxCanvasPixels::DrawGl(GxPaintTarget&, const GxTransform&, const GxColorXform&, const GxRect&, int32_t)
{
    // The OpenGL ES back end draws the block as one textured quad; until it
    // exists a GL target draws nothing.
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
        r.blit(target, r.Row(target, y), (const uint8_t*)src, 4, count, xform);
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
    const int64_t fx0 = ((int64_t)r.area.x0 - r.left) * stepX;
    int64_t fy = ((int64_t)r.area.y0 - r.top) * stepY;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++, fy += stepY) {
        const uint32_t* src = pixels + (fy >> 16) * width;
        EmitRow(target, r, y, xform, [&](uint32_t* out, int64_t first, int n) {
            int64_t p = fx0 + first * stepX;
            for (int i = 0; i < n; i++, p += stepX)
                out[i] = src[p >> 16];
        });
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
    const int64_t fx0 = ((int64_t)r.area.x0 - r.left) * stepX;
    int64_t fy = ((int64_t)r.area.y0 - r.top) * stepY;
    const int64_t lastColumn = width - 1;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++, fy += stepY) {
        const int64_t row = fy >> 16;
        const uint32_t fyf = (uint32_t)(fy & 0xFFFF);
        const uint32_t* upper = pixels + row * width;
        const uint32_t* lower = pixels + std::min<int64_t>(row + 1, height - 1) * width;
        EmitRow(target, r, y, xform, [&](uint32_t* out, int64_t first, int n) {
            int64_t p = fx0 + first * stepX;
            for (int i = 0; i < n; i++, p += stepX) {
                const int64_t c = p >> 16, c1 = std::min(c + 1, lastColumn);
                const uint32_t fx = (uint32_t)(p & 0xFFFF);
                const uint32_t tl = upper[c], tr = upper[c1], bl = lower[c], br = lower[c1];
                uint32_t v = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t u = Lerp((tl >> shift) & 255, (tr >> shift) & 255, fx);
                    uint32_t l = Lerp((bl >> shift) & 255, (br >> shift) & 255, fx);
                    v |= (Lerp(u, l, fyf) & 255) << shift;
                }
                out[i] = v;
            }
        });
    }
}

void GxCanvasPixels::DrawBoxAverage(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                                    const GxRect& clip) const
{
    Resample r;
    if (!r.Begin(*this, target, t, xform, clip))
        return;
    const int64_t stepX = ((int64_t)width << 16) / r.dw, stepY = ((int64_t)height << 16) / r.dh;
    const int64_t fx0 = ((int64_t)r.area.x0 - r.left) * stepX;
    int64_t fy = ((int64_t)r.area.y0 - r.top) * stepY;
    for (int32_t y = r.area.y0; y <= r.area.y1; y++, fy += stepY) {
        // The block of a destination pixel reaches to where the next one
        // starts: m rows from row fy, n columns from column p.
        const int64_t row = fy >> 16;
        const int64_t m = ((fy & 0xFFFF) + stepY) >> 16;
        const uint32_t* top = pixels + row * width;
        EmitRow(target, r, y, xform, [&](uint32_t* out, int64_t first, int n) {
            int64_t p = fx0 + first * stepX;
            for (int i = 0; i < n; i++, p += stepX) {
                const int64_t c = p >> 16, cols = ((p & 0xFFFF) + stepX) >> 16;
                uint64_t sb = 0, sg = 0, sr = 0, sa = 0, count = 0;
                for (int64_t j = 0; j < m; j++) {
                    const uint32_t* s = top + j * width + c;
                    for (int64_t k = 0; k < cols; k++) {
                        uint32_t v = s[k];
                        if ((v >> 24) == 0)
                            continue;
                        sb += v & 255;
                        sg += (v >> 8) & 255;
                        sr += (v >> 16) & 255;
                        sa += v >> 24;
                        count++;
                    }
                }
                out[i] = count ? Pack((uint32_t)(sb / count), (uint32_t)(sg / count), (uint32_t)(sr / count),
                                      (uint32_t)(sa / count))
                               : 0;
            }
        });
    }
}
