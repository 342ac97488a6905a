// Single-pixel access through the surface's own format fields. The
// accessor copies the target's colour key so that it stays valid for the
// whole call that made the accessor.
#include "sprite/GxSurfaceAccess.h"

#include <cstring>

#include "device/GlesLoader.h"
#include "foundation/Allocation.h"
#include "sprite/GxPaintTarget.h"

// Converts between 8-bit colour channels and an SDL surface's packed pixels, one at a time. Writes
// become an OpenGL line or a memory store, depending on the surface flag, while reads come from
// memory only. PutPixel and GetPixel test the bounds before asking for an address, because the
// address arithmetic checks nothing itself. The transparent-run counters are loops over GetPixel.
GxSurfaceAccess::GxSurfaceAccess(const GxPaintTarget& target) : surface(target.surface), pitch(target.pitch)
{
    if (target.colorKey) {
        colorKey = (uint32_t*)engine_malloc(sizeof(uint32_t));
        *colorKey = *target.colorKey;
    }
}

GxSurfaceAccess::~GxSurfaceAccess() { engine_free(colorKey); }

bool GxSurfaceAccess::IsGl() const { return surface && (surface->flags & SDL_OPENGL); }

bool GxSurfaceAccess::Inside(int32_t x, int32_t y) const
{
    return surface && surface->pixels && x >= 0 && y >= 0 && x < surface->w && y < surface->h;
}

uint8_t* GxSurfaceAccess::Address(int32_t x, int32_t y) const
{
    // Widening to ptrdiff_t before multiplying keeps large offsets from overflowing 32 bits on
    // 64-bit targets. The position must already have passed Inside.
    return (uint8_t*)surface->pixels + (ptrdiff_t)x * surface->format->BytesPerPixel + (ptrdiff_t)y * pitch;
}

void GxSurfaceAccess::PutPixel(int32_t x, int32_t y, uint32_t colour)
{
    if (IsGl()) {
        PutGlPixel(x, y, colour);
        return;
    }
    if (!Inside(x, y))
        return;
    WritePixel(Address(x, y), (uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour,
               (uint8_t)(colour >> 24));
}

// A line from (x, y) to (x + 1, y) lights exactly the pixel (x, y); the
// colour's alpha byte is not used.
void GxSurfaceAccess::PutGlPixel(int32_t x, int32_t y, uint32_t colour)
{
    const GlesFunctions& gl = TheGles();
    if (!gles_ready() || x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return;
    // Turns an 8-bit channel into 16.16 fixed point, rounded: 0 gives 0 and 255 gives 65536, which
    // is 1.0.
    auto fraction = [](uint32_t v) { return (GLfixed)((float)(v & 0xFF) * (1.0f / 255.0f) * 65536.0f + 0.5f); };
    gl.glBindTexture(kGlTexture2D, 0);
    gl.glColor4x(fraction(colour >> 16), fraction(colour >> 8), fraction(colour), 0x10000);
    const GLshort v[4] = {(GLshort)x, (GLshort)y, (GLshort)(x + 1), (GLshort)y};
    static const GLubyte indices[2] = {0, 1};
    gl.glEnableClientState(kGlVertexArray);
    gl.glVertexPointer(2, kGlShort, 0, v);
    gl.glDrawElements(kGlLines, 2, kGlUnsignedByte, indices);
    // v lives on this stack frame, so the vertex array is switched off before the pointer goes
    // stale.
    gl.glDisableClientState(kGlVertexArray);
}

void GxSurfaceAccess::WritePixel(uint8_t* address, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!surface || IsGl())
        return;
    const SDL_PixelFormat* f = surface->format;
    uint32_t p;
    // Without a palette each channel drops its low bits and moves into place: with Rloss 3 and
    // Rshift 11, red 255 becomes 31 << 11, or 0xF800. Amask clears the alpha term for formats
    // without alpha bits.
    if (f->palette)
        p = SDL_MapRGB(surface->format, r, g, b);
    else
        p = (f->Amask & ((uint32_t)(a >> f->Aloss) << f->Ashift)) | (uint32_t)(r >> f->Rloss) << f->Rshift |
            (uint32_t)(g >> f->Gloss) << f->Gshift | (uint32_t)(b >> f->Bloss) << f->Bshift;
    switch (f->BytesPerPixel) {
    case 2: {
        uint16_t v = (uint16_t)p;
        memcpy(address, &v, 2);
        break;
    }
    case 3:
        // Each channel is a whole byte here, so its shift divided by 8 is its byte index: shift 16
        // means byte 2.
        address[f->Rshift / 8] = r;
        address[f->Gshift / 8] = g;
        address[f->Bshift / 8] = b;
        break;
    case 4: memcpy(address, &p, 4); break;
    default: break;
    }
}

void GxSurfaceAccess::GetPixel(int32_t x, int32_t y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    if (!Inside(x, y))
        return;
    const SDL_PixelFormat* f = surface->format;
    const uint8_t* p = Address(x, y);
    const uint8_t kr = colorKey ? (uint8_t)(*colorKey >> 16) : 0, kg = colorKey ? (uint8_t)(*colorKey >> 8) : 0,
                  kb = colorKey ? (uint8_t)*colorKey : 0;
    switch (f->BytesPerPixel) {
    case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        SDL_GetRGBA(v, surface->format, &r, &g, &b, &a);
        // The key is compared after expansion to 8 bits per channel, so a key colour that the
        // 16-bit format cannot reproduce exactly never matches.
        if (colorKey && r == kr && g == kg && b == kb)
            a = 0;
        break;
    }
    case 3:
        r = p[f->Rshift / 8];
        g = p[f->Gshift / 8];
        b = p[f->Bshift / 8];
        a = colorKey && r == kr && g == kg && b == kb ? 0 : 255;
        break;
    case 4: {
        uint32_t v;
        memcpy(&v, p, 4);
        SDL_GetRGBA(v, surface->format, &r, &g, &b, &a);
        break;
    }
    default: break;
    }
}

int32_t GxSurfaceAccess::TransparentRunInRow(int32_t x0, int32_t xLast, int32_t y)
{
    int32_t n = 0;
    for (int32_t x = x0; x <= xLast; x++, n++) {
        // Alpha starts at 255 because GetPixel leaves it alone outside the surface, so a run stops
        // at the edge. Alphas 0, 0, 255 from x0 on give 2, and x0 past xLast gives 0.
        uint8_t r = 0, g = 0, b = 0, a = 255;
        GetPixel(x, y, r, g, b, a);
        if (a != 0)
            break;
    }
    return n;
}

int32_t GxSurfaceAccess::TransparentRunInColumn(int32_t yLast, int32_t x)
{
    int32_t n = 0;
    for (int32_t y = 0; y <= yLast; y++, n++) {
        uint8_t r = 0, g = 0, b = 0, a = 255;
        GetPixel(x, y, r, g, b, a);
        if (a != 0)
            break;
    }
    return n;
}
