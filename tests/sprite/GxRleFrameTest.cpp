// RLE frames: drawing checked against SDL's own blits and fills onto RGB565
// and against the plain pixel loops at every width of the RGB565 lanes, with
// clipping at every edge; scaled drawing, hit tests and collision bitmaps,
// damaged frame data refused at read time, and lazy frames that load on
// first use and reload after their purgeable block was purged.
#include "sprite/GxRleFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "sprite/GxBlitters.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"
#include "sprite/GxVaultStream.h"
#include "support/PackedBlockWriter.h"
#include "support/VaultWriter.h"
#include "CountingStream.h"
#include "SurfaceFixtures.h"

namespace {

constexpr uint32_t kKey = 0x00FF00FF; // transparent colour of the SDL references

struct GxRleFrameTest : ::testing::Test {
    void SetUp() override
    {
        VaultMinorVersion = 5;
        CountedStrings = 1;
        StringsScrambled = 1;
        GameFileVersion = 0;
    }
    void TearDown() override
    {
        VaultMinorVersion = 0;
        CountedStrings = 0;
        StringsScrambled = 0;
    }
};

bool ReadFrame(const FrameRecord& rec, GxRleFrame& f, uint32_t minor = 5)
{
    VaultMinorVersion = minor;
    VaultWriter w(minor >= 2 ? "2.1." + std::to_string(minor) : "2.1.1");
    std::vector<uint8_t> b;
    w.PutFrame(b, rec);
    ByteReader in(b.data(), b.size());
    bool ok = f.Read(in, nullptr);
    VaultMinorVersion = 5;
    return ok;
}

// Random picture: alpha 0 (about a third), 255, or translucent multiples of 8.
FrameImage RandomImage(int w, int h, uint32_t seed, bool translucent)
{
    std::mt19937 rng(seed);
    FrameImage img{w, h, std::vector<uint32_t>((size_t)w * h)};
    for (auto& p : img.argb) {
        uint32_t rgb = rng() & 0xFFFFFF;
        if (rgb == kKey)
            rgb ^= 1;
        int pick = (int)(rng() % 3);
        uint32_t a = pick == 0 ? 0 : pick == 1 || !translucent ? 255 : (uint32_t)(rng() % 31 * 8 + 8);
        p = a << 24 | rgb;
    }
    return img;
}

// The SDL source of an image: 32-bit ARGB; transparent pixels keyed out, or
// per-pixel alpha.
SDL_Surface* SdlSource(const FrameImage& img, bool alpha)
{
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, img.width, img.height, 32, 0x00FF0000, 0x0000FF00,
                                          0x000000FF, 0xFF000000);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            uint32_t p = img.argb[(size_t)y * img.width + x];
            if (!alpha && (p >> 24) == 0)
                p = kKey;
            memcpy((uint8_t*)s->pixels + y * s->pitch + x * 4, &p, 4);
        }
    if (alpha) {
        SDL_SetAlpha(s, SDL_SRCALPHA, 255);
    } else {
        SDL_SetAlpha(s, 0, 255);
        SDL_SetColorKey(s, SDL_SRCCOLORKEY, kKey);
    }
    return s;
}

int WorstStep(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        uint16_t p, q;
        memcpy(&p, &a[i], 2);
        memcpy(&q, &b[i], 2);
        worst = std::max({worst, std::abs((p >> 11) - (q >> 11)), std::abs(((p >> 5) & 63) - ((q >> 5) & 63)),
                          std::abs((p & 31) - (q & 31))});
    }
    return worst;
}

GxTransform At(int x, int y) { return GxTransform{GxFixedFromPixel(x), GxFixedFromPixel(y), 2048, 2048}; }

struct Placement {
    int x, y;      // hot spot position on the screen
    GxRect clip;   // inclusive
};

// Positions inside, across every edge and corner, and outside, under the
// full screen clip and an inner clip rectangle.
std::vector<Placement> Placements(int sw, int sh)
{
    std::vector<Placement> out;
    const GxRect full{0, 0, sw - 1, sh - 1}, inner{5, 4, sw - 8, sh - 6};
    const int xs[] = {-9, -3, 10, sw - 6, sw + 2, -40};
    const int ys[] = {-7, -2, 9, sh - 4, sh + 1, -40};
    for (const GxRect& c : {full, inner})
        for (int x : xs)
            for (int y : ys)
                out.push_back({x, y, c});
    return out;
}

TEST_F(GxRleFrameTest, OpaqueFramesMatchSdlBlitAtEveryEdge)
{
    const int sw = 40, sh = 30, hx = 4, hy = 3;
    FrameImage img = RandomImage(13, 9, 21, false);
    SDL_Surface* src = SdlSource(img, false);
    for (FrameKind kind : {FrameKind::Auto, FrameKind::Bgra, FrameKind::Rgb565}) {
        GxRleFrame frame;
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, hx, hy, kind), frame));
        for (const Placement& p : Placements(sw, sh)) {
            SCOPED_TRACE(testing::Message() << "kind " << (int)kind << " at " << p.x << "," << p.y << " clip x0 "
                                            << p.clip.x0);
            SDL_Surface* ref = MakeRandom565(sw, sh, 9);
            SDL_Surface* dst = MakeRandom565(sw, sh, 9);
            SDL_Rect clip = {(Sint16)p.clip.x0, (Sint16)p.clip.y0, (Uint16)(p.clip.x1 - p.clip.x0 + 1),
                             (Uint16)(p.clip.y1 - p.clip.y0 + 1)};
            SDL_SetClipRect(ref, &clip);
            SDL_Rect to = {(Sint16)(p.x - hx), (Sint16)(p.y - hy), 0, 0};
            SDL_BlitSurface(src, nullptr, ref, &to);
            GxPaintTarget t(dst);
            frame.Draw(t, At(p.x, p.y), GxColorXform::Identity(), p.clip, 0);
            ASSERT_EQ(Bytes(ref), Bytes(dst));
            SDL_FreeSurface(ref);
            SDL_FreeSurface(dst);
        }
        frame.Free();
    }
    SDL_FreeSurface(src);
}

// Opaque runs of every length the copies and lanes treat apart, from one
// pixel to past the longest inline copy, at even and odd screen columns,
// whole and cut by the clip on either side: the same bytes as SDL's keyed
// blit at every width of the lanes.
TEST_F(GxRleFrameTest, OpaqueRunsOfEveryLengthMatchSdlBlitAtEveryLevel)
{
    const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 63, 64, 65, 127, 128, 129, 150, 200};
    const int w = 204, sw = 260, sh = 2 * (int)std::size(lengths);
    std::mt19937 rng(29);
    FrameImage img{w, (int)std::size(lengths), std::vector<uint32_t>((size_t)w * std::size(lengths), 0)};
    for (int y = 0; y < img.height; y++) {
        // The row's length at a varying start, then runs of it as room allows.
        for (int x = y % 3; x + lengths[y] <= w; x += lengths[y] + 1 + (int)(rng() % 3))
            for (int i = 0; i < lengths[y]; i++) {
                uint32_t rgb = rng() & 0xFFFFFF;
                img.At(x + i, y) = 0xFF000000u | (rgb == kKey ? rgb ^ 1 : rgb);
            }
    }
    SDL_Surface* src = SdlSource(img, false);
    const GxRect full{0, 0, sw - 1, sh - 1};
    struct At2 {
        int x, y;
        GxRect clip;
    } placements[] = {{0, 0, full}, {1, 1, full}, {-5, 3, full}, {sw - 200, 0, full}, {30, 2, {33, 0, 200, sh - 1}}};
    for (FrameKind kind : {FrameKind::Rgb565, FrameKind::Auto, FrameKind::Bgra}) {
        GxRleFrame frame;
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 0, 0, kind), frame));
        for (const At2& p : placements) {
            SDL_Surface* ref = MakeRandom565(sw, sh, 6);
            SDL_Rect clip = {(Sint16)p.clip.x0, (Sint16)p.clip.y0, (Uint16)(p.clip.x1 - p.clip.x0 + 1),
                             (Uint16)(p.clip.y1 - p.clip.y0 + 1)};
            SDL_SetClipRect(ref, &clip);
            SDL_Rect to = {(Sint16)p.x, (Sint16)p.y, 0, 0};
            SDL_BlitSurface(src, nullptr, ref, &to);
            for (int level : {0, 1, 2}) {
                SDL_Surface* dst = MakeRandom565(sw, sh, 6);
                GxBlitters::vectorLevel = level;
                GxPaintTarget t(dst);
                GxBlitters::vectorLevel = 2;
                frame.Draw(t, At(p.x, p.y), GxColorXform::Identity(), p.clip, 0);
                ASSERT_EQ(Bytes(ref), Bytes(dst)) << "kind " << (int)kind << " level " << level << " at " << p.x
                                                  << "," << p.y << " clip x0 " << p.clip.x0;
                SDL_FreeSurface(dst);
            }
            SDL_FreeSurface(ref);
        }
        frame.Free();
    }
    SDL_FreeSurface(src);
}

// Opaque runs of three and four bytes are converted once for a 16-bit
// screen and copied from then on: what reaches the screen stays what the
// blitter writes, after the screen's format changes, under a colour
// transform, and for the translucent runs beside them.
TEST_F(GxRleFrameTest, ConvertedOpaqueRunsDrawAsTheBlitterWrites)
{
    const int sw = 40, sh = 30;
    FrameImage img = RandomImage(17, 11, 45, true);
    img.argb[0] = 0xFF123456u;
    for (FrameKind kind : {FrameKind::Auto, FrameKind::Bgra}) {
        SCOPED_TRACE(testing::Message() << "kind " << (int)kind);
        GxRleFrame used, fresh;
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 3, 2, kind), used));
        // Draws with both frames; the fresh one never drew before and so
        // converts as it draws.
        auto drawBoth = [&](SDL_Surface* a, SDL_Surface* b, int x, int y, const GxRect& clip,
                            const GxColorXform& xform) {
            GxPaintTarget ta(a), tb(b);
            used.Draw(ta, At(x, y), xform, clip, 0);
            fresh.Draw(tb, At(x, y), xform, clip, 0);
            fresh.Free();
            ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 3, 2, kind), fresh));
        };
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 3, 2, kind), fresh));
        const GxRect full{0, 0, sw - 1, sh - 1};
        struct Step {
            bool is555;
            int x, y;
            GxRect clip;
            GxColorXform xform;
        } steps[] = {
            {false, 10, 9, full, GxColorXform::Identity()},
            {false, -4, 20, full, GxColorXform::Identity()},
            {false, 12, 8, {14, 9, 22, 15}, GxColorXform::Identity()},
            {true, 12, 8, full, GxColorXform::Identity()},
            {false, 6, 5, full, GxColorXform::Make(255, 255, 255, 0, 0, 0, 128)},
            {false, 6, 5, full, GxColorXform::Make(200, 100, 255, 30, 0, 0, 255)},
            {false, 30, 25, full, GxColorXform::Identity()},
        };
        for (const Step& st : steps) {
            SCOPED_TRACE(testing::Message() << (st.is555 ? "555" : "565") << " at " << st.x << "," << st.y);
            SDL_Surface* a = st.is555 ? SDL_CreateRGBSurface(SDL_SWSURFACE, sw, sh, 16, 0x7C00, 0x03E0, 0x001F, 0)
                                      : Make565(sw, sh);
            SDL_Surface* b = st.is555 ? SDL_CreateRGBSurface(SDL_SWSURFACE, sw, sh, 16, 0x7C00, 0x03E0, 0x001F, 0)
                                      : Make565(sw, sh);
            FillRandom(a, 8);
            FillRandom(b, 8);
            drawBoth(a, b, st.x, st.y, st.clip, st.xform);
            EXPECT_EQ(Bytes(a), Bytes(b));
            if (!st.is555 && st.xform.identity && (img.argb[0] >> 24) == 0xFF) {
                // The first pixel is opaque: SDL's keyed blit of it.
                SDL_Surface* ref = Make565(1, 1);
                SDL_FillRect(ref, nullptr, SDL_MapRGB(ref->format, (img.argb[0] >> 16) & 0xFF,
                                                      (img.argb[0] >> 8) & 0xFF, img.argb[0] & 0xFF));
                const int px = st.x - 3, py = st.y - 2;
                if (px >= st.clip.x0 && px <= st.clip.x1 && py >= st.clip.y0 && py <= st.clip.y1) {
                    EXPECT_EQ(memcmp((uint8_t*)a->pixels + py * a->pitch + px * 2, ref->pixels, 2), 0);
                }
                SDL_FreeSurface(ref);
            }
            SDL_FreeSurface(a);
            SDL_FreeSurface(b);
        }
        used.Free();
        fresh.Free();
    }
}

TEST_F(GxRleFrameTest, TranslucentFramesWithinOneStepOfSdlAlphaBlit)
{
    const int sw = 40, sh = 30;
    FrameImage img = RandomImage(17, 11, 33, true);
    SDL_Surface* src = SdlSource(img, true);
    GxRleFrame frame;
    ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 0, 0), frame));
    EXPECT_TRUE(frame.flags & kGxFrameTranslucent);
    for (const Placement& p : Placements(sw, sh)) {
        SDL_Surface* ref = MakeRandom565(sw, sh, 4);
        SDL_Surface* dst = MakeRandom565(sw, sh, 4);
        SDL_Rect clip = {(Sint16)p.clip.x0, (Sint16)p.clip.y0, (Uint16)(p.clip.x1 - p.clip.x0 + 1),
                         (Uint16)(p.clip.y1 - p.clip.y0 + 1)};
        SDL_SetClipRect(ref, &clip);
        SDL_Rect to = {(Sint16)p.x, (Sint16)p.y, 0, 0};
        SDL_BlitSurface(src, nullptr, ref, &to);
        GxPaintTarget t(dst);
        frame.Draw(t, At(p.x, p.y), GxColorXform::Identity(), p.clip, 0);
        EXPECT_LE(WorstStep(Bytes(ref), Bytes(dst)), 1) << p.x << "," << p.y;
        SDL_FreeSurface(ref);
        SDL_FreeSurface(dst);
    }
    frame.Free();
    SDL_FreeSurface(src);
}

// Rows of runs 1 to 40 pixels long between short gaps, with alphas at and
// around the edges of the translucent range.
FrameImage RunsImage(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t alphas[] = {255, 255, 255, 1, 2, 127, 128, 129, 254, 0};
    FrameImage img{w, h, std::vector<uint32_t>((size_t)w * h, 0)};
    for (int y = 0; y < h; y++)
        for (int x = (int)(rng() % 3); x < w;) {
            int len = 1 + (int)(rng() % 40);
            for (int i = 0; i < len && x < w; i++, x++) {
                uint32_t a = rng() % 4 == 0 ? rng() % 256 : alphas[rng() % 10];
                img.At(x, y) = a << 24 | (rng() & 0xFFFFFF);
            }
            x += (int)(rng() % 4);
        }
    return img;
}

TEST_F(GxRleFrameTest, Rgb565LanesDrawLikeThePlainLoops)
{
    // Frames of every pixel kind under every transform class, clipped at
    // every edge: screens made at every lane width (eight, sixteen where
    // the processor has AVX2, and the portable eight) draw the same bytes
    // as the plain pixel loops (checked pixel by pixel in the blitter tests).
    const int sw = 60, sh = 30;
    FrameImage img = RunsImage(47, 13, 5);
    const GxColorXform xforms[] = {
        GxColorXform::Identity(),
        GxColorXform::Make(200, 180, 255, 20, 0, 10, 255),
        GxColorXform::Make(0, 255, 128, 255, 7, 0, 255),
        GxColorXform::Make(255, 255, 255, 0, 0, 0, 128),
        GxColorXform::Make(255, 255, 255, 0, 0, 0, 1),
        GxColorXform::Make(128, 255, 0, 10, 0, 7, 254),
        GxColorXform::Make(255, 40, 90, 200, 100, 250, 0),
    };
    for (FrameKind kind : {FrameKind::Auto, FrameKind::Bgra, FrameKind::Rgb565}) {
        GxRleFrame frame;
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 5, 2, kind), frame));
        for (size_t xi = 0; xi < std::size(xforms); xi++) {
            for (const Placement& p : Placements(sw, sh)) {
                for (int dx = 0; dx < 2; dx++) {
                    SDL_Surface* ref = MakeRandom565(sw, sh, 8);
                    GxPaintTarget plain(ref);
                    plain.blitters = GxBlitters::Family565(0);
                    frame.Draw(plain, At(p.x + dx, p.y), xforms[xi], p.clip, 0);
                    for (int level : {1, 2, -1}) {
                        SDL_Surface* dst = MakeRandom565(sw, sh, 8);
                        GxBlitters::vectorLevel = level;
                        GxPaintTarget lanes(dst);
                        GxBlitters::vectorLevel = 2;
                        if (level < 0)
                            lanes.blitters = GxBlitters::Family565Portable();
                        frame.Draw(lanes, At(p.x + dx, p.y), xforms[xi], p.clip, 0);
                        ASSERT_EQ(Bytes(ref), Bytes(dst)) << "level " << level << " kind " << (int)kind
                                                          << " transform " << xi << " at " << p.x + dx << ","
                                                          << p.y << " clip x0 " << p.clip.x0;
                        SDL_FreeSurface(dst);
                    }
                    SDL_FreeSurface(ref);
                }
            }
        }
        frame.Free();
    }
}

TEST_F(GxRleFrameTest, SolidFrameMatchesSdlFill)
{
    FrameImage img{9, 5, std::vector<uint32_t>(45, 0xFFC08040)};
    GxRleFrame frame;
    ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 0, 0), frame));
    SDL_Surface* ref = MakeRandom565(20, 10, 2);
    SDL_Surface* dst = MakeRandom565(20, 10, 2);
    SDL_Rect r = {6, 3, 9, 5};
    SDL_FillRect(ref, &r, SDL_MapRGB(ref->format, 0xC0, 0x80, 0x40));
    GxPaintTarget t(dst);
    frame.Draw(t, At(6, 3), GxColorXform::Identity(), GxRect{0, 0, 19, 9}, 0);
    EXPECT_EQ(Bytes(ref), Bytes(dst));
    frame.Free();
    SDL_FreeSurface(ref);
    SDL_FreeSurface(dst);
}

TEST_F(GxRleFrameTest, BoundsAndLeftClipExamples)
{
    FrameImage img{11, 1, {}};
    for (int i = 0; i < 11; i++)
        img.argb.push_back(0xFF000000u | (uint32_t)i);
    GxRleFrame frame;
    ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 4, 0), frame));
    // Position 10.5 px in GxFixed, offset x -4: x0 = -4 + ((21504 + 64) >> 11) = 6.
    EXPECT_EQ(frame.Bounds(GxTransform{21504, 0, 2048, 2048}).x0, 6);
    // Scale 2.0 doubles the size around the hot spot.
    EXPECT_EQ(frame.Bounds(GxTransform{GxFixedFromPixel(10), 0, 4096, 4096}), (GxRect{2, 0, 23, 1}));
    // Clipped on the left by 3: 8 pixels from source pixel 3.
    std::vector<uint32_t> buf(20, 0xDEADBEEF);
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 20, 1));
    frame.Draw(t, At(1, 0), GxColorXform::Identity(), GxRect{0, 0, 19, 0}, 0); // frame x0 = -3
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(buf[(size_t)x], 0xFF000000u | (uint32_t)(x + 3)) << x;
    EXPECT_EQ(buf[8], 0xDEADBEEFu);
    SDL_FreeSurface(t.surface);
    frame.Free();
}

TEST_F(GxRleFrameTest, ScaledDrawingRepeatsSourcePixels)
{
    FrameImage img{3, 1, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000}};
    GxRleFrame frame;
    ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 0, 0), frame));
    std::vector<uint32_t> buf(8 * 3, 0);
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 8, 3));
    frame.Draw(t, GxTransform{GxFixedFromPixel(1), 0, 4096, 4096}, GxColorXform::Identity(), GxRect{0, 0, 7, 2}, 0);
    const uint32_t row[8] = {0, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(buf[(size_t)y * 8 + x], row[x]) << x << "," << y;
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(buf[16 + (size_t)x], 0u);
    // Clipped scaled drawing stays inside the clip, also at huge scales.
    std::fill(buf.begin(), buf.end(), 0);
    frame.Draw(t, GxTransform{GxFixedFromPixel(-5), GxFixedFromPixel(-1), 0x7FFFFFFF, 0x7FFFFFFF},
               GxColorXform::Identity(), GxRect{2, 1, 5, 1}, 0);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(buf[(size_t)i] != 0, i >= 8 + 2 && i <= 8 + 5) << i;
    SDL_FreeSurface(t.surface);
    frame.Free();
}

TEST_F(GxRleFrameTest, HitTestsAndCollisionBitmaps)
{
    // One line: a kind-4 run over x 0..1 (alpha 0 then 128), a kind-3 run at x 3.
    std::vector<uint8_t> block;
    VaultWriter::PutU16(block, 2);
    VaultWriter::PutU16(block, 1);
    VaultWriter::PutU32(block, 0);
    VaultWriter::PutU32(block, 0);
    VaultWriter::PutU32(block, 1u | 0u << 13 | 1u << 26 | 4u << 29);
    VaultWriter::PutU32(block, 0);
    VaultWriter::PutU32(block, 3u | 3u << 13 | 3u << 29);
    block.insert(block.end(), {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9});
    FrameRecord rec;
    rec.offsetX = -2;
    rec.offsetY = -1;
    rec.width = 4;
    rec.height = 1;
    rec.block = block;
    GxRleFrame frame;
    ASSERT_TRUE(ReadFrame(rec, frame));
    EXPECT_FALSE(frame.HitTest(-2, -1)); // alpha 0 inside a run
    EXPECT_TRUE(frame.HitTest(-1, -1));
    EXPECT_FALSE(frame.HitTest(0, -1)); // between runs
    EXPECT_TRUE(frame.HitTest(1, -1));
    EXPECT_FALSE(frame.HitTest(2, -1));
    EXPECT_FALSE(frame.HitTest(1, 0));
    GxCollisionBits* bits = frame.CollisionBits(2048, 2048);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->words[0], 0xD0000000u); // translucent runs count whatever their alpha
    EXPECT_EQ(frame.CollisionBits(4096, 4096), bits); // kept
    frame.Free();

    // Against a per-pixel model across word boundaries.
    FrameImage img = RandomImage(70, 5, 8, true);
    ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 0, 0), frame));
    bits = frame.CollisionBits(2048, 2048);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->wordsPerRow, 3);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 96; x++)
            ASSERT_EQ(bits->Test(x, y), x < 70 && (img.At(x, y) >> 24) != 0) << x << "," << y;
    frame.Free();
}

TEST_F(GxRleFrameTest, OldVaultFramesHaveNoPixels)
{
    FrameImage img = RandomImage(5, 5, 1, false);
    for (uint32_t minor : {0u, 1u}) {
        GxRleFrame frame;
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 0, 0), frame, minor));
        EXPECT_EQ(frame.width, 5);
        EXPECT_FALSE(frame.HasData());
        std::vector<uint32_t> buf(25, 7);
        GxPaintTarget t;
        ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 5, 5));
        frame.Draw(t, At(0, 0), GxColorXform::Identity(), GxRect{0, 0, 4, 4}, 0);
        EXPECT_EQ(buf, std::vector<uint32_t>(25, 7));
        EXPECT_FALSE(frame.HitTest(1, 1));
        EXPECT_EQ(frame.CollisionBits(2048, 2048), nullptr);
        SDL_FreeSurface(t.surface);
        frame.Free();
    }
}

// A damaged frame is consumed whole and kept without pixels, so the next
// frame of the action reads; only a record that ends early fails.
TEST_F(GxRleFrameTest, DamagedFramesAreKeptWithoutPixels)
{
    FrameImage img = RandomImage(12, 4, 5, true);
    const FrameRecord good = FrameRecord::FromImage(img, 0, 0);
    const size_t segs = 4 * 8;
    auto withBlock = [&](auto edit) {
        FrameRecord r = good;
        edit(r.block);
        return r;
    };
    auto word = [&](std::vector<uint8_t>& b, size_t seg, uint32_t w) { memcpy(&b[segs + seg * 8 + 4], &w, 4); };
    auto segWord = [&](size_t seg) {
        uint32_t w;
        memcpy(&w, &good.block[segs + seg * 8 + 4], 4);
        return w;
    };
    uint16_t firstCount;
    memcpy(&firstCount, &good.block[0], 2);
    ASSERT_GE(firstCount, 2);
    struct Case {
        const char* name;
        FrameRecord rec;
    } cases[] = {
        {"line counts beyond the block", withBlock([](auto& b) { b[0] = 0xFF; b[1] = 0xFF; })},
        {"run past the width", withBlock([&](auto& b) { word(b, 0, (segWord(0) & ~0x1FFFu) | 12); })},
        {"first after last", withBlock([&](auto& b) { word(b, 0, 1u | 5u << 13 | 3u << 29); })},
        {"pixel kind 5", withBlock([&](auto& b) { word(b, 0, (segWord(0) & 0x1FFFFFFFu) | 5u << 29); })},
        {"pixel kind 0", withBlock([&](auto& b) { word(b, 0, segWord(0) & 0x1FFFFFFFu); })},
        {"runs out of order", withBlock([&](auto& b) { word(b, 1, segWord(0)); })},
        {"pixels past the block", withBlock([](auto& b) { b.resize(b.size() - 1); })},
        {"block shorter than its lines", withBlock([](auto& b) { b.resize(20); })},
        {"full size over the limit", [&] { FrameRecord r = good; r.fullSizeOverride = kGxMaxFrameBlock + 1; return r; }()},
        {"full size more than the frame can hold", [&] { FrameRecord r = good; r.fullSizeOverride = 4 * (8 + 12 * 12) + 1; return r; }()},
        {"stored larger than full", [&] { FrameRecord r = good; r.fullSizeOverride = (uint32_t)good.block.size() - 4; return r; }()},
        {"packed block that does not unpack", [&] {
             FrameRecord r = good;
             auto p = PackNrv2b(r.block);
             p.resize(p.size() / 2);
             r.block = p;
             r.fullSizeOverride = (uint32_t)good.block.size();
             return r;
         }()},
        {"negative width", [&] { FrameRecord r = good; r.width = -1; return r; }()},
        {"too wide", [&] { FrameRecord r = good; r.width = 9000; return r; }()},
        {"negative height", [&] { FrameRecord r = good; r.height = -3; return r; }()},
        {"more lines than records", [&] { FrameRecord r = good; r.height = 100000; return r; }()},
        {"offset beyond reach", [&] { FrameRecord r = good; r.offsetX = 0x7FFFFFFF; return r; }()},
        {"negative offset beyond reach", [&] { FrameRecord r = good; r.offsetY = -kGxMaxFrameOffset - 1; return r; }()},
    };
    VaultWriter w("2.1.5");
    std::vector<uint32_t> buf(16 * 8, 0x12345678);
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 16, 8));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        w.PutFrame(bytes, c.rec);
        w.PutFrame(bytes, good);
        ByteReader in(bytes.data(), bytes.size());
        GxRleFrame frame, next;
        ASSERT_TRUE(frame.Read(in, nullptr));
        EXPECT_TRUE(frame.damaged);
        EXPECT_FALSE(frame.HasData());
        EXPECT_EQ(frame.deltaX, c.rec.deltaX);
        EXPECT_LE(std::abs((int64_t)frame.offsetX), kGxMaxFrameOffset);
        EXPECT_LE(std::abs((int64_t)frame.offsetY), kGxMaxFrameOffset);
        // Nothing to draw, hit or collide with.
        frame.Draw(t, At(2, 2), GxColorXform::Identity(), GxRect{0, 0, 15, 7}, 0);
        EXPECT_EQ(buf, std::vector<uint32_t>(16 * 8, 0x12345678));
        EXPECT_FALSE(frame.HitTest(0, 0));
        EXPECT_EQ(frame.CollisionBits(2048, 2048), nullptr);
        ASSERT_TRUE(next.Read(in, nullptr));
        EXPECT_TRUE(next.HasData());
        EXPECT_FALSE(next.damaged);
        EXPECT_EQ(in.BytesLeft(), 0u);
        frame.Free();
        next.Free();
    }
    SDL_FreeSurface(t.surface);
    // The untouched record reads, packed or not.
    for (bool packed : {false, true}) {
        FrameRecord r = good;
        r.packed = packed;
        GxRleFrame frame;
        EXPECT_TRUE(ReadFrame(r, frame));
        EXPECT_TRUE(frame.HasData());
        EXPECT_FALSE(frame.damaged);
        frame.Free();
    }
    // A stored size past the end of the stream, or a record cut anywhere,
    // never reads.
    FrameRecord past = good;
    past.storedSizeOverride = (uint32_t)good.block.size() + 1;
    GxRleFrame frame;
    EXPECT_FALSE(ReadFrame(past, frame));
    std::vector<uint8_t> bytes;
    w.PutFrame(bytes, good);
    for (size_t n = 0; n < bytes.size(); n++) {
        ByteReader in(bytes.data(), n);
        ASSERT_FALSE(frame.Read(in, nullptr)) << n;
    }
}

// A vault whose sprite has a lazy frame (flags bit 2) stored raw, and a
// second sprite whose lazy frame sits in a packed body.
struct LazyVault {
    CountingStream file;
    SDL_RWops* rw;
    FrameImage img = RandomImage(16, 8, 77, true);

    LazyVault()
    {
        VaultWriter w("2.1.5");
        FrameRecord lazy = FrameRecord::FromImage(img, 2, 2);
        lazy.flags |= kGxFrameLazy;
        w.Add("Lazy", kGxTagSprite, w.SpriteBody("Lazy", 1, {SpriteActionRecord{"a", 1, {lazy, lazy}}}));
        w.Add("Packed", kGxTagSprite, w.SpriteBody("Packed", 2, {SpriteActionRecord{"a", 1, {lazy}}}), true);
        file.bytes = w.Build(0, {'G', 'A', 'M', 'E'});
        rw = file.Open();
    }
};

std::vector<uint8_t> DrawToBuffer(GxRleFrame& f)
{
    std::vector<uint32_t> buf(20 * 12, 0x11111111);
    GxPaintTarget t;
    EXPECT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 20, 12));
    f.Draw(t, At(3, 3), GxColorXform::Identity(), GxRect{0, 0, 19, 11}, 0);
    SDL_FreeSurface(t.surface);
    std::vector<uint8_t> out(buf.size() * 4);
    memcpy(out.data(), buf.data(), out.size());
    return out;
}

TEST_F(GxRleFrameTest, LazyFramesLoadOnFirstUseAndReloadAfterAPurge)
{
    LazyVault v;
    {
        GxVault vault;
        ASSERT_TRUE(vault.LoadIndex(v.rw));
        GameFileVersion = 20;
        GxSpriteResource* sprite = vault.GetResource(kGxTagSprite, "Lazy")->ToSpriteResource();
        ASSERT_NE(sprite, nullptr);
        GxRleFrame& frame = sprite->ActionAt(0)->frames[0];
        EXPECT_FALSE(frame.HasData());
        EXPECT_NE(frame.dataPosition, 0u);

        // The reference: the same image read eagerly.
        GxRleFrame eager;
        ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(v.img, 2, 2), eager));
        const auto expected = DrawToBuffer(eager);
        eager.Free();

        int here = SDL_RWtell(v.rw);
        EXPECT_EQ(DrawToBuffer(frame), expected);
        EXPECT_TRUE(frame.HasData());
        EXPECT_TRUE(frame.purgeable);
        EXPECT_EQ(SDL_RWtell(v.rw), here);

        // Unlocked after the draw, so a purge takes it; the next draw reloads.
        PurgeMemory(0x7FFFFFFF / 2);
        EXPECT_FALSE(frame.HasData());
        EXPECT_EQ(DrawToBuffer(frame), expected);
        EXPECT_TRUE(frame.HasData());
        EXPECT_EQ(SDL_RWtell(v.rw), here);

        // A lazy frame in a packed body is read at once.
        GxSpriteResource* packed = vault.GetResource(kGxTagSprite, "Packed")->ToSpriteResource();
        ASSERT_NE(packed, nullptr);
        EXPECT_TRUE(packed->ActionAt(0)->frames[0].HasData());
        EXPECT_EQ(packed->ActionAt(0)->frames[0].dataPosition, 0u);

        // Another index: the sprites loaded before keep reloading their
        // frames from the stream they came from, which stays open for them.
        GxRleFrame& second = sprite->ActionAt(0)->frames[1];
        EXPECT_FALSE(second.HasData());
        VaultWriter other("2.1.5");
        auto otherBytes = other.Build(0, {});
        ASSERT_TRUE(vault.LoadIndex(SDL_RWFromConstMem(otherBytes.data(), (int)otherBytes.size())));
        EXPECT_EQ(v.file.closes, 0);
        EXPECT_EQ(DrawToBuffer(second), expected);
        PurgeMemory(0x7FFFFFFF / 2);
        EXPECT_FALSE(frame.HasData());
        EXPECT_EQ(DrawToBuffer(frame), expected);
        EXPECT_NE(second.CollisionBits(2048, 2048), nullptr);
        EXPECT_EQ(SDL_RWtell(v.rw), here);
        // When the last of them goes, so does the stream.
        vault.FreeResource(packed);
        EXPECT_EQ(v.file.closes, 0);
        vault.FreeResource(sprite);
        EXPECT_EQ(v.file.closes, 1);
    }
    // Records of blocks their owners freed leave the cache at the next purge.
    PurgeMemory(1);
}

} // namespace

namespace {

// A lazy frame's damage shows only when it first loads: it is reported then,
// once, and later draws neither read nor report it again.
TEST_F(GxRleFrameTest, DamagedLazyFrameIsReportedOnce)
{
    FrameImage img = RandomImage(16, 8, 78, false);
    FrameRecord lazy = FrameRecord::FromImage(img, 2, 2);
    lazy.flags |= kGxFrameLazy;
    FrameRecord broken = lazy;
    broken.block[0] = 0xFF; // a line count far beyond the block
    broken.block[1] = 0xFF;
    VaultWriter w("2.1.5");
    w.Add("Lazy", kGxTagSprite, w.SpriteBody("Lazy", 1, {SpriteActionRecord{"a", 1, {lazy, broken}}}));
    auto bytes = w.Build(0, {});
    GxVault vault;
    ASSERT_TRUE(vault.LoadIndex(SDL_RWFromConstMem(bytes.data(), (int)bytes.size())));
    GameFileVersion = 20;
    GxSpriteResource* sprite = vault.GetResource(kGxTagSprite, "Lazy")->ToSpriteResource();
    ASSERT_NE(sprite, nullptr);
    GxRleFrame& good = sprite->ActionAt(0)->frames[0];
    GxRleFrame& bad = sprite->ActionAt(0)->frames[1];
    EXPECT_FALSE(bad.damaged); // not known before its data is read
    ::testing::internal::CaptureStderr();
    const auto blank = std::vector<uint8_t>(20 * 12 * 4, 0x11);
    EXPECT_EQ(DrawToBuffer(bad), blank);
    EXPECT_TRUE(bad.damaged);
    EXPECT_EQ(DrawToBuffer(bad), blank);
    EXPECT_FALSE(bad.HitTest(0, 0));
    EXPECT_NE(DrawToBuffer(good), blank);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("shown without pixels"), std::string::npos);
    GameFileVersion = 0;
}

TEST_F(GxRleFrameTest, ScaledFramesFarLeftOfTheClipDrawPromptly)
{
    // 2048 pixels wide with its hot spot in the middle, at a scale of about
    // one million: the frame spans some 2^31 pixels and the clip sits in its
    // middle. Drawing starts at the clip instead of walking there.
    FrameImage img{2048, 1, std::vector<uint32_t>(2048)};
    for (int x = 0; x < 2048; x++)
        img.argb[(size_t)x] = 0xFF000000u | (uint32_t)x;
    GxRleFrame frame;
    ASSERT_TRUE(ReadFrame(FrameRecord::FromImage(img, 1024, 0), frame));
    std::vector<uint32_t> buf(4, 0);
    GxPaintTarget t;
    ASSERT_TRUE(GxPaintTarget::FromBuffer(t, buf.data(), 4, 1));
    const GxTransform huge{0, 0, 0x7FFFFFFF, 2048};
    GxRect b = frame.Bounds(huge);
    EXPECT_LT(b.x0, -(1 << 29));
    EXPECT_GT(b.x1, 1 << 29);
    frame.Draw(t, huge, GxColorXform::Identity(), GxRect{0, 0, 3, 0}, 0);
    const int64_t xStep = ((int64_t)2048 << 16) / ((int64_t)b.x1 - b.x0 + 1);
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(buf[(size_t)x], 0xFF000000u | (uint32_t)((((int64_t)x - b.x0) * xStep) >> 16)) << x;
    SDL_FreeSurface(t.surface);
    frame.Free();
}

} // namespace
