// Frames to 32-bit pixels and back, and scaled copies. An encoded frame is
// one data block in the same host form as a frame read from a file (line
// records, segment records, pixels), validated by the same fix-up, so
// drawing, hit tests and bitmaps treat both alike. Decoding writes each
// run's pixels as they are (2- and 3-byte pixels expanded with alpha 255,
// 4-byte pixels copied), not blended onto the empty canvas: a translucent
// pixel keeps its colour, so a scaled copy or a texture made from the
// canvas draws like the frame itself.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/Allocation.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSurfaceAccess.h"

namespace {

int32_t Saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// (scale x v + 64) >> 11 in 64 bits: a length or position scaled to pixels.
int64_t ScalePixels(GxFixed scale, int64_t v) { return ((int64_t)scale * v + 64) >> 11; }

struct EncodedSegment {
    uint32_t word;
    uint32_t pixelBytes;
};

// One row's runs, their pixels appended to one shared pixel buffer.
class RowEncoder {
public:
    RowEncoder(GxSurfaceAccess& access, const GxPaintTarget& source) : access_(access), source_(source) {}

    // Cuts row y from x0 over width pixels into runs; true when some run is translucent.
    bool EncodeLine(int32_t x0, int32_t y, int32_t width, std::vector<EncodedSegment>& segments,
                    std::vector<uint8_t>& pixels)
    {
        bool translucent = false;
        const int32_t limit = x0 + width;
        for (int32_t x = x0; x < limit;) {
            x += access_.TransparentRunInRow(x, limit - 1, y);
            if (x >= limit)
                break;
            EncodedSegment s;
            x = EncodeSegment(s, x, limit, y, x0, pixels);
            translucent |= (s.word & kGxSegTranslucent) != 0;
            segments.push_back(s);
        }
        return translucent;
    }

private:
    // One run from x: the first pixel decides whether it is opaque or
    // translucent, and it ends before a transparent pixel or one of the
    // other class. Returns the column after the run.
    int32_t EncodeSegment(EncodedSegment& s, int32_t x, int32_t limit, int32_t y, int32_t x0,
                          std::vector<uint8_t>& pixels)
    {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        access_.GetPixel(x, y, r, g, b, a);
        const bool opaque = a == 255;
        const int bpp = source_.bytesPerPixel;
        const int kind = bpp == 2 ? 2 : (bpp == 4 && !opaque) ? 4 : 3;
        const int32_t first = x;
        const size_t start = pixels.size();
        for (;;) {
            Put(pixels, kind, r, g, b, a);
            if (++x >= limit)
                break;
            a = 0;
            access_.GetPixel(x, y, r, g, b, a);
            if (a == 0 || (a == 255) != opaque)
                break;
        }
        s.word = (uint32_t)(x - 1 - x0) | (uint32_t)(first - x0) << 13 | (opaque ? 0 : kGxSegTranslucent) |
                 (uint32_t)kind << 29;
        s.pixelBytes = (uint32_t)(pixels.size() - start);
        return x;
    }

    void Put(std::vector<uint8_t>& out, int kind, uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
    {
        if (kind == 2) {
            const GxPaintTarget& f = source_;
            uint16_t v = (uint16_t)((r >> f.redLoss) << f.redShift | (g >> f.greenLoss) << f.greenShift |
                                    (b >> f.blueLoss) << f.blueShift);
            out.push_back((uint8_t)v);
            out.push_back((uint8_t)(v >> 8));
            return;
        }
        out.insert(out.end(), {b, g, r});
        if (kind == 4)
            out.push_back(a);
    }

    GxSurfaceAccess& access_;
    const GxPaintTarget& source_;
};

} // namespace

GxCanvasResource* GxRleFrame::ToCanvas(int32_t& originX, int32_t& originY, int32_t border)
{
    originX = Saturate(-(int64_t)offsetX);
    originY = Saturate(-(int64_t)offsetY);
    return Decode(border ? 1 : 0, false);
}

GxCanvasResource* GxRleFrame::Decode(int32_t border, bool pixelsOnly)
{
    const int64_t w = (int64_t)std::max(width, 0) + 2 * border, h = (int64_t)std::max(height, 0) + 2 * border;
    if (!GxCanvasSizeAllowed(w, h))
        return nullptr;
    bool held = width > 0 && height > 0 && AcquireData();
    if (held && pixelsOnly && !HasRuns()) {
        UnlockData();
        held = false;
    }
    if (!held && pixelsOnly)
        return nullptr;
    // Made while the block is held: the lock keeps it through a purge that
    // this allocation may cause.
    GxCanvasResource* canvas = new GxCanvasResource(EngineString("fromSprite"), (int32_t)w, (int32_t)h);
    GxPaintTarget target;
    if (held && canvas->block.pixels && GxPaintTarget::FromBuffer(target, canvas->block.pixels, (int)w, (int)h)) {
        DecodeHeld(target, border);
        SDL_FreeSurface(target.surface);
    }
    if (held)
        UnlockData();
    return canvas;
}

bool GxRleFrame::HasRuns() const
{
    const GxRleLine* lines = Lines();
    for (int32_t y = 0; y < height; y++)
        if (lines[y].count)
            return true;
    return false;
}

void GxRleFrame::DecodeHeld(GxPaintTarget& target, int32_t border) const
{
    if (!target.blitters)
        return;
    const GxBlitFn copy = target.blitters->blitSolid;
    const GxColorXform identity = GxColorXform::Identity();
    const GxRleLine* lines = Lines();
    const GxRleSegment* segs = Segments();
    for (int32_t y = 0; y < height; y++) {
        uint8_t* row = target.pixels + (ptrdiff_t)(y + border) * target.pitch + (ptrdiff_t)border * 4;
        const GxRleSegment* s = segs + lines[y].firstSegment;
        for (uint32_t i = 0; i < lines[y].count; i++, s++) {
            int32_t first = GxSegFirst(s->word);
            copy(target, row + (ptrdiff_t)first * 4, Pixels(*s), GxSegKind(s->word), GxSegLast(s->word) - first + 1,
                 identity);
        }
    }
}

GxRleFrame* GxRleFrame::MakeScaled(GxFixed xScale, GxFixed yScale)
{
    GxRleFrame* out = new GxRleFrame();
    const int64_t w = ScalePixels(xScale, width), h = ScalePixels(yScale, height);
    const int32_t hotX = Saturate(ScalePixels(-(int64_t)xScale, offsetX));
    const int32_t hotY = Saturate(ScalePixels(-(int64_t)yScale, offsetY));
    out->deltaX = Saturate(ScalePixels(xScale, deltaX));
    out->deltaY = Saturate(ScalePixels(yScale, deltaY));
    out->offsetX = Saturate(-(int64_t)hotX);
    out->offsetY = Saturate(-(int64_t)hotY);
    if (w <= 0 || h <= 0 || !GxCanvasSizeAllowed(w, h))
        return out;
    int32_t ox, oy;
    GxCanvasResource* canvas = ToCanvas(ox, oy, 0);
    if (!canvas)
        return out;
    uint32_t* buffer = (uint32_t*)engine_calloc((size_t)(w * h), 4);
    GxPaintTarget target;
    if (buffer && GxPaintTarget::FromBuffer(target, buffer, (int)w, (int)h)) {
        // Drawn as a block whose alpha does not count: the resampled words
        // are copied, translucent ones included, instead of blended.
        canvas->block.flags &= ~kGxCanvasAlpha;
        GxCanvasResource::DrawScaled(canvas->block, target, GxTransform{0, 0, xScale, yScale},
                                     GxColorXform::Identity(), GxRect{0, 0, (int32_t)w - 1, (int32_t)h - 1}, 3, 0);
        out->Encode(target, (int32_t)w, (int32_t)h, hotX, hotY, out->deltaX, out->deltaY);
        SDL_FreeSurface(target.surface);
    }
    engine_free(buffer);
    delete canvas;
    return out;
}

bool GxRleFrame::Encode(const GxPaintTarget& source, int32_t w, int32_t h, int32_t hotX, int32_t hotY,
                        int32_t dX, int32_t dY)
{
    Free();
    deltaX = dX;
    deltaY = dY;
    offsetX = Saturate((int64_t)w - hotX);
    offsetY = Saturate(-(int64_t)hotY);
    // Pixels outside the source read as nothing.
    w = std::min(w, source.width);
    h = std::min(h, source.height);
    if (w <= 0 || h <= 0 || !source.surface || !source.pixels)
        return false;
    GxSurfaceAccess access(source);
    int32_t firstColumn = -1, lastColumn = -1;
    for (int32_t x = 0; x < w; x++) {
        if (access.TransparentRunInColumn(h - 1, x) < h) {
            if (firstColumn < 0)
                firstColumn = x;
            lastColumn = x;
        }
    }
    if (firstColumn < 0)
        return false;
    const int32_t span = lastColumn - firstColumn + 1;
    int32_t firstRow = -1, lastRow = -1;
    for (int32_t y = 0; y < h; y++) {
        if (access.TransparentRunInRow(firstColumn, lastColumn, y) < span) {
            if (firstRow < 0)
                firstRow = y;
            lastRow = y;
        }
    }
    if (span > kGxMaxFrameWidth)
        return false;

    const int32_t rows = lastRow - firstRow + 1;
    std::vector<uint16_t> counts((size_t)rows), lineFlags((size_t)rows);
    std::vector<EncodedSegment> segments;
    std::vector<uint8_t> pixels;
    RowEncoder encoder(access, source);
    uint8_t frameFlags = 0;
    for (int32_t i = 0; i < rows; i++) {
        size_t before = segments.size();
        bool translucent = encoder.EncodeLine(firstColumn, firstRow + i, span, segments, pixels);
        counts[(size_t)i] = (uint16_t)(segments.size() - before); // at most 4096 runs in 8192 pixels
        lineFlags[(size_t)i] = translucent ? 1 : 0;
        if (translucent)
            frameFlags |= kGxFrameTranslucent;
    }
    const uint64_t size = (uint64_t)rows * 8 + segments.size() * 8 + pixels.size();
    if (size > kGxMaxFrameBlock)
        return false;
    uint8_t* block = (uint8_t*)engine_malloc((size_t)size);
    if (!block)
        return false;
    uint8_t* p = block;
    for (int32_t i = 0; i < rows; i++, p += 8) {
        GxRleLine line{counts[(size_t)i], lineFlags[(size_t)i], 0};
        memcpy(p, &line, 8);
    }
    for (const EncodedSegment& s : segments) {
        GxRleSegment seg{0, s.word};
        memcpy(p, &seg, 8);
        p += 8;
    }
    if (!pixels.empty())
        memcpy(p, pixels.data(), pixels.size());
    if (!FixUp(block, (uint32_t)size, span, rows)) {
        engine_free(block);
        return false;
    }
    data = block;
    dataSize = (uint32_t)size;
    purgeable = 0;
    flags = frameFlags;
    width = span;
    height = rows;
    offsetX = Saturate((int64_t)firstColumn - hotX);
    offsetY = Saturate((int64_t)firstRow - hotY);
    return true;
}
