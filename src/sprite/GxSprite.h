// GxSprite: the image node that shows one frame of one action of a shared
// sprite resource. The node only selects the action and the frame, steps the
// frame at the action's rate when asked, and draws, bounds and hit-tests the
// frame through the action. A tiled sprite repeats its frame across the
// whole screen horizontally, vertically or both; for invalidation, drawing
// and queries it is as wide (or as high) as the screen.
#pragma once
#include <cstdint>

#include "sprite/GxNode.h"

class EngineString;
class GxSpriteResource;
class GxSpriteAction;

class GxSprite : public GxImage {
public:
    enum TilingMode : int32_t { kTileNone = 0, kTileHorizontal = 1, kTileVertical = 2, kTileBoth = 3 };

    // The action is the resource's first one (none for a resource without
    // actions: such a sprite draws nothing and is never hit).
    GxSprite(GxSpriteResource* resource, void* owner);
    ~GxSprite() override = default;

    GxSprite* ToSprite() override { return this; }
    int HitTest(int32_t x, int32_t y, int32_t flags, GxNodeList* list) override;
    GxNode* Clone() override;
    void ComputeTransform() override;
    void Draw(GxPaintTarget& target, const GxRect& clip) override;
    void QueryBoundingBox(GxRect& out) override;
    GxResource* GetResource() override;

    // The index is clamped to the current action's frames.
    void SetFrame(int32_t index);
    // Unknown names and ids change nothing; the result says whether found.
    bool SetActionByName(const EngineString& name);
    bool SetActionById(uint32_t id);
    // One animation tick; 1 when the step has just reached the last frame of
    // its direction (the last frame forward, frame 0 backward).
    int DoStep(bool forward, double rateBasis);

    // Untiled 0: the node's bounds as ComputeTransform leaves them; untiled
    // 1: only the base tile's. The collision code uses the latter.
    void ComputeBounds(bool untiled);
    // Object-space pixel position wrapped into the base tile of a tiled sprite.
    void WrapToTile(int32_t& x, int32_t& y) const;

    GxSpriteResource* Resource() const { return resource; }
    GxSpriteAction* Action() const { return action; }
    int32_t Frame() const { return frame; }
    int32_t FrameCount() const;

    int32_t tilingMode = kTileNone;

    // For drawing a crowded frame from the top down (GxNodeTree::DrawRects):
    // the screen rectangle every pixel the sprite can draw lies in, when it
    // draws only there (untiled and unscaled); and whether its next draw
    // writes every pixel of that rectangle whatever was under it (a frame of
    // whole opaque rows, drawn unchanged).
    bool DrawnArea(GxRect& out) const;
    bool DrawsOpaqueRectangle() const;

    // Whether the owning game object has a tile matrix; such a sprite draws
    // only while it and every ancestor are visible at exactly 1. Installed by
    // the actor code; none means no owner has one.
    using OwnerHasTileMatrixFn = bool (*)(void* owner);
    static OwnerHasTileMatrixFn ownerHasTileMatrixHook;

private:
    bool FrameValid() const;
    // Bounds of the current frame under the composite transform; false when
    // there is no frame to bound.
    bool CurrentFrameBounds(GxRect& out) const;
    void StretchTiledAxes();
    void SelectAction(GxSpriteAction* next);

    GxSpriteResource* resource = nullptr;
    GxSpriteAction* action = nullptr;
    int32_t frame = 0;
    double frameAccumulator = 0.0;
};
