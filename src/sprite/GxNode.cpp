// Node state, child-list order, composite transforms and the image nodes'
// invalidation. All geometry is integer; the unscaled-parent case of the
// transform composition avoids the products entirely.
#include "sprite/GxNode.h"

#include <climits>

#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

void GxNodeLink::Unlink()
{
    prev->next = next;
    next->prev = prev;
    next = prev = this;
}

void GxNodeLink::InsertBefore(GxNodeLink* at)
{
    next = at;
    prev = at->prev;
    at->prev->next = this;
    at->prev = this;
}

namespace {

GxNodeTree* CurrentTree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

// p * 2048 / scale with a 64-bit product, truncating toward zero, kept in range.
GxFixed ToObject(int64_t delta, GxFixed scale)
{
    int64_t v = delta * kGxFixedOne / scale;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (GxFixed)v;
}

}  // namespace

GxNode::GxNode() : siblingLink(this)
{
    localColor = GxColorXform::Identity();
    compositeColor = GxColorXform::Identity();
}

GxNode::~GxNode()
{
    // A node deleted outside the tree must not leave its id mapped to freed
    // memory, nor its link in a parent's list.
    if (id >= 0) {
        if (GxNodeTree* tree = CurrentTree())
            tree->ForgetId(id, this);
    }
    siblingLink.Unlink();
    // Children still linked here lose their parent rather than point at us.
    while (childHead.IsLinked()) {
        GxNodeLink* link = childHead.next;
        link->owner->parent = nullptr;
        link->Unlink();
    }
}

void GxNode::SetColorXform(const GxColorXform& xform)
{
    if (xform.SameValues(localColor))
        return;
    localColor = xform;
    dirty = 1;
}

int GxNode::HitTest(int32_t, int32_t, int32_t, GxNodeList*)
{
    return 0;
}

void GxNode::SetVisible(int32_t value)
{
    if (visible == value)
        return;
    visible = value;
    dirty = 1;
}

void GxNode::Invalidate(int) {}

void GxNode::ComputeTransform()
{
    compositeTransform = localTransform;
    compositeColor = localColor;
    if (!parent)
        return;
    compositeTransform.Compose(parent->compositeTransform);
    if (!parent->compositeColor.identity)
        compositeColor.Compose(parent->compositeColor);

    if (compositeTransform.IsUnscaled()) {
        compositeScalingQuality = 1;
        return;
    }
    int32_t quality = 1;
    for (const GxNode* n = this; n; n = n->parent) {
        if (n->scalingQuality != 0) {
            quality = n->scalingQuality;
            break;
        }
    }
    compositeScalingQuality = quality;
}

void GxNode::AddedToTree()
{
    ComputeTransform();
    dirty = 1;
}

GxNode* GxNode::Clone()
{
    return new GxNode();
}

void GxNode::SetPosition(GxFixed x, GxFixed y)
{
    if (localTransform.x == x && localTransform.y == y)
        return;
    localTransform.x = x;
    localTransform.y = y;
    dirty = 1;
}

void GxNode::SetScale(GxFixed xScale, GxFixed yScale)
{
    if (localTransform.xScale == xScale && localTransform.yScale == yScale)
        return;
    localTransform.xScale = xScale;
    localTransform.yScale = yScale;
    dirty = 1;
}

void GxNode::SetZDepth(int32_t depth)
{
    if (zDepth == depth)
        return;
    zDepth = depth;
    dirty = 1;
    if (parent)
        InsertChildByDepth(parent, this);
}

void GxNode::InsertChildByDepth(GxNode* parent, GxNode* child)
{
    GxNodeLink* head = &parent->childHead;
    GxNodeLink* link = &child->siblingLink;

    if (link->next != head && child->zDepth > link->next->owner->zDepth) {
        GxNodeLink* at = link->next;
        while (at != head && at->owner->zDepth < child->zDepth)
            at = at->next;
        link->Unlink();
        link->InsertBefore(at);
    }
    if (link->prev != head && child->zDepth < link->prev->owner->zDepth) {
        GxNodeLink* at = link->prev;
        while (at != head && at->owner->zDepth > child->zDepth)
            at = at->prev;
        link->Unlink();
        link->InsertBefore(at->next);
    }
}

void GxNode::SetNodeId(GxNodeId newId)
{
    GxNodeTree* tree = CurrentTree();
    if (tree) {
        if (id >= 0)
            tree->ForgetId(id, this);
        if (newId >= 0)
            tree->RegisterId(newId, this);
    }
    id = newId;
}

bool GxNode::IsVisibleInTree(const GxNode* node, bool strict)
{
    for (; node; node = node->parent) {
        if (strict ? node->visible != 1 : node->visible == 0)
            return false;
    }
    return true;
}

void GxNode::RecomputeUp()
{
    if (parent)
        parent->RecomputeUp();
    ComputeTransform();
}

bool GxNode::ScreenToObject(int32_t x, int32_t y, GxFixed out[2]) const
{
    const GxTransform& t = compositeTransform;
    if (t.xScale == 0 || t.yScale == 0) {
        out[0] = out[1] = 0;
        return false;
    }
    out[0] = ToObject((int64_t)x * kGxFixedOne - t.x, t.xScale);
    out[1] = ToObject((int64_t)y * kGxFixedOne - t.y, t.yScale);
    return true;
}

bool GxNode::ScreenToObjectFixed(GxFixed x, GxFixed y, GxFixed out[2]) const
{
    const GxTransform& t = compositeTransform;
    if (t.xScale == 0 || t.yScale == 0) {
        out[0] = out[1] = 0;
        return false;
    }
    out[0] = ToObject((int64_t)x - t.x, t.xScale);
    out[1] = ToObject((int64_t)y - t.y, t.yScale);
    return true;
}

GxNode* GxNode::NextSibling() const
{
    if (!parent || siblingLink.next == &parent->childHead)
        return nullptr;
    return siblingLink.next->owner;
}

GxNode* GxNode::PrevSibling() const
{
    if (!parent || siblingLink.prev == &parent->childHead)
        return nullptr;
    return siblingLink.prev->owner;
}

// --- GxImage ---------------------------------------------------------------

namespace {

void AddDirty(const GxRect& rect)
{
    if (GxRenderEngine* engine = GxRenderEngine::Instance())
        engine->dirtyRects.AddRect(rect);
}

}  // namespace

void GxImage::Invalidate(int)
{
    bool visibleNow = IsVisibleInTree(this, false);
    if (!shown && !visibleNow)
        return;
    AddDirty(ownBounds);
    shown = visibleNow ? 1 : 0;
}

void GxImage::RemovedFromTree()
{
    if (shown)
        AddDirty(ownBounds);
}

void GxImage::Draw(GxPaintTarget&, const GxRect&) {}

void GxImage::QueryBoundingBox(GxRect& out)
{
    out = GxRect{-1, -1, 0, 0};
}

void GxImage::Resize(int32_t, int32_t) {}

void GxImage::MoveAndResize(int32_t, int32_t, int32_t, int32_t) {}
