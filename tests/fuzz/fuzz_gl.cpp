// Fuzzes the sprite engine's OpenGL ES path on a stand-in GL table that
// draws nothing but reads every buffer and vertex array it is handed (so
// the sanitizers see sizes that are off): textures of any size and
// maximum, with and without inset and opacity, quads and fills at any
// position and depth, and canvases and boxes drawn under any transform,
// colour transform and type onto an OpenGL surface.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/GlesLoader.h"
#include "sprite/GxBoxResource.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxPaintTarget.h"

namespace {

GLint maxSize = 64;
GLuint nextName = 1;
volatile uint32_t sink;
const void* vertexArray;
GLint vertexSize;
const void* coordArray;

void Nop0() {}
void Nop1(GLenum) {}
void Nop2(GLenum, GLenum) {}
void NopBits(GLbitfield) {}
void NopFixed1(GLfixed) {}
void NopFixed3(GLfixed, GLfixed, GLfixed) {}
void NopFixed4(GLfixed, GLfixed, GLfixed, GLfixed) {}
void NopOrtho(GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed) {}
void NopBind(GLenum, GLuint) {}
void NopDelete(GLsizei n, const GLuint* names) { sink = n > 0 ? names[n - 1] : 0; }
void Gen(GLsizei n, GLuint* names)
{
    for (GLsizei i = 0; i < n; i++)
        names[i] = nextName++;
}
GLenum NoError() { return 0; }
void GetIntegerv(GLenum pname, GLint* v) { *v = pname == kGlMaxTextureSize ? maxSize : 0; }
const GLubyte* GetString(GLenum) { return (const GLubyte*)"stand-in"; }
void NopIntParam(GLenum, GLint) {}
void NopEnv(GLenum, GLenum, GLfixed) {}
void EnvV(GLenum, GLenum, const GLfixed* v) { sink = (uint32_t)(v[0] ^ v[3]); }
void NopRect(GLint, GLint, GLsizei, GLsizei) {}
void VertexPointer(GLint size, GLenum, GLsizei, const void* p) { vertexSize = size, vertexArray = p; }
void CoordPointer(GLint, GLenum, GLsizei, const void* p) { coordArray = p; }
void DrawElements(GLenum, GLsizei count, GLenum, const void* indices)
{
    const GLubyte* idx = (const GLubyte*)indices;
    const GLshort* v = (const GLshort*)vertexArray;
    uint32_t sum = 0;
    for (GLsizei i = 0; i < count; i++)
        for (GLint k = 0; k < vertexSize; k++)
            sum += (uint16_t)v[idx[i] * vertexSize + k];
    if (coordArray)
        for (GLsizei i = 0; i < count; i++)
            sum += (uint32_t)((const GLfixed*)coordArray)[idx[i] * 2 + 1];
    sink = sum;
}
void DisableClient(GLenum array)
{
    if (array == kGlTextureCoordArray)
        coordArray = nullptr;
}
void TexImage(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* pixels)
{
    const uint8_t* p = (const uint8_t*)pixels;
    sink = p[0] + p[(size_t)w * h * 4 - 1];
}
void TexSubImage(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {}
void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) { CoordPointer(size, type, stride, p); }

void InstallStandIn()
{
    GlesFunctions& t = TheGles();
    t.glBindTexture = NopBind;
    t.glBlendFunc = Nop2;
    t.glClear = NopBits;
    t.glClearDepthx = NopFixed1;
    t.glClearColorx = NopFixed4;
    t.glColor4x = NopFixed4;
    t.glDeleteTextures = NopDelete;
    t.glDepthFunc = Nop1;
    t.glDisable = Nop1;
    t.glDisableClientState = DisableClient;
    t.glDrawElements = DrawElements;
    t.glEnable = Nop1;
    t.glEnableClientState = Nop1;
    t.glFinish = Nop0;
    t.glFlush = Nop0;
    t.glGenTextures = Gen;
    t.glGetError = NoError;
    t.glGetIntegerv = GetIntegerv;
    t.glGetString = GetString;
    t.glHint = Nop2;
    t.glLoadIdentity = Nop0;
    t.glMatrixMode = Nop1;
    t.glOrthox = NopOrtho;
    t.glPixelStorei = NopIntParam;
    t.glPopMatrix = Nop0;
    t.glPushMatrix = Nop0;
    t.glRotatex = NopFixed4;
    t.glScalex = NopFixed3;
    t.glShadeModel = Nop1;
    t.glTexCoordPointer = TexCoordPointer;
    t.glTexEnvx = NopEnv;
    t.glTexEnvxv = EnvV;
    t.glTexImage2D = TexImage;
    t.glTexParameterx = NopEnv;
    t.glTexSubImage2D = TexSubImage;
    t.glTranslatex = NopFixed3;
    t.glVertexPointer = VertexPointer;
    t.glViewport = NopRect;
    t.glScissor = NopRect;
    TheGlesDriver().contextCreated = 1;
    TheGlesDriver().generation = 1;
}

struct Input {
    const uint8_t* p;
    size_t n;
    template <typename T>
    T Take()
    {
        T v{};
        const size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (InstallStandIn(), true);
    (void)ready;
    static SDL_Surface* surface = [] {
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, 16, 0xF800, 0x07E0, 0x001F, 0);
        s->flags |= SDL_OPENGL;
        return s;
    }();
    Input in{data, size};
    maxSize = 2 + in.Take<uint16_t>() % 600;

    // A texture of any size, from pixels the input fills.
    const int32_t w = in.Take<int16_t>() % 200, h = in.Take<int16_t>() % 200;
    const uint8_t flags = in.Take<uint8_t>();
    std::vector<uint32_t> pixels(w > 0 && h > 0 ? (size_t)w * h : 1);
    for (uint32_t& px : pixels)
        px = in.n ? in.Take<uint32_t>() : px;
    GxGlTextureRef* slot = nullptr;
    GxGlTextureSet::Store(slot, GxGlTexture::Create(pixels.data(), w, h, flags & 1, flags & 2));
    GxColorXform xform = GxColorXform::Make(in.Take<uint8_t>(), in.Take<uint8_t>(), in.Take<uint8_t>(),
                                            in.Take<uint8_t>(), in.Take<uint8_t>(), in.Take<uint8_t>(),
                                            in.Take<uint8_t>());
    GxPaintTarget target(surface);
    if (slot) {
        DrawGlQuad(target, xform, flags & 4, *slot);
        GxGlDrawTexturedQuad(in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(),
                             in.Take<int32_t>(), *slot);
    }
    GxGlFillRect(in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int64_t>(), in.Take<int32_t>(),
                 1, 2, 3, 4);

    // A canvas and a box under any transform.
    const GxTransform t{in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>(), in.Take<int32_t>()};
    const GxRect clip{0, 0, 63, 47};
    if (w > 0 && h > 0) {
        GxCanvasResource canvas(EngineString("fuzz"), w, h);
        std::memcpy(canvas.block.pixels, pixels.data(), pixels.size() * 4);
        canvas.block.flags = flags >> 4 & 1;
        GxCanvasResource::DrawScaled(canvas.block, target, t, xform, clip, 0, in.Take<int32_t>());
        GxCanvasResource::DrawScaled(canvas.block, target, t, xform, clip, 0, 0);
    }
    GxBoxResource box(EngineString("box"), in.Take<int16_t>(), in.Take<int16_t>(), in.Take<uint32_t>(),
                      in.Take<uint8_t>() % 4);
    box.Draw(target, t, xform, clip, in.Take<int32_t>());

    if (flags & 8)
        GxGlTextureSet::ReleaseAll();
    else
        GxGlTextureSet::ReleaseSlot(slot);
    return 0;
}
