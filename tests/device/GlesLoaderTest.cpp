// The OpenGL ES mode of the display driver on Mesa's libraries, headless:
// SDL's dummy video driver has no window, so the context is made on a
// pbuffer of the mode's size on Mesa's surfaceless platform (llvmpipe).
// Pictures are read back with glReadPixels, which the tests resolve through
// the driver's own lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/GlesLoader.h"
#include "support/MesaDriverPin.h"

namespace {

using ReadPixelsFn = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

// The driver state is one global that tests overwrite, down to library names and EGL function
// pointers, so each test starts and ends with a default one.
class GlesLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeepMesaDriverLoaded();
        ResetDeviceLayer();
        TheGlesDriver() = GlesDriverState();
    }
    void TearDown() override
    {
        EndDeviceLayer();
        // Replaced only after the device layer has ended, because the assignment discards the
        // library and context handles the state holds.
        TheGlesDriver() = GlesDriverState();
    }

    // A windowed w x h mode asking for OpenGL ES.
    static SDL_Surface* GlMode(int w, int h) { return cevideo_set_mode(w, h, 16, SDL_OPENGL); }

    // The pbuffer's pixels as 0xAARRGGBB, top row first.
    static std::vector<uint32_t> ReadBack(int w, int h)
    {
        auto read = reinterpret_cast<ReadPixelsFn>(gles_get_proc_address("glReadPixels"));
        std::vector<uint8_t> rgba((size_t)w * h * 4);
        // With no entry point the buffer stays zero and each pixel reads 0x00000000. The pictures
        // compared here have alpha 0xFF throughout, so the test fails instead of calling a null
        // pointer.
        if (read)
            read(0, 0, w, h, kGlRgba, kGlUnsignedByte, rgba.data());
        std::vector<uint32_t> out((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // glReadPixels delivers the bottom row first, so rows are flipped: with h = 20,
                // output row 0 comes from row 19.
                const uint8_t* p = &rgba[((size_t)(h - 1 - y) * w + x) * 4];
                out[(size_t)y * w + x] = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            }
        return out;
    }

    // A 2-D projection with one unit a pixel and pixel centres a 3/8 pixel
    // inside the vertex grid, as the sprite engine sets it.
    static void PixelProjection(int w, int h)
    {
        const GlesFunctions& gl = TheGles();
        gl.glViewport(0, 0, w, h);
        gl.glMatrixMode(kGlProjection);
        gl.glLoadIdentity();
        // Arguments are 16.16 fixed point. Bottom is h and top is 0, so y grows downwards.
        // 0x3CB00000 is 15536 and 0xC3500000, read as signed, is -15536, which puts z = 0 in the
        // middle of the depth range.
        gl.glOrthox(0, w << 16, h << 16, 0, 0x3CB00000, (GLfixed)0xC3500000);
        gl.glMatrixMode(kGlModelview);
        gl.glLoadIdentity();
        // A vertex at 4 lands on 4.375 and one at 16 on 16.375, so the pixel centres 4.5 to 15.5
        // lie between them and pixels 4 to 15 are filled.
        gl.glTranslatex(0x6000, 0x6000, 0);
        gl.glDisable(kGlTexture2D);
        // Alpha is 1.0, so pixels that nothing draws on read back as 0xFF000000.
        gl.glClearColorx(0, 0, 0, 0x10000);
        gl.glClear(kGlColorBufferBit);
    }
};

// Takes one display through OpenGL ES, software, OpenGL ES and quit, checking at each step what is
// kept and what is dropped.
TEST_F(GlesLoaderTest, OpenGlModeMakesAContextAndAPixellessSurface)
{
    SDL_Surface* s = GlMode(64, 48);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    ASSERT_TRUE(s->flags & SDL_OPENGL) << "no OpenGL ES mode: " << SDL_GetError();
    EXPECT_EQ(s->pixels, nullptr);
    EXPECT_EQ(s->w, 64);
    EXPECT_EQ(s->h, 48);
    EXPECT_TRUE(gles_ready());
    // A reference to the global state, so the checks further down see what later mode changes do
    // to it.
    const GlesDriverState& d = TheGlesDriver();
    EXPECT_EQ(d.libraryLoaded, 1);
    EXPECT_EQ(d.contextCreated, 1);
    EXPECT_EQ(d.offscreen, 1);
    EXPECT_EQ(d.generation, 1u);
    const char* version = (const char*)TheGles().glGetString(kGlVersion);
    ASSERT_NE(version, nullptr);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the version string is free.
    EXPECT_EQ(std::string(version).rfind("OpenGL ES-CM 1.1", 0), 0u) << version;
    // Locks and unlocks leave an OpenGL surface without pixels.
    EXPECT_EQ(cevideo_lock(), 0);
    EXPECT_EQ(s->pixels, nullptr);
    cevideo_unlock();
    EXPECT_EQ(gles_get_attribute(0, nullptr), -1);
    EXPECT_EQ(gles_make_current(), 0);

    // The same mode without OpenGL ES: the context goes, the libraries stay,
    // and the surface has pixels again.
    SDL_Surface* soft = cevideo_set_mode(64, 48, 16, 0);
    // Both modes hand out the same surface pointer, with its flags and pixels changed in place, so
    // code holding the pointer must read pixels afresh after a mode change.
    ASSERT_EQ(soft, s);
    EXPECT_FALSE(soft->flags & SDL_OPENGL);
    EXPECT_NE(soft->pixels, nullptr);
    EXPECT_FALSE(gles_ready());
    EXPECT_EQ(d.contextCreated, 0);
    EXPECT_EQ(d.libraryLoaded, 1);
    // The function table is emptied along with the context, so no entry point outlives it.
    EXPECT_EQ(TheGles().glClear, nullptr);

    // Back to OpenGL ES: a new context, counted.
    ASSERT_TRUE(GlMode(64, 48)->flags & SDL_OPENGL);
    // The count goes from 1 to 2: the software mode in between made no context and added nothing.
    EXPECT_EQ(d.generation, 2u);
    cevideo_quit();
    // Quitting unloads the libraries, which the change to a software mode did not.
    EXPECT_EQ(d.libraryLoaded, 0);
    EXPECT_FALSE(gles_ready());
}

TEST_F(GlesLoaderTest, LoadingWhileAContextExistsFailsAndLeavesItAlone)
{
    ASSERT_TRUE(GlMode(32, 32)->flags & SDL_OPENGL) << SDL_GetError();
    // A copy, not a reference, so that the handles can be compared after the refused load.
    const GlesDriverState before = TheGlesDriver();
    EXPECT_EQ(gles_load_library(), -1);
    EXPECT_STREQ(SDL_GetError(), "OpenGL context already created");
    const GlesDriverState& d = TheGlesDriver();
    EXPECT_EQ(d.context, before.context);
    EXPECT_EQ(d.surface, before.surface);
    EXPECT_EQ(d.eglLibrary, before.eglLibrary);
    EXPECT_TRUE(gles_ready());
    EXPECT_EQ(gles_make_current(), 0);
}

// The mode asks for 16 bits every time, so only the screen depth decides. Depth 12 comes last,
// after contexts have existed, and so also shows that a failed attempt leaves no earlier context
// ready.
TEST_F(GlesLoaderTest, ScreenDepthChoosesTheConfigOrNone)
{
    struct Case {
        int depth;
        bool context;
    };
    for (const Case c : {Case{8, false}, Case{15, true}, Case{16, true}, Case{24, true}, Case{32, true},
                         Case{12, false}}) {
        TheDeviceSystem().screenDepth = c.depth;
        SDL_Surface* s = GlMode(32, 16);
        ASSERT_NE(s, nullptr) << c.depth;
        EXPECT_EQ((s->flags & SDL_OPENGL) != 0, c.context) << c.depth;
        EXPECT_EQ(gles_ready(), c.context) << c.depth;
        if (!c.context) {
            // An ordinary surface the software path can draw into.
            EXPECT_NE(s->pixels, nullptr) << c.depth;
            EXPECT_STREQ(SDL_GetError(), "Couldn't create an OpenGL ES context") << c.depth;
        }
    }
}

// Pass 0 misnames the GLES library and pass 1 the EGL library; either one missing is enough to
// fall back to a surface with pixels.
TEST_F(GlesLoaderTest, MissingLibraryLeavesAnOrdinarySurface)
{
    for (int which = 0; which < 2; ++which) {
        // Brings back the default names, so that pass 1 has one bad name and not two.
        TheGlesDriver() = GlesDriverState();
        (which ? TheGlesDriver().eglLibraryName : TheGlesDriver().glesLibraryName) = "libpelmora-no-such-gl.so.1";
        SDL_Surface* s = GlMode(40, 30);
        ASSERT_NE(s, nullptr) << which;
        EXPECT_FALSE(s->flags & SDL_OPENGL) << which;
        EXPECT_NE(s->pixels, nullptr) << which;
        EXPECT_STREQ(SDL_GetError(), "Could not load OpenGL library") << which;
        EXPECT_EQ(TheGlesDriver().libraryLoaded, 0) << which;
        EXPECT_EQ(gles_get_proc_address("glClear"), nullptr) << which;
    }
}

// The replaced EGL entry is a plain function pointer that can carry no data, so the real lookup is
// kept in a global. It must be set before ProcAddressWithoutScissor is installed.
void* (*realProcAddress)(const char*) = nullptr;
void* ProcAddressWithoutScissor(const char* name)
{
    return std::strcmp(name, "glScissor") == 0 ? nullptr : realProcAddress(name);
}

TEST_F(GlesLoaderTest, MissingEntryPointIsNamedAndLeavesTheTableEmpty)
{
    ASSERT_TRUE(GlMode(16, 16)->flags & SDL_OPENGL) << SDL_GetError();
    GlesDriverState& d = TheGlesDriver();
    // An EGL that does not know glScissor, and a library without it.
    realProcAddress = d.egl.eglGetProcAddress;
    d.egl.eglGetProcAddress = ProcAddressWithoutScissor;
    void* library = d.glesLibrary;
    // Both sources of the function have to fail: the EGL lookup is already filtered, and this
    // handle now refers to a library that does not export glScissor.
    d.glesLibrary = d.eglLibrary;
    EXPECT_EQ(gles_load_functions(), -1);
    EXPECT_STREQ(SDL_GetError(), "Couldn't load GL function: glScissor\n");
    // One missing function voids the whole table: glClear is null too, and the driver is not ready
    // although its context still exists.
    EXPECT_EQ(TheGles().glClear, nullptr);
    EXPECT_FALSE(gles_ready());
    // The real handle is held only in a local here, so it must go back before the test ends, and
    // before the reload that is expected to succeed.
    d.glesLibrary = library;
    d.egl.eglGetProcAddress = realProcAddress;
    EXPECT_EQ(gles_load_functions(), 0);
    EXPECT_TRUE(gles_ready());
}

// Fakes that make a swap fail with a chosen error, since a context loss cannot be had on demand.
EGLBoolean FailingSwap(EGLDisplay, EGLSurface) { return 0; }
EGLint LostError() { return kEglContextLost; }
EGLint OtherError() { return 0x3003; }  // EGL_BAD_ALLOC

TEST_F(GlesLoaderTest, ALostContextIsFlaggedAndTheSameModeMakesANewOne)
{
    ASSERT_TRUE(GlMode(16, 16)->flags & SDL_OPENGL) << SDL_GetError();
    GlesDriverState& d = TheGlesDriver();
    // The whole EGL table is copied, because the real functions must be back before the next mode
    // change makes its context.
    const EglFunctions real = d.egl;
    gles_swap_buffers();
    EXPECT_EQ(d.contextLost, 0);
    d.egl.eglSwapBuffers = FailingSwap;
    d.egl.eglGetError = OtherError;
    // Takes any loss already pending, so that the check after the swap speaks for that swap alone.
    display_take_lost();
    gles_swap_buffers();
    EXPECT_EQ(d.contextLost, 0) << "only a lost context is flagged";
    EXPECT_FALSE(display_take_lost());
    d.egl.eglGetError = LostError;
    gles_swap_buffers();
    EXPECT_EQ(d.contextLost, 1);
    EXPECT_TRUE(display_take_lost()) << "the engine hears of the loss";
    d.egl = real;
    // What the engine does then: the same mode again.
    const uint32_t generation = d.generation;
    // Size and flags are unchanged, yet the lost context is replaced, the flag cleared and the
    // generation raised by one.
    ASSERT_TRUE(GlMode(16, 16)->flags & SDL_OPENGL);
    EXPECT_EQ(d.contextLost, 0);
    EXPECT_EQ(d.generation, generation + 1);
}

TEST_F(GlesLoaderTest, QuadHelpersFillAStripAndDrawTwoEdgesAsLines)
{
    constexpr int w = 24, h = 20;
    ASSERT_TRUE(GlMode(w, h)->flags & SDL_OPENGL) << SDL_GetError();
    const GlesFunctions& gl = TheGles();
    // Corners of pixels 4..15 x 5..12, given top-left, top-right,
    // bottom-right, bottom-left.
    const GLshort v[12] = {4, 5, 0, 16, 5, 0, 16, 13, 0, 4, 13, 0};
    struct Case {
        GLenum mode;
        const char* what;
    };
    for (const Case c : {Case{kGlTriangleStrip, "strip"}, Case{kGlLines, "lines"}}) {
        PixelProjection(w, h);
        gl.glColor4x(0x10000, 0x10000, 0, 0x10000);
        gles_draw_colored(c.mode, v);
        const std::vector<uint32_t> px = ReadBack(w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The fill stops at row 12, because its lower edge at 13.375 leaves out the centre
                // 13.5. The bottom line runs along 13.375 itself and so lights row 13.
                bool lit;
                if (c.mode == kGlTriangleStrip)
                    lit = x >= 4 && x <= 15 && y >= 5 && y <= 12;
                else  // the lines 0-1 (top) and 3-2 (bottom), their last pixel left out
                    lit = (y == 5 || y == 13) && x >= 4 && x <= 15;
                const uint32_t want = lit ? 0xFFFFFF00u : 0xFF000000u;
                // The counter rises only on a mismatch. The first four are reported one by one,
                // and the total is checked after the loops.
                if (px[(size_t)y * w + x] != want && wrong++ < 4)
                    ADD_FAILURE() << c.what << " at " << x << "," << y << ": " << std::hex << px[(size_t)y * w + x];
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }

    // A textured quad: a 2 x 2 texture stretched over 8 x 8 pixels with
    // nearest sampling shows four 4 x 4 blocks.
    PixelProjection(w, h);
    gl.glEnable(kGlTexture2D);
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(kGlTexture2D, name);
    // Red and green form the first row, blue and white the second. The first row has t = 0, which
    // the coordinates below give to the top corners.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    gl.glTexImage2D(kGlTexture2D, 0, (GLint)kGlRgba, 2, 2, 0, kGlRgba, kGlUnsignedByte, texels);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and would not be applied.
    gl.glTexParameterx(kGlTexture2D, kGlTextureMinFilter, (GLfixed)kGlNearest);
    gl.glTexParameterx(kGlTexture2D, kGlTextureMagFilter, (GLfixed)kGlNearest);
    // The default mode multiplies by the current colour, and the yellow set above would turn blue
    // texels black.
    gl.glTexEnvx(kGlTextureEnv, kGlTextureEnvMode, (GLfixed)kGlReplace);
    const GLshort q[12] = {2, 3, 0, 10, 3, 0, 10, 11, 0, 2, 11, 0};
    const GLfixed st[8] = {0, 0, 0x10000, 0, 0x10000, 0x10000, 0, 0x10000};
    gles_draw_quad(q, st, 3);
    const std::vector<uint32_t> px = ReadBack(w, h);
    const uint32_t quarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 3 && y < 11;
            // Picks the 4 x 4 block: pixel (7, 4) gives 0 * 2 + 1, green, and pixel (7, 7) gives 1
            // * 2 + 1, white.
            const uint32_t want = inside ? quarters[(y - 3) / 4 * 2 + (x - 2) / 4] : 0xFF000000u;
            if (px[(size_t)y * w + x] != want && wrong++ < 4)
                ADD_FAILURE() << "quad at " << x << "," << y << ": " << std::hex << px[(size_t)y * w + x];
        }
    EXPECT_EQ(wrong, 0);
    gl.glDeleteTextures(1, &name);
}

}  // namespace
