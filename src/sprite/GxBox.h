// GxBox: the image node that shows a box resource. A box made with a size,
// colour and type creates and owns its resource; a box over a resource that
// its maker keeps (a widget's plate, cursor or bevel edge) leaves it alone.
#pragma once
#include <cstdint>

#include "sprite/GxBoxResource.h"
#include "sprite/GxNode.h"

class GxBox : public GxImage {
public:
    // Owns a new box resource named "created".
    GxBox(int32_t width, int32_t height, uint32_t colour, int32_t type);
    // Shows a resource that stays its maker's.
    explicit GxBox(GxBoxResource* resource);
    ~GxBox() override;

    GxBox* ToBox() override { return this; }
    GxResource* GetResource() override { return resource; }
    void ComputeTransform() override;
    void QueryBoundingBox(GxRect& out) override;
    // Draws at any non-zero visible value.
    void Draw(GxPaintTarget& target, const GxRect& clip) override;
    // An outline is hit only on its border unless flags has kGxHitBoxFilled.
    int HitTest(int32_t x, int32_t y, int32_t flags, GxNodeList* list) override;
    GxNode* Clone() override;

    GxBoxResource* Resource() const { return resource; }

    GxBoxResource* resource;
    uint8_t ownsResource;
};
