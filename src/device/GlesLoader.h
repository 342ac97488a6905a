// GlesLoader: the display driver's OpenGL ES mode on Linux. It loads the
// system's GL ES 1.1 and EGL libraries at run time, makes an EGL context on
// the game's window (SDL's X11 window) or, where no window system is there
// (SDL's dummy video driver), on an off-screen pbuffer of the mode's size on
// Mesa's surfaceless platform, resolves the GL ES entry points of the mode
// into one table, presents frames and releases it all again. Two helpers
// draw one quad from short vertex arrays for the sprite engine's GL back end.
//
// The display driver drives it: cevideo_set_mode with SDL_OPENGL loads the
// libraries when needed and makes the context; the screen surface then
// carries SDL_OPENGL and has no pixels. When anything fails the mode stays
// an ordinary 16-bit surface and SDL's error text says why. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "device/GlesApi.h"

struct GlesDriverState {
    // The libraries, by file name (a test points them elsewhere).
    std::string glesLibraryName = "libGLESv1_CM.so.1";
    std::string eglLibraryName = "libEGL.so.1";
    void* glesLibrary = nullptr;
    void* eglLibrary = nullptr;
    int libraryLoaded = 0;
    // The OpenGL record, zeroed when the libraries are loaded.
    int contextCreated = 0;
    EGLNativeDisplayType nativeDisplay = nullptr;  // the window's X display, or none
    EGLNativeWindowType nativeWindow = 0;          // the X window drawn into, or none
    EGLDisplay display = nullptr;
    EGLSurface surface = nullptr;
    EGLContext context = nullptr;
    int offscreen = 0;  // the surface is a pbuffer
    EglFunctions egl{};
    // Counts the contexts made; textures remember the one they belong to.
    uint32_t generation = 0;
    // Set when a present finds the context lost; the engine clears it and
    // sets the same video mode again.
    int contextLost = 0;
};

GlesDriverState& TheGlesDriver();
// The GL ES entry points of the current OpenGL ES mode; all null without one.
GlesFunctions& TheGles();
// True while an OpenGL ES mode is set: a current context and its table.
bool gles_ready();

// Loads the libraries and resolves the EGL entry points: 0, or -1 with SDL's
// error "OpenGL context already created", "Could not load OpenGL library"
// or "Could not retrieve OpenGL functions".
int gles_load_library();
// An entry point by name: EGL's lookup first, then the GL ES library's own
// symbols; none when neither knows it.
void* gles_get_proc_address(const char* name);
// No attribute is reported: always -1.
int gles_get_attribute(int attribute, int* value);
// 0, or -1 with "Unable to make GL context current".
int gles_make_current();
// Presents the frame; a context found lost sets the context-lost flag.
void gles_swap_buffers();

// The screen's colour depth in bits: the device system's setting when it
// gives one, else the X screen's depth, or 32 off screen.
int gles_screen_depth();
// Makes the EGL display, surface and context and makes them current: 1
// when the context is current, 0 otherwise (nothing is left half made).
int gles_create_context();
// Fills the mode's GL ES table: 0, or -1 with "Couldn't load GL function:
// %s\n" naming the first entry point missing (the table stays empty).
int gles_load_functions();
// Releases the EGL objects and empties the table; the libraries stay.
void gles_release_context();
// Releases the EGL objects and the libraries.
void gles_shutdown();

// Draws one textured quad: four vertices of `components` 16-bit values
// each (x, y, depth) given top-left, top-right, bottom-right, bottom-left,
// and four (s, t) pairs of 16.16 texture coordinates.
void gles_draw_quad(const GLshort* vertices, const GLfixed* texCoords, int components);
// Draws four vertices of (x, y, depth) in the current colour:
// kGlTriangleStrip fills the quad, kGlLines draws the edges 0-1 and 3-2.
void gles_draw_colored(GLenum mode, const GLshort* vertices);
