// RectNode: the image node of the actors that show no picture of their own
// (Axis, the view, activation regions, the activation-events canvas). It
// draws nothing; it gives its actor a position, a box size, bounds and a hit
// test that is either the filled box or a thin frame along its edges, so
// that a wire-frame region is picked by its border only.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "sprite/GxNode.h"

class RectNode : public GxImage {
public:
    explicit RectNode(void* ownerActor);
    ~RectNode() override;

    int HitTest(int32_t x, int32_t y, int32_t flags, GxNodeList* list) override;
    void ComputeTransform() override;
    void Draw(GxPaintTarget& target, const GxRect& clip) override;
    void QueryBoundingBox(GxRect& out) override;
    GxResource* GetResource() override { return nullptr; }
    void Resize(int32_t w, int32_t h) override;
    void MoveAndResize(int32_t x, int32_t y, int32_t w, int32_t h) override;

    // The box under the composite transform (whatever the full-screen flag).
    GxRect BoxBounds() const;

    int32_t width = 100, height = 100;
    int32_t screenWidth = 0, screenHeight = 0;
    uint8_t fullScreen = 0;
    SDL_Surface* cachedSurface = nullptr;
    uint8_t filled = 1;
    uint8_t ownedWithoutHits = 0;
    int32_t borderTolerance = 2;
    int32_t minimumWidth = 0, minimumHeight = 0;

private:
    void SizeChanged();
};
