/*
 * Draws whole frames through the function table of the current OpenGL ES mode. SetupGl must run
 * before DrawFrame, which relies on the projection, blending and clear colour left in the GL
 * context; Present then shows the result. The renderer has no fields of its own, so one static
 * object serves every caller. Without a mode no GL call is made.
 */
#include "sprite/GxGlRenderer.h"

#include <SDL/SDL.h>

#include "device/GlesLoader.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxNodeTree.h"

namespace {

GLfixed ToFixed(double v) { return (GLfixed)(v * 65536.0 + 0.5); }

} // namespace

GxGlBackend* GxDefaultGlBackend()
{
    static GxGlRenderer renderer;
    return &renderer;
}

void GxGlRenderer::SetupGl(int32_t width, int32_t height, double red, double green, double blue)
{
    // Comes before the mode check, so the texture slots are emptied even when there is no mode to
    // set up.
    GxGlTextureSet::ReleaseAll();
    if (!gles_ready())
        return;
    const GlesFunctions& gl = TheGles();
    gl.glViewport(0, 0, width, height);
    gl.glClearColorx(ToFixed(red), ToFixed(green), ToFixed(blue), 0xFF0000);
    gl.glClearDepthx(0x10000);
    gl.glShadeModel(kGlFlat);
    gl.glMatrixMode(kGlProjection);
    gl.glLoadIdentity();
    // Depths from 15536 to -15536; y grows downwards.
    gl.glOrthox(0, width << 16, height << 16, 0, (GLfixed)0x3CB00000, (GLfixed)0xC3500000);
    gl.glMatrixMode(kGlModelview);
    gl.glLoadIdentity();
    gl.glTranslatex(0x6000, 0x6000, 0);
    gl.glMatrixMode(kGlModelview);
    gl.glClear(kGlColorBufferBit | kGlDepthBufferBit);
    gl.glEnable(kGlTexture2D);
    gl.glEnable(kGlBlend);
    gl.glBlendFunc(kGlSrcAlpha, kGlOneMinusSrcAlpha);
    gl.glHint(kGlPerspectiveCorrectionHint, kGlFastest);
    gl.glDisable(kGlDither);
    gl.glDisable(kGlMultisample);
}

void GxGlRenderer::DrawFrame(GxRenderEngine& engine)
{
    if (!gles_ready())
        return;
    const GlesFunctions& gl = TheGles();
    gl.glClear(kGlColorBufferBit | kGlDepthBufferBit);
    const GxRect& screen = engine.screenRect;
    if (!screen.Valid())
        return;
    if (engine.fill) {
        const uint32_t c = engine.backgroundColor;
        // Screen bounds are inclusive and the fill's far edges exclusive, hence the + 1, in 64
        // bits so it cannot overflow.
        GxGlFillRect(screen.x0, screen.y0, (int64_t)screen.x1 + 1, (int64_t)screen.y1 + 1, 0, (uint8_t)(c >> 16),
                     (uint8_t)(c >> 8), (uint8_t)c, 255);
    }
    // A screen rectangle smaller than the surface keeps the drawing inside
    // it; the scissor box counts rows from the bottom.
    const bool clip = !(screen == engine.surfaceRect);
    if (clip) {
        gl.glEnable(kGlScissorTest);
        // With surface y1 319 and screen rows 0 to 239 the box starts at row 80 and is 240 high.
        gl.glScissor(screen.x0, engine.surfaceRect.y1 - screen.y1, screen.x1 - screen.x0 + 1,
                     screen.y1 - screen.y0 + 1);
    }
    engine.tree->DrawTree(screen, engine.paintTarget);
    // glClear obeys the scissor test, so leaving it on would confine the next frame's clear.
    if (clip)
        gl.glDisable(kGlScissorTest);
}

void GxGlRenderer::Present(GxRenderEngine&)
{
    if (!gles_ready()) {
        SDL_SetError("OpenGL video mode has not been set");
        return;
    }
    gles_swap_buffers();
}
