// Box resources: floored bounds and the three box kinds drawn through the
// blitters from the colour slots. Pixel x of the screen takes slot x mod 4;
// a row is handed to the blitter as runs over a repeated slot pattern, one
// call per run instead of one per four pixels. An outline or cross-hair
// line that is one pixel thick is drawn once, so a translucent box shows
// one even colour.
#include "sprite/GxBoxResource.h"

#include <algorithm>
#include <climits>

#include "foundation/GlobalConstants.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxPaintTarget.h"

uint32_t GxBoxResource::serial = 0;

namespace {

int32_t Saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

constexpr int kRun = 256;

struct BoxPainter {
    GxPaintTarget& target;
    GxBlitFn blit;
    const GxColorXform& xform;
    uint32_t pattern[kRun + 3];

    BoxPainter(GxPaintTarget& t, GxBlitFn b, const GxColorXform& x, const uint32_t slots[4])
        : target(t), blit(b), xform(x)
    {
        for (int i = 0; i < kRun + 3; i++)
            pattern[i] = slots[i & 3];
    }

    // Pixels x0 .. x1 of row y.
    void Row(int32_t y, int32_t x0, int32_t x1)
    {
        uint8_t* dst = target.pixels + (ptrdiff_t)y * target.pitch + (ptrdiff_t)x0 * target.bytesPerPixel;
        for (int64_t x = x0; x <= x1;) {
            int n = (int)std::min<int64_t>(kRun, (int64_t)x1 - x + 1);
            blit(target, dst, (const uint8_t*)(pattern + (x & 3)), 4, n, xform);
            dst += (ptrdiff_t)n * target.bytesPerPixel;
            x += n;
        }
    }
};

} // namespace

GxBoxResource::GxBoxResource(const EngineString& n, int32_t w, int32_t h, uint32_t colour, int32_t boxType)
    : width(w), height(h), type(boxType)
{
    name = n.GetFileName();
    id = ++serial;
    for (uint32_t& s : slots)
        s = colour;
    translucent = (colour >> 24) != 255 ? 1 : 0;
}

GxBoxResource::~GxBoxResource() = default;

const EngineString& GxBoxResource::TypeName() const { return BoxTypeName(); }

GxRect GxBoxResource::Bounds(const GxTransform& t) const
{
    const int64_t hx = HotX(), hy = HotY();
    const int64_t px = (int64_t)t.x >> 11, py = (int64_t)t.y >> 11;
    // (s x (v << 11)) >> 22 is (s x v) >> 11, which stays within 64 bits.
    const int64_t x0 = (((int64_t)t.xScale * -hx) >> 11) + px;
    const int64_t y0 = (((int64_t)t.yScale * -hy) >> 11) + py;
    const int64_t x1 = (((int64_t)t.xScale * ((int64_t)width - hx - 1)) >> 11) + px;
    const int64_t y1 = (((int64_t)t.yScale * ((int64_t)height - hy - 1)) >> 11) + py;
    return GxRect{Saturate(x0), Saturate(y0), Saturate(x1), Saturate(y1)};
}

void GxBoxResource::Draw(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
                         int32_t orderStamp) const
{
    if (target.isGl) {
        if (width >= 1 && height >= 1)
            DrawGl(t, xform, clip, orderStamp);
        return;
    }
    if (!target.CanDraw() || width < 1 || height < 1)
        return;
    GxBlitFn blit = target.PickBlitter(translucent != 0, xform);
    if (!blit)
        return;
    const GxRect b = Bounds(t);
    const GxRect c = clip.Intersect(GxRect{0, 0, target.width - 1, target.height - 1});
    const GxRect a = b.Intersect(c);
    if (!b.Valid() || !a.Valid())
        return;
    BoxPainter paint(target, blit, xform, slots);
    switch (type) {
    case kFilled:
        for (int32_t y = a.y0; y <= a.y1; y++)
            paint.Row(y, a.x0, a.x1);
        break;
    case kOutline: {
        const bool left = b.x0 >= c.x0 && b.x0 <= c.x1, right = b.x1 >= c.x0 && b.x1 <= c.x1 && b.x1 != b.x0;
        for (int32_t y = a.y0; y <= a.y1; y++) {
            if (y == b.y0 || y == b.y1) {
                paint.Row(y, a.x0, a.x1);
                continue;
            }
            if (left)
                paint.Row(y, b.x0, b.x0);
            if (right)
                paint.Row(y, b.x1, b.x1);
        }
        break;
    }
    case kCrossHair: {
        const int64_t cx = ((int64_t)b.x0 + b.x1) / 2, cy = ((int64_t)b.y0 + b.y1) / 2;
        if (!c.Contains((int32_t)cx, (int32_t)cy))
            break;
        for (int32_t y = a.y0; y <= a.y1; y++) {
            if (y == cy)
                paint.Row(y, a.x0, a.x1);
            else
                paint.Row(y, (int32_t)cx, (int32_t)cx);
        }
        break;
    }
    default: break;
    }
}

// Each kind is drawn as filled rectangles over exactly the pixels the
// software path writes, each pixel once, so a translucent outline or
// cross-hair blends evenly and lines never stray a pixel outside the box.
// The colour is slot 0 under the transform as the blitters apply it (T(c) =
// a + m x c / 256 per channel when the transform has colour), and its alpha
// is weighted by the transform's alpha as the translucent blitters weigh it.
void GxBoxResource::DrawGl(const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
                           int32_t orderStamp) const
{
    const GxRect b = Bounds(t);
    if (!b.Valid())
        return;
    const uint32_t colour = slots[0];
    uint8_t rgb[3] = {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour};
    const GxChannel channels[3] = {kGxRed, kGxGreen, kGxBlue};
    if (!xform.identity && xform.hasColor)
        for (int i = 0; i < 3; i++)
            rgb[i] = (uint8_t)(xform.add[channels[i]] + xform.mul[channels[i]] * rgb[i] / 256);
    const uint8_t alpha = (uint8_t)((colour >> 24) * xform.alpha / 255);
    auto fill = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        GxGlFillRect(x0, y0, x1 + 1, y1 + 1, orderStamp, rgb[0], rgb[1], rgb[2], alpha);
    };
    switch (type) {
    case kFilled: fill(b.x0, b.y0, b.x1, b.y1); break;
    case kOutline:
        fill(b.x0, b.y0, b.x1, b.y0);
        if (b.y1 != b.y0)
            fill(b.x0, b.y1, b.x1, b.y1);
        if ((int64_t)b.y1 - b.y0 >= 2) {
            fill(b.x0, (int64_t)b.y0 + 1, b.x0, (int64_t)b.y1 - 1);
            if (b.x1 != b.x0)
                fill(b.x1, (int64_t)b.y0 + 1, b.x1, (int64_t)b.y1 - 1);
        }
        break;
    case kCrossHair: {
        const int64_t cx = ((int64_t)b.x0 + b.x1) / 2, cy = ((int64_t)b.y0 + b.y1) / 2;
        if (!clip.Contains((int32_t)cx, (int32_t)cy))
            break;
        fill(b.x0, cy, b.x1, cy);
        if (cy > b.y0)
            fill(cx, b.y0, cx, cy - 1);
        if (cy < b.y1)
            fill(cx, cy + 1, cx, b.y1);
        break;
    }
    default: break;
    }
}
