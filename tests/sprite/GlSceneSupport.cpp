/*
 * Draws a scene through the software path and the OpenGL ES path, brings both results to RGB565
 * and measures how far they part. ExpectSame runs RenderScene once per path, writes both pictures
 * as PNG files and only then compares them, so the pictures are there to look at when the
 * comparison fails. The display and GLES driver states are shared by all scenes, which is why
 * SetUp resets them before each test.
 */
#include "GlSceneSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/MesaDriverPin.h"
#include "support/PngWriter.h"

namespace {

using ReadPixelsFn = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

// Stands in for SDL_UpdateRects while a scene is drawn, as the pixels are read straight from the
// surface or from GL.
void NoUpdate(SDL_Surface*, int, SDL_Rect*) {}

int Field(uint16_t p, int which)
{
    return which == 0 ? p >> 11 : which == 1 ? (p >> 5) & 63 : p & 31;
}

} // namespace

PictureDiff Compare565(const Picture565& a, const Picture565& b, int limit)
{
    PictureDiff d;
    if (a.width != b.width || a.height != b.height || a.px.size() != b.px.size()) {
        // A count of -1 cannot pass for the 0 that ExpectSame wants, so pictures of different
        // sizes fail without any pixel being read.
        d.beyond = -1;
        d.first = "sizes differ";
        return d;
    }
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            int worst = 0;
            for (int f = 0; f < 3; f++)
                worst = std::max(worst, std::abs(Field(a.At(x, y), f) - Field(b.At(x, y), f)));
            d.largest = std::max(d.largest, worst);
            // The increment runs for every pixel beyond the limit, but only the first one finds
            // the count at 0 and has its place noted.
            if (worst > limit && d.beyond++ == 0) {
                char text[96];
                std::snprintf(text, sizeof(text), "(%d, %d): %04x against %04x", x, y, a.At(x, y), b.At(x, y));
                d.first = text;
            }
        }
    return d;
}

bool WritePicture(const std::string& name, const Picture565& p)
{
    std::vector<uint32_t> argb(p.px.size());
    for (size_t i = 0; i < p.px.size(); i++) {
        const uint16_t v = p.px[i];
        // Each field moves to the top bits of its channel and the low bits stay 0, so full white
        // is written as F8FCF8.
        argb[i] = 0xFF000000u | (uint32_t)(v >> 11) << 19 | (uint32_t)((v >> 5) & 63) << 10 | (uint32_t)(v & 31) << 3;
    }
    return WritePng(PictureFolder() + name + ".png", p.width, p.height, argb);
}

Picture565 ReadGlScreen(int w, int h)
{
    Picture565 p;
    auto read = reinterpret_cast<ReadPixelsFn>(gles_get_proc_address("glReadPixels"));
    if (!gles_ready() || !read)
        return p;
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    read(0, 0, w, h, kGlRgba, kGlUnsignedByte, rgba.data());
    p.width = w;
    p.height = h;
    p.px.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // glReadPixels gives the bottom row first, so picture row 0 comes from row h - 1 of
            // the data.
            const uint8_t* q = &rgba[((size_t)(h - 1 - y) * w + x) * 4];
            p.px[(size_t)y * w + x] = (uint16_t)((q[0] >> 3) << 11 | (q[1] >> 2) << 5 | (q[2] >> 3));
        }
    return p;
}

Picture565 ReadSoftScreen(const SDL_Surface* s)
{
    Picture565 p;
    if (!s || !s->pixels)
        return p;
    p.width = s->w;
    p.height = s->h;
    p.px.resize((size_t)s->w * s->h);
    // Rows are copied one at a time because the surface's pitch may be wider than its pixels.
    for (int y = 0; y < s->h; y++)
        std::memcpy(&p.px[(size_t)y * s->w], (const uint8_t*)s->pixels + (size_t)y * s->pitch, (size_t)s->w * 2);
    return p;
}

Picture565 RenderScene(bool gl, int w, int h, const SceneBuilder& build)
{
    SDL_Surface* s = cevideo_set_mode(w, h, 16, gl ? SDL_OPENGL : 0);
    // A mode of the other kind is refused too, or one renderer could end up compared with itself.
    if (!s || ((s->flags & SDL_OPENGL) != 0) != gl) {
        ADD_FAILURE() << (gl ? "no OpenGL ES mode: " : "no software mode: ") << SDL_GetError();
        return {};
    }
    GxRenderEngine::updateRectsHook = NoUpdate;
    GxRenderEngine* engine = new GxRenderEngine(s);
    build(*engine);
    engine->Draw();
    // The picture is taken while the engine still exists; deleting it comes after.
    Picture565 p = gl ? ReadGlScreen(w, h) : ReadSoftScreen(s);
    delete engine;
    GxRenderEngine::updateRectsHook = SDL_UpdateRects;
    return p;
}

void GlSceneTest::SetUp()
{
    KeepMesaDriverLoaded();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    cevideo_quit();
    TheDisplay() = DisplayDriverState();
    TheGlesDriver() = GlesDriverState();
    device_system_reset();
}

void GlSceneTest::TearDown()
{
    cevideo_quit();
    TheDisplay() = DisplayDriverState();
    SDL_Quit();
}

void GlSceneTest::ExpectSame(const std::string& name, int w, int h, int limit, const SceneBuilder& build)
{
    const Picture565 soft = RenderScene(false, w, h, build);
    const Picture565 gl = RenderScene(true, w, h, build);
    ASSERT_FALSE(soft.px.empty());
    ASSERT_FALSE(gl.px.empty());
    EXPECT_TRUE(WritePicture("gl-" + name + "-soft", soft));
    EXPECT_TRUE(WritePicture("gl-" + name + "-gl", gl));
    const PictureDiff d = Compare565(soft, gl, limit);
    EXPECT_EQ(d.beyond, 0) << name << ": " << d.beyond << " pixels differ by more than " << limit
                           << " steps, the first at " << d.first << " (software against GL)";
    RecordProperty(name + "_largest_difference", d.largest);
    std::printf("%s: largest difference %d step(s) of RGB565\n", name.c_str(), d.largest);
}

