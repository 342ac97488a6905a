// Canvas nodes: bounds from the composite transform and the block's size,
// drawing at exactly visible 1, and hit tests that consult the pixel's alpha
// when the block says its alpha counts.
#include "sprite/GxCanvas.h"

GxCanvas::GxCanvas(GxCanvasResource* r, void* ownerObject) : resource(r)
{
    owner = ownerObject;
    visible = 1;
    shown = 1;
    boxCollision = 0;
    // The entry is a member of this node, so the resource's list points straight into the node and
    // has to be unlinked before the node goes.
    if (resource)
        resource->AddNode(this, entry);
}

GxCanvas::~GxCanvas()
{
    // A resource destroyed first has already unlinked the entry and set resource to null, so no
    // dead list is touched here.
    if (resource)
        resource->RemoveNode(entry);
}

GxRect GxCanvas::PixelBounds() const
{
    if (!resource)
        return GxRect::Empty();
    return resource->block.Bounds(compositeTransform);
}

void GxCanvas::ComputeTransform()
{
    GxNode::ComputeTransform();
    // PixelBounds reads compositeTransform, so the base call has to come first. Draw and HitTest
    // test this stored rectangle instead of working it out again.
    ownBounds = PixelBounds();
}

void GxCanvas::QueryBoundingBox(GxRect& out)
{
    out = PixelBounds();
}

void GxCanvas::Draw(GxPaintTarget& target, const GxRect& clip)
{
    if (visible != 1 || !resource || !ownBounds.Meets(clip))
        return;
    GxCanvasResource::DrawScaled(resource->block, target, compositeTransform, compositeColor, clip,
                                 compositeScalingQuality, walkStamp);
}

int GxCanvas::HitTest(int32_t x, int32_t y, int32_t, GxNodeList* list)
{
    if (!resource || !IsVisibleInTree(this, false) || compositeColor.alpha == 0 || !ownBounds.Contains(x, y) ||
        !hitTestable)
        return 0;
    GxFixed object[2];
    if (!ScreenToObject(x, y, object))
        return 0;
    // The block's size is tested again here because ownBounds is rounded to screen pixels and may
    // predate a Resize; without the test the index below could leave the buffer.
    const int32_t px = GxFixedToPixel(object[0]), py = GxFixedToPixel(object[1]);
    const GxCanvasPixels& b = resource->block;
    if (px < 0 || py < 0 || px >= b.width || py >= b.height || !b.pixels)
        return 0;
    // Alpha is the top byte of the pixel word. Without the flag every pixel inside the block
    // counts as a hit.
    if ((b.flags & kGxCanvasAlpha) && (b.pixels[(size_t)py * b.width + px] >> 24) == 0)
        return 0;
    if (list)
        list->PushBack(this);
    return 1;
}

GxNode* GxCanvas::Clone()
{
    // The clone shares the resource rather than copying pixels, and its constructor adds an entry
    // of its own to the resource's list.
    return new GxCanvas(resource, nullptr);
}

void GxCanvas::Resize(int32_t width, int32_t height)
{
    if (resource)
        GxCanvasResource::Resize(resource->block, width, height);
}

void GxCanvas::MoveAndResize(int32_t x, int32_t y, int32_t width, int32_t height)
{
    SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
    Resize(width, height);
}
