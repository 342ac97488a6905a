// Frames from pixels and back: random pictures of every source pixel size
// encode to frames whose runs are the ones the vault writer's independent
// encoder makes, decode to the same pixels and draw like frames read from a
// file; the worked examples of trimming, decoding with a border and scaled
// copies; the sprite actions' scale cache and the vault's; and frames too
// large to decode or scale refused without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "DrawFixtures.h"
#include "SurfaceFixtures.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxSprite.h"
#include "sprite/GxVault.h"

namespace {

// The smallest rectangle holding every pixel whose alpha is not 0.
GxRect VisibleArea(const FrameImage& img)
{
    // Starts from the empty rectangle and grows by one pixel at a time. If no pixel is visible it
    // stays invalid, which callers test with Valid.
    GxRect r = GxRect::Empty();
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            if (img.argb[(size_t)y * img.width + x] >> 24)
                r.Merge(GxRect{x, y, x, y});
    return r;
}

// Both corners belong to the rectangle, hence the <= in the loops. It must be valid and lie inside
// the picture, as the pixels are read without a check.
FrameImage Crop(const FrameImage& img, const GxRect& r)
{
    FrameImage out{(int)r.Width(), (int)r.Height(), {}};
    for (int y = r.y0; y <= r.y1; y++)
        for (int x = r.x0; x <= r.x1; x++)
            out.argb.push_back(img.argb[(size_t)y * img.width + x]);
    return out;
}

// The frame's runs in the file form: line records with placeholders 0,
// segment records with placeholders 0, pixels.
std::vector<uint8_t> FileForm(const GxRleFrame& f)
{
    std::vector<uint8_t> out;
    const GxRleLine* lines = f.Lines();
    for (int32_t y = 0; y < f.height; y++) {
        // Each line record takes 8 bytes: two 16-bit numbers and a 32-bit placeholder. The
        // placeholder stands where the frame in memory keeps a value of its own, which would spoil
        // a byte comparison.
        VaultWriter::PutU16(out, lines[y].count);
        VaultWriter::PutU16(out, lines[y].flags);
        VaultWriter::PutU32(out, 0);
    }
    // Pixels are gathered separately because they follow the segment records of all the lines, not
    // those of their own line.
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < f.height; y++) {
        const GxRleSegment* s = f.Segments() + lines[y].firstSegment;
        for (uint32_t i = 0; i < lines[y].count; i++, s++) {
            VaultWriter::PutU32(out, 0);
            VaultWriter::PutU32(out, s->word);
            // The kind is also the number of bytes per pixel, so columns 2 to 5 of kind 3 take 4 *
            // 3 = 12 bytes.
            size_t n = (size_t)(GxSegLast(s->word) - GxSegFirst(s->word) + 1) * GxSegKind(s->word);
            pixels.insert(pixels.end(), f.Pixels(*s), f.Pixels(*s) + n);
        }
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<uint32_t> CanvasPixels(GxCanvasResource* c)
{
    // Makes a copy, so the result stays usable after the canvas is deleted. The canvas must not be
    // null.
    return std::vector<uint32_t>(c->block.pixels, c->block.pixels + (size_t)c->block.width * c->block.height);
}

uint32_t Expand565(uint16_t p)
{
    // The low bits are left at zero, not filled from the high ones: 0xFFFF becomes 0xFFF8FCF8 and
    // 0x07E0 becomes 0xFF00FC00.
    return 0xFF000000u | ((p >> 8) & 0xF8u) << 16 | ((p >> 3) & 0xFCu) << 8 | ((p << 3) & 0xF8u);
}

TEST(GxRleEncodeTest, RandomPicturesFromBuffersEncodeLikeTheWriterAndDecodeBack)
{
    for (uint32_t seed = 1; seed <= 60; seed++) {
        std::mt19937 rng(seed);
        const int w = 1 + (int)(rng() % 70), h = 1 + (int)(rng() % 40);
        FrameImage img = RandomPicture(w, h, seed, true, (int)(rng() % 90));
        // Transparent margins of random width around the picture.
        const int mx = (int)(rng() % 5), my = (int)(rng() % 5);
        // The margins lie on both sides, so the source is larger than the picture by twice mx and
        // my. Encode has to trim them off together with any clear edge of the picture itself.
        BufferTarget src(w + 2 * mx, h + 2 * my);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                src.At(x + mx, y + my) = img.argb[(size_t)y * w + x];
        const int hotX = (int)(rng() % 20) - 5, hotY = (int)(rng() % 20) - 5;

        GxRleFrame frame;
        const bool any = frame.Encode(src.target, src.width, src.height, hotX, hotY, 7, -3);
        const GxRect area = VisibleArea(img);
        // Encode answers whether anything was visible. The deltas are stored either way, as the
        // next two checks show.
        ASSERT_EQ(any, area.Valid()) << seed;
        EXPECT_EQ(frame.deltaX, 7);
        EXPECT_EQ(frame.deltaY, -3);
        if (!any) {
            EXPECT_EQ(frame.width, 0);
            // With nothing visible the offsets still have defined values: a source 12 wide with
            // hot spot (3, 2) gives 9 and -2.
            EXPECT_EQ(frame.offsetX, src.width - hotX);
            EXPECT_EQ(frame.offsetY, -hotY);
            continue;
        }
        const FrameImage visible = Crop(img, area);
        EXPECT_EQ(frame.width, visible.width);
        EXPECT_EQ(frame.height, visible.height);
        // The area is measured within the picture, so the margin is added back before the hot spot
        // is taken off: area 2, margin 3 and hot spot 4 give offset 1.
        EXPECT_EQ(frame.offsetX, area.x0 + mx - hotX);
        EXPECT_EQ(frame.offsetY, area.y0 + my - hotY);

        // Runs: exactly those of the independent writer (opaque runs kind 3,
        // translucent kind 4, each ending at a transparent pixel or a change
        // of class).
        bool translucent = false;
        EXPECT_EQ(FileForm(frame), EncodeRleBlock(visible, FrameKind::Auto, &translucent)) << seed;
        EXPECT_EQ((frame.flags & kGxFrameTranslucent) != 0, translucent);

        // Decoding gives the pixels back, translucent ones unblended.
        int32_t ox = 0, oy = 0;
        GxCanvasResource* canvas = frame.ToCanvas(ox, oy, 0);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(CanvasPixels(canvas), visible.argb) << seed;
        // The offset runs from the hot spot to the frame's corner and the returned position runs
        // the other way, hence the sign.
        EXPECT_EQ(ox, -frame.offsetX);
        delete canvas;

        // Drawn over a background, like the same picture read from a file.
        GxRleFrame read;
        // LoadFrame takes a hot spot while the frame stores an offset, so the values are negated
        // to place both frames alike.
        LoadFrame(read, visible, -frame.offsetX, -frame.offsetY);
        BufferTarget a(90, 60, 0x80406080u), b(90, 60, 0x80406080u);
        const GxTransform at{GxFixedFromPixel(20), GxFixedFromPixel(15), 2048, 2048};
        // The tint changes colour and opacity together, so the comparison covers blending as well
        // as copying of pixels. Both targets start from the same translucent background.
        const GxColorXform tint = GxColorXform::Make(200, 255, 128, 10, 0, 5, 180);
        frame.Draw(a.target, at, tint, a.Whole(), 0);
        read.Draw(b.target, at, tint, b.Whole(), 0);
        EXPECT_EQ(a.pixels, b.pixels) << seed;
        read.Free();
        frame.Free();
    }
}

TEST(GxRleEncodeTest, Rgb565And24BitSourcesGiveKind2AndKind3Runs)
{
    for (uint32_t seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        const int w = 1 + (int)(rng() % 50), h = 1 + (int)(rng() % 30);
        // Black is the colour key: it reads as transparent.
        SDL_Surface* s16 = Make565(w, h);
        SDL_Surface* s24 = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        std::vector<uint16_t> p16((size_t)w * h);
        std::vector<uint32_t> p24((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool clear = rng() % 3 == 0;
                // Visible pixels run from 1 to 0xFFFF and are never 0, so none is mistaken for the
                // colour key.
                uint16_t v = clear ? 0 : (uint16_t)(1 + rng() % 0xFFFF);
                uint32_t c = clear ? 0 : (uint32_t)(1 + rng() % 0xFFFFFF);
                p16[(size_t)y * w + x] = v;
                p24[(size_t)y * w + x] = c;
                // Rows are found through the pitch because SDL may pad them to more than the width
                // needs.
                memcpy((uint8_t*)s16->pixels + y * s16->pitch + x * 2, &v, 2);
                uint8_t* q = (uint8_t*)s24->pixels + y * s24->pitch + x * 3;
                // The surface's shifts give the place of each channel within the three bytes: with
                // red at shift 16, 16 / 8 selects the third byte.
                q[s24->format->Rshift / 8] = (uint8_t)(c >> 16);
                q[s24->format->Gshift / 8] = (uint8_t)(c >> 8);
                q[s24->format->Bshift / 8] = (uint8_t)c;
            }
        const uint32_t key = 0;
        for (SDL_Surface* s : {s16, s24}) {
            GxPaintTarget t(s);
            // The target keeps a pointer to the key, so the key is declared outside the loop and
            // outlives every target that uses it.
            t.colorKey = &key;
            GxRleFrame frame;
            bool any = frame.Encode(t, w, h, 0, 0, 0, 0);
            FrameImage expected{w, h, {}};
            for (size_t i = 0; i < p16.size(); i++) {
                // A 565 pixel is expected in its expanded form, a 24-bit pixel with full opacity
                // added, and a keyed pixel as 0 in both.
                if (s == s16)
                    expected.argb.push_back(p16[i] ? Expand565(p16[i]) : 0);
                else
                    expected.argb.push_back(p24[i] ? 0xFF000000u | p24[i] : 0);
            }
            GxRect area = VisibleArea(expected);
            ASSERT_EQ(any, area.Valid());
            if (!any)
                continue;
            const GxRleLine* lines = frame.Lines();
            for (int32_t y = 0; y < frame.height; y++)
                for (uint32_t i = 0; i < lines[y].count; i++) {
                    uint32_t word = frame.Segments()[lines[y].firstSegment + i].word;
                    // The runs keep the pixel size of their source, two or three bytes. Neither
                    // format has alpha, so no run may be marked translucent.
                    EXPECT_EQ(GxSegKind(word), s == s16 ? 2 : 3);
                    EXPECT_FALSE(GxSegIsTranslucent(word));
                }
            int32_t ox, oy;
            GxCanvasResource* canvas = frame.ToCanvas(ox, oy, 0);
            EXPECT_EQ(CanvasPixels(canvas), Crop(expected, area).argb) << seed << (s == s16 ? " 565" : " 24-bit");
            delete canvas;
            frame.Free();
        }
        SDL_FreeSurface(s16);
        SDL_FreeSurface(s24);
    }
}

TEST(GxRleEncodeTest, WorkedExamples)
{
    // A row with an opaque run followed at once by a translucent run.
    {
        BufferTarget src(4, 1);
        src.pixels = {0xFF102030u, 0xFF405060u, 0x80708090u, 0x80A0B0C0u};
        GxRleFrame f;
        ASSERT_TRUE(f.Encode(src.target, 4, 1, 0, 0, 0, 0));
        // All four pixels are visible and there is no gap. The row still splits into columns 0 to
        // 1 and 2 to 3, since a run cannot mix opaque and translucent pixels.
        ASSERT_EQ(f.Lines()[0].count, 2);
        uint32_t s0 = f.Segments()[0].word, s1 = f.Segments()[1].word;
        EXPECT_EQ(GxSegKind(s0), 3);
        EXPECT_FALSE(GxSegIsTranslucent(s0));
        EXPECT_EQ(GxSegLast(s0), 1);
        EXPECT_EQ(GxSegKind(s1), 4);
        EXPECT_TRUE(GxSegIsTranslucent(s1));
        EXPECT_EQ(GxSegFirst(s1), 2);
        EXPECT_EQ(f.Lines()[0].flags & 1, 1);
        EXPECT_EQ(f.flags & kGxFrameTranslucent, kGxFrameTranslucent);
        f.Free();
    }
    // Only the rectangle of columns 3..6 and rows 2..4 visible, hot spot (5, 5).
    {
        BufferTarget src(10, 10);
        for (int y = 2; y <= 4; y++)
            for (int x = 3; x <= 6; x++)
                src.At(x, y) = 0xFFFFFFFFu;
        GxRleFrame f;
        ASSERT_TRUE(f.Encode(src.target, 10, 10, 5, 5, 0, 0));
        EXPECT_EQ(f.width, 4);
        EXPECT_EQ(f.height, 3);
        // The corner of the visible part minus the hot spot: 3 - 5 = -2 across and 2 - 5 = -3
        // down.
        EXPECT_EQ(f.offsetX, -2);
        EXPECT_EQ(f.offsetY, -3);
        f.Free();
        BufferTarget none(10, 10);
        // The same frame object is encoded again after Free; a source with nothing visible must
        // leave its size at 0 x 0.
        EXPECT_FALSE(f.Encode(none.target, 10, 10, 5, 5, 0, 0));
        EXPECT_EQ(f.width, 0);
        EXPECT_EQ(f.height, 0);
    }
    // A 4 x 3 frame with offset (-2, -1) decoded with a border of 1.
    {
        GxRleFrame f;
        LoadFrame(f, FrameImage{4, 3, std::vector<uint32_t>(12, 0xFF00FF00u)}, 2, 1);
        int32_t ox = 0, oy = 0;
        GxCanvasResource* c = f.ToCanvas(ox, oy, 1);
        ASSERT_NE(c, nullptr);
        // The border is added on both sides, giving 4 + 2 by 3 + 2. The position returned below
        // stays (2, 1), so it does not include the border.
        EXPECT_EQ(c->block.width, 6);
        EXPECT_EQ(c->block.height, 5);
        EXPECT_EQ(ox, 2);
        EXPECT_EQ(oy, 1);
        EXPECT_EQ(c->name, EngineString("fromSprite"));
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 6; x++)
                EXPECT_EQ(c->block.pixels[y * 6 + x], x >= 1 && x <= 4 && y >= 1 && y <= 3 ? 0xFF00FF00u : 0u);
        delete c;
        f.Free();
    }
    // A 3 x 2 frame with offset (-1, -1) and deltas (4, 0) at scale 2.
    {
        GxRleFrame f;
        LoadFrame(f, FrameImage{3, 2, std::vector<uint32_t>(6, 0xFF336699u)}, 1, 1, FrameKind::Auto, 4, 0);
        // A scale of 4096 is twice 2048, the full size. The offset and the deltas double with the
        // picture, so the copy keeps its place about the hot spot.
        GxRleFrame* s = f.MakeScaled(4096, 4096);
        EXPECT_EQ(s->width, 6);
        EXPECT_EQ(s->height, 4);
        EXPECT_EQ(s->offsetX, -2);
        EXPECT_EQ(s->offsetY, -2);
        EXPECT_EQ(s->deltaX, 8);
        EXPECT_EQ(s->deltaY, 0);
        // The caller owns the scaled copy: Free releases what it holds and delete the frame object
        // itself.
        s->Free();
        delete s;
        f.Free();
    }
}

TEST(GxRleEncodeTest, ScaledCopiesAverageAndKeepTranslucentColours)
{
    // Halving a picture of 2 x 2 blocks averages each block exactly; a
    // translucent block keeps its colour (it is not blended onto nothing).
    FrameImage img{4, 2, {0xFF000000u, 0xFF0000FEu, 0x80FF0000u, 0x80FF0000u,   //
                          0xFF000002u, 0xFF000004u, 0x80FF0000u, 0x00000000u}};
    GxRleFrame f;
    LoadFrame(f, img, 0, 0);
    int32_t ox, oy;
    GxCanvasResource* decoded = f.ToCanvas(ox, oy, 0);
    EXPECT_EQ(CanvasPixels(decoded), img.argb);
    delete decoded;
    GxRleFrame* half = f.MakeScaled(1024, 1024);
    ASSERT_EQ(half->width, 2);
    ASSERT_EQ(half->height, 1);
    GxCanvasResource* c = half->ToCanvas(ox, oy, 0);
    // The sum 0 + 254 + 2 + 4 is 260, so the average blue is 65 and the expected pixel is
    // 0xFF000041.
    EXPECT_EQ(c->block.pixels[0], 0xFF000000u | (0 + 0xFE + 2 + 4) / 4);
    // The block holds three pixels of 0x80FF0000 and a clear one. The clear pixel must not thin
    // the result: averaging alpha over all four would give 0x60.
    EXPECT_EQ(c->block.pixels[1], 0x80FF0000u);
    delete c;
    half->Free();
    delete half;
    f.Free();
}

TEST(GxRleEncodeTest, FramesTooLargeToDecodeOrScaleAreRefused)
{
    VaultMinorVersion = 1; // frames without pixel data: any size reads
    std::vector<uint8_t> rec;
    VaultWriter w("2.1.1");
    FrameRecord huge;
    huge.width = 8192;
    // At four bytes per pixel this size would need 655360000000 bytes, far beyond what 32-bit
    // arithmetic can count.
    huge.height = 20000000;
    huge.withData = false;
    w.PutFrame(rec, huge);
    ByteReader in(rec.data(), rec.size());
    GxRleFrame f;
    ASSERT_TRUE(f.Read(in, nullptr));
    // The setting is global and has to be put back before the frames below, which do carry pixels,
    // are loaded.
    VaultMinorVersion = 0;
    int32_t ox, oy;
    EXPECT_EQ(f.ToCanvas(ox, oy, 1), nullptr);
    // Unlike ToCanvas, MakeScaled reports refusal with an empty frame and not with null, so the
    // caller must still delete the result.
    GxRleFrame* s = f.MakeScaled(1024, 1024);
    EXPECT_EQ(s->width, 0);
    delete s;
    f.Free();

    GxRleFrame small;
    LoadFrame(small, FrameImage{2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)}, 0, 0);
    // Zero, a negative scale and the largest value, about a million times, are each refused even
    // for a 2 x 2 frame.
    for (GxFixed scale : {0, -2048, 0x7FFFFFFF}) {
        GxRleFrame* t = small.MakeScaled(scale, scale);
        EXPECT_EQ(t->width, 0) << scale;
        t->Free();
        delete t;
    }
    // Wider than a frame can be: 5000 pixels at scale 2.
    GxRleFrame wide;
    LoadFrame(wide, FrameImage{5000, 1, std::vector<uint32_t>(5000, 0xFF123456u)}, 0, 0);
    // Only the width is scaled, to 10000 pixels, while the height stays at 1. The refusal
    // therefore comes from the width and not from the amount of memory.
    GxRleFrame* t = wide.MakeScaled(4096, 2048);
    EXPECT_EQ(t->width, 0);
    delete t;
    wide.Free();
    small.Free();
}

TEST(GxRleEncodeTest, ScaleCachesServeBoundsDrawingAndBitmaps)
{
    FrameImage img = RandomPicture(9, 7, 3, false, 0);
    GxSpriteResource* r = SpriteOf("cached", {{img, 4, 3}});
    GxSpriteAction* a = r->ActionAt(0);
    const GxTransform t{GxFixedFromPixel(30), GxFixedFromPixel(20), 4096, 4096};
    GxRect direct;
    a->FrameBounds(0, t, direct);
    // Until the scale is cached, the bounds come from the original frame with the scale applied.
    EXPECT_EQ(direct, a->frames[0].Bounds(t));
    EXPECT_FALSE(r->IsScaleCached(4096, 4096));
    // Collision bits exist only for a cached scale; before that the answer is null and callers
    // must expect it.
    EXPECT_EQ(a->FrameCollisionBits(4096, 4096, 0), nullptr);

    r->CacheScale(4096, 4096);
    ASSERT_TRUE(r->IsScaleCached(4096, 4096));
    const ScaleCacheEntry* e = a->FindScale(4096, 4096);
    EXPECT_EQ(a->CacheScale(4096, 4096), e) << "an existing entry is reused";
    GxRect cached;
    a->FrameBounds(0, t, cached);
    // The cached copy is already enlarged, so it is measured at 2048. Using the transform's own
    // scale would double it a second time.
    EXPECT_EQ(cached, e->frames[0]->Bounds(GxTransform{t.x, t.y, 2048, 2048}));
    // Rounding the copy to whole pixels may move its edge by one from the directly scaled bounds.
    EXPECT_LE(std::abs(cached.x1 - direct.x1), 1);

    // Drawing at the cached scale draws the cached copy unscaled.
    BufferTarget viaAction(80, 60), viaCopy(80, 60);
    a->DrawFrame(viaAction.target, 0, t, GxColorXform::Identity(), viaAction.Whole(), 0);
    e->frames[0]->Draw(viaCopy.target, GxTransform{t.x, t.y, 2048, 2048}, GxColorXform::Identity(), viaCopy.Whole(),
                       0);
    EXPECT_EQ(viaAction.pixels, viaCopy.pixels);
    GxCollisionBits* bits = a->FrameCollisionBits(4096, 4096, 0);
    ASSERT_NE(bits, nullptr);
    // The frame is 7 rows high, so the bits at scale 2 have 14.
    EXPECT_EQ(bits->rows, 14);

    // No pointer taken from the cache, neither the entry nor the bits, is used past this point.
    r->FreeScaleCache();
    EXPECT_FALSE(r->IsScaleCached(4096, 4096));
    delete r;
}

TEST(GxRleEncodeTest, TheVaultCachesEveryResourceItHolds)
{
    GxVault vault;
    GxSpriteResource* a = SpriteOf("a", {{RandomPicture(5, 5, 1, true, 10), 0, 0}});
    GxSpriteResource* b = SpriteOf("b", {{RandomPicture(6, 4, 2, true, 10), 0, 0}});
    // From here the vault owns the resources, so the test does not delete them.
    vault.AddResource(a);
    vault.AddResource(b);
    // A canvas has no actions to scale. It is here to show that caching for the whole vault copes
    // with other kinds of resource among the sprites.
    vault.AddResource(CanvasOf(RandomPicture(4, 4, 3, true)));
    vault.CacheScale(3072, 1024);
    EXPECT_TRUE(a->IsScaleCached(3072, 1024));
    EXPECT_TRUE(b->IsScaleCached(3072, 1024));
    // The scale 3072 is one and a half: 3072 * 5 + 64 = 15424, and shifting right by 11 gives 7,
    // so the half pixel is dropped.
    EXPECT_EQ(a->ActionAt(0)->FindScale(3072, 1024)->frames[0]->width, (3072 * 5 + 64) >> 11);
    vault.FreeScaleCache();
    EXPECT_FALSE(a->IsScaleCached(3072, 1024));
    EXPECT_FALSE(b->IsScaleCached(3072, 1024));
}

} // namespace
