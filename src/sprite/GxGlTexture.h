// OpenGL ES textures of the sprite engine. On an OpenGL ES screen every
// canvas pixel block and every RLE frame that is drawn becomes a texture,
// made on its first draw and kept in the block's or frame's texture slot
// until its pixels change, and is drawn as one textured quad whose texture
// environment reproduces the node's colour transform.
//
// A texture is the smallest power of two that holds the picture with a
// one-texel copy of its edge all round (so linear filtering at the edge
// samples only the picture's own colours); a picture too large for that is
// resampled into one square texture of the largest size. Every slot that
// holds a reference is listed in the texture set, so that all textures can
// be dropped before OpenGL ES is set up again. A texture remembers the
// context it was made in: once that context is gone its name means nothing,
// and dropping it deletes nothing in the new one.
#pragma once
#include <cstdint>

#include "foundation/HashMap.h"
#include "sprite/GxColorXform.h"
#include "sprite/GxTypes.h"

class GxPaintTarget;
struct GxGlTextureRef;

// Textures are never larger than this on a side, whatever the device allows:
// a picture beyond it is resampled instead of costing gigabytes.
constexpr int32_t kGxGlTextureSideLimit = 4096;

struct GxGlTexture {
    int32_t refCount = 0;
    uint32_t name = 0;       // from glGenTextures
    uint8_t resampled = 0;   // the picture was resampled to fill the whole texture
    uint32_t generation = 0; // the context the name belongs to

    // Makes the GL texture for width x height pixels (0xAARRGGBB words):
    // coordinates receive s0, t0, s1, t1 of the picture inside the texture,
    // rect its texel rectangle x0, y0, x1, y1. inset leaves out the
    // picture's own one-pixel transparent border (frames are decoded with
    // one); opaque makes every texel's alpha 255 (blocks whose alpha bytes
    // do not count). False when no OpenGL ES mode is set, the size is
    // outside 1 .. the canvas limits, or storage cannot be had.
    static bool Build(GxGlTexture* texture, const uint32_t* pixels, int32_t width, int32_t height,
                      float coordinates[4], int32_t rect[4], bool inset, bool opaque);
    // A new reference to a new texture of the picture (count 1), or none;
    // nothing is left behind on failure.
    static GxGlTextureRef* Create(const uint32_t* pixels, int32_t width, int32_t height, bool inset,
                                  bool opaque = false);
    // Deletes the GL texture (in its own context only) and the record.
    static void Delete(GxGlTexture* texture);
    // One count less; the texture goes at zero; the reference is freed.
    static void Drop(GxGlTextureRef* ref);
};

struct GxGlTextureRef {
    GxGlTexture* texture = nullptr;
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Every texture slot (by its address) that holds a reference, value 1.
class GxGlTextureSet : public HashMap<GxGlTextureRef**, uint8_t> {
public:
    static GxGlTextureSet& Instance();
    // Stores a new reference in an empty slot and registers the slot.
    static void Store(GxGlTextureRef*& slot, GxGlTextureRef* ref);
    // Empties a slot: unregisters it and drops its reference.
    static void ReleaseSlot(GxGlTextureRef*& slot);
    // Empties every registered slot, in the set's order.
    static void ReleaseAll();
};

// The quad's texture state for the bound texture: filtering (linear when
// scaled or resampled, else nearest), clamped edges, and the texture
// environment of the colour transform.
void DrawGlQuad(const GxPaintTarget& target, const GxColorXform& xform, bool scaled, const GxGlTextureRef& ref);

// The depth of a node's primitives: its walk stamp, kept inside the range
// the projection shows.
int16_t GxGlDepth(int32_t stamp);
// Draws the bound texture's picture over the screen pixels x0 .. x1 - 1,
// y0 .. y1 - 1 (ends exclusive) at a depth; a quad too large for 16-bit
// vertices is first cut to the part near the screen.
void GxGlDrawTexturedQuad(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t stamp, const GxGlTextureRef& ref);
// Fills screen pixels x0 .. x1 - 1, y0 .. y1 - 1 with a colour (red, green,
// blue, alpha bytes) at a depth, texturing off.
void GxGlFillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t stamp, uint8_t red, uint8_t green,
                  uint8_t blue, uint8_t alpha);
