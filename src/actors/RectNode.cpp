// Rectangle nodes: fixed-point bounds, the filled and wire-frame hit tests
// and sizing with a minimum size.
#include "actors/RectNode.h"

#include <cstdlib>

#include "actors/Actor.h"
#include "sprite/GxRenderEngine.h"

namespace {

// w * s for a whole-pixel size and a fixed-point scale, in fixed point.
int64_t ScaledSize(int32_t size, GxFixed scale)
{
    // The size is widened to 64 bits first, so that neither the shift nor the product is cut to 32
    // bits.
    return ((static_cast<int64_t>(size) << kGxFixedShift) * scale) >> kGxFixedShift;
}

int32_t ToPixel(int64_t v)
{
    return static_cast<int32_t>((v + 64) >> kGxFixedShift);
}

} // namespace

RectNode::RectNode(void* ownerActor)
{
    owner = ownerActor;
    boxCollision = 0;
    shown = 1;
    hitTestable = 0;
    // Without a render engine the screen size stays 0 by 0 until someone sets it.
    if (GxRenderEngine* engine = GxRenderEngine::Instance()) {
        screenWidth = static_cast<int32_t>(engine->screenRect.Width());
        screenHeight = static_cast<int32_t>(engine->screenRect.Height());
    }
}

RectNode::~RectNode()
{
    if (cachedSurface)
        SDL_FreeSurface(cachedSurface);
}

GxRect RectNode::BoxBounds() const
{
    const GxTransform& t = compositeTransform;
    GxRect r;
    r.x0 = ToPixel(t.x);
    r.y0 = ToPixel(t.y);
    // The far edge is rounded from position plus size, then made inclusive: at unit scale, a left
    // edge at pixel 10 and width 100 give 10 to 109. Width 0 gives a right edge one below the
    // left.
    r.x1 = ToPixel(t.x + ScaledSize(width, t.xScale)) - 1;
    r.y1 = ToPixel(t.y + ScaledSize(height, t.yScale)) - 1;
    return r;
}

void RectNode::ComputeTransform()
{
    // The base call must come first, because BoxBounds reads the composite transform. Full screen
    // changes only ownBounds; QueryBoundingBox still reports the box.
    GxNode::ComputeTransform();
    if (fullScreen)
        ownBounds = GxRect{0, 0, screenWidth - 1, screenHeight - 1};
    else
        ownBounds = BoxBounds();
}

void RectNode::Draw(GxPaintTarget&, const GxRect&) {}

void RectNode::QueryBoundingBox(GxRect& out)
{
    out = BoxBounds();
}

int RectNode::HitTest(int32_t x, int32_t y, int32_t, GxNodeList* list)
{
    if (!hitTestable || !IsVisibleInTree(this, false) || compositeColor.alpha == 0)
        return 0;
    const GxRect& b = ownBounds;
    bool hit;
    if (filled) {
        hit = b.Contains(x, y);
    } else {
        if (ownedWithoutHits && owner)
            return 0;
        int64_t d = borderTolerance;
        bool acrossX = x >= b.x0 && x <= b.x1;
        bool acrossY = y >= b.y0 && y <= b.y1;
        // With tolerance 2 a top edge at 50 is hit from 48 to 52. The last two lines matter only
        // at tolerance 0, where they add the pixel after each edge. The across tests are not
        // widened, so a point diagonally outside a corner misses.
        hit = ((std::llabs(int64_t(y) - b.y0) <= d || std::llabs(int64_t(y) - b.y1) <= d) && acrossX) ||
              ((std::llabs(int64_t(x) - b.x0) <= d || std::llabs(int64_t(x) - b.x1) <= d) && acrossY) ||
              ((int64_t(y) == int64_t(b.y0) + 1 || int64_t(y) == int64_t(b.y1) + 1) && acrossX) ||
              ((int64_t(x) == int64_t(b.x0) + 1 || int64_t(x) == int64_t(b.x1) + 1) && acrossY);
    }
    if (!hit)
        return 0;
    if (list)
        list->PushBack(this);
    return 1;
}

void RectNode::SizeChanged()
{
    // Refreshes ownBounds, which HitTest reads, before the actor's copies of the size are updated.
    ComputeTransform();
    if (Actor* a = static_cast<Actor*>(owner)) {
        a->boxWidth = width;
        a->boxHeight = height;
        if (a->vars) {
            a->vars->width = width;
            a->vars->height = height;
        }
    }
}

void RectNode::Resize(int32_t w, int32_t h)
{
    // A size below the minimum is ignored, not raised to it, and each dimension is judged alone.
    if (w >= minimumWidth)
        width = w;
    if (h >= minimumHeight)
        height = h;
    SizeChanged();
}

void RectNode::MoveAndResize(int32_t x, int32_t y, int32_t w, int32_t h)
{
    GxFixed nx = localTransform.x, ny = localTransform.y;
    if (w >= minimumWidth) {
        width = w;
        nx = GxFixedFromPixel(x);
    } else {
        // When the width is refused, x is refused with it, so the box does not slide; the old
        // position only loses its fraction.
        nx = GxFixedFromPixel(localTransform.x >> kGxFixedShift);
    }
    if (h >= minimumHeight) {
        height = h;
        ny = GxFixedFromPixel(y);
    } else {
        ny = GxFixedFromPixel(localTransform.y >> kGxFixedShift);
    }
    SetPosition(nx, ny);
    SizeChanged();
}
