// GxBoxResource: a rectangle drawn in one colour, as a one-pixel outline, a
// filled area or a cross-hair through its centre. Box nodes and the text
// widget's plate, cursor and bevel are made of boxes; they are made at run
// time only, never enter the vault, and are deleted by their owner.
#pragma once
#include <cstdint>

#include "sprite/GxColorXform.h"
#include "sprite/GxResource.h"

class GxPaintTarget;

class GxBoxResource : public GxResource {
public:
    enum BoxType : int32_t { kOutline = 0, kFilled = 1, kCrossHair = 2 };

    // Named by the file-name part of name; colour (0xAARRGGBB) fills all four
    // slots. Sizes below 1 draw and cover nothing.
    GxBoxResource(const EngineString& name, int32_t width, int32_t height, uint32_t colour, int32_t type);
    ~GxBoxResource() override;

    uint32_t TypeId() const override { return kGxTagBox; }
    const EngineString& TypeName() const override;
    GxBoxResource* ToBoxResource() override { return this; }

    // The inclusive screen rectangle covered under a composite transform;
    // each edge is floored on its own, with no rounding bias.
    GxRect Bounds(const GxTransform& t) const;
    // Draws into a target clipped to clip (inclusive). orderStamp is used
    // only as the depth of OpenGL ES primitives.
    void Draw(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
              int32_t orderStamp) const;

    int32_t HotX() const { return type == kCrossHair ? width / 2 : 0; }
    int32_t HotY() const { return type == kCrossHair ? height / 2 : 0; }

    // The running serial the ids come from (the first box has id 1).
    static uint32_t serial;

    uint32_t slots[4];
    int32_t width, height;
    int32_t type;
    uint8_t translucent;

private:
    // The OpenGL ES path: the same pixels as the software path, as quads.
    void DrawGl(const GxTransform& t, const GxColorXform& xform, const GxRect& clip, int32_t orderStamp) const;
};
