// GxCanvas: the image node that shows a canvas resource's pixels under its
// composite transform. Several canvas nodes may show one resource; each
// keeps an entry in the resource's list of showing nodes for its whole life,
// so that a change of the pixels marks them all dirty.
#pragma once
#include <cstdint>

#include "sprite/GxCanvasResource.h"
#include "sprite/GxNode.h"

class GxCanvas : public GxImage {
public:
    GxCanvas(GxCanvasResource* resource, void* owner);
    ~GxCanvas() override;

    GxCanvas* ToCanvas() override { return this; }
    GxResource* GetResource() override { return resource; }
    void ComputeTransform() override;
    void QueryBoundingBox(GxRect& out) override;
    // Draws only at a visible value of exactly 1.
    void Draw(GxPaintTarget& target, const GxRect& clip) override;
    int HitTest(int32_t x, int32_t y, int32_t flags, GxNodeList* list) override;
    GxNode* Clone() override;
    // Neither marks the node dirty for the new size: the caller refreshes
    // the resource afterwards.
    void Resize(int32_t width, int32_t height) override;
    void MoveAndResize(int32_t x, int32_t y, int32_t width, int32_t height) override;

    GxCanvasResource* Resource() const { return resource; }

private:
    friend class GxCanvasResource;
    GxRect PixelBounds() const;

    GxCanvasResource* resource;
    GxCanvasNodeEntry entry;
};
