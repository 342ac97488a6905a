// Blitters and paint targets: opaque runs against SDL's own blit and fill,
// translucent runs against SDL's per-pixel alpha blit, a table of every
// transform class on both destination families, and the RGB565 pair path;
// the RGB565 family at every width of its lanes (plain loops, SSE2, AVX2).
#include "sprite/GxBlitters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "SurfaceFixtures.h"

namespace {

// Keeps SDL's video running for the whole test program, since the tests create and blit surfaces
// without starting SDL themselves.
struct SdlVideo : ::testing::Environment {
    void SetUp() override { SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE); }
    void TearDown() override { SDL_Quit(); }
};
// The variable exists only so that the registration runs during static initialisation, ahead of
// the tests. GoogleTest owns the environment and deletes it.
const auto* const kSdl = ::testing::AddGlobalTestEnvironment(new SdlVideo);

// Copies row by row, because the surface's pitch need not equal w * 4. The caller frees the
// surface.
SDL_Surface* MakeArgb(int w, int h, const std::vector<uint32_t>& px)
{
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    for (int y = 0; y < h; y++)
        memcpy((uint8_t*)s->pixels + y * s->pitch, &px[(size_t)y * w], (size_t)w * 4);
    return s;
}

// Source run of kind 3 or 4 built from 0xAARRGGBB words.
std::vector<uint8_t> RunOf(const uint32_t* px, int n, int kind)
{
    // On a little-endian machine a word 0xAARRGGBB lies in memory as blue, green, red, alpha.
    // Taking the first three bytes of it therefore drops just the alpha, which is what a kind 3
    // run looks like.
    std::vector<uint8_t> out;
    for (int i = 0; i < n; i++) {
        uint8_t b[4];
        memcpy(b, &px[i], 4);
        out.insert(out.end(), b, b + kind);
    }
    return out;
}

GxColorXform Xf(uint8_t mR, uint8_t mG, uint8_t mB, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t alpha)
{
    return GxColorXform::Make(mR, mG, mB, aR, aG, aB, alpha);
}

// SDL's plain blit of the same picture is the reference. The whole surfaces are compared, so both
// must start with equal contents, and they are made with equal arguments for that.
TEST(GxBlitters, OpaqueRunsMatchSdlBlit)
{
    const int w = 37, h = 9;
    std::mt19937 rng(7);
    std::vector<uint32_t> px((size_t)w * h);
    for (auto& p : px)
        p = 0xFF000000u | (rng() & 0xFFFFFF);
    SDL_Surface* src = MakeArgb(w, h, px);
    // Clearing the source's alpha flag makes SDL copy the colours instead of blending them, which
    // is what the reference needs.
    SDL_SetAlpha(src, 0, 255);
    for (int kind : {3, 4}) {
        for (int level : {0, 1, 2}) {
            SDL_Surface* ref = MakeRandom565(w, h, 3);
            SDL_Surface* dst = MakeRandom565(w, h, 3);
            SDL_BlitSurface(src, nullptr, ref, nullptr);
            GxPaintTarget t(dst);
            t.blitters = GxBlitters::Family565(level);
            GxBlitFn solid = t.PickBlitter(false, GxColorXform::Identity());
            GxBlitFn translucent = t.PickBlitter(true, GxColorXform::Identity());
            for (int y = 0; y < h; y++) {
                auto run = RunOf(&px[(size_t)y * w], w, kind);
                // Alternate rows through the solid and the translucent
                // blitter: alpha-255 pixels come out the same through both.
                (y % 2 ? solid : translucent)(t, t.pixels + y * t.pitch, run.data(), kind, w,
                                              GxColorXform::Identity());
            }
            EXPECT_EQ(Bytes(ref), Bytes(dst)) << "kind " << kind << " level " << level;
            SDL_FreeSurface(ref);
            SDL_FreeSurface(dst);
        }
    }
    SDL_FreeSurface(src);
}

// Fills a rectangle inside a larger surface, so the comparison also shows that nothing beside the
// run is touched. The run's bytes are in the order blue, green, red.
TEST(GxBlitters, SingleColourRunsMatchSdlFill)
{
    const uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {200, 100, 50}, {7, 250, 129}};
    for (auto& c : colours) {
        SDL_Surface* ref = MakeRandom565(20, 6, 1);
        SDL_Surface* dst = MakeRandom565(20, 6, 1);
        SDL_Rect r = {3, 1, 12, 4};
        SDL_FillRect(ref, &r, SDL_MapRGB(ref->format, c[0], c[1], c[2]));
        GxPaintTarget t(dst);
        std::vector<uint8_t> run;
        for (int i = 0; i < 12; i++)
            run.insert(run.end(), {c[2], c[1], c[0]});
        // Rows 1 to 4 from column 3, twelve pixels each, are the rectangle SDL filled; a screen
        // pixel takes two bytes, hence the offset 3 * 2.
        for (int y = 1; y < 5; y++)
            t.PickBlitter(false, GxColorXform::Identity())(t, t.pixels + y * t.pitch + 3 * 2, run.data(), 3, 12,
                                                           GxColorXform::Identity());
        EXPECT_EQ(Bytes(ref), Bytes(dst));
        SDL_FreeSurface(ref);
        SDL_FreeSurface(dst);
    }
}

// SDL blends with fewer alpha bits than the blitters do, so the results are compared field by
// field, with one step of difference allowed, instead of byte for byte.
TEST(GxBlitters, TranslucentRunsWithinOneStepOfSdlAlphaBlit)
{
    const int w = 64, h = 16;
    std::mt19937 rng(11);
    std::vector<uint32_t> px((size_t)w * h);
    // The alphas are 0, 8, 16 and so on up to 240. The loop below then makes every fifth pixel of
    // the first row opaque.
    for (auto& p : px)
        p = (rng() & 0xFFFFFF) | ((uint32_t)(rng() % 31 * 8) << 24);
    // SDL's RGB565 alpha blit works with 5-bit alpha and copies from 248 up;
    // alphas that are multiples of 8 below 248 keep it comparable. Opaque
    // pixels too:
    for (int i = 0; i < w; i += 5)
        px[(size_t)i] |= 0xFF000000u;
    SDL_Surface* src = MakeArgb(w, h, px);
    SDL_SetAlpha(src, SDL_SRCALPHA, 255);
    SDL_Surface* ref = MakeRandom565(w, h, 5);
    SDL_BlitSurface(src, nullptr, ref, nullptr);
    for (int level : {0, 1, 2}) {
        SDL_Surface* dst = MakeRandom565(w, h, 5);
        GxPaintTarget t(dst);
        t.blitters = GxBlitters::Family565(level);
        GxBlitFn blit = t.PickBlitter(true, GxColorXform::Identity());
        for (int y = 0; y < h; y++) {
            // Runs of the row's own length from one pixel up.
            auto run = RunOf(&px[(size_t)y * w], w, 4);
            // Row 0 is drawn as one run of 64, row 1 in runs of 5, row 2 in runs of 10, and row 13
            // in single pixels, as 65 % 64 is 1. The lower bound of 1 keeps the loop below moving
            // if the remainder were 0. The last run of a row is cut to what is left, so row 1 ends
            // with a run of 4.
            const int n = y == 0 ? w : std::max(1, (y * 5) % w);
            for (int x = 0; x < w; x += n)
                blit(t, t.pixels + y * t.pitch + x * 2, run.data() + x * 4, 4, std::min(n, w - x),
                     GxColorXform::Identity());
        }
        auto a = Bytes(ref), b = Bytes(dst);
        int worst = 0;
        // Each screen pixel is two bytes; its fields are compared one by one, since a difference
        // of one step in red would look large in the packed value.
        for (size_t i = 0; i < a.size(); i += 2) {
            uint16_t p, q;
            memcpy(&p, &a[i], 2);
            memcpy(&q, &b[i], 2);
            worst = std::max({worst, std::abs((p >> 11) - (q >> 11)), std::abs(((p >> 5) & 63) - ((q >> 5) & 63)),
                              std::abs((p & 31) - (q & 31))});
        }
        EXPECT_LE(worst, 1) << "level " << level;
        SDL_FreeSurface(dst);
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(ref);
}

// Checks only which member is picked, without drawing. A multiplier below 255 or an addition above
// 0 makes a colour transform, an alpha below 255 an alpha transform, and both together the
// combined member.
TEST(GxBlitters, PickBlitterFollowsTheFlags)
{
    SDL_Surface* s = Make565(4, 4);
    GxPaintTarget t(s);
    const GxBlitterSet& b = *t.blitters;
    GxColorXform identityWithAlpha = GxColorXform::Identity();
    identityWithAlpha.hasAlpha = 1; // identity is tested first
    GxColorXform unclassified = Xf(10, 255, 255, 0, 0, 0, 255);
    // With all three flags cleared no class fits, although the multiplier of 10 is still there:
    // the choice goes by the flags, not by the values, and gives a null pointer.
    unclassified.identity = unclassified.hasAlpha = unclassified.hasColor = 0;
    struct Case {
        GxColorXform x;
        GxBlitFn solid, translucent;
    } cases[] = {
        {GxColorXform::Identity(), b.blitSolid, b.blitTranslucent},
        {identityWithAlpha, b.blitSolid, b.blitTranslucent},
        {Xf(10, 255, 255, 0, 0, 0, 255), b.blitSolidColor, b.blitTranslucentColor},
        {Xf(255, 255, 255, 0, 5, 0, 255), b.blitSolidColor, b.blitTranslucentColor},
        {Xf(255, 255, 255, 0, 0, 0, 200), b.blitSolidAlpha, b.blitTranslucentAlpha},
        {Xf(9, 255, 255, 0, 0, 0, 200), b.blitSolidColorAlpha, b.blitTranslucentColorAlpha},
        {unclassified, nullptr, nullptr},
    };
    for (auto& c : cases) {
        EXPECT_EQ(t.PickBlitter(false, c.x), c.solid);
        EXPECT_EQ(t.PickBlitter(true, c.x), c.translucent);
    }
    SDL_FreeSurface(s);
}

// One source pixel over one destination pixel through a chosen member, onto a
// 32-bit buffer and onto RGB565; expectations worked by hand from the formulas.
struct PixelCase {
    // Shown when the case fails, so that the formula at fault can be found from the message.
    const char* name;
    // Chooses between the solid and the translucent members; a solid run takes no weight from the
    // source's alpha byte.
    bool translucentRun;
    GxColorXform xform;
    // Bytes per source pixel: 2 is RGB565, 3 has no alpha, 4 has alpha in its last byte.
    int kind;
    uint32_t src;      // 0xAARRGGBB (kind 2: the RGB565 value in the low 16 bits)
    uint32_t dst;      // 0xAARRGGBB of the 32-bit destination
    // The top byte counts as well: blended pixels store the weight there and opaque ones 255,
    // while a solid kind 4 run keeps the source's own alpha.
    uint32_t expect32; // 0xAARRGGBB
};

// Two cases traced. Colour on red 200 gives 10 + 128 * 200 / 256 = 110, or 6E. Alpha 128 of red
// 200 over 0 gives 200 * 128 >> 8 = 100, or 64, and of green 100 over 255 gives (255 * 127 + 100 *
// 128) >> 8 = 176, or B0.
TEST(GxBlitters, EveryTransformClassOnBuffers)
{
    const GxColorXform id = GxColorXform::Identity();
    const GxColorXform colour = Xf(128, 255, 0, 10, 0, 7, 255);
    // A multiplier of 128 on a source alpha of 255 gives a weight of 255 * 128 >> 8 = 127, so the
    // translucent alpha cases end with 7F in the top byte and the solid ones with 80.
    const GxColorXform alpha = Xf(255, 255, 255, 0, 0, 0, 128);
    const GxColorXform both = Xf(128, 255, 0, 10, 0, 7, 128);
    const PixelCase cases[] = {
        {"solid kind 3 expands with alpha 255", false, id, 3, 0x00C86432, 0x11223344, 0xFFC86432},
        {"solid kind 4 copies the word", false, id, 4, 0x40C86432, 0x11223344, 0x40C86432},
        {"solid kind 2 expands 565", false, id, 2, 0xFFFF, 0, 0xFFF8FCF8},
        {"colour: a + m*s/256", false, colour, 3, 0x00C83264, 0, 0xFF6E3107},
        {"colour saturates", false, Xf(255, 255, 255, 200, 0, 0, 255), 3, 0x00FF0000, 0, 0xFFFF0000},
        {"alpha blends with the multiplier", false, alpha, 3, 0x00C86400, 0x0900FFFF, 0x8064B07E},
        {"equal colours at 128 lose a step", false, alpha, 3, 0x00FFFFFF, 0xFFFFFFFF, 0x80FEFEFE},
        {"colour and alpha", false, both, 3, 0x00C83264, 0x00000000, 0x80371803},
        {"translucent 255 copies", true, id, 4, 0xFF102030, 0x11223344, 0xFF102030},
        {"translucent 0 leaves", true, id, 4, 0x00102030, 0x11223344, 0x11223344},
        {"translucent 128 blends", true, id, 4, 0x80FF0000, 0x2200FF00, 0x807F7E00},
        {"translucent kind 3 is solid", true, id, 3, 0x00102030, 0x11223344, 0xFF102030},
        {"translucent colour 0 leaves", true, colour, 4, 0x00C83264, 0x11223344, 0x11223344},
        {"translucent colour 255", true, colour, 4, 0xFFC83264, 0, 0xFF6E3107},
        {"translucent colour 128", true, colour, 4, 0x80C83264, 0, 0x80371803},
        {"translucent alpha kind 4: w = A*mA >> 8", true, alpha, 4, 0xFFFF0000, 0x00000000, 0x7F7E0000},
        {"translucent alpha kind 3: w = mA*255 >> 8", true, alpha, 3, 0x00FF0000, 0x00000000, 0x7F7E0000},
        {"translucent alpha 0 still rewrites", true, alpha, 4, 0x00FF0000, 0xFF0000FF, 0x000000FE},
        {"translucent colour alpha", true, both, 4, 0xFFC83264, 0x00000000, 0x7F361803},
    };
    for (const auto& c : cases) {
        uint32_t dst = c.dst;
        GxPaintTarget t;
        // The target writes straight into the local word, so the result can be read from dst
        // without copying back. The surface made for it is freed after each case.
        ASSERT_TRUE(GxPaintTarget::FromBuffer(t, &dst, 1, 1));
        uint8_t src[4];
        // All four bytes are copied whatever the kind; the blitter reads the first two, three or
        // four of them.
        memcpy(src, &c.src, 4);
        GxBlitFn f = t.PickBlitter(c.translucentRun, c.xform);
        ASSERT_NE(f, nullptr) << c.name;
        f(t, t.pixels, src, c.kind, 1, c.xform);
        EXPECT_EQ(dst, c.expect32) << c.name << std::hex << " got " << dst;
        SDL_FreeSurface(t.surface);
    }
}

// Packing cuts red and blue to 5 bits and green to 6. C86432 has 200 >> 3 = 25, 100 >> 2 = 25 and
// 50 >> 3 = 6, which pack to CB26. The colour result 6E3107 packs to 6980 in the same way.
TEST(GxBlitters, EveryTransformClassOnTheScreen)
{
    // The same members onto RGB565: the 32-bit results packed, except where
    // the destination's own 565 value is blended.
    const GxColorXform colour = Xf(128, 255, 0, 10, 0, 7, 255);
    const GxColorXform alpha = Xf(255, 255, 255, 0, 0, 0, 128);
    // The weights 128 and 127 give red 55 and 54 here, and both become 6 after the shift by 3.
    // That is why the solid and the translucent forms of this transform expect the same 30C0.
    const GxColorXform both = Xf(128, 255, 0, 10, 0, 7, 128);
    struct Case {
        const char* name;
        bool translucentRun;
        GxColorXform xform;
        int kind;
        uint32_t src;
        // Unlike the 32-bit cases there is no alpha to check. A weight of 0 still shows: red 31
        // expands to 248, 248 * 255 >> 8 is 247, and that packs to 30.
        uint16_t dst, expect;
    } cases[] = {
        {"solid kind 4 packs, alpha ignored", false, GxColorXform::Identity(), 4, 0x10C86432, 0, 0xCB26},
        {"solid kind 2 copies", false, GxColorXform::Identity(), 2, 0x1234, 0xFFFF, 0x1234},
        {"colour", false, colour, 3, 0x00C83264, 0, 0x6980},
        {"colour on kind 2", false, colour, 2, 0xF800, 0, (uint16_t)((((10 + 248 * 128 / 256) >> 3) << 11) | 0)},
        {"alpha kind 3", false, alpha, 3, 0x00F80000, 0x001F, (uint16_t)((((248 * 128) >> 8 >> 3) << 11) | ((248 * 127) >> 8 >> 3))},
        {"colour alpha", false, both, 3, 0x00C83264, 0, (uint16_t)(((0x37 >> 3) << 11) | ((0x18 >> 2) << 5) | (3 >> 3))},
        {"translucent 0 leaves", true, GxColorXform::Identity(), 4, 0x00FFFFFF, 0x1234, 0x1234},
        {"translucent 255 packs", true, GxColorXform::Identity(), 4, 0xFFC86432, 0x1234, 0xCB26},
        {"translucent colour kind 2", true, colour, 2, 0xF800, 0, (uint16_t)((((10 + 248 * 128 / 256) >> 3) << 11) | 0)},
        {"translucent colour 128", true, colour, 4, 0x80C83264, 0, 0x30C0},
        {"translucent colour 255", true, colour, 4, 0xFFC83264, 0x1234, 0x6980},
        {"translucent colour 0 leaves", true, colour, 4, 0x00C83264, 0x1234, 0x1234},
        {"translucent colour alpha", true, both, 4, 0xFFC83264, 0, 0x30C0},
        {"translucent alpha 0 still rewrites", true, alpha, 4, 0x00000000, 0xF800, (uint16_t)(((248 * 255 >> 8) >> 3) << 11)},
    };
    for (const auto& c : cases) {
        SDL_Surface* s = Make565(1, 1);
        // The one pixel is set directly, so that blending starts from a known value.
        memcpy(s->pixels, &c.dst, 2);
        GxPaintTarget t(s);
        uint8_t src[4];
        memcpy(src, &c.src, 4);
        GxBlitFn f = t.PickBlitter(c.translucentRun, c.xform);
        ASSERT_NE(f, nullptr) << c.name;
        f(t, t.pixels, src, c.kind, 1, c.xform);
        uint16_t got;
        memcpy(&got, s->pixels, 2);
        EXPECT_EQ(got, c.expect) << c.name << std::hex << " got " << got;
        SDL_FreeSurface(s);
    }
}

// Moves d towards s by w / 256. The right shift rounds down, so a small negative difference still
// costs a whole step.
int LoneField(int d, int s, int w) { return d + (((s - d) * w) >> 8); }
// Adding 64 keeps the product from going negative for any difference of 5-bit or 6-bit fields, the
// lowest being -63. The bias is taken off again as w >> 2, which is 64 * w / 256 rounded down, so
// the rounding differs from that of a lone pixel.
int PairField(int d, int s, int w) { return d + (((s - d + 64) * w) >> 8) - (w >> 2); }

// Blends the three fields separately and packs them again; lone says which of the two roundings
// the pixel gets.
uint16_t Model565(uint16_t D, uint16_t S, int w, bool lone)
{
    auto f = lone ? LoneField : PairField;
    return (uint16_t)((f(D >> 11, S >> 11, w) << 11) | (f((D >> 5) & 63, (S >> 5) & 63, w) << 5) |
                      f(D & 31, S & 31, w));
}

// A kind 2 alpha run rounds differently depending on whether a pixel is handled alone or as one of
// a pair, and the addresses of both pointers decide that. The test fixes which pixel gets which
// rounding, so a change to how runs are split shows up here.
TEST(GxBlitters, Rgb565AlphaRunPairsFollowAlignment)
{
    // Both pointers misaligned, odd count: first and last pixels lone, the rest paired.
    alignas(4) uint16_t dstBuf[24], srcBuf[24], model[24];
    std::mt19937 rng(3);
    for (int w : {2, 77, 128, 254}) {
        for (int dOff : {0, 1}) {
            for (int sOff : {0, 1}) {
                for (int n : {1, 2, 5, 8, 11, 17, 22}) {
                    // All 24 entries are filled, more than any run covers. Entries outside the run
                    // keep their value in the model, so a write beyond either end is noticed.
                    for (int i = 0; i < 24; i++) {
                        dstBuf[i] = (uint16_t)rng();
                        srcBuf[i] = (uint16_t)rng();
                        model[i] = dstBuf[i];
                    }
                    uint16_t* d = dstBuf + dOff;
                    uint16_t* s = srcBuf + sOff;
                    // With only one pointer misaligned, no single step could align both, and the
                    // whole run follows the pair rule, an odd last pixel included.
                    bool pairedAll = dOff != sOff;
                    for (int i = 0; i < n; i++) {
                        // With both offsets 1 and n = 8, pixel 0 goes alone, pixels 1 to 6 form
                        // three pairs and pixel 7 is left over alone. With both offsets 0 and n =
                        // 5, only pixel 4 is alone.
                        bool lone = !pairedAll && ((dOff == 1 && i == 0) || (i == n - 1 && (n - dOff) % 2 == 1));
                        // Computed from the destination as it is before the blitter runs, since
                        // the blitter overwrites dstBuf.
                        model[dOff + i] = Model565(d[i], s[i], w, lone);
                    }
                    // This surface only gives the target its RGB565 format; the pixels drawn to
                    // are those at d.
                    SDL_Surface* surf = Make565(1, 1);
                    GxPaintTarget t(surf);
                    t.PickBlitter(false, Xf(255, 255, 255, 0, 0, 0, (uint8_t)w))(
                        t, (uint8_t*)d, (const uint8_t*)s, 2, n, Xf(255, 255, 255, 0, 0, 0, (uint8_t)w));
                    SDL_FreeSurface(surf);
                    for (int i = 0; i < 24; i++)
                        ASSERT_EQ(dstBuf[i], model[i]) << "w " << w << " offsets " << dOff << sOff << " n " << n << " i " << i;
                }
            }
        }
    }
    // A worked example: w = 2 and a field difference of -1.
    EXPECT_EQ(LoneField(10, 9, 2), 9);
    // The lone rule has -1 * 2 >> 8 = -1 and drops to 9. The pair rule has 63 * 2 >> 8 = 0, less 2
    // >> 2 = 0, and stays at 10.
    EXPECT_EQ(PairField(10, 9, 2), 10);
}

TEST(GxBlitters, LongTranslucentRunsOntoRgb565AreExact)
{
    // Runs long enough for the wide paths, against the per-pixel rule:
    // alpha 255 packs, 0 keeps, else Blend per 8-bit channel, then packs.
    std::mt19937 rng(17);
    // The lengths lie just below, at and just above eight pixels, then at sixteen and one short of
    // thirty-two, so that whole groups as well as leftovers occur. Offset 1 moves the destination
    // by one pixel, to an address that is not a multiple of four.
    for (int n : {7, 8, 9, 16, 31}) {
        for (int offset : {0, 1}) {
            std::vector<uint32_t> px((size_t)n);
            for (auto& p : px) {
                // A quarter of the pixels is transparent and a quarter opaque, so groups mixing
                // the three rules are common; evenly random alphas would hardly ever hit 0 or 255.
                int pick = (int)(rng() % 4);
                uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
                p = a << 24 | (rng() & 0xFFFFFF);
            }
            auto run = RunOf(px.data(), n, 4);
            // One pixel wider than the run: it makes room for offset 1, and at either offset
            // leaves one pixel that must stay as it was.
            SDL_Surface* s = Make565(n + 1, 1);
            std::vector<uint16_t> before((size_t)n + 1), expect((size_t)n + 1);
            for (auto& v : before)
                v = (uint16_t)rng();
            memcpy(s->pixels, before.data(), before.size() * 2);
            expect = before;
            for (int i = 0; i < n; i++) {
                unsigned a = px[(size_t)i] >> 24, r = (px[(size_t)i] >> 16) & 255, g = (px[(size_t)i] >> 8) & 255,
                         b = px[(size_t)i] & 255;
                uint16_t D = before[(size_t)(i + offset)];
                // The destination is widened to 8 bits a channel with its low bits 0, so a red
                // field of 31 counts as 248, not 255.
                unsigned dr = (D >> 8) & 0xF8, dg = (D >> 3) & 0xFC, db = (D << 3) & 0xF8;
                if (a == 0)
                    continue;
                // Opaque pixels skip the blend, which would darken them: at weight 255 a channel
                // of 255 comes out as 255 * 255 >> 8 = 254.
                if (a != 255) {
                    r = GxBlitters::Blend(dr, r, a);
                    g = GxBlitters::Blend(dg, g, a);
                    b = GxBlitters::Blend(db, b, a);
                }
                expect[(size_t)(i + offset)] = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
            }
            GxPaintTarget t(s);
            t.PickBlitter(true, GxColorXform::Identity())(t, t.pixels + offset * 2, run.data(), 4, n,
                                                          GxColorXform::Identity());
            std::vector<uint16_t> got((size_t)n + 1);
            memcpy(got.data(), s->pixels, got.size() * 2);
            EXPECT_EQ(got, expect) << "n " << n << " offset " << offset;
            SDL_FreeSurface(s);
        }
    }
}

// A straightforward per-pixel model of every member, written from the
// formulas: 8-bit channels, T(s) = a + m*s/256 saturated at 255, Blend, and
// the RGB565 pair/lone rule for kind-2 alpha runs, chosen by the alignment of
// the two pointers. The optimised loops must reproduce it byte for byte.
namespace model {

// Channels as 8-bit values held in unsigned, so that sums and products do not overflow before they
// are clamped or shifted.
struct Ch {
    unsigned r, g, b, a;
};

// Reads one pixel of a run. Kinds 2 and 3 carry no alpha and count as 255. The RGB565 fields are
// shifted up with low bits 0, so the brightest pixel is 248, 252, 248.
Ch Source(const uint8_t* p, int kind)
{
    if (kind == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return {(unsigned)(v >> 8) & 0xF8, (unsigned)(v >> 3) & 0xFC, (unsigned)(v << 3) & 0xFF, 255};
    }
    return {p[2], p[1], p[0], kind == 4 ? p[3] : 255u};
}

// Reads a destination pixel. On 16-bit targets the masks, shifts and losses come from the target,
// so one function serves both the 565 and the 555 screen.
Ch Load(const GxPaintTarget& t, const uint8_t* d)
{
    if (t.bytesPerPixel == 4)
        return {d[2], d[1], d[0], d[3]};
    uint16_t p;
    memcpy(&p, d, 2);
    return {((p & t.redMask) >> t.redShift) << t.redLoss, ((p & t.greenMask) >> t.greenShift) << t.greenLoss,
            ((p & t.blueMask) >> t.blueShift) << t.blueLoss, 255};
}

// The inverse of Load. A 16-bit target drops the low bits and the alpha; a 32-bit one stores the
// alpha given by the caller.
void Store(const GxPaintTarget& t, uint8_t* d, Ch c)
{
    if (t.bytesPerPixel == 4) {
        d[0] = (uint8_t)c.b, d[1] = (uint8_t)c.g, d[2] = (uint8_t)c.r, d[3] = (uint8_t)c.a;
        return;
    }
    uint16_t p = (uint16_t)(((c.r >> t.redLoss) << t.redShift) | ((c.g >> t.greenLoss) << t.greenShift) |
                            ((c.b >> t.blueLoss) << t.blueShift));
    memcpy(d, &p, 2);
}

// The product is divided before the addition, and the sum stops at 255: with s = 255, m = 255 and
// a = 200 it would be 454.
unsigned T(unsigned s, unsigned m, unsigned a) { return std::min(255u, a + m * s / 256); }
// The weights add up to 255 but the sum is divided by 256, so blending a colour other than 0 with
// itself gives one less.
unsigned Mix(unsigned d, unsigned v, unsigned w) { return (d * (255 - w) + v * w) >> 8; }

// The lone and pair rules again, with each field masked to its width so that it cannot spill into
// its neighbour.
uint16_t Field565(uint16_t D, uint16_t S, int w, bool lone)
{
    auto f = [&](int d, int s, int mask) {
        int v = lone ? d + (((s - d) * w) >> 8) : d + (((s - d + 64) * w) >> 8) - (w >> 2);
        return v & mask;
    };
    return (uint16_t)(f(D >> 11, S >> 11, 31) << 11 | f((D >> 5) & 63, (S >> 5) & 63, 63) << 5 | f(D & 31, S & 31, 31));
}

// member: 0..3 solid identity, colour, alpha, colour+alpha; 4..7 the same for translucent runs.
void Run(const GxPaintTarget& t, int member, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    // Bit 0 of member means colour and bit 1 alpha; adding 4 gives the translucent run. Member 6
    // is thus translucent with alpha only.
    const bool translucent = member >= 4, colour = member & 1, alpha = member & 2;
    const int bpp = t.bytesPerPixel;
    // These runs are copied as they are. For a solid kind 4 run onto 32 bits this matters: it
    // keeps the source's alpha byte, where the loop below would store 255.
    if (!colour && !alpha && ((bpp == 2 && kind == 2) || (bpp == 4 && kind == 4 && !translucent))) {
        memcpy(d, s, (size_t)n * bpp);
        return;
    }
    if (bpp == 2 && kind == 2 && alpha && !colour && !translucent) {
        // Each misaligned pointer adds 2. A sum of 0 means both are aligned, 4 that neither is,
        // and 2 that they differ, in which case every pixel follows the pair rule.
        unsigned sum = ((uintptr_t)d & 2) + ((uintptr_t)s & 2);
        for (int i = 0; i < n; i++) {
            // At sum 4 the first pixel goes alone and the pairs begin after it; if an odd number
            // remains, the last is alone too.
            bool lone = sum != 2 && ((sum == 4 && i == 0) || (i == n - 1 && (n - (sum == 4)) % 2 == 1 && !(sum == 4 && i == 0)));
            uint16_t D, S;
            memcpy(&D, d + i * 2, 2);
            memcpy(&S, s + i * 2, 2);
            D = Field565(D, S, x.alpha, lone);
            memcpy(d + i * 2, &D, 2);
        }
        return;
    }
    for (int i = 0; i < n; i++, d += bpp, s += kind) {
        Ch p = Source(s, kind);
        // The colour transform comes before any blending and leaves the source's alpha as it was,
        // since the tests on p.a below still need it.
        if (colour)
            p = {T(p.r, x.mul[kGxRed], x.add[kGxRed]), T(p.g, x.mul[kGxGreen], x.add[kGxGreen]),
                 T(p.b, x.mul[kGxBlue], x.add[kGxBlue]), p.a};
        unsigned w;
        if (!alpha) {
            // Without an alpha multiplier, a solid run, a source without alpha and an opaque pixel
            // all overwrite the destination.
            if (!translucent || kind != 4 || p.a == 255) {
                Store(t, d, {p.r, p.g, p.b, 255});
                continue;
            }
            // Transparent pixels leave the destination alone only in the members without an alpha
            // multiplier. The others blend even at weight 0, which lowers every channel above 0 by
            // one step on a 32-bit target.
            if (p.a == 0)
                continue;
            w = p.a;
        } else if (!translucent) {
            w = x.alpha;
        } else {
            // A source without alpha counts as 255 here, so a multiplier of 128 gives 127 and not
            // the 128 a solid run uses.
            w = kind == 4 ? (p.a * x.alpha) >> 8 : (x.alpha * 255u) >> 8;
        }
        Ch q = Load(t, d);
        // The weight is also what goes into the alpha byte of a 32-bit destination; the old alpha
        // is not used.
        Store(t, d, {Mix(q.r, p.r, w), Mix(q.g, p.g, w), Mix(q.b, p.b, w), w});
    }
}

} // namespace model

// Goes through every target, member, transform, source kind, length from 1 to 52 and start offset,
// and stops at the first buffer that differs from the model. The message names the combination
// that failed, which is enough to narrow the loops down to it.
TEST(GxBlitters, EveryMemberMatchesThePerPixelModel)
{
    // Destinations: the RGB565 screen at every width of its lanes (plain
    // loops, eight lanes with SSE2 and with the portable loaders, sixteen
    // with AVX2 where the processor has it), a 555 screen (generic 16-bit
    // family) and a 32-bit buffer.
    SDL_Surface* s565 = Make565(1, 1);
    // With five bits for green as well, this screen does not have the RGB565 layout, so its target
    // keeps the blitters it was constructed with.
    SDL_Surface* s555 = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0x7C00, 0x03E0, 0x001F, 0);
    uint32_t one = 0;
    GxPaintTarget buffer;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(buffer, &one, 1, 1));
    struct Target {
        const char* name;
        GxPaintTarget t;
    };
    std::vector<Target> targets = {{"565 plain", GxPaintTarget(s565)},
                                   {"565 eight lanes", GxPaintTarget(s565)},
                                   {"565 portable", GxPaintTarget(s565)},
                                   {"555", GxPaintTarget(s555)},
                                   {"32", buffer}};
    // The first three targets share one surface and differ only in the set of blitters put in by
    // hand.
    targets[0].t.blitters = GxBlitters::Family565(0);
    targets[1].t.blitters = GxBlitters::Family565(1);
    targets[2].t.blitters = GxBlitters::Family565Portable();
    // The sixteen-lane set is tested only where the processor can run it; elsewhere the test
    // passes without it.
    if (GxBlitters::HasAvx2()) {
        targets.push_back({"565 sixteen lanes", GxPaintTarget(s565)});
        targets.back().t.blitters = GxBlitters::Family565(2);
    }
    // Per class a few transforms: plain, saturating, zero multipliers and
    // alpha 0, 1, 128 and 254.
    const GxColorXform xforms[4][4] = {
        {GxColorXform::Identity(), GxColorXform::Identity(), GxColorXform::Identity(), GxColorXform::Identity()},
        {Xf(200, 180, 255, 20, 0, 10, 255), Xf(0, 255, 128, 255, 7, 0, 255), Xf(255, 255, 255, 0, 1, 0, 255),
         Xf(255, 3, 254, 250, 255, 200, 255)},
        {Xf(255, 255, 255, 0, 0, 0, 128), Xf(255, 255, 255, 0, 0, 0, 0), Xf(255, 255, 255, 0, 0, 0, 1),
         Xf(255, 255, 255, 0, 0, 0, 254)},
        {Xf(128, 255, 0, 10, 0, 7, 128), Xf(255, 40, 90, 200, 100, 250, 3), Xf(0, 0, 0, 255, 255, 255, 0),
         Xf(77, 200, 255, 9, 255, 0, 254)},
    };
    // The ends of the range and its middle, where the copy, skip and blend rules meet and where
    // rounding mistakes show first.
    const unsigned alphas[] = {0, 255, 1, 2, 127, 128, 129, 254};
    std::mt19937 rng(23);
    for (auto& tg : targets) {
        const GxPaintTarget& t = tg.t;
        const int bpp = t.bytesPerPixel;
        for (int member = 0; member < 8; member++) {
            // The row matches the low two bits of the member number, so PickBlitter should choose
            // the very member the model is told to imitate. Identity is repeated four times, each
            // time with new random pixels.
            for (const GxColorXform& x : xforms[member & 3]) {
                GxBlitFn f = t.PickBlitter(member >= 4, x);
                ASSERT_NE(f, nullptr);
                for (int kind = 2; kind <= 4; kind++) {
                    // Up to 52 pixels is three groups of sixteen and four more, so groups of eight
                    // and of sixteen are met with every possible number of leftover pixels.
                    for (int n = 1; n <= 52; n++) {
                        for (int dOff = 0; dOff < 2; dOff++) {
                            // Kind 2 sources move by whole pixels of two bytes, as the model's
                            // alignment rule looks at bit 1 of the address. The other kinds are
                            // tried at every byte offset.
                            for (int sOff = 0; sOff < 4; sOff += kind == 2 ? 2 : 1) {
                                // Exact-size heap buffers, so a read or write past
                                // the run is caught by the sanitizer build.
                                std::vector<uint8_t> src((size_t)(sOff + n * kind));
                                for (auto& b : src)
                                    b = (uint8_t)rng();
                                // About three quarters of the pixels get an alpha from the table,
                                // as random bytes alone would seldom be 0 or 255.
                                if (kind == 4)
                                    for (int i = 0; i < n; i++)
                                        if (rng() % 4 != 0)
                                            src[(size_t)(sOff + i * 4 + 3)] = (uint8_t)alphas[rng() % 8];
                                // With dOff 1 there is one pixel ahead of the run, and the
                                // comparison of whole buffers shows whether it was left alone.
                                std::vector<uint8_t> got((size_t)((dOff + n) * bpp));
                                for (auto& b : got)
                                    b = (uint8_t)rng();
                                // Both buffers begin with the same random contents, which blended
                                // and skipped pixels depend on.
                                std::vector<uint8_t> want = got;
                                // The model and the blitter must see the same alignment, as it
                                // selects the pair or lone rounding. The source is shared, and the
                                // two destinations are separate heap blocks used at the same
                                // offset.
                                model::Run(t, member, want.data() + dOff * bpp, src.data() + sOff, kind, n, x);
                                f(t, got.data() + dOff * bpp, src.data() + sOff, kind, n, x);
                                ASSERT_EQ(got, want) << tg.name << " member " << member << " kind " << kind << " n " << n
                                                     << " offsets " << dOff << "," << sOff << " alpha " << (int)x.alpha;
                            }
                        }
                    }
                }
            }
        }
    }
    // The targets hold copies of the same surface pointers, so each surface is freed once here and
    // not once per target.
    SDL_FreeSurface(s565);
    SDL_FreeSurface(s555);
    SDL_FreeSurface(buffer.surface);
}

// With step 2 and count 3, source pixels 0, 2 and 4 are written side by side, so the count is of
// pixels written, not read.
TEST(GxBlitters, SteppedTakesEveryStepthPixel)
{
    const uint32_t px[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 0xFF000000, 0x01020304};
    auto run = RunOf(px, 6, 4);
    uint32_t out[3] = {};
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, out, 3, 1));
    t.blitters->blitStepped(t, t.pixels, run.data(), 4, 2, 3);
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    // The same picture without alpha bytes: the step counts pixels, not bytes, so it has to follow
    // the kind. Kind 3 pixels are stored with alpha 255.
    auto run3 = RunOf(px, 6, 3);
    t.blitters->blitStepped(t, t.pixels, run3.data(), 3, 2, 3);
    EXPECT_EQ(out[0], 0xFF0000FFu);
    SDL_FreeSurface(t.surface);

    SDL_Surface* s = Make565(3, 1);
    GxPaintTarget screen(s);
    // The same run onto the 16-bit screen, where the chosen blue, red and black pixels are packed
    // to RGB565.
    screen.blitters->blitStepped(screen, screen.pixels, run.data(), 4, 2, 3);
    uint16_t got[3];
    memcpy(got, s->pixels, 6);
    EXPECT_EQ(got[0], 0x001F);
    EXPECT_EQ(got[1], 0xF800);
    EXPECT_EQ(got[2], 0x0000);
    SDL_FreeSurface(s);
}

// Fixes the layout the other tests rely on: four bytes a pixel, blue first, and rows with no
// padding, so six pixels make a pitch of 24. Drawing goes to the caller's memory itself, not to a
// copy.
TEST(GxPaintTarget, BufferTargetFormat)
{
    std::vector<uint32_t> buf(6 * 5);
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 6, 5));
    EXPECT_EQ(t.width, 6);
    EXPECT_EQ(t.height, 5);
    EXPECT_EQ(t.pitch, 24);
    EXPECT_EQ(t.bytesPerPixel, 4);
    EXPECT_EQ(t.pixels, (uint8_t*)buf.data());
    EXPECT_EQ(t.redByte, 2);
    EXPECT_EQ(t.greenByte, 1);
    EXPECT_EQ(t.blueByte, 0);
    EXPECT_EQ(t.isGl, 0);
    EXPECT_EQ(t.colorKey, nullptr);
    SDL_FreeSurface(t.surface);
    EXPECT_EQ(buf[0], 0u); // the buffer stays the caller's
}

} // namespace
