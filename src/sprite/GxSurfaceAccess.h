// GxSurfaceAccess: reads and writes single pixels of a paint target's
// surface, for the frame encoder and the canvas drawing primitives. Colours
// are four bytes blue, green, red, alpha (the word 0xAARRGGBB). With a colour
// key, pixels of the key's colour read as transparent (alpha 0) on 16- and
// 24-bit surfaces.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

class GxPaintTarget;

class GxSurfaceAccess {
public:
    explicit GxSurfaceAccess(const GxPaintTarget& target);
    ~GxSurfaceAccess();
    GxSurfaceAccess(const GxSurfaceAccess&) = delete;
    GxSurfaceAccess& operator=(const GxSurfaceAccess&) = delete;

    // Writes one pixel; positions outside the surface are ignored. On an
    // OpenGL surface the pixel is drawn opaque as a one-pixel line.
    void PutPixel(int32_t x, int32_t y, uint32_t colour);
    // Maps a colour to the surface format and stores it at address.
    void WritePixel(uint8_t* address, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Reads one pixel; outputs stay untouched outside the surface and for
    // pixel sizes other than 2, 3 and 4 bytes.
    void GetPixel(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);

    // Consecutive alpha-0 pixels of row y from x0 up to xLast, and of column
    // x from row 0 down to yLast.
    int32_t TransparentRunInRow(int32_t x0, int32_t xLast, int32_t y);
    int32_t TransparentRunInColumn(int32_t yLast, int32_t x);

    SDL_Surface* surface = nullptr;
    uint32_t* colorKey = nullptr; // a private copy of the target's key, or none
    // Bytes per row: the target's own, since SDL's 16-bit pitch field wraps
    // for buffers 16,384 pixels wide or more.
    int32_t pitch = 0;

private:
    void PutGlPixel(int32_t x, int32_t y, uint32_t colour);
    bool IsGl() const;
    bool Inside(int32_t x, int32_t y) const;
    uint8_t* Address(int32_t x, int32_t y) const;
};
