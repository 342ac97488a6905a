// Textures, the set of texture slots and the per-quad texture state, on a
// real OpenGL ES context (Mesa, headless) whose table entries the tests
// wrap: the wrappers record what the engine asks of GL and pass the calls
// on, and can report a smaller maximum texture size than Mesa's, as a
// handheld's GL would.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DrawFixtures.h"
#include "GlSceneSupport.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSurfaceAccess.h"

namespace {

// Runs texture code with recording functions in the GL function table. Each recorder writes its
// arguments into the one global record and forwards to the entry saved there. The fixture sets a
// 64 x 64 OpenGL mode and then installs the recorders. The tests create, draw or free textures and
// compare the record, the slot count and the returned references with worked values. A test that
// sets a new mode or wants an empty record must wrap again, since the record and the table entries
// belong together.
struct Upload {
    GLsizei width, height;
    std::vector<uint8_t> texels;  // kept for small textures
};

struct GlRecord {
    // The entries as they were before wrapping. The recorders call through this, so it must be
    // filled before they are put in the table.
    GlesFunctions real{};
    GLint maxSize = 0;      // 0: Mesa's own
    bool upload = true;     // pass glTexImage2D on
    std::vector<Upload> uploads;
    std::vector<GLuint> deleted;
    std::vector<std::pair<GLenum, GLfixed>> params;  // texture parameters
    GLfixed envMode = 0;
    GLfixed envColour[4] = {};
    GLfixed colour[4] = {};
};
GlRecord rec;

void RecGetIntegerv(GLenum pname, GLint* v)
{
    // GL answers first and the smaller maximum then overwrites it, so other queries pass through
    // unchanged.
    rec.real.glGetIntegerv(pname, v);
    if (pname == kGlMaxTextureSize && rec.maxSize)
        *v = rec.maxSize;
}
void RecTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                   GLenum type, const void* pixels)
{
    Upload u{w, h, {}};
    // Texels are copied up to 4096 of them, which just includes a 64 x 64 texture. Four bytes are
    // read per texel, so a small upload must come with real pixel data; for larger ones only the
    // size is recorded.
    if ((int64_t)w * h <= 4096)
        u.texels.assign((const uint8_t*)pixels, (const uint8_t*)pixels + (size_t)w * h * 4);
    // Recorded whether or not the call is passed on, so sizes can be checked without GL storing
    // the texture.
    rec.uploads.push_back(std::move(u));
    if (rec.upload)
        rec.real.glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
void RecDeleteTextures(GLsizei n, const GLuint* names)
{
    // One call may carry several names. They are appended singly, so the list's size counts
    // textures, not calls.
    rec.deleted.insert(rec.deleted.end(), names, names + n);
    rec.real.glDeleteTextures(n, names);
}
void RecTexParameterx(GLenum target, GLenum pname, GLfixed v)
{
    // Kept in call order without the target; a reader that lets later entries overwrite earlier
    // ones ends with the values in force.
    rec.params.emplace_back(pname, v);
    rec.real.glTexParameterx(target, pname, v);
}
void RecTexEnvx(GLenum target, GLenum pname, GLfixed v)
{
    if (pname == kGlTextureEnvMode)
        rec.envMode = v;
    rec.real.glTexEnvx(target, pname, v);
}
void RecTexEnvxv(GLenum target, GLenum pname, const GLfixed* v)
{
    // Only the colour is known to have four values. Other parameters may point at a single one, so
    // they are forwarded without being copied.
    if (pname == kGlTextureEnvColor)
        std::copy(v, v + 4, rec.envColour);
    rec.real.glTexEnvxv(target, pname, v);
}
void RecColor4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a)
{
    rec.colour[0] = r, rec.colour[1] = g, rec.colour[2] = b, rec.colour[3] = a;
    rec.real.glColor4x(r, g, b, a);
}

class GlTextureTest : public GlSceneTest {
protected:
    void SetUp() override
    {
        GlSceneTest::SetUp();
        // If the mode fails, the assertion leaves SetUp before Wrap; gtest then skips the test
        // body but still runs TearDown.
        SDL_Surface* s = cevideo_set_mode(64, 64, 16, SDL_OPENGL);
        ASSERT_TRUE(s && (s->flags & SDL_OPENGL)) << SDL_GetError();
        Wrap();
    }
    void TearDown() override
    {
        // The slot set is reached through a shared instance, so slots left by one test would be
        // counted in the next.
        GxGlTextureSet::ReleaseAll();
        GlSceneTest::TearDown();
    }
    // Wraps the current mode's table (again: a fresh record).
    static void Wrap()
    {
        GlesFunctions& gl = TheGles();
        // A table that already holds RecColor4x is wrapped, and its true entries are in the
        // record. Copying the table then would make each recorder call itself without end. The
        // colour entry stands for all seven, so they must be installed together, and the copy must
        // be taken before the record is reset.
        const GlesFunctions real = gl.glColor4x == RecColor4x ? rec.real : gl;
        rec = GlRecord();
        rec.real = real;
        gl.glGetIntegerv = RecGetIntegerv;
        gl.glTexImage2D = RecTexImage2D;
        gl.glDeleteTextures = RecDeleteTextures;
        gl.glTexParameterx = RecTexParameterx;
        gl.glTexEnvx = RecTexEnvx;
        gl.glTexEnvxv = RecTexEnvxv;
        gl.glColor4x = RecColor4x;
    }
    // Counts slots, not textures: a texture held by two slots counts twice.
    static int SetSize() { return GxGlTextureSet::Instance().count; }
};

struct SizeCase {
    int max;  // reported maximum (0: Mesa's)
    int w, h;
    int texW, texH;  // 0: no texture
    bool resampled;
};

TEST_F(GlTextureTest, SizesRoundUpToPowersOfTwoWithinTheMaximum)
{
    // Each side needs its pixels plus two border texels, rounded up to a power of two: 100 + 2 =
    // 102 gives 128, and 1 + 2 = 3 gives 4. When one side does not fit, both become the maximum:
    // 1023 + 2 = 1025 exceeds 1024, so the texture is 1024 x 1024 although a height of 10 would
    // have fitted.
    const SizeCase cases[] = {
        {1024, 100, 30, 128, 32, false},
        {1024, 30, 30, 32, 32, false},    // width + 2 exactly a power of two
        {1024, 31, 1, 64, 4, false},
        {1024, 1, 1, 4, 4, false},
        {1024, 1022, 5, 1024, 8, false},  // fits with its border exactly
        {1024, 1023, 10, 1024, 1024, true},
        {1024, 10, 2000, 1024, 1024, true},
        {256, 300, 3, 256, 256, true},
        {0, 4000, 2, 4096, 4, false},      // Mesa allows 16384; textures stop at 4096
        {0, 4095, 2, 4096, 4096, true},
        {1024, 0, 5, 0, 0, false},         // nothing to show
        {1024, -3, 5, 0, 0, false},
        {1024, 40000, 1, 0, 0, false},     // beyond what a canvas may be
    };
    rec.upload = false;  // sizes only: Mesa need not hold the large ones
    for (const SizeCase& c : cases) {
        rec.maxSize = c.max;
        rec.uploads.clear();
        // Cases with a zero or negative side get a one-pixel buffer so that the pointer is still
        // valid; the others get exactly the picture's size.
        const int64_t n = c.w > 0 && c.h > 0 ? (int64_t)c.w * c.h : 1;
        std::vector<uint32_t> pixels((size_t)n, 0xFF336699u);
        GxGlTextureRef* ref = GxGlTexture::Create(pixels.data(), c.w, c.h, false);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.max);
        // A refusal must come before the upload: no reference is returned and GL has been given
        // nothing.
        if (c.texW == 0) {
            EXPECT_EQ(ref, nullptr) << what;
            EXPECT_TRUE(rec.uploads.empty()) << what;
            continue;
        }
        ASSERT_NE(ref, nullptr) << what;
        ASSERT_EQ(rec.uploads.size(), 1u) << what;
        EXPECT_EQ(rec.uploads[0].width, c.texW) << what;
        EXPECT_EQ(rec.uploads[0].height, c.texH) << what;
        EXPECT_EQ(ref->texture->resampled, c.resampled) << what;
        EXPECT_EQ(ref->texture->refCount, 1) << what;
        // A resampled picture fills the whole texture without a border, so the coordinates run
        // from 0 to 1 and the last texel is the side less one, 1023 for 1024.
        if (c.resampled) {
            EXPECT_EQ(ref->s0, 0.0f) << what;
            EXPECT_EQ(ref->t0, 0.0f) << what;
            EXPECT_EQ(ref->s1, 1.0f) << what;
            EXPECT_EQ(ref->t1, 1.0f) << what;
            EXPECT_EQ(ref->x1, c.texW - 1) << what;
            EXPECT_EQ(ref->y1, c.texH - 1) << what;
        } else {
            // The coordinates are texel edges, while x0 to x1 are inclusive texel numbers. A width
            // of 100 in 128 texels gives s from 1/128 to 101/128 and x from 1 to 100.
            EXPECT_FLOAT_EQ(ref->s0, 1.0f / c.texW) << what;
            EXPECT_FLOAT_EQ(ref->t0, 1.0f / c.texH) << what;
            EXPECT_FLOAT_EQ(ref->s1, (c.w + 1.0f) / c.texW) << what;
            EXPECT_FLOAT_EQ(ref->t1, (c.h + 1.0f) / c.texH) << what;
            EXPECT_EQ(ref->x0, 1) << what;
            EXPECT_EQ(ref->y0, 1) << what;
            EXPECT_EQ(ref->x1, c.w) << what;
            EXPECT_EQ(ref->y1, c.h) << what;
        }
        // The reference was never stored in a slot, so ReleaseAll would not find it; the test has
        // to drop it itself.
        GxGlTexture::Drop(ref);
    }
}

TEST_F(GlTextureTest, PictureSitsInsideAClampedBorderInRgbaOrder)
{
    // 3 x 2 pixels, one translucent.
    const std::vector<uint32_t> px = {0xFF112233u, 0x80445566u, 0xFF778899u,
                                      0xFFAABBCCu, 0xFFDDEEFFu, 0xFF010203u};
    // The second pass forces alpha to full: 0x80445566 must arrive as 0xFF445566, with its colour
    // unchanged.
    for (bool opaque : {false, true}) {
        rec.uploads.clear();
        GxGlTextureRef* ref = GxGlTexture::Create(px.data(), 3, 2, false, opaque);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(rec.uploads.size(), 1u);
        const Upload& u = rec.uploads[0];
        ASSERT_EQ(u.width, 8);
        ASSERT_EQ(u.height, 4);
        // Uploaded bytes are in the order R, G, B, A. They are put back together as 0xAARRGGBB so
        // that they compare directly with the source pixels.
        auto texel = [&](int x, int y) {
            const uint8_t* t = &u.texels[((size_t)y * u.width + x) * 4];
            return (uint32_t)t[3] << 24 | (uint32_t)t[0] << 16 | (uint32_t)t[1] << 8 | t[2];
        };
        // The picture and its border take 3 + 2 = 5 columns and 2 + 2 = 4 rows. Texel (4, 3)
        // clamps to pixel (2, 1), 0xFF010203. Repeating the edge keeps linear filtering from
        // mixing clear texels into the picture's rim.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 5; x++) {
                // Texel (x, y) shows picture pixel (x - 1, y - 1) held inside.
                const int sx = std::clamp(x - 1, 0, 2), sy = std::clamp(y - 1, 0, 1);
                uint32_t want = px[(size_t)sy * 3 + sx];
                if (opaque)
                    want |= 0xFF000000u;
                EXPECT_EQ(texel(x, y), want) << x << "," << y << (opaque ? " opaque" : "");
            }
        // Checked in the opaque pass too: forcing alpha applies to the picture and its border, not
        // to the unused columns.
        EXPECT_EQ(texel(5, 0), 0u) << "texels past the border are left clear";
        GxGlTexture::Drop(ref);
    }
}

TEST_F(GlTextureTest, ResampledPicturesReadOnlyTheirOwnPixels)
{
    // 70 + 2 = 72 does not fit in 64, which forces resampling to 64 x 64, still small enough for
    // the texels to be recorded.
    rec.maxSize = 64;
    // 70 x 3: each column its own colour, the buffer exactly the picture's
    // size, so a read past it would be caught.
    std::vector<uint32_t> px(70 * 3);
    // Green holds the source column and blue the source row, so bytes 1 and 2 of an uploaded texel
    // tell which pixel it was taken from. Columns end at 69 and fit in a byte.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 70; x++)
            px[(size_t)y * 70 + x] = 0xFF000000u | (uint32_t)x << 8 | (uint32_t)y;
    GxGlTextureRef* ref = GxGlTexture::Create(px.data(), 70, 3, false);
    ASSERT_NE(ref, nullptr);
    const Upload& u = rec.uploads.back();
    ASSERT_EQ(u.width, 64);
    ASSERT_EQ(u.height, 64);
    // Rows start at the row's first pixel; the x fraction carries over, so a
    // row may start one column in, never more.
    int lastRow = -1;
    for (int y = 0; y < 64; y++) {
        const uint8_t* row = &u.texels[(size_t)y * 64 * 4];
        EXPECT_LE(row[1], 1) << "row " << y;
        const int sourceRow = row[2];
        EXPECT_GE(sourceRow, lastRow) << "rows go down the picture";
        EXPECT_LE(sourceRow, 2);
        lastRow = sourceRow;
        for (int x = 1; x < 64; x++)
            EXPECT_GE(row[x * 4 + 1], row[(x - 1) * 4 + 1]) << "columns go right, row " << y;
        // An even step is 70 / 64, about 1.09 columns, which puts texel 63 near column 68.9. The
        // bound of 66 leaves a few columns for rounding.
        EXPECT_GE(row[63 * 4 + 1], 66) << "the last texel shows the picture's right end, row " << y;
    }
    EXPECT_EQ(lastRow, 2);
    GxGlTexture::Drop(ref);
}

TEST_F(GlTextureTest, FramesLeaveTheirTransparentBorderOut)
{
    // A frame's texture is made from its picture inside a one-pixel
    // transparent border (20 x 10 for an 18 x 8 frame); the coordinates
    // span exactly the frame's own pixels.
    std::vector<uint32_t> px(20 * 10, 0xFF808080u);
    // The fourth argument marks a frame. Two texels are skipped on each side, the upload's border
    // and the frame's own: 20 + 2 = 22 rounds up to 32, and the 18 frame columns run from texel 2
    // to 19, so s goes from 2/32 to 20/32.
    GxGlTextureRef* ref = GxGlTexture::Create(px.data(), 20, 10, true);
    ASSERT_NE(ref, nullptr);
    EXPECT_FLOAT_EQ(ref->s0, 2.0f / 32);
    EXPECT_FLOAT_EQ(ref->t0, 2.0f / 16);
    EXPECT_FLOAT_EQ(ref->s1, 20.0f / 32);
    EXPECT_FLOAT_EQ(ref->t1, 10.0f / 16);
    EXPECT_EQ(ref->x0, 2);
    EXPECT_EQ(ref->y0, 2);
    EXPECT_EQ(ref->x1, 19);
    EXPECT_EQ(ref->y1, 9);
    GxGlTexture::Drop(ref);
}

// Turns a channel of 0 to 255 into 16.16 fixed point, rounded: 255 gives 65536, which is one, and
// 51 gives 13107.
GLfixed F(int v) { return (GLfixed)((float)v * (1.0f / 255.0f) * 65536.0f + 0.5f); }

TEST_F(GlTextureTest, TextureEnvironmentReproducesTheColourTransform)
{
    std::vector<uint32_t> px(4, 0xFFFFFFFFu);
    GxGlTextureRef* ref = GxGlTexture::Create(px.data(), 2, 2, false);
    ASSERT_NE(ref, nullptr);
    GxPaintTarget target;
    struct Case {
        const char* what;
        GxColorXform xform;
        GLenum mode;
        GLfixed colour[4];
        GLfixed env[3];
    };
    const GLfixed one = 0x10000;
    // Without addends, modulating by the colour is enough. With them, blend mode goes from the
    // colour at texel 0 to the environment at texel 1: red with multiplier 100 and addend 20 runs
    // from 20 to 120. The environment stops at one, so 250 + 100 = 350 becomes 255. Alpha travels
    // in the colour's fourth value.
    const Case cases[] = {
        {"identity", GxColorXform::Identity(), kGlReplace, {one, one, one, one}, {0, 0, 0}},
        {"alpha only", GxColorXform::Make(255, 255, 255, 0, 0, 0, 128), kGlModulate, {one, one, one, F(128)},
         {0, 0, 0}},
        {"multipliers", GxColorXform::Make(200, 100, 50, 0, 0, 0, 255), kGlModulate,
         {F(200), F(100), F(50), one}, {0, 0, 0}},
        // addend + multiplier x texel: the environment is their sum.
        {"addends", GxColorXform::Make(100, 50, 0, 20, 40, 60, 90), kGlBlend, {F(20), F(40), F(60), F(90)},
         {(GLfixed)(120 / 255.0f * 65536 + 0.5f), (GLfixed)(90 / 255.0f * 65536 + 0.5f),
          (GLfixed)(60 / 255.0f * 65536 + 0.5f)}},
        {"sum above one", GxColorXform::Make(250, 0, 0, 100, 0, 0, 255), kGlBlend, {F(100), 0, 0, one},
         {one, 0, 0}},
    };
    for (const Case& c : cases) {
        // The record is not reset between cases, so a quad that failed to set its state would show
        // the previous case's values.
        DrawGlQuad(target, c.xform, false, *ref);
        EXPECT_EQ(rec.envMode, (GLfixed)c.mode) << c.what;
        // One unit of 65536 is allowed for rounding in the float conversion.
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(rec.colour[i], c.colour[i], 1) << c.what << " colour " << i;
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(rec.envColour[i], c.env[i], 1) << c.what << " environment " << i;
        // The record starts at zero, so the identity case also shows that the environment colour
        // is set even under replace mode.
        EXPECT_EQ(rec.envColour[3], one) << c.what;
    }

    // Filtering: nearest unscaled, linear scaled or resampled; edges clamped.
    auto filterAfter = [&](bool scaled) {
        // Emptied first so that only this quad's calls count. The locals start at 0, which matches
        // none of the expected values, so a quad that relied on parameters set earlier would fail.
        rec.params.clear();
        DrawGlQuad(target, GxColorXform::Identity(), scaled, *ref);
        GLfixed min = 0, mag = 0, s = 0, t = 0;
        for (auto [p, v] : rec.params)
            (p == kGlTextureMinFilter ? min : p == kGlTextureMagFilter ? mag : p == kGlTextureWrapS ? s : t) = v;
        EXPECT_EQ(min, mag);
        EXPECT_EQ(s, (GLfixed)kGlClampToEdge);
        EXPECT_EQ(t, (GLfixed)kGlClampToEdge);
        return min;
    };
    EXPECT_EQ(filterAfter(false), (GLfixed)kGlNearest);
    EXPECT_EQ(filterAfter(true), (GLfixed)kGlLinear);
    // Set by hand on a small texture: the filter follows this flag, not the texture's size.
    ref->texture->resampled = 1;
    EXPECT_EQ(filterAfter(false), (GLfixed)kGlLinear);
    GxGlTexture::Drop(ref);
}

TEST_F(GlTextureTest, SlotSetHoldsExactlyTheSlotsWithTextures)
{
    std::vector<uint32_t> px(16, 0xFF00FF00u);
    GxGlTextureRef* slots[5] = {};
    // Store takes the slot by reference, and ReleaseAll later clears these very variables, so a
    // slot must stay where it is while it is in the set.
    for (GxGlTextureRef*& s : slots)
        GxGlTextureSet::Store(s, GxGlTexture::Create(px.data(), 4, 4, false));
    // A texture shared by a second reference lives until both are dropped.
    GxGlTextureRef* shared = nullptr;
    GxGlTextureRef* copy = new GxGlTextureRef(*slots[0]);
    // Copying a reference does not raise the count. Without this step, releasing the first slot
    // would delete the texture while the second still used it.
    copy->texture->refCount++;
    GxGlTextureSet::Store(shared, copy);
    EXPECT_EQ(SetSize(), 6);
    // Read now, because releasing the slot sets it to null.
    const GLuint sharedName = slots[0]->texture->name;

    GxGlTextureSet::ReleaseSlot(slots[0]);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(SetSize(), 5);
    EXPECT_TRUE(rec.deleted.empty()) << "the other reference keeps it";
    EXPECT_EQ(shared->texture->refCount, 1);

    GxGlTextureSet::ReleaseAll();
    EXPECT_EQ(SetSize(), 0);
    for (GxGlTextureRef* s : slots)
        EXPECT_EQ(s, nullptr);
    EXPECT_EQ(shared, nullptr);
    // Four unshared textures and the shared one: five names for five slots, the shared one deleted
    // only when its last reference goes.
    EXPECT_EQ(rec.deleted.size(), 5u);
    EXPECT_EQ(std::count(rec.deleted.begin(), rec.deleted.end(), sharedName), 1);
    GxGlTextureSet::ReleaseAll();  // empty: nothing
    EXPECT_EQ(rec.deleted.size(), 5u);
}

TEST_F(GlTextureTest, FreedFramesAndChangedCanvasesReleaseTheirTextures)
{
    GxSpriteResource* art = SpriteOf("art", {{RandomPicture(12, 9, 1, true), 0, 0}, {RandomPicture(7, 5, 2, false), 1, 1}});
    GxCanvasResource* canvas = CanvasOf(RandomPicture(10, 10, 3, true));
    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    GxRenderEngine* engine = new GxRenderEngine(TheDisplay().screen);
    Wrap();  // the engine's set-up dropped every texture; record from here
    GxSprite* a = new GxSprite(art, nullptr);
    GxSprite* b = new GxSprite(art, nullptr);
    // The two sprites show different frames of one resource, so two frames and the canvas make
    // three textures.
    b->SetFrame(1);
    GxCanvas* c = new GxCanvas(canvas, nullptr);
    for (GxNode* n : std::initializer_list<GxNode*>{a, b, c})
        engine->tree->AttachNode(nullptr, n);
    engine->Draw();
    EXPECT_EQ(SetSize(), 3);
    EXPECT_EQ(rec.uploads.size(), 3u);
    engine->Draw();
    EXPECT_EQ(rec.uploads.size(), 3u) << "textures are kept from frame to frame";

    // Changed pixels: the canvas's texture goes and is made again.
    canvas->block.pixels[0] = 0xFFFFFFFFu;
    // The slot is emptied by the refresh itself, before the next draw, and the two frames keep
    // theirs.
    canvas->Refresh();
    EXPECT_EQ(SetSize(), 2);
    EXPECT_EQ(rec.deleted.size(), 1u);
    engine->Draw();
    EXPECT_EQ(SetSize(), 3);
    EXPECT_EQ(rec.uploads.size(), 4u);
    // restorecanvas drops it directly.
    canvas->block.ReleaseTexture();
    EXPECT_EQ(SetSize(), 2);
    EXPECT_EQ(rec.deleted.size(), 2u);
    // Makes the canvas's texture a third time, so three slots are filled again when the engine
    // goes.
    engine->Draw();

    // The nodes go; the resources and their textures stay until they go too.
    delete engine;
    EXPECT_EQ(SetSize(), 3);
    delete art;
    EXPECT_EQ(SetSize(), 1) << "freed frames leave no slot behind";
    EXPECT_EQ(rec.deleted.size(), 4u);
    delete canvas;
    EXPECT_EQ(SetSize(), 0);
    // Matches the uploads: three at first and two remakes of the canvas make five, each deleted
    // once.
    EXPECT_EQ(rec.deleted.size(), 5u);
}

TEST_F(GlTextureTest, TexturesOfALostContextAreRebuiltNotDeleted)
{
    GxSpriteResource* art = SpriteOf("art", {{RandomPicture(30, 20, 4, true), 0, 0}});
    GxCanvasResource* canvas = CanvasOf(RandomPicture(16, 12, 5, false));
    GxRenderEngine* engine = new GxRenderEngine(TheDisplay().screen);
    // Three sprites share one frame, so with the canvas there are two textures, not four.
    for (int i = 0; i < 3; i++) {
        GxSprite* s = new GxSprite(art, nullptr);
        s->SetPosition(GxFixedFromPixel(10 * i), GxFixedFromPixel(7 * i));
        engine->tree->AttachNode(nullptr, s);
    }
    GxCanvas* c = new GxCanvas(canvas, nullptr);
    c->SetPosition(GxFixedFromPixel(30), GxFixedFromPixel(30));
    engine->tree->AttachNode(nullptr, c);
    engine->Draw();
    const Picture565 before = ReadGlScreen(64, 64);
    EXPECT_EQ(SetSize(), 2);

    // The context is lost; the engine sets the same mode again and sets its
    // surface up anew.
    const uint32_t generation = TheGlesDriver().generation;
    SDL_Surface* s = cevideo_set_mode(64, 64, 16, SDL_OPENGL);
    ASSERT_TRUE(s && (s->flags & SDL_OPENGL));
    ASSERT_EQ(TheGlesDriver().generation, generation + 1);
    // Wrapped after the mode is set and before Init, so that a delete call made while Init empties
    // the slots would be recorded.
    Wrap();
    engine->Init(s, GxRect{0, 0, 63, 63});
    EXPECT_EQ(SetSize(), 0);
    EXPECT_TRUE(rec.deleted.empty()) << "names of the old context mean nothing in the new one";
    engine->Draw();
    EXPECT_EQ(SetSize(), 2);
    EXPECT_EQ(rec.uploads.size(), 2u);
    const Picture565 after = ReadGlScreen(64, 64);
    // No tolerance: the rebuilt textures must give exactly the same frame.
    EXPECT_EQ(Compare565(before, after, 0).beyond, 0);

    // The software path after OpenGL ES: the slots still hold textures of a
    // context that is gone; freeing them makes no GL call.
    s = cevideo_set_mode(64, 64, 16, 0);
    ASSERT_FALSE(s->flags & SDL_OPENGL);
    engine->Init(s, GxRect{0, 0, 63, 63});
    delete engine;
    delete art;
    delete canvas;
    EXPECT_EQ(SetSize(), 0);
    EXPECT_TRUE(rec.deleted.empty());
}

TEST_F(GlTextureTest, PixelsPutOnAGlScreenAreOnePixelEach)
{
    GxRenderEngine* engine = new GxRenderEngine(TheDisplay().screen);
    // Drawn first, so that the screen is black before the single pixels are put on it.
    engine->Draw();
    GxSurfaceAccess access(engine->paintTarget);
    access.PutPixel(5, 7, 0x10FF8000u);  // alpha ignored: drawn opaque
    access.PutPixel(63, 0, 0xFF0000FFu);
    // One past the last column. Every pixel is compared below, so a write that wrapped round to
    // the next row would show at (0, 1).
    access.PutPixel(64, 0, 0xFFFFFFFFu);  // outside: nothing
    access.PutPixel(-1, 3, 0xFFFFFFFFu);
    const Picture565 p = ReadGlScreen(64, 64);
    ASSERT_FALSE(p.px.empty());
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // In RGB565 the orange FF8000 becomes red 31, green 128 / 4 = 32 and blue 0, which is
            // 0xF800 + 0x0400 = 0xFC00; full blue is 0x001F.
            const uint16_t want = (x == 5 && y == 7) ? 0xFC00 : (x == 63 && y == 0) ? 0x001F : 0;
            EXPECT_EQ(p.At(x, y), want) << x << "," << y;
        }
    delete engine;
}

} // namespace
