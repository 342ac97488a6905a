// Canvas resources: the pixel block with its showing nodes and the
// collision bitmaps per scale. A scaled bitmap is built from the pixels
// drawn at that scale by nearest neighbour, so that it marks exactly the
// source pixels a nearest-neighbour drawing shows; the drawing itself may
// use another quality.
#include "sprite/GxCanvasResource.h"

#include <algorithm>
#include <cstring>

#include "foundation/Allocation.h"
#include "foundation/GlobalConstants.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxPaintTarget.h"

uint32_t GxCanvasResource::serial = 0;

GxCanvasResource::GxCanvasResource(const EngineString& n, int32_t width, int32_t height)
{
    name = n.GetFileName();
    id = ++serial;
    block.flags = kGxCanvasAlpha;
    if (!GxCanvasSizeAllowed(width, height))
        return;
    // A canvas with a zero side still asks for one byte, so its pixels pointer is not null. Width
    // and height are set only after the allocation succeeds, so a failure leaves a 0 x 0 block.
    size_t bytes = (size_t)width * height * 4;
    block.pixels = (uint32_t*)engine_calloc(bytes ? bytes : 1, 1);
    if (block.pixels) {
        block.width = width;
        block.height = height;
    }
}

GxCanvasResource::~GxCanvasResource()
{
    FreeBitmaps();
    // Nodes that still show this resource draw nothing from now on instead
    // of reading freed pixels.
    while (firstNode) {
        // RemoveNode moves firstNode on, which ends the loop, and leaves e->node set for the next
        // line. Clearing the node's resource keeps its destructor from unlinking from a list that
        // is gone.
        GxCanvasNodeEntry* e = firstNode;
        RemoveNode(*e);
        e->node->resource = nullptr;
    }
    block.Release();
}

const EngineString& GxCanvasResource::TypeName() const { return CanvasTypeName(); }

void GxCanvasResource::AddNode(GxCanvas* node, GxCanvasNodeEntry& e)
{
    e.node = node;
    e.next = nullptr;
    e.prev = lastNode;
    if (lastNode)
        lastNode->next = &e;
    else
        firstNode = &e;
    lastNode = &e;
    nodeCount++;
    // A node that joins clean breaks the promise that the whole list is marked, so the next
    // Refresh must walk it again. A node that is already dirty leaves the promise intact.
    if (!node->dirty)
        allMarked = false;
}

void GxCanvasResource::RemoveNode(GxCanvasNodeEntry& e)
{
    if (e.prev)
        e.prev->next = e.next;
    else if (firstNode == &e)
        firstNode = e.next;
    else
        return; // not in this list
    if (e.next)
        e.next->prev = e.prev;
    else
        lastNode = e.prev;
    // With both links cleared, a second removal of an entry that is not the first ends at the
    // early return above, and nodeCount does not drop twice.
    e.next = e.prev = nullptr;
    nodeCount--;
}

void GxCanvasResource::FreeBitmaps()
{
    // The resource owns the bitmaps, so pointers that GetCollisionBits returned earlier are dead
    // after this.
    for (GxCollisionBits* b : bitmaps)
        delete b;
    bitmaps.Clear();
}

void GxCanvasResource::Refresh()
{
    if (!allMarked || markedWalk != GxNodeTree::walkSerial) {
        for (GxCanvasNodeEntry* e = firstNode; e; e = e->next)
            e->node->MarkDirty();
        allMarked = true;
        markedWalk = GxNodeTree::walkSerial;
    }
    // This runs even when the marking was skipped, since a texture or bitmap may have been built
    // from the old pixels in the meantime.
    block.ReleaseTexture();
    if (block.flags & kGxCanvasAlpha)
        FreeBitmaps();
}

GxCollisionBits* GxCanvasResource::GetCollisionBits(GxNode* node)
{
    if (!node)
        return nullptr;
    // The key is the node's local scale, not its composite one, and is compared exactly, so nodes
    // of equal scale share one bitmap.
    const GxFixed xs = node->localTransform.xScale, ys = node->localTransform.yScale;
    for (GxCollisionBits* b : bitmaps)
        if (b->xScale == xs && b->yScale == ys)
            return b;

    const bool unscaled = xs == kGxFixedOne && ys == kGxFixedOne;
    // This is the rounding of GxCanvasPixels::Bounds for a picture at 0, 0, so the
    // nearest-neighbour drawing below covers exactly w x h. A width of 101 at scale 1024 gives
    // (103424 + 64) >> 11 = 50.
    int64_t w = unscaled ? block.width : ((int64_t)xs * block.width + 64) >> 11;
    int64_t h = unscaled ? block.height : ((int64_t)ys * block.height + 64) >> 11;
    // A negative scale gives a negative size, which becomes an empty bitmap.
    w = std::max<int64_t>(w, 0);
    h = std::max<int64_t>(h, 0);
    if (!GxCanvasSizeAllowed(w, h))
        return nullptr;
    GxCollisionBits* bits = new GxCollisionBits(xs, ys, (int32_t)w, (int32_t)h);
    // When alpha does not count, the pixels are not consulted and each row is set solid, starting
    // from bit 31, the leftmost pixel.
    if (!(block.flags & kGxCanvasAlpha)) {
        for (int32_t y = 0; y < h; y++) {
            GxBitCursor cursor{bits->Row(y), 31};
            SetBitRun(cursor, (int32_t)w);
        }
    } else if (w > 0 && h > 0 && block.pixels) {
        const uint32_t* src = block.pixels;
        uint32_t* scaled = nullptr;
        if (!unscaled) {
            scaled = (uint32_t*)engine_calloc((size_t)(w * h), 4);
            GxPaintTarget target;
            if (scaled && GxPaintTarget::FromBuffer(target, scaled, (int)w, (int)h)) {
                block.DrawNearest(target, GxTransform{0, 0, xs, ys}, GxColorXform::Identity(),
                                  GxRect{0, 0, (int32_t)w - 1, (int32_t)h - 1});
                // Only the surface goes here; the scaled buffer is still read below and is freed
                // after the loop.
                SDL_FreeSurface(target.surface);
            }
            // This is null when the allocation failed, and the loop then sets no bits.
            src = scaled;
        }
        for (int64_t y = 0; src && y < h; y++) {
            uint32_t* row = bits->Row((int32_t)y);
            const uint32_t* p = src + y * w;
            // The leftmost pixel is the highest bit of a word: x = 33 sets bit 30 of row[1].
            for (int64_t x = 0; x < w; x++)
                if (p[x] >> 24)
                    row[x / 32] |= 1u << (31 - x % 32);
        }
        engine_free(scaled);
    }
    // The list keeps ownership; the caller only borrows the pointer.
    bitmaps.PushBack(bits);
    return bits;
}

void GxCanvasResource::DrawScaled(GxCanvasPixels& pixels, GxPaintTarget& target, const GxTransform& t,
                                  const GxColorXform& xform, const GxRect& clip, int32_t quality, int32_t walkStamp)
{
    // The GL test comes first, so a GL target ignores the quality, as an unscaled drawing does.
    if (target.isGl)
        pixels.DrawGl(target, t, xform, clip, walkStamp);
    else if (t.IsUnscaled())
        pixels.DrawUnscaled(target, t, xform, clip);
    else
        pixels.DrawResampled(target, t, xform, clip, quality);
}

void GxCanvasResource::Resize(GxCanvasPixels& px, int32_t width, int32_t height)
{
    if (width < 15 || height < 15 || !GxCanvasSizeAllowed(width, height))
        return;
    // The new buffer is allocated before the old one is touched, so a failure leaves the canvas as
    // it was.
    uint32_t* fresh = (uint32_t*)engine_malloc((size_t)width * height * 4);
    if (!fresh)
        return;
    // A block without pixels keeps nothing, and the whole new buffer is filled.
    const int32_t keepW = std::min(width, px.pixels ? px.width : 0);
    const int32_t keepH = std::min(height, px.pixels ? px.height : 0);
    for (int32_t y = 0; y < height; y++) {
        uint32_t* row = fresh + (size_t)y * width;
        int32_t from = 0;
        if (y < keepH) {
            memcpy(row, px.pixels + (size_t)y * px.width, (size_t)keepW * 4);
            from = keepW;
        }
        // Going from 20 x 20 to 30 x 25, rows 0 to 19 keep 20 pixels and fill 10, and rows 20 to
        // 24 are filled whole. The fill's alpha is 1, not 0, so hit tests and collision bitmaps
        // count these pixels as present.
        std::fill(row + from, row + width, 0x01000000u);
    }
    // The flag describes the old buffer, so it is tested before it is cleared; the new buffer
    // always belongs to the block.
    if (!(px.flags & kGxCanvasPixelsNotOwned))
        engine_free(px.pixels);
    px.flags &= ~kGxCanvasPixelsNotOwned;
    px.pixels = fresh;
    px.width = width;
    px.height = height;
}
