// GxGlRenderer: the render engine's OpenGL ES path. On an OpenGL ES screen
// the frame does not use the dirty rectangles: it clears the picture, fills
// the game's screen rectangle with the background colour, draws the whole
// visible tree as textured quads and filled rectangles, and presents it
// through the display driver's buffer swap. The set-up gives a 2-D
// projection with y growing downwards and pixel centres a 3/8 pixel inside
// the vertices' grid, and blending by source alpha.
#pragma once
#include "sprite/GxRenderEngine.h"

class GxGlRenderer : public GxGlBackend {
public:
    // Drops every texture, then sets the GL state for 2-D drawing over a
    // width x height surface, clearing to the given colour (0 to 1 each).
    void SetupGl(int32_t width, int32_t height, double red, double green, double blue) override;
    void DrawFrame(GxRenderEngine& engine) override;
    // Swaps the buffers; without an OpenGL ES mode only SDL's error text
    // "OpenGL video mode has not been set".
    void Present(GxRenderEngine& engine) override;
};

// The back end the render engine uses unless a test installs another.
GxGlBackend* GxDefaultGlBackend();
