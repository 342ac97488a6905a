// Sprite nodes: action and frame selection, frame stepping, tiled drawing
// and hit testing. The frame code (bounds, drawing, pixel tests) lives with
// the sprite action and its run-length frames; this file only decides which
// frame, where and how often.
#include "sprite/GxSprite.h"

#include <cmath>
#include <cstdlib>

#include "foundation/EngineString.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxSpriteResource.h"

// Keeps one action and one frame index, and passes every measurement, draw and hit test of that
// frame on to the action. Actions are looked up in the shared resource, while the frame index and
// the rate accumulator belong to the node. ComputeTransform has to run before bounds, drawing or
// hit tests mean anything, because they all read the composite transform. Tiling is added on top:
// stretched bounds, a grid of repeated draws, and hit positions wrapped back into one tile.
GxSprite::OwnerHasTileMatrixFn GxSprite::ownerHasTileMatrixHook = nullptr;

GxSprite::GxSprite(GxSpriteResource* res, void* ownerObject) : resource(res)
{
    owner = ownerObject;
    shown = 1;
    boxCollision = 0;
    // With no actions the pointer stays null, which the methods below check for before they use
    // it.
    if (resource && resource->ActionCount() > 0)
        action = resource->ActionAt(0);
}

int32_t GxSprite::FrameCount() const
{
    return action ? action->frameCount : 0;
}

// Frame 0 is the index even of an action without frames, so the index is tested against the count
// as well as for being negative.
bool GxSprite::FrameValid() const
{
    return action && action->frames && frame >= 0 && frame < action->frameCount;
}

GxResource* GxSprite::GetResource()
{
    return resource;
}

// On false, out keeps what it held; callers that need a defined rectangle must supply one.
bool GxSprite::CurrentFrameBounds(GxRect& out) const
{
    if (!FrameValid())
        return false;
    action->FrameBounds(frame, compositeTransform, out);
    return true;
}

void GxSprite::SetFrame(int32_t index)
{
    if (index == frame)
        return;
    // Marked while the old frame is still the current one, before the index changes.
    MarkDirty();
    int32_t count = FrameCount();
    // The upper limit comes first so that an empty action ends at 0: count 0 gives -1, which the
    // next test lifts to 0.
    if (index >= count)
        index = count - 1;
    if (index < 0)
        index = 0;
    frame = index;
}

// The frame index carries over to the new action and is only cut to its length: frame 5 becomes 2
// in an action of three frames. The rate accumulator carries over too.
void GxSprite::SelectAction(GxSpriteAction* next)
{
    if (!next || next == action)
        return;
    MarkDirty();
    action = next;
    int32_t count = FrameCount();
    if (frame >= count)
        frame = count - 1;
    if (frame < 0)
        frame = 0;
}

bool GxSprite::SetActionByName(const EngineString& name)
{
    GxSpriteAction* found = nullptr;
    if (!resource || !resource->GetAction(name, found))
        return false;
    // Selecting the action already shown changes nothing but still counts as found.
    SelectAction(found);
    return true;
}

bool GxSprite::SetActionById(uint32_t actionId)
{
    GxSpriteAction* found = resource ? resource->FindActionById(actionId) : nullptr;
    if (!found)
        return false;
    SelectAction(found);
    return true;
}

int GxSprite::DoStep(bool forward, double rateBasis)
{
    if (!action)
        return 0;
    // FrameDue also advances the accumulator, so it must be called exactly once a tick, even when
    // no step follows.
    if (!action->FrameDue(rateBasis, frameAccumulator))
        return 0;
    int32_t count = action->frameCount;
    if (count < 1)
        return 0;  // an action without frames has nothing to step through
    if (forward) {
        // With four frames, the step from 2 to 3 returns 1 and the wrap from 3 to 0 returns 0. A
        // single frame never reports an end.
        int result = (frame + 1 == count - 1) ? 1 : 0;
        SetFrame((frame + 1) % count);
        return result;
    }
    // Backward, the step from 1 to 0 is the reported one; from 0 it wraps to the last frame and
    // returns 0.
    if (frame == 1) {
        SetFrame(0);
        return 1;
    }
    if (frame == 0)
        SetFrame(count - 1);
    else
        SetFrame(frame - 1);
    return 0;
}

// Overwrites only the tiled axes of ownBounds, so the frame's own bounds must already be there for
// the other axis.
void GxSprite::StretchTiledAxes()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    if (!engine || tilingMode == kTileNone)
        return;
    if (tilingMode == kTileHorizontal || tilingMode == kTileBoth) {
        ownBounds.x0 = engine->screenRect.x0;
        ownBounds.x1 = engine->screenRect.x1;
    }
    if (tilingMode == kTileVertical || tilingMode == kTileBoth) {
        ownBounds.y0 = engine->screenRect.y0;
        ownBounds.y1 = engine->screenRect.y1;
    }
}

void GxSprite::ComputeTransform()
{
    // The base pass comes first because the frame is then measured under compositeTransform.
    // Without a valid frame, ownBounds is not refreshed from a frame.
    GxNode::ComputeTransform();
    CurrentFrameBounds(ownBounds);
    StretchTiledAxes();
}

void GxSprite::ComputeBounds(bool untiled)
{
    // The untiled case measures under the composite transform as it stands and does not recompute
    // it.
    if (untiled)
        CurrentFrameBounds(ownBounds);
    else
        GxSprite::ComputeTransform();
}

void GxSprite::QueryBoundingBox(GxRect& out)
{
    if (!CurrentFrameBounds(out))
        out = GxRect::Empty();
}

bool GxSprite::DrawnArea(GxRect& out) const
{
    // The bounds are asked for last, so out is not written for a tiled or scaled sprite.
    if (tilingMode != kTileNone || !compositeTransform.IsUnscaled() || !CurrentFrameBounds(out))
        return false;
    return true;
}

bool GxSprite::DrawsOpaqueRectangle() const
{
    // A sprite whose owner has a tile matrix is refused because Draw may skip it depending on its
    // ancestors, so it can't be relied on to cover anything.
    if (visible != 1 || !compositeColor.identity || (ownerHasTileMatrixHook && owner && ownerHasTileMatrixHook(owner)))
        return false;
    GxRect drawn;
    // Bounds that no longer match the frame's present rectangle also refuse. Success here implies
    // a valid frame, which makes the use of action below sound.
    if (!DrawnArea(drawn) || !(drawn == ownBounds))
        return false;
    const GxRleFrame* f = action->Frame(frame);
    return f && f->IsOpaqueRectangle();
}

void GxSprite::Draw(GxPaintTarget& target, const GxRect& clip)
{
    if (ownerHasTileMatrixHook && owner && ownerHasTileMatrixHook(owner) && !IsVisibleInTree(this, true))
        return;
    if (visible != 1 || !FrameValid())
        return;
    if (tilingMode == kTileNone) {
        action->DrawFrame(target, frame, compositeTransform, compositeColor, clip, walkStamp);
        return;
    }

    // Tiles sit on whole pixels, so the tile is measured at the whole-pixel
    // position: a scaled frame measured at a fractional one can be a pixel
    // wider or narrower than it draws, and tiles would overlap or gap.
    bool tileRows = tilingMode == kTileVertical || tilingMode == kTileBoth;
    bool tileColumns = tilingMode == kTileHorizontal || tilingMode == kTileBoth;
    // A copy, so that moving it from tile to tile leaves the node's transform alone. On tiled axes
    // the position is rounded down: 10.75 becomes 10 and -0.25 becomes -1.
    GxTransform at = compositeTransform;
    if (tileColumns)
        at.x = GxFixedFromPixel(compositeTransform.x >> kGxFixedShift);
    if (tileRows)
        at.y = GxFixedFromPixel(compositeTransform.y >> kGxFixedShift);
    GxRect tile;
    action->FrameBounds(frame, at, tile);
    int64_t tw = tile.Width(), th = tile.Height();
    // A zero size would divide by zero in firstEdge and keep the loops from advancing.
    if (tw <= 0 || th <= 0)
        return;

    // The tile grid is anchored at the tile's own edges, not at the hot spot,
    // and walks from the tile that holds the clip's first pixel: every tile
    // that meets the clip is drawn whatever the frame's offset, so a partial
    // repaint draws exactly what a full one draws there.
    auto firstEdge = [](int64_t clipStart, int64_t edge, int64_t size) {
        // The remainder takes the sign of the dividend, hence the correction. For clip start 5,
        // edge 20 and size 8, -15 % 8 is -7, which becomes 1, and the walk starts at 4, on the
        // grid 4, 12, 20.
        int64_t m = (clipStart - edge) % size;
        if (m < 0)
            m += size;
        return clipStart - m;
    };
    // Distance from the position to the tile's edge, taken off again when a tile is placed. With
    // position 100 and edge 92 it is -8, so a tile whose edge is 124 is drawn at position 132.
    int64_t ax = tile.x0 - (int64_t)(at.x >> kGxFixedShift);
    int64_t ay = tile.y0 - (int64_t)(at.y >> kGxFixedShift);
    int64_t rowStart = tileRows ? firstEdge(clip.y0, tile.y0, th) : tile.y0;
    // On an untiled axis start and end are equal, so the loop runs once and keeps the original
    // coordinate, fraction included.
    int64_t rowEnd = tileRows ? clip.y1 : tile.y0;
    int64_t columnStart = tileColumns ? firstEdge(clip.x0, tile.x0, tw) : tile.x0;
    int64_t columnEnd = tileColumns ? clip.x1 : tile.x0;
    // The clip's end is inclusive. The 64-bit counters can pass it by a tile without overflowing.
    for (int64_t top = rowStart; top <= rowEnd; top += th) {
        if (tileRows)
            at.y = GxFixedFromPixel((int32_t)(top - ay));
        for (int64_t left = columnStart; left <= columnEnd; left += tw) {
            if (tileColumns)
                at.x = GxFixedFromPixel((int32_t)(left - ax));
            action->DrawFrame(target, frame, at, compositeColor, clip, walkStamp);
        }
    }
}

void GxSprite::WrapToTile(int32_t& x, int32_t& y) const
{
    if (tilingMode == kTileNone || !FrameValid())
        return;
    GxRect bounds;
    action->FrameBounds(frame, compositeTransform, bounds);
    const GxRleFrame& f = action->frames[frame];

    // Turns the tile's screen size into object pixels: 64 pixels at scale 2 are 32. The negated
    // comparison also catches NaN, and a result of 0 leaves that axis unwrapped.
    auto tileSize = [](int64_t pixels, GxFixed scale) -> int64_t {
        if (scale <= 0)
            return 0;  // no repetition to wrap into
        double t = (double)pixels / ((double)scale / kGxFixedOne);
        if (!(t < 1e9))
            return 0;
        return (int64_t)t;
    };
    // Brings v into the t pixels starting at offset. With t 32 and offset -16, 20 becomes -12. A
    // negative distance is first raised by enough whole tiles: -5 becomes 27, and -64 becomes 32
    // and then 0.
    auto wrap = [](int32_t& v, int64_t t, int32_t offset) {
        int64_t w = (int64_t)v - offset;
        if (w < 0)
            w += t * (std::llabs(w) / t + 1);
        v = (int32_t)(w % t + offset);
    };
    if (tilingMode == kTileHorizontal || tilingMode == kTileBoth) {
        int64_t tw = tileSize(bounds.Width(), compositeTransform.xScale);
        if (tw > 0)
            wrap(x, tw, f.offsetX);
    }
    if (tilingMode == kTileVertical || tilingMode == kTileBoth) {
        int64_t th = tileSize(bounds.Height(), compositeTransform.yScale);
        if (th > 0)
            wrap(y, th, f.offsetY);
    }
}

int GxSprite::HitTest(int32_t x, int32_t y, int32_t, GxNodeList* list)
{
    if (!action || !hitTestable || !IsVisibleInTree(this, false) || compositeColor.alpha == 0)
        return 0;
    GxFixed object[2];
    if (!ScreenToObject(x, y, object))
        return 0;
    int32_t ox = GxFixedToPixel(object[0]);
    int32_t oy = GxFixedToPixel(object[1]);
    // Wrapped before the pixel test, since the frame only knows the pixels of its base tile.
    if (tilingMode != kTileNone)
        WrapToTile(ox, oy);
    if (!FrameValid() || !action->frames[frame].HitTest(ox, oy))
        return 0;
    // A null list asks only whether the sprite is hit.
    if (list)
        list->PushBack(this);
    return 1;
}

GxNode* GxSprite::Clone()
{
    GxSprite* copy = new GxSprite(resource, nullptr);
    if (action)
        copy->SetActionById(action->id);
    // The action has to be set before the frame, because SetFrame clamps to the current action:
    // frame 7 would be cut to 2 if the first action had three frames.
    copy->SetFrame(frame);
    return copy;
}
