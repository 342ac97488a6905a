// GxCanvasPixels: the block of 32-bit pixels that a canvas resource shows
// (bytes blue, green, red, alpha; rows top to bottom), with its reading from
// a canvas actor's stored record, its release, and its drawing under a node's
// transform: unscaled rows go straight through one blitter call each, scaled
// pictures are resampled by nearest neighbour, bilinear interpolation or box
// averaging in 16.16 fixed point. A resampled row is handed to the blitter
// in one call; every blitter treats each 4-byte pixel on its own, so this
// writes the same pixels as a call per destination pixel.
#pragma once
#include <cstdint>

#include "sprite/GxColorXform.h"
#include "sprite/GxTypes.h"

class ByteReader;
class GxPaintTarget;
struct GxGlTextureRef;

// Block flags.
enum : uint32_t {
    kGxCanvasAlpha = 1,          // alpha bytes count: alpha 0 is transparent, translucent blitters
    kGxCanvasPixelsNotOwned = 2, // the pixel buffer belongs to someone else
};

// Canvases read from files or resized are refused above these sizes.
constexpr int32_t kGxMaxCanvasSide = 32767;
constexpr int64_t kGxMaxCanvasPixels = 16 << 20;

// Whether a canvas of width x height pixels is within the limits (0 sides allowed).
constexpr bool GxCanvasSizeAllowed(int64_t width, int64_t height)
{
    return width >= 0 && height >= 0 && width <= kGxMaxCanvasSide && height <= kGxMaxCanvasSide &&
           width * height <= kGxMaxCanvasPixels;
}

struct GxCanvasPixels {
    uint32_t flags = kGxCanvasAlpha;
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr; // width x height, 0xAARRGGBB words
    uint32_t* second = nullptr; // a second buffer; freed with the block
    uint32_t* saved = nullptr;  // the copy made by the savecanvas built-in
    GxGlTextureRef* textureSlot = nullptr; // OpenGL ES texture, made on the first GL draw

    GxCanvasPixels() = default;
    // The texture goes with the block (the set of slots never names a
    // block that is gone); the pixels are the owner's to Release.
    ~GxCanvasPixels() { ReleaseTexture(); }
    GxCanvasPixels(const GxCanvasPixels&) = delete;
    GxCanvasPixels& operator=(const GxCanvasPixels&) = delete;

    // Reads a stored block (flags, width, height, packed size, pixels packed
    // with the game-data codec) in place of the current pixels. False for a
    // record that ends early, sizes beyond the limits, or pixels that do not
    // unpack to exactly width x height x 4 bytes; a refused block of
    // acceptable size keeps a zeroed buffer of that size, an oversized one
    // none.
    bool Read(ByteReader& in);
    // Frees the pixel buffer (unless not owned), the second buffer, the saved
    // copy and the texture.
    void Release();
    // Drops the OpenGL ES texture (after the pixels changed).
    void ReleaseTexture();

    // Resampled drawing, all scales; quality 1 nearest, 2 bilinear, any other
    // bilinear above a scale of one half on either axis, else box average.
    void DrawResampled(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
                       int32_t quality) const;
    void DrawNearest(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                     const GxRect& clip) const;
    void DrawBilinear(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                      const GxRect& clip) const;
    void DrawBoxAverage(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                        const GxRect& clip) const;
    // The unscaled path: one blitter call per visible row.
    void DrawUnscaled(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform,
                      const GxRect& clip) const;
    // The OpenGL ES path: one textured quad over the picture's destination
    // rectangle, its texture made on the first GL draw and kept.
    void DrawGl(GxPaintTarget& target, const GxTransform& t, const GxColorXform& xform, const GxRect& clip,
                int32_t walkStamp);

    // The inclusive screen rectangle the pixels cover under t.
    GxRect Bounds(const GxTransform& t) const;
};
