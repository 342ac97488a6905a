// Rendered scenes on the 16-bit screen, compared pixel by pixel with
// pictures put together from the scene's description (text, canvases, boxes
// of each kind, scaled sprites), and written as PNG files so that a person
// can look at them: build/<type>/tests/pictures/scene-*.png. The PNG writer is
// checked by inflating what it wrote with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "DrawFixtures.h"
#include "FontFixtures.h"
#include "SpriteTestScreen.h"
#include "sprite/GxBox.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxSprite.h"
#include "sprite/GxTextBlock.h"
#include "ExpectedPicture.h"
#include "support/PngWriter.h"

namespace {

constexpr int kSceneW = 160, kSceneH = 120;

// Colours whose channels survive RGB565 unchanged.
constexpr uint32_t kRed = 0xFFF80000u, kGreen = 0xFF00FC00u, kBlue = 0xFF0000F8u, kYellow = 0xFFF8FC00u,
                   kWhite = 0xFFF8FCF8u, kCyan = 0xFF00FCF8u;

struct Picture : ExpectedPicture {
    Picture() : ExpectedPicture(kSceneW, kSceneH) {}
};

struct SceneTest : ScreenTest {
    void SetUp() override { SetUpScreen(kSceneW, kSceneH); }

    // Draws the frame and compares the screen with the picture; writes both.
    void Check(const std::string& name, const Picture& expected)
    {
        engine->Draw();
        ExpectScreen(screen, "scene-" + name, expected);
    }
};

TEST_F(SceneTest, Text)
{
    // Letters a..f in six colours, blank space of advance 4, lines of 10.
    FontSpec spec = LetterFont({{3, 4, kRed}, {5, 6, kGreen}, {2, 3, kBlue}, {4, 5, kYellow}, {1, 2, kWhite},
                                {6, 7, kCyan}});
    FontHolder font(spec);
    ASSERT_NE(font.font, nullptr);
    GxTextBlock* block = new GxTextBlock(font.font, 60, 30, 2, GxTextBlock::kLeft, nullptr);
    block->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(10));
    tree->AttachNode(nullptr, block);
    block->SetTextWide(u"ab ca", 0);
    block->SetTextWide(u"fed", 1);
    GxTextBlock* right = new GxTextBlock(font.font, 40, 10, 0, GxTextBlock::kRight, nullptr);
    right->SetPosition(GxFixedFromPixel(100), GxFixedFromPixel(80));
    tree->AttachNode(nullptr, right);
    right->SetTextWide(u"bad", 0);

    Picture p;
    // Row 0 at y 10: a@0, b@4, space, c@14, a@17.
    p.Rect(10, 10, 3, 10, kRed);
    p.Rect(14, 10, 5, 10, kGreen);
    p.Rect(24, 10, 2, 10, kBlue);
    p.Rect(27, 10, 3, 10, kRed);
    // Row 1 at y 22 (line height 10 + spacing 2): f@0, e@7, d@9.
    p.Rect(10, 22, 6, 10, kCyan);
    p.Rect(17, 22, 1, 10, kWhite);
    p.Rect(19, 22, 4, 10, kYellow);
    // Right-aligned "bad", 6 + 4 + 5 = 15 wide in 40: starts at x 125.
    p.Rect(125, 80, 5, 10, kGreen);
    p.Rect(131, 80, 3, 10, kRed);
    p.Rect(135, 80, 4, 10, kYellow);
    Check("text", p);
    tree->DeleteNode(block);
    tree->DeleteNode(right);
}

TEST_F(SceneTest, Canvases)
{
    FrameImage img{8, 6, {}};
    const uint32_t colours[] = {kRed, kGreen, kBlue, kYellow, kWhite, kCyan};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            img.argb.push_back((x + y) % 7 == 0 ? 0 : colours[(x * 3 + y) % 6]);
    GxCanvasResource* res = CanvasOf(img);
    GxCanvas* plain = new GxCanvas(res, nullptr);
    plain->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(20));
    GxCanvas* doubled = static_cast<GxCanvas*>(plain->Clone());
    doubled->SetPosition(GxFixedFromPixel(60), GxFixedFromPixel(30));
    doubled->SetScale(4096, 4096);
    doubled->scalingQuality = 1;
    tree->AttachNode(nullptr, plain);
    tree->AttachNode(nullptr, doubled);
    Picture p;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            uint32_t c = img.At(x, y);
            if (!c)
                continue; // alpha 0: the background shows
            p.Rect(20 + x, 20 + y, 1, 1, c);
            p.Rect(60 + 2 * x, 30 + 2 * y, 2, 2, c);
        }
    Check("canvas", p);
    tree->DeleteNode(plain);
    tree->DeleteNode(doubled);
    delete res;
}

TEST_F(SceneTest, BoxesOfEachKind)
{
    GxBox* outline = new GxBox(12, 8, kYellow, GxBoxResource::kOutline);
    GxBox* filled = new GxBox(10, 6, kGreen, GxBoxResource::kFilled);
    GxBox* cross = new GxBox(9, 7, kCyan, GxBoxResource::kCrossHair);
    outline->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(50));
    filled->SetPosition(GxFixedFromPixel(30), GxFixedFromPixel(50));
    cross->SetPosition(GxFixedFromPixel(55), GxFixedFromPixel(55));
    for (GxBox* b : {outline, filled, cross})
        tree->AttachNode(nullptr, b);
    Picture p;
    p.Rect(10, 50, 12, 1, kYellow);
    p.Rect(10, 57, 12, 1, kYellow);
    p.Rect(10, 50, 1, 8, kYellow);
    p.Rect(21, 50, 1, 8, kYellow);
    p.Rect(30, 50, 10, 6, kGreen);
    // Hot spot (4, 3): the cross covers 51..59 x 52..58 with its centre at (55, 55).
    p.Rect(51, 55, 9, 1, kCyan);
    p.Rect(55, 52, 1, 7, kCyan);
    Check("boxes", p);
    for (GxBox* b : {outline, filled, cross})
        tree->DeleteNode(b);
}

TEST_F(SceneTest, ScaledSprites)
{
    // A 4 x 3 picture drawn at twice its size by the direct path, and an
    // 8 x 6 picture of 2 x 2 blocks drawn at half size from a scale cache.
    FrameImage small{4, 3, {kRed, kGreen, kBlue, kYellow, kWhite, kCyan, kRed, kGreen, kBlue, kYellow, kWhite, 0}};
    FrameImage blocks{8, 6, std::vector<uint32_t>(48)};
    const uint32_t colours[] = {kRed, kGreen, kBlue, kYellow, kWhite, kCyan};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            blocks.At(x, y) = colours[(x / 2 + y / 2) % 6];
    GxSpriteResource* a = SpriteOf("small", {{small, 0, 0}});
    GxSpriteResource* b = SpriteOf("blocks", {{blocks, 4, 2}});
    b->CacheScale(1024, 1024);
    GxSprite* big = new GxSprite(a, nullptr);
    big->SetPosition(GxFixedFromPixel(90), GxFixedFromPixel(50));
    big->SetScale(4096, 4096);
    GxSprite* half = new GxSprite(b, nullptr);
    half->SetPosition(GxFixedFromPixel(130), GxFixedFromPixel(60));
    half->SetScale(1024, 1024);
    tree->AttachNode(nullptr, big);
    tree->AttachNode(nullptr, half);
    Picture p;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            if (uint32_t c = small.At(x, y))
                p.Rect(90 + 2 * x, 50 + 2 * y, 2, 2, c);
    // Hot spot (4, 2) at half size is (2, 1).
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            p.Rect(128 + x, 59 + y, 1, 1, blocks.At(2 * x, 2 * y));
    Check("scaled-sprites", p);
    tree->DeleteNode(big);
    tree->DeleteNode(half);
    delete a;
    delete b;
}

TEST(PngWriterTest, WritesWhatZlibInflatesBack)
{
    std::vector<uint32_t> px = {0xFF102030u, 0x80405060u, 0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0xFE000001u};
    const std::string path = PictureFolder() + "png-writer-check.png";
    ASSERT_TRUE(WritePng(path, 3, 2, px));
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // Walk the chunks, checking each CRC, and inflate IDAT.
    std::vector<uint8_t> idat;
    size_t at = 8;
    bool ended = false;
    while (at + 12 <= bytes.size()) {
        uint32_t len = (uint32_t)bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        std::string type(bytes.begin() + (long)at + 4, bytes.begin() + (long)at + 8);
        uint32_t crc = (uint32_t)crc32(0, bytes.data() + at + 4, len + 4);
        const uint8_t* c = bytes.data() + at + 8 + len;
        EXPECT_EQ(crc, (uint32_t)c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3]) << type;
        if (type == "IDAT")
            idat.insert(idat.end(), bytes.begin() + (long)at + 8, bytes.begin() + (long)at + 8 + len);
        ended |= type == "IEND";
        at += 12 + len;
    }
    EXPECT_TRUE(ended);
    std::vector<uint8_t> raw(2 * (1 + 3 * 4));
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    for (int y = 0; y < 2; y++) {
        EXPECT_EQ(raw[(size_t)y * 13], 0);
        for (int x = 0; x < 3; x++) {
            uint32_t p = px[(size_t)y * 3 + x];
            const uint8_t* q = &raw[(size_t)y * 13 + 1 + x * 4];
            EXPECT_EQ(q[0], (uint8_t)(p >> 16));
            EXPECT_EQ(q[1], (uint8_t)(p >> 8));
            EXPECT_EQ(q[2], (uint8_t)p);
            EXPECT_EQ(q[3], (uint8_t)(p >> 24));
        }
    }
}

} // namespace
