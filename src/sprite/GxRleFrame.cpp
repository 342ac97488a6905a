// Reading, validating, drawing and hit-testing run-length-encoded frames.
// A data block is checked once, right after it is read or unpacked: line and
// segment records must fit the block, runs must lie inside the frame width in
// ascending order without overlap, pixel kinds must be 2, 3 or 4 and the
// pixels must fit the block. The placeholders become offsets inside the
// block, so the drawing loops below index without further checks.
#include "sprite/GxRleFrame.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "device/GlesLoader.h"
#include "sprite/GxBlitters.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxVaultStream.h"

namespace {

int32_t Saturate(int64_t v)
{
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

} // namespace

bool GxRleFrame::Read(ByteReader& in, GxVaultStream* vault)
{
    Free();
    uint8_t f8 = 0;
    if (VaultMinorVersion < 2) {
        uint16_t f16 = 0;
        if (!in.ReadU16(f16))
            return false;
        f8 = (uint8_t)f16;
    } else if (!in.ReadU8(f8)) {
        return false;
    }
    flags = f8;
    if (!in.ReadI32(offsetX) || !in.ReadI32(offsetY) || !in.ReadI32(width) || !in.ReadI32(height) ||
        !in.ReadI32(deltaX) || !in.ReadI32(deltaY)) {
        Free();
        return false;
    }
    // A size no frame can have, or an offset that places it beyond the
    // reach of node positions, is damage to this frame alone: it keeps its
    // advance (deltas) and is shown without pixels.
    if (width < 0 || width > kGxMaxFrameWidth || height < 0 || offsetX < -kGxMaxFrameOffset ||
        offsetX > kGxMaxFrameOffset || offsetY < -kGxMaxFrameOffset || offsetY > kGxMaxFrameOffset) {
        offsetX = offsetY = width = height = 0;
        damaged = 1;
    }
    if (VaultMinorVersion < 2)
        return true;
    if (damaged || ((flags & kGxFrameLazy) && vault && vault->rw)) {
        int pos = vault && vault->rw ? SDL_RWtell(vault->rw) : 0;
        uint32_t full = 0, stored = 0;
        if (!in.ReadU32(full) || !in.ReadU32(stored) || !in.Skip(stored) || (!damaged && pos <= 0)) {
            Free();
            return false;
        }
        if (damaged || full == 0)
            return true;
        dataPosition = (uint32_t)pos;
        stream = vault;
        stream->Retain();
        return true;
    }
    // Damaged pixel data leaves the frame without pixels; only a record that
    // ends early or storage that cannot be had fails the read.
    if (!ReadData(in) && !damaged) {
        Free();
        return false;
    }
    return true;
}

bool GxRleFrame::ReadData(ByteReader& in)
{
    uint32_t full = 0, stored = 0;
    if (!in.ReadU32(full) || !in.ReadU32(stored))
        return false;
    if (stored > in.BytesLeft()) {
        in.Fail();
        return false;
    }
    if (data) {
        in.Skip(stored);
        return false;
    }
    if (full == 0)
        return in.Skip(stored);
    // Sizes that cannot describe this frame are refused before anything is
    // allocated; the stored bytes are still consumed so the next record reads.
    // At most one segment record and four pixel bytes per pixel.
    uint64_t minimum = (uint64_t)height * sizeof(GxRleLine);
    uint64_t maximum = (uint64_t)height * (sizeof(GxRleLine) + 12 * (uint64_t)width);
    if (full > kGxMaxFrameBlock || full > maximum || stored > full || full < minimum) {
        in.Skip(stored);
        damaged = 1;
        return false;
    }
    uint8_t* block = nullptr;
    if (dataPosition) {
        block = (uint8_t*)AllocPurgeableBlock(&data, full);
        purgeable = 1;
    } else {
        block = (uint8_t*)engine_malloc(full);
        data = block;
        purgeable = 0;
    }
    if (!block) {
        data = nullptr;
        purgeable = 0;
        in.Skip(stored);
        return false;
    }
    bool ok;
    if (stored == full) {
        ok = in.Read(block, full);
    } else {
        // Packed data is read with the slack the decoder wants behind it.
        uint8_t* packed = (uint8_t*)engine_malloc((size_t)stored + kPackedBlockSlack);
        ok = packed && in.Read(packed, stored);
        if (ok) {
            memset(packed + stored, 0, kPackedBlockSlack);
            Decompressor d;
            damaged = d.DecodeWithSlack(packed, stored, block, full, false) ? 0 : 1;
        } else if (!packed) {
            in.Skip(stored);
        }
        engine_free(packed);
        ok = ok && !damaged;
    }
    if (ok && !FixUp(block, full, width, height)) {
        damaged = 1;
        ok = false;
    }
    if (!ok) {
        DropData();
        return false;
    }
    dataSize = full;
    return true;
}

bool GxRleFrame::FixUp(uint8_t* block, uint32_t size, int32_t w, int32_t h)
{
    if (h < 0 || w < 0 || w > kGxMaxFrameWidth || (uint64_t)h * 8 > size)
        return false;
    GxRleLine* lines = (GxRleLine*)block;
    uint64_t segCount = 0;
    for (int32_t y = 0; y < h; y++) {
        GxRleLine line;
        memcpy(&line, &lines[y], sizeof line);
        segCount += line.count;
    }
    uint64_t recordsEnd = (uint64_t)h * 8 + segCount * 8;
    if (recordsEnd > size)
        return false;
    GxRleSegment* segs = (GxRleSegment*)(block + (size_t)h * 8);
    uint64_t pix = recordsEnd;
    uint32_t next = 0;
    for (int32_t y = 0; y < h; y++) {
        lines[y].firstSegment = next;
        int32_t prevLast = -1;
        for (uint32_t i = 0; i < lines[y].count; i++) {
            GxRleSegment& s = segs[next + i];
            uint32_t word = s.word;
            int32_t first = GxSegFirst(word), last = GxSegLast(word);
            int kind = GxSegKind(word);
            if (kind < 2 || kind > 4 || first > last || last >= w || first <= prevLast)
                return false;
            uint64_t n = (uint64_t)(last - first + 1) * (uint64_t)kind;
            if (pix + n > size)
                return false;
            s.pixelOffset = (uint32_t)pix;
            pix += n;
            prevLast = last;
        }
        next += lines[y].count;
    }
    return true;
}

// A purgeable block is freed through its owner pointer: a purge on another
// thread may have freed it already.
void GxRleFrame::DropData()
{
    DropShadow();
    if (purgeable)
        FreePurgeableBlock(&data);
    else
        engine_free(data);
    data = nullptr;
    purgeable = 0;
    dataSize = 0;
}

namespace {

// The bytes all shadows may take together: shadows are not purgeable, and
// sprites beyond the budget are converted at every draw as before.
constexpr int64_t kShadowBudget = 8 << 20;
std::atomic<int64_t> shadowBytes{0};

} // namespace

bool GxRleFrame::FindOpaqueRectangle() const
{
    const GxRleLine* lines = Lines();
    const GxRleSegment* segs = Segments();
    for (int32_t row = 0; row < height; row++) {
        if (lines[row].count != 1)
            return false;
        const uint32_t w = segs[lines[row].firstSegment].word;
        if (GxSegIsTranslucent(w) || GxSegFirst(w) != 0 || GxSegLast(w) != width - 1)
            return false;
    }
    return true;
}

void GxRleFrame::DropShadow()
{
    if (shadow) {
        engine_free(shadow);
        shadowBytes -= shadowSize;
    }
    shadow = nullptr;
    shadowSize = 0;
    shadowBlitter = nullptr;
    shadowRefused = 0;
}

// Built by running the blitter on every opaque run into two buffers, one
// cleared and one filled with ones: the shadow is kept only when both agree,
// so that copying it puts on the screen exactly what the blitter would.
const uint16_t* GxRleFrame::Shadow(const GxPaintTarget& target, const GxColorXform& xform, GxBlitFn opaque)
{
    if (shadowRefused || !opaque)
        return nullptr;
    if (shadow && shadowBlitter == opaque)
        return shadow;
    DropShadow();
    const GxRleLine* lines = Lines();
    const GxRleSegment* segs = Segments();
    bool converts = false;
    for (int32_t row = 0; row < height && !converts; row++)
        for (uint32_t i = 0; i < lines[row].count; i++) {
            const uint32_t w = segs[lines[row].firstSegment + i].word;
            converts = converts || (!GxSegIsTranslucent(w) && GxSegKind(w) != 2);
        }
    if (!converts) {
        shadowRefused = 1;
        return nullptr;
    }
    const int64_t bytes = (int64_t)width * height * 2;
    if (shadowBytes.fetch_add(bytes) + bytes > kShadowBudget) {
        shadowBytes -= bytes;
        return nullptr;
    }
    uint16_t* made = (uint16_t*)engine_calloc((size_t)bytes, 1);
    uint16_t* ones = made ? (uint16_t*)engine_malloc((size_t)bytes) : nullptr;
    if (!ones) {
        engine_free(made);
        shadowBytes -= bytes;
        return nullptr;
    }
    memset(ones, 0xFF, (size_t)bytes);
    bool same = true;
    for (int32_t row = 0; row < height && same; row++) {
        const GxRleSegment* s = segs + lines[row].firstSegment;
        for (const GxRleSegment* end = s + lines[row].count; s < end && same; s++) {
            if (GxSegIsTranslucent(s->word) || GxSegKind(s->word) == 2)
                continue;
            const int32_t first = GxSegFirst(s->word);
            const int count = GxSegLast(s->word) - first + 1;
            const size_t at = (size_t)row * width + first;
            opaque(target, (uint8_t*)(made + at), Pixels(*s), GxSegKind(s->word), count, xform);
            opaque(target, (uint8_t*)(ones + at), Pixels(*s), GxSegKind(s->word), count, xform);
            same = memcmp(made + at, ones + at, (size_t)count * 2) == 0;
        }
    }
    engine_free(ones);
    if (!same) {
        engine_free(made);
        shadowBytes -= bytes;
        shadowRefused = 1;
        return nullptr;
    }
    shadow = made;
    shadowSize = (uint32_t)bytes;
    shadowBlitter = opaque;
    return made;
}

bool GxRleFrame::Reload()
{
    if (damaged || !dataPosition || !stream || !stream->rw)
        return false;
    SDL_RWops* rw = stream->rw;
    GxStreamPositionGuard keep(rw);
    if (SDL_RWseek(rw, (int)dataPosition, RW_SEEK_SET) != (int)dataPosition)
        return false;
    ByteReader in(rw);
    if (ReadData(in))
        return true;
    if (damaged && stream->FirstDamageReport(dataPosition))
        fprintf(stderr, "Damaged frame data at position %u of the vault: the frame is shown without pixels\n",
                dataPosition);
    return false;
}

// Makes the pixel data present and, for a purgeable block, locked in the
// same step, so that a purge on another thread cannot free it between the
// check and its use: a block that is still there is locked where it stands,
// one that is gone is read again and kept locked from its allocation on.
// True only with the block there: a lazy frame whose data reads as nothing
// (a full size of 0) or fails to load has no block to lock. Pairs with
// UnlockData.
bool GxRleFrame::AcquireData()
{
    if (purgeable ? LockPurgeableBlock(&data) : data != nullptr)
        return true;
    return (flags & kGxFrameLazy) && Reload() && data != nullptr;
}

void GxRleFrame::UnlockData()
{
    if (purgeable)
        UnlockPurgeableBlock(&data);
}

GxRect GxRleFrame::Bounds(const GxTransform& t) const
{
    int64_t x0, y0, x1, y1;
    if (t.IsUnscaled()) {
        x0 = (int64_t)offsetX + GxFixedToPixel(t.x);
        y0 = (int64_t)offsetY + GxFixedToPixel(t.y);
        x1 = x0 + width - 1;
        y1 = y0 + height - 1;
    } else {
        // sx * (offset << 11) >> 11 is exactly sx * offset.
        int64_t ox = (int64_t)t.xScale * offsetX, oy = (int64_t)t.yScale * offsetY;
        x0 = ((int64_t)t.x + ox + 64) >> 11;
        y0 = ((int64_t)t.y + oy + 64) >> 11;
        x1 = (((int64_t)t.xScale * width + t.x + ox + 64) >> 11) - 1;
        y1 = (((int64_t)t.yScale * height + t.y + oy + 64) >> 11) - 1;
    }
    return GxRect{Saturate(x0), Saturate(y0), Saturate(x1), Saturate(y1)};
}

void GxRleFrame::Draw(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
                      int32_t orderStamp)
{
    if (width <= 0 || height <= 0)
        return;
    if (target.isGl) {
        DrawGl(target, t, xform, orderStamp);
        return;
    }
    if (!target.CanDraw())
        return;
    GxRect bounds = Bounds(t);
    GxRect area = bounds.Intersect(clip).Intersect(GxRect{0, 0, target.width - 1, target.height - 1});
    if (!area.Valid() || !AcquireData())
        return;
    if (t.IsUnscaled())
        DrawRuns(target, bounds, xform, area);
    else
        DrawScaled(target, bounds, xform, area);
    UnlockData();
}

// The texture holds the frame inside a transparent border of one pixel,
// which the texture coordinates leave out: the quad covers exactly the
// pixels of the frame's bounds, as the software path draws them. A frame
// without pixel data gets no texture and draws no quad.
void GxRleFrame::DrawGl(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, int32_t orderStamp)
{
    if (!gles_ready())
        return;
    if (!textureSlot) {
        GxCanvasResource* canvas = Decode(1, true);
        if (!canvas)
            return;
        GxGlTextureRef* ref =
            GxGlTexture::Create(canvas->block.pixels, canvas->block.width, canvas->block.height, true);
        delete canvas;
        if (!ref)
            return;
        GxGlTextureSet::Store(textureSlot, ref);
    }
    const GxRect b = Bounds(t);
    TheGles().glBindTexture(kGlTexture2D, textureSlot->texture->name);
    DrawGlQuad(target, xform, !t.IsUnscaled(), *textureSlot);
    GxGlDrawTexturedQuad(b.x0, b.y0, (int64_t)b.x1 + 1, (int64_t)b.y1 + 1, orderStamp, *textureSlot);
}

void GxRleFrame::DrawRuns(GxPaintTarget& target, const GxRect& b, const GxColorXform& xform, const GxRect& area)
{
    // The choice depends only on the run class and the transform, so both
    // are picked once; an unclassified transform has neither.
    const GxBlitFn picked[2] = {target.PickBlitter(false, xform), target.PickBlitter(true, xform)};
    if (!picked[0] || !picked[1])
        return;
    if (opaqueRectangle == 0)
        opaqueRectangle = FindOpaqueRectangle() ? 1 : 2;
    const int bpp = target.bytesPerPixel;
    // Identity runs of RGB565 pixels onto a 16-bit screen are byte copies in
    // either class: done here, without a call a run.
    const int copyKind = xform.identity && bpp == 2 ? 2 : 0;
    // Other opaque runs are copies too once converted (the shadow).
    const uint16_t* shade = copyKind ? Shadow(target, xform, picked[0]) : nullptr;
    const int32_t x0 = b.x0;
    const int32_t c = area.x1 - x0; // last frame column drawn
    const int32_t n = area.x0 - x0; // first frame column drawn
    const bool whole = n <= 0 && c >= width - 1;
    const GxRleLine* lines = Lines();
    const GxRleSegment* segs = Segments();
    const uint8_t* block = (const uint8_t*)data;
    uint8_t* frameRow = target.pixels + (ptrdiff_t)area.y0 * target.pitch + (ptrdiff_t)x0 * bpp;
    if (whole) {
        // The common case of a sprite drawn whole: its own loop, whose few
        // live values stay in registers.
        const ptrdiff_t pitch = target.pitch;
        const GxRleLine* line = lines + (area.y0 - b.y0);
        const uint16_t* shadeRow = shade ? shade + (ptrdiff_t)(area.y0 - b.y0) * width : nullptr;
        for (int32_t rows = area.y1 - area.y0 + 1; rows > 0; rows--, line++, frameRow += pitch, shadeRow += shade ? width : 0) {
            const GxRleSegment* s = segs + line->firstSegment;
            for (const GxRleSegment* end = s + line->count; s < end; s++) {
                const uint32_t w = s->word;
                const int32_t first = GxSegFirst(w);
                const int count = GxSegLast(w) - first + 1;
                uint8_t* to = frameRow + (ptrdiff_t)first * bpp;
                if (GxSegKind(w) == copyKind)
                    GxBlitters::CopyRun(to, block + s->pixelOffset, (size_t)count * 2);
                else if (shade && !GxSegIsTranslucent(w))
                    GxBlitters::CopyRun(to, (const uint8_t*)(shadeRow + first), (size_t)count * 2);
                else
                    picked[GxSegIsTranslucent(w)](target, to, block + s->pixelOffset, GxSegKind(w), count, xform);
            }
        }
        return;
    }
    for (int32_t row = area.y0; row <= area.y1; row++, frameRow += target.pitch) {
        const GxRleLine& line = lines[row - b.y0];
        const GxRleSegment* s = segs + line.firstSegment;
        const GxRleSegment* end = s + line.count;
        for (; s < end; s++) {
            // Runs outside the clip are passed over, those across it cut.
            const uint32_t w = s->word;
            int32_t first = GxSegFirst(w);
            const int32_t last = std::min(GxSegLast(w), c);
            const int kind = GxSegKind(w);
            if (GxSegLast(w) < n)
                continue;
            if (first > c)
                break;
            const uint8_t* px = block + s->pixelOffset;
            if (first < n) {
                px += (ptrdiff_t)(n - first) * kind;
                first = n;
            }
            uint8_t* to = frameRow + (ptrdiff_t)first * bpp;
            const int count = last - first + 1;
            if (kind == copyKind)
                GxBlitters::CopyRun(to, px, (size_t)count * 2);
            else if (shade && !GxSegIsTranslucent(w))
                GxBlitters::CopyRun(to, (const uint8_t*)(shade + (ptrdiff_t)(row - b.y0) * width + first), (size_t)count * 2);
            else
                picked[GxSegIsTranslucent(w)](target, to, px, kind, count, xform);
        }
    }
}

void GxRleFrame::DrawScaled(GxPaintTarget& target, const GxRect& b, const GxColorXform& xform, const GxRect& area)
{
    const GxBlitFn picked[2] = {target.PickBlitter(false, xform), target.PickBlitter(true, xform)};
    const int64_t xStep = ((int64_t)width << 16) / ((int64_t)b.x1 - b.x0 + 1);
    const int64_t yStep = ((int64_t)height << 16) / ((int64_t)b.y1 - b.y0 + 1);
    const int bpp = target.bytesPerPixel;
    int64_t a = ((int64_t)area.y0 - b.y0) * yStep;
    int64_t lineIndex = a >> 16;
    a &= 0xFFFF;
    const GxRleLine* lines = Lines();
    const GxRleSegment* segs = Segments();
    // The source pixels of one run of destination pixels, stepped in 16.16
    // fixed point and handed to the blitter together: one call per run
    // instead of one per destination pixel, with the same pixels written.
    alignas(16) uint8_t run[1024];
    for (int32_t row = area.y0; row <= area.y1 && lineIndex < height; row++) {
        const GxRleLine& line = lines[lineIndex];
        uint8_t* rowBase = target.pixels + (ptrdiff_t)row * target.pitch;
        // Columns left of the clip draw nothing: start at the clip with the
        // source position the pixel walk would have reached there.
        int64_t dx = area.x0, s = ((int64_t)area.x0 - b.x0) * xStep;
        const GxRleSegment* seg = segs + line.firstSegment;
        for (uint32_t i = 0; i < line.count && dx <= area.x1; i++, seg++) {
            uint32_t w = seg->word;
            int32_t first = GxSegFirst(w), last = GxSegLast(w);
            int kind = GxSegKind(w);
            int64_t left = (int64_t)area.x1 - dx + 1;
            if ((s >> 16) < first) {
                // The destination pixels that land before the run.
                int64_t skip = xStep > 0 ? ((((int64_t)first << 16) - s) + xStep - 1) / xStep : left;
                skip = std::min(skip, left);
                dx += skip;
                s += skip * xStep;
                left -= skip;
            }
            if (left <= 0)
                break;
            if ((s >> 16) > last)
                continue;
            int64_t n = xStep > 0 ? ((((int64_t)last + 1) << 16) - 1 - s) / xStep + 1 : left;
            n = std::min(n, left);
            GxBlitFn blit = picked[GxSegIsTranslucent(w)];
            if (!blit)
                return;
            const uint8_t* px = Pixels(*seg);
            uint8_t* dst = rowBase + (ptrdiff_t)dx * bpp;
            const int per = (int)sizeof run / kind;
            while (n > 0) {
                int chunk = (int)std::min<int64_t>(n, per);
                for (int k = 0; k < chunk; k++, s += xStep)
                    memcpy(run + k * kind, px + (ptrdiff_t)((s >> 16) - first) * kind, (size_t)kind);
                blit(target, dst, run, kind, chunk, xform);
                dst += (ptrdiff_t)chunk * bpp;
                dx += chunk;
                n -= chunk;
            }
        }
        a += yStep;
        while (a > 0xFFFF) {
            a -= 0x10000;
            lineIndex++;
        }
    }
}

bool GxRleFrame::HitTest(int32_t x, int32_t y)
{
    if ((int64_t)x < offsetX || (int64_t)x > (int64_t)offsetX + width - 1 || (int64_t)y < offsetY ||
        (int64_t)y > (int64_t)offsetY + height - 1)
        return false;
    if (!AcquireData())
        return false;
    const GxRleLine& line = Lines()[(int64_t)y - offsetY];
    int32_t xp = (int32_t)((int64_t)x - offsetX);
    bool hit = false;
    const GxRleSegment* s = Segments() + line.firstSegment;
    for (uint32_t i = 0; i < line.count; i++, s++) {
        int32_t first = GxSegFirst(s->word), last = GxSegLast(s->word);
        if (first <= xp && xp <= last) {
            hit = GxSegKind(s->word) != 4 || Pixels(*s)[(size_t)(xp - first) * 4 + 3] != 0;
            break;
        }
    }
    UnlockData();
    return hit;
}

int32_t GxRleFrame::PixelCount()
{
    if (width <= 0 || height <= 0 || !AcquireData())
        return 0;
    int64_t total = 0;
    const GxRleLine* lines = Lines();
    const GxRleSegment* segments = Segments();
    for (int32_t y = 0; y < height; y++)
        for (uint32_t k = 0; k < lines[y].count; k++) {
            uint32_t word = segments[lines[y].firstSegment + k].word;
            total += GxSegLast(word) - GxSegFirst(word) + 1;
        }
    UnlockData();
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

GxCollisionBits* GxRleFrame::CollisionBits(GxFixed xScale, GxFixed yScale)
{
    if (collisionBits)
        return collisionBits;
    // A bitmap is never larger than the largest data block: a block of
    // empty lines would otherwise ask for 128 times its size.
    const uint64_t bitmapBytes = ((uint64_t)std::max(width, 0) + 31) / 32 * 4 * (uint64_t)std::max(height, 0);
    if (width <= 0 || height <= 0 || bitmapBytes > kGxMaxFrameBlock || !AcquireData())
        return nullptr;
    GxCollisionBits* bits = new GxCollisionBits(xScale, yScale, width, height);
    if (!bits->Valid()) {
        delete bits;
        UnlockData();
        return nullptr;
    }
    const GxRleLine* lines = Lines();
    const GxRleSegment* segs = Segments();
    for (int32_t y = 0; y < height; y++) {
        GxBitCursor cursor{bits->Row(y), 31};
        int32_t pos = 0;
        const GxRleSegment* s = segs + lines[y].firstSegment;
        for (uint32_t i = 0; i < lines[y].count; i++, s++) {
            int32_t first = GxSegFirst(s->word), last = GxSegLast(s->word);
            cursor.Skip(first - pos);
            SetBitRun(cursor, last - first + 1);
            pos = last + 1;
        }
    }
    UnlockData();
    collisionBits = bits;
    return bits;
}

void GxRleFrame::Free()
{
    DropData();
    if (stream)
        stream->Release();
    if (textureSlot)
        GxGlTextureSet::ReleaseSlot(textureSlot);
    delete collisionBits;
    *this = GxRleFrame();
}
