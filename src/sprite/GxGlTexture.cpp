// Power-of-two textures with a clamped one-texel border, the set of texture
// slots, and the per-quad texture state. All GL calls go through the display
// driver's table of the current OpenGL ES mode; without a mode nothing is
// made and nothing is drawn.
#include "sprite/GxGlTexture.h"

#include <algorithm>
#include <cstring>

#include "device/GlesLoader.h"
#include "foundation/Allocation.h"
#include "sprite/GxCanvasPixels.h"

namespace {

GxGlTextureSet theSet;

constexpr GLfixed kOne = 0x10000;

// A byte as a 16.16 fraction of 255: (int)(v * (1/255 in single precision) * 65536 + 0.5).
GLfixed Fraction(uint32_t v) { return (GLfixed)((float)v * (1.0f / 255.0f) * 65536.0f + 0.5f); }

GLfixed ToFixed(double v) { return (GLfixed)(v * 65536.0 + 0.5); }

// 0xAARRGGBB to the bytes red, green, blue, alpha.
inline uint32_t ToRgba(uint32_t p, bool opaque)
{
    const uint32_t a = opaque ? 0xFFu : p >> 24;
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16 | a << 24;
}

// The smallest halving of max that holds n texels, never below 2.
int32_t FitSide(int32_t max, int64_t n)
{
    int32_t side = max;
    for (int32_t s = max / 2; s >= 2 && s >= n; s /= 2)
        side = s;
    return side;
}

void StoreTexel(uint8_t* at, uint32_t rgba) { std::memcpy(at, &rgba, 4); }

} // namespace

bool GxGlTexture::Build(GxGlTexture* texture, const uint32_t* pixels, int32_t width, int32_t height,
                        float coordinates[4], int32_t rect[4], bool inset, bool opaque)
{
    texture->refCount = 0;
    texture->resampled = 0;
    const GlesFunctions& gl = TheGles();
    if (!gles_ready() || !pixels || width < 1 || height < 1 || !GxCanvasSizeAllowed(width, height))
        return false;
    GLint reported = 0;
    gl.glGetIntegerv(kGlMaxTextureSize, &reported);
    const int32_t max = std::min<int32_t>(reported, kGxGlTextureSideLimit);
    if (max < 2)
        return false;
    int32_t texW, texH;
    if (width + 2 > max || height + 2 > max) {
        texture->resampled = 1;
        texW = texH = max;
    } else {
        texW = FitSide(max, width + 2);
        texH = FitSide(max, height + 2);
    }
    const size_t rowBytes = (size_t)texW * 4;
    uint8_t* buffer = (uint8_t*)engine_calloc((size_t)texH, rowBytes);
    if (!buffer)
        return false;

    if (texture->resampled) {
        // Nearest sampling over the whole texture; the x fraction carries
        // over from row to row. Rounded steps can run one past the last
        // column or row, so the reads are held inside the picture.
        const uint32_t stepX = (uint32_t)((double)width / texW * 65536.0 + 0.5);
        const uint32_t stepY = (uint32_t)((double)height / texH * 65536.0 + 0.5);
        uint32_t fx = 0, fy = 0;
        int64_t row = 0;
        for (int32_t ty = 0; ty < texH; ty++) {
            const uint32_t* src = pixels + std::min<int64_t>(row, height - 1) * width;
            uint8_t* out = buffer + (size_t)ty * rowBytes;
            int64_t column = 0;
            for (int32_t tx = 0; tx < texW; tx++) {
                StoreTexel(out + (size_t)tx * 4, ToRgba(src[std::min<int64_t>(column, width - 1)], opaque));
                fx += stepX;
                column += fx >> 16;
                fx &= 0xFFFF;
            }
            fy += stepY;
            row += fy >> 16;
            fy &= 0xFFFF;
        }
    } else {
        // The picture at texel (1, 1), its first and last rows again above
        // and below it, then the edge columns copied outwards.
        for (int32_t y = 0; y < height + 2; y++) {
            const uint32_t* src = pixels + (size_t)std::clamp(y - 1, 0, height - 1) * width;
            uint8_t* out = buffer + (size_t)y * rowBytes;
            for (int32_t x = 0; x < width; x++)
                StoreTexel(out + (size_t)(x + 1) * 4, ToRgba(src[x], opaque));
            std::memcpy(out, out + 4, 4);
            std::memcpy(out + (size_t)(width + 1) * 4, out + (size_t)width * 4, 4);
        }
    }

    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(kGlTexture2D, name);
    gl.glTexImage2D(kGlTexture2D, 0, (GLint)kGlRgba, texW, texH, 0, kGlRgba, kGlUnsignedByte, buffer);
    engine_free(buffer);
    texture->name = name;
    texture->generation = TheGlesDriver().generation;

    if (texture->resampled) {
        // A frame's transparent border is resampled with it; its coordinates
        // still leave the border out.
        const int k = inset ? 1 : 0;
        coordinates[0] = (float)k / (float)width;
        coordinates[1] = (float)k / (float)height;
        coordinates[2] = (float)(width - k) / (float)width;
        coordinates[3] = (float)(height - k) / (float)height;
        rect[0] = rect[1] = 0;
        rect[2] = texW - 1;
        rect[3] = texH - 1;
    } else {
        // The picture covers texels 1 .. width; inset leaves out its own
        // border pixel on every side.
        const int k = inset ? 1 : 0;
        coordinates[0] = (float)(1 + k) / (float)texW;
        coordinates[1] = (float)(1 + k) / (float)texH;
        coordinates[2] = (float)(width + 1 - k) / (float)texW;
        coordinates[3] = (float)(height + 1 - k) / (float)texH;
        rect[0] = 1 + k;
        rect[1] = 1 + k;
        rect[2] = width - k;
        rect[3] = height - k;
    }
    return true;
}

GxGlTextureRef* GxGlTexture::Create(const uint32_t* pixels, int32_t width, int32_t height, bool inset, bool opaque)
{
    GxGlTexture* texture = new GxGlTexture();
    float c[4];
    int32_t r[4];
    if (!Build(texture, pixels, width, height, c, r, inset, opaque)) {
        delete texture;
        return nullptr;
    }
    GxGlTextureRef* ref = new GxGlTextureRef();
    ref->texture = texture;
    ref->s0 = c[0], ref->t0 = c[1], ref->s1 = c[2], ref->t1 = c[3];
    ref->x0 = r[0], ref->y0 = r[1], ref->x1 = r[2], ref->y1 = r[3];
    texture->refCount = 1;
    return ref;
}

void GxGlTexture::Delete(GxGlTexture* texture)
{
    if (!texture)
        return;
    // A name from a context that is gone was deleted with it, and may be
    // another texture's name in the current one.
    if (gles_ready() && texture->generation == TheGlesDriver().generation)
        TheGles().glDeleteTextures(1, &texture->name);
    delete texture;
}

void GxGlTexture::Drop(GxGlTextureRef* ref)
{
    if (!ref)
        return;
    if (ref->texture && --ref->texture->refCount <= 0)
        Delete(ref->texture);
    delete ref;
}

GxGlTextureSet& GxGlTextureSet::Instance() { return theSet; }

void GxGlTextureSet::Store(GxGlTextureRef*& slot, GxGlTextureRef* ref)
{
    if (slot)
        ReleaseSlot(slot);
    slot = ref;
    if (ref)
        theSet.Add(&slot, 1);
}

void GxGlTextureSet::ReleaseSlot(GxGlTextureRef*& slot)
{
    theSet.Remove(&slot);
    GxGlTextureRef* ref = slot;
    slot = nullptr;
    GxGlTexture::Drop(ref);
}

void GxGlTextureSet::ReleaseAll()
{
    for (;;) {
        Iterator it(theSet);
        it.Begin();
        if (!it.node)
            return;
        GxGlTextureRef** slot = it.node->key;
        theSet.Remove(slot);
        if (*slot) {
            GxGlTextureRef* ref = *slot;
            *slot = nullptr;
            GxGlTexture::Drop(ref);
        }
    }
}

void DrawGlQuad(const GxPaintTarget&, const GxColorXform& xform, bool scaled, const GxGlTextureRef& ref)
{
    const GlesFunctions& gl = TheGles();
    if (!gl.glTexParameterx)
        return;
    const GLfixed filter = (scaled || ref.texture->resampled) ? (GLfixed)kGlLinear : (GLfixed)kGlNearest;
    gl.glTexParameterx(kGlTexture2D, kGlTextureMinFilter, filter);
    gl.glTexParameterx(kGlTexture2D, kGlTextureMagFilter, filter);
    gl.glTexParameterx(kGlTexture2D, kGlTextureWrapS, (GLfixed)kGlClampToEdge);
    gl.glTexParameterx(kGlTexture2D, kGlTextureWrapT, (GLfixed)kGlClampToEdge);
    const GLfixed black[4] = {0, 0, 0, kOne};
    gl.glTexEnvxv(kGlTextureEnv, kGlTextureEnvColor, black);
    if (xform.identity) {
        gl.glTexEnvx(kGlTextureEnv, kGlTextureEnvMode, (GLfixed)kGlReplace);
        gl.glColor4x(kOne, kOne, kOne, kOne);
    } else if (xform.add[kGxRed] || xform.add[kGxGreen] || xform.add[kGxBlue]) {
        // Blend mode gives colour x (1 - texel) + environment x texel; with
        // the addend as colour and addend plus multiplier as environment
        // that is addend + multiplier x texel, the software transform.
        gl.glTexEnvx(kGlTextureEnv, kGlTextureEnvMode, (GLfixed)kGlBlend);
        gl.glColor4x(Fraction(xform.add[kGxRed]), Fraction(xform.add[kGxGreen]), Fraction(xform.add[kGxBlue]),
                     Fraction(xform.alpha));
        GLfixed env[4] = {0, 0, 0, kOne};
        for (int i = 0; i < 3; i++) {
            const GxChannel c = i == 0 ? kGxRed : i == 1 ? kGxGreen : kGxBlue;
            env[i] = std::min(ToFixed((float)xform.mul[c] / 255.0f + (float)xform.add[c] / 255.0f), kOne);
        }
        gl.glTexEnvxv(kGlTextureEnv, kGlTextureEnvColor, env);
    } else {
        gl.glTexEnvx(kGlTextureEnv, kGlTextureEnvMode, (GLfixed)kGlModulate);
        gl.glColor4x(Fraction(xform.mul[kGxRed]), Fraction(xform.mul[kGxGreen]), Fraction(xform.mul[kGxBlue]),
                     Fraction(xform.alpha));
    }
}

int16_t GxGlDepth(int32_t stamp)
{
    // The projection shows depths up to 15536 either way, and vertices
    // hold 16 bits: a stamp beyond would clip the quad away or wrap.
    return (int16_t)std::clamp<int32_t>(stamp, 0, 15535);
}

namespace {

// Screen coordinates kept by a cut quad: more than any surface, less than
// 16-bit vertices hold.
constexpr int64_t kCutLow = -1024, kCutHigh = 24576;

bool FitsShort(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

} // namespace

void GxGlDrawTexturedQuad(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t stamp, const GxGlTextureRef& ref)
{
    if (x1 <= x0 || y1 <= y0)
        return;
    double s0 = ref.s0, t0 = ref.t0, s1 = ref.s1, t1 = ref.t1;
    if (!FitsShort(x0) || !FitsShort(x1) || !FitsShort(y0) || !FitsShort(y1)) {
        // The texture coordinates follow the cut, so what is drawn of the
        // picture does not move.
        const int64_t cx0 = std::max(x0, kCutLow), cx1 = std::min(x1, kCutHigh);
        const int64_t cy0 = std::max(y0, kCutLow), cy1 = std::min(y1, kCutHigh);
        if (cx1 <= cx0 || cy1 <= cy0)
            return;
        const double fx0 = (double)x0, fy0 = (double)y0, w = (double)x1 - fx0, h = (double)y1 - fy0;
        const double ns0 = s0 + (s1 - s0) * ((double)cx0 - fx0) / w, ns1 = s0 + (s1 - s0) * ((double)cx1 - fx0) / w;
        const double nt0 = t0 + (t1 - t0) * ((double)cy0 - fy0) / h, nt1 = t0 + (t1 - t0) * ((double)cy1 - fy0) / h;
        s0 = ns0, s1 = ns1, t0 = nt0, t1 = nt1;
        x0 = cx0, x1 = cx1, y0 = cy0, y1 = cy1;
    }
    const GLshort z = GxGlDepth(stamp);
    const GLshort v[12] = {(GLshort)x0, (GLshort)y0, z, (GLshort)x1, (GLshort)y0, z,
                           (GLshort)x1, (GLshort)y1, z, (GLshort)x0, (GLshort)y1, z};
    const GLfixed st[8] = {ToFixed(s0), ToFixed(t0), ToFixed(s1), ToFixed(t0),
                           ToFixed(s1), ToFixed(t1), ToFixed(s0), ToFixed(t1)};
    gles_draw_quad(v, st, 3);
}

void GxGlFillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t stamp, uint8_t red, uint8_t green,
                  uint8_t blue, uint8_t alpha)
{
    const GlesFunctions& gl = TheGles();
    if (!gl.glColor4x)
        return;
    x0 = std::clamp(x0, kCutLow, kCutHigh), x1 = std::clamp(x1, kCutLow, kCutHigh);
    y0 = std::clamp(y0, kCutLow, kCutHigh), y1 = std::clamp(y1, kCutLow, kCutHigh);
    if (x1 <= x0 || y1 <= y0)
        return;
    gl.glBindTexture(kGlTexture2D, 0);
    gl.glColor4x(Fraction(red), Fraction(green), Fraction(blue), Fraction(alpha));
    const GLshort z = GxGlDepth(stamp);
    const GLshort v[12] = {(GLshort)x0, (GLshort)y0, z, (GLshort)x1, (GLshort)y0, z,
                           (GLshort)x1, (GLshort)y1, z, (GLshort)x0, (GLshort)y1, z};
    gles_draw_colored(kGlTriangleStrip, v);
}
