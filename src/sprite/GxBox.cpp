// Box nodes: bounds and drawing come from the box resource; hit tests know
// filled and outline boxes apart.
#include "sprite/GxBox.h"

GxBox::GxBox(int32_t width, int32_t height, uint32_t colour, int32_t type)
    : resource(new GxBoxResource(EngineString("created"), width, height, colour, type)), ownsResource(1)
{
    visible = 1;
    boxCollision = 0;
}

GxBox::GxBox(GxBoxResource* r) : resource(r), ownsResource(0)
{
    visible = 1;
    boxCollision = 0;
}

GxBox::~GxBox()
{
    if (ownsResource)
        delete resource;
}

void GxBox::ComputeTransform()
{
    // The base runs first, so that the bounds are taken from the updated composite transform.
    GxNode::ComputeTransform();
    ownBounds = resource ? resource->Bounds(compositeTransform) : GxRect::Empty();
}

void GxBox::QueryBoundingBox(GxRect& out)
{
    out = resource ? resource->Bounds(compositeTransform) : GxRect::Empty();
}

void GxBox::Draw(GxPaintTarget& target, const GxRect& clip)
{
    // Tests the bounds cached by ComputeTransform, which must have run since the last change.
    if (resource && ownBounds.Meets(clip))
        resource->Draw(target, compositeTransform, compositeColor, clip, walkStamp);
}

int GxBox::HitTest(int32_t x, int32_t y, int32_t flags, GxNodeList* list)
{
    // The cheap rejections come before the point is mapped back to object space.
    if (!resource || !IsVisibleInTree(this, false) || compositeColor.alpha == 0 || !ownBounds.Contains(x, y))
        return 0;
    GxFixed object[2];
    if (!ScreenToObject(x, y, object))
        return 0;
    const int64_t px = GxFixedToPixel(object[0]), py = GxFixedToPixel(object[1]);
    const int64_t w = resource->width, h = resource->height;
    bool hit;
    if (resource->type == GxBoxResource::kFilled || (flags & kGxHitBoxFilled))
        hit = px >= 0 && px < w && py >= 0 && py < h;
    else
        hit = px == 0 || px == w - 1 || py == 0 || py == h - 1;
    if (!hit)
        return 0;
    if (list)
        list->PushBack(this);
    return 1;
}

GxNode* GxBox::Clone()
{
    if (!resource)
        return new GxBox(nullptr);
    // The copy gets a resource of its own even when this box only shows a shared one, so neither
    // depends on the other's lifetime. Size, type and the first colour slot are what it takes
    // over.
    return new GxBox(resource->width, resource->height, resource->slots[0], resource->type);
}
