// The OpenGL ES renderer against the software renderer, scene by scene, on
// Mesa's llvmpipe (headless: a pbuffer on the surfaceless platform). The
// tolerance is stated per scene in RGB565 steps of any one channel:
//   1 step for unscaled pictures: the blitters divide blends and colour
//     products by 256 where GL divides by 255, which moves a channel by at
//     most one 8-bit level and so at most one 565 step;
//   2 steps where two translucent pictures blend over each other: the
//     software screen keeps each blend in 565 and truncates again in the
//     next, so the two one-level differences can add up;
//   3 steps for scaled canvases: the software bilinear and box filters
//     place their samples on a grid of their own (corner to corner, block
//     averages), GL's linear filter on pixel centres; on the smooth
//     pictures used here that shifts a channel by a few levels.
#include <gtest/gtest.h>

#include <cmath>

#include "DrawFixtures.h"
#include "FontFixtures.h"
#include "GlSceneSupport.h"
#include "sprite/GxBox.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxSprite.h"
#include "sprite/GxTextBlock.h"

namespace {

constexpr int kW = 160, kH = 120;

GxSprite* Place(GxRenderEngine& e, GxSpriteResource* r, int x, int y)
{
    GxSprite* s = new GxSprite(r, nullptr);
    s->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
    e.tree->AttachNode(nullptr, s);
    return s;
}

GxCanvas* PlaceCanvas(GxRenderEngine& e, GxCanvasResource* r, int x, int y, GxFixed scale = kGxFixedOne,
                      int quality = 0)
{
    GxCanvas* c = new GxCanvas(r, nullptr);
    c->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
    c->SetScale(scale, scale);
    c->scalingQuality = quality;
    e.tree->AttachNode(nullptr, c);
    return c;
}

void Background(GxRenderEngine& e, uint32_t colour) { e.SetBackground(&colour); }

// A smooth picture: channels that change by a few levels a pixel, and an
// alpha that does too.
FrameImage Gradient(int w, int h, bool fade)
{
    FrameImage img{w, h, std::vector<uint32_t>((size_t)w * h)};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t r = 40 + 180 * x / std::max(1, w - 1), g = 30 + 200 * y / std::max(1, h - 1);
            const uint32_t b = uint32_t(120 + int(60 * std::sin((x + y) * 0.15)));
            const uint32_t a = fade ? 255 - 120 * x / std::max(1, w - 1) : 255;
            img.At(x, y) = a << 24 | r << 16 | g << 8 | b;
        }
    return img;
}

TEST_F(GlSceneTest, OpaqueSprites)
{
    std::vector<GxSpriteResource*> art;
    const FrameKind kinds[] = {FrameKind::Auto, FrameKind::Rgb565, FrameKind::Bgra};
    for (int i = 0; i < 6; i++)
        art.push_back(SpriteOf("opaque" + std::to_string(i),
                               {{RandomPicture(20 + 7 * i, 14 + 5 * i, 100 + i, false), 3 * i, i, kinds[i % 3]}}));
    ExpectSame("opaque-sprites", kW, kH, 1, [&](GxRenderEngine& e) {
        Background(e, 0xFF203858u);
        const int at[6][2] = {{5, 5}, {30, 12}, {-9, 60}, {140, 70}, {60, -10}, {75, 40}};
        for (int i = 0; i < 6; i++)
            Place(e, art[i], at[i][0], at[i][1]);
    });
    for (GxSpriteResource* r : art)
        delete r;
}

TEST_F(GlSceneTest, TranslucentSprites)
{
    GxSpriteResource* under = SpriteOf("under", {{RandomPicture(90, 70, 7, false, 10), 0, 0}});
    std::vector<GxSpriteResource*> glass;
    const FrameKind kinds[] = {FrameKind::Auto, FrameKind::Bgra};
    for (int i = 0; i < 4; i++)
        glass.push_back(SpriteOf("glass" + std::to_string(i),
                                 {{RandomPicture(40 + 5 * i, 30 + 4 * i, 300 + i, true, 20), 0, 0, kinds[i % 2]}}));
    ExpectSame("translucent-sprites", kW, kH, 1, [&](GxRenderEngine& e) {
        Background(e, 0xFF806040u);
        Place(e, under, 20, 20);
        const int at[4][2] = {{10, 10}, {50, 35}, {100, 60}, {-15, 80}};
        for (int i = 0; i < 4; i++)
            Place(e, glass[i], at[i][0], at[i][1]);
    });
    delete under;
    for (GxSpriteResource* r : glass)
        delete r;
}

TEST_F(GlSceneTest, ColourTransformedSprites)
{
    GxSpriteResource* solid = SpriteOf("solid", {{RandomPicture(34, 26, 41, false, 15), 0, 0}});
    GxSpriteResource* glass = SpriteOf("glass", {{RandomPicture(34, 26, 42, true, 15), 0, 0}});
    // Multipliers and addends whose sums stay within a byte, as the
    // blitters expect of a transform.
    const GxColorXform transforms[] = {
        GxColorXform::Make(255, 128, 64, 0, 0, 0, 255),    // colour only
        GxColorXform::Make(128, 160, 96, 60, 40, 100, 255), // multipliers and addends
        GxColorXform::Make(255, 255, 255, 0, 0, 0, 120),    // alpha only
        GxColorXform::Make(200, 100, 50, 30, 30, 30, 170),  // all of it
        GxColorXform::Make(90, 200, 255, 0, 0, 0, 200),     // colour and alpha, no addend
    };
    ExpectSame("colour-transformed-sprites", kW, kH, 2, [&](GxRenderEngine& e) {
        Background(e, 0xFF304020u);
        for (int i = 0; i < 5; i++) {
            Place(e, solid, 4 + 31 * i, 8)->SetColorXform(transforms[i]);
            Place(e, glass, 4 + 31 * i, 50)->SetColorXform(transforms[i]);
        }
        // Over a picture, so that the alpha blends show.
        Place(e, solid, 60, 88);
        Place(e, glass, 70, 92)->SetColorXform(transforms[3]);
    });
    delete solid;
    delete glass;
}

TEST_F(GlSceneTest, BoxesOfEachKind)
{
    ExpectSame("boxes", kW, kH, 1, [&](GxRenderEngine& e) {
        Background(e, 0xFF102030u);
        struct Spec {
            int w, h;
            uint32_t colour;
            int type, x, y;
            GxFixed scale;
            uint8_t alpha;
        };
        const Spec specs[] = {
            {12, 8, 0xFFF8FC00u, GxBoxResource::kOutline, 10, 10, 2048, 255},
            {1, 6, 0xFFF80000u, GxBoxResource::kOutline, 26, 10, 2048, 255},   // one pixel wide
            {9, 1, 0xFF00FCF8u, GxBoxResource::kOutline, 30, 10, 2048, 255},   // one pixel high
            {10, 6, 0xFF00FC00u, GxBoxResource::kFilled, 45, 10, 2048, 255},
            {9, 7, 0xFF00FCF8u, GxBoxResource::kCrossHair, 70, 14, 2048, 255},  // odd sides
            {8, 6, 0xFFF8FCF8u, GxBoxResource::kCrossHair, 90, 14, 2048, 255},  // even sides
            {30, 20, 0x80F80000u, GxBoxResource::kFilled, 20, 40, 2048, 255},   // translucent
            {30, 20, 0x8000FC00u, GxBoxResource::kOutline, 35, 50, 2048, 255},
            {25, 21, 0x900000F8u, GxBoxResource::kCrossHair, 40, 55, 2048, 255},
            {20, 12, 0xFFF8FC00u, GxBoxResource::kFilled, 80, 40, 4096, 255},   // scaled
            {20, 12, 0xFF00FCF8u, GxBoxResource::kOutline, 80, 70, 3072, 255},
            {26, 16, 0xFFF8FCF8u, GxBoxResource::kFilled, 120, 80, 2048, 128},  // under an alpha transform
            {26, 16, 0xFFF80000u, GxBoxResource::kOutline, 125, 85, 2048, 100},
            {30, 30, 0xFF00FC00u, GxBoxResource::kOutline, 145, -5, 2048, 255}, // off the edges
        };
        for (const Spec& s : specs) {
            GxBox* b = new GxBox(s.w, s.h, s.colour, s.type);
            b->SetPosition(GxFixedFromPixel(s.x), GxFixedFromPixel(s.y));
            b->SetScale(s.scale, s.scale);
            if (s.alpha != 255)
                b->SetColorXform(GxColorXform::Make(255, 255, 255, 0, 0, 0, s.alpha));
            e.tree->AttachNode(nullptr, b);
        }
    });
}

TEST_F(GlSceneTest, UnscaledCanvases)
{
    GxCanvasResource* alpha = CanvasOf(RandomPicture(50, 40, 77, true, 25));
    // A block whose alpha bytes do not count is drawn opaque, alpha 0 too.
    GxCanvasResource* opaque = CanvasOf(RandomPicture(40, 30, 78, true, 25), 0);
    ExpectSame("canvases", kW, kH, 1, [&](GxRenderEngine& e) {
        Background(e, 0xFF404040u);
        PlaceCanvas(e, alpha, 10, 10);
        PlaceCanvas(e, opaque, 80, 20);
        PlaceCanvas(e, alpha, 100, 70)->SetColorXform(GxColorXform::Make(200, 255, 120, 20, 0, 60, 180));
    });
    delete alpha;
    delete opaque;
}

TEST_F(GlSceneTest, ScaledCanvases)
{
    GxCanvasResource* smooth = CanvasOf(Gradient(30, 24, false));
    GxCanvasResource* fading = CanvasOf(Gradient(40, 30, true));
    ExpectSame("scaled-canvases", kW, kH, 3, [&](GxRenderEngine& e) {
        Background(e, 0xFF000000u);
        PlaceCanvas(e, smooth, 4, 4, 4096, 2);   // twice the size, bilinear
        PlaceCanvas(e, smooth, 70, 4, 3072, 2);  // one and a half
        PlaceCanvas(e, fading, 4, 60, 3072, 0);  // bilinear by its scale, translucent
        PlaceCanvas(e, fading, 110, 60, 1024, 0); // half: box averaging
    });
    delete smooth;
    delete fading;
}

TEST_F(GlSceneTest, Text)
{
    const uint32_t kRed = 0xFFF80000u, kGreen = 0xFF00FC00u, kBlue = 0xFF0000F8u, kYellow = 0xFFF8FC00u,
                   kWhite = 0xFFF8FCF8u, kCyan = 0xFF00FCF8u;
    FontSpec spec = LetterFont({{3, 4, kRed}, {5, 6, kGreen}, {2, 3, kBlue}, {4, 5, kYellow}, {1, 2, kWhite},
                                {6, 7, kCyan}});
    FontHolder font(spec);
    ASSERT_NE(font.font, nullptr);
    ExpectSame("text", kW, kH, 1, [&](GxRenderEngine& e) {
        Background(e, 0xFF200020u);
        GxTextBlock* block = new GxTextBlock(font.font, 60, 30, 2, GxTextBlock::kLeft, nullptr);
        block->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(10));
        e.tree->AttachNode(nullptr, block);
        block->SetTextWide(u"ab ca", 0);
        block->SetTextWide(u"fed", 1);
        GxTextBlock* right = new GxTextBlock(font.font, 40, 10, 0, GxTextBlock::kRight, nullptr);
        right->SetPosition(GxFixedFromPixel(100), GxFixedFromPixel(80));
        e.tree->AttachNode(nullptr, right);
        right->SetTextWide(u"bad face", 0);
        right->SetColorXform(GxColorXform::Make(255, 255, 255, 0, 0, 0, 150));
    });
}

TEST_F(GlSceneTest, ScreenRectangleSmallerThanTheSurface)
{
    GxSpriteResource* art = SpriteOf("art", {{RandomPicture(60, 50, 5, true, 10), 0, 0}});
    ExpectSame("screen-rectangle", kW, kH, 1, [&](GxRenderEngine& e) {
        // Black: a full repaint of the software screen fills the whole
        // surface, where GL clears it to black outside the rectangle.
        e.Init(e.surface, GxRect{20, 15, 129, 94});
        Background(e, 0xFF000000u);
        Place(e, art, 5, 5);
        Place(e, art, 100, 60);
        GxBox* b = new GxBox(200, 10, 0xFFF8FC00u, GxBoxResource::kFilled);
        b->SetPosition(0, GxFixedFromPixel(50));
        e.tree->AttachNode(nullptr, b);
    });
    delete art;
}

// Sound forms that the scenes above would not reach: a node walked after
// 16,000 others (its depth beyond what the projection shows, and beyond a
// 16-bit vertex), and a canvas scaled so far that its corners lie outside
// 16-bit vertices while its edge crosses the screen.
TEST_F(GlSceneTest, DeepTreesAndHugeQuads)
{
    GxSpriteResource* art = SpriteOf("art", {{RandomPicture(40, 30, 9, true, 10), 0, 0}});
    GxCanvasResource* wall = CanvasOf(FrameImage{4, 4, std::vector<uint32_t>(16, 0xFFC08040u)});
    ExpectSame("deep-and-huge", kW, kH, 1, [&](GxRenderEngine& e) {
        Background(e, 0xFF101010u);
        for (int i = 0; i < 40000; i++)
            e.tree->AttachNode(nullptr, new GxNode());
        Place(e, art, 30, 30);
        // 10,000 times 4 pixels: from x = -39,900 to 99 and y = -39,920 to 79.
        PlaceCanvas(e, wall, -39900, -39920, 10000 * kGxFixedOne, 2);
        Place(e, art, 90, 60);
    });
    delete art;
    delete wall;
}

} // namespace
