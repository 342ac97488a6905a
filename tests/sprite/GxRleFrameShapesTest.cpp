// Every operation on a frame, on every shape of frame the sprite reader
// accepts: 0 x 0 frames, frames with lines but no columns or columns but no
// lines, pixel blocks of full size 0 (read at once and lazy), lines without
// runs, damaged lazy blocks, lazy frames whose data was purged and cannot be
// read again, frames of old vaults, frames encoded from transparent pixels
// and scaled copies of empty frames. Frames without pixels draw nothing (on
// a 16-bit screen, a 32-bit buffer and an OpenGL ES surface), hit nothing,
// collide with nothing, and decode, scale and encode to nothing; two frames
// with pixels, one of them lazy and purged, show that each operation sees
// pixels where there are some. The operations run twice, with a purge
// between.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CountingStream.h"
#include "DrawFixtures.h"
#include "SpriteTestScreen.h"
#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "sprite/GxBox.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxGlTexture.h"
#include "sprite/GxSprite.h"
#include "sprite/GxVault.h"
#include "support/GlesStandIn.h"
#include "support/HeapCount.h"

namespace {

constexpr int kScreenW = 64, kScreenH = 48;
constexpr uint32_t kGround = 0x12345678u;

FrameImage Square(int side, uint32_t colour)
{
    FrameImage img;
    img.width = img.height = side;
    img.argb.assign((size_t)side * side, colour);
    return img;
}

// A record of w x h whose pixel block is given as it is (placeholders 0).
FrameRecord Record(int32_t w, int32_t h, std::vector<uint8_t> block, uint8_t flags = 0)
{
    FrameRecord r;
    r.flags = flags;
    r.offsetX = -w / 2;
    r.offsetY = -h / 2;
    r.width = w;
    r.height = h;
    r.block = std::move(block);
    return r;
}

// h line records without runs.
std::vector<uint8_t> EmptyLines(int32_t h) { return std::vector<uint8_t>((size_t)h * 8, 0); }

struct Shape {
    const char* name;
    bool pixels; // whether the frame has any to show
};

struct FrameShapes : ScreenTest {
    using ScreenTest::Flush;
    using ScreenTest::screen;
    using ScreenTest::tree;

    void SetUp() override
    {
        SetUpScreen(kScreenW, kScreenH);
        VaultMinorVersion = 5;
        CountedStrings = 1;
        StringsScrambled = 1;
        GameFileVersion = 20;
    }
    void TearDown() override
    {
        for (GxNode* n : nodes)
            tree->DeleteNode(n);
        nodes.clear();
        ScreenTest::TearDown();
        for (GxResource* r : owned)
            delete r;
        owned.clear();
        vaults.clear();
        files.clear();
        PurgeMemory(1);
        VaultMinorVersion = 0;
        CountedStrings = 0;
        StringsScrambled = 0;
        GameFileVersion = 0;
    }

    // A sprite resource of one action "a" of the one frame, owned here.
    GxSpriteResource* Own(GxRleFrame* frame)
    {
        GxSpriteResource* r = new GxSpriteResource(EngineString("own"));
        GxSpriteAction* a = new GxSpriteAction(EngineString("a"), EngineString(""), 0, 0, 0, 0, 0);
        GxRleFrame* block = (GxRleFrame*)engine_calloc(1, sizeof(GxRleFrame));
        new (block) GxRleFrame(std::move(*frame));
        *frame = GxRleFrame();
        a->AdoptFrames(block, 1);
        r->AddAction(a);
        owned.push_back(r);
        return r;
    }
    // An opaque side x side square with its hot spot at (hot, hot).
    GxSpriteResource* Rock(int side, int hot)
    {
        GxRleFrame f;
        LoadFrame(f, Square(side, 0xFF808080u), hot, hot);
        return Own(&f);
    }
    GxSpriteResource* FromRecord(const FrameRecord& rec, uint32_t minor = 5)
    {
        VaultMinorVersion = minor;
        VaultWriter w(minor >= 2 ? "2.1." + std::to_string(minor) : "2.1.1");
        std::vector<uint8_t> bytes;
        w.PutFrame(bytes, rec);
        ByteReader in(bytes.data(), bytes.size());
        GxRleFrame frame;
        EXPECT_TRUE(frame.Read(in, nullptr));
        VaultMinorVersion = 5;
        return Own(&frame);
    }

    // The shapes that need a vault stream, lazy frames: a sprite of one
    // frame in a vault of its own, read from a stream of its own.
    GxSpriteResource* FromVault(const FrameRecord& rec, CountingStream** stream = nullptr)
    {
        VaultWriter w("2.1.5");
        w.Add("lazy", kGxTagSprite, w.SpriteBody("lazy", 1, {SpriteActionRecord{"a", 1, {rec}}}));
        files.push_back(std::make_unique<CountingStream>());
        files.back()->bytes = w.Build(0, {'G', 'A', 'M', 'E'});
        vaults.push_back(std::make_unique<GxVault>());
        if (stream)
            *stream = files.back().get();
        if (!vaults.back()->LoadIndex(files.back()->Open()))
            return nullptr;
        GxResource* r = vaults.back()->GetResource(kGxTagSprite, "lazy");
        return r ? r->ToSpriteResource() : nullptr;
    }

    GxSprite* Show(GxSpriteResource* r, int x, int y)
    {
        GxSprite* s = new GxSprite(r, nullptr);
        s->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
        tree->AttachNode(nullptr, s);
        nodes.push_back(s);
        return s;
    }

    std::vector<std::unique_ptr<CountingStream>> files;
    std::vector<std::unique_ptr<GxVault>> vaults;
    std::vector<GxResource*> owned;
    std::vector<GxNode*> nodes;
};

// What an operation finds: pixels written, hits, bits, counts. Zero for a
// frame without pixels.
using Operation = std::function<int64_t(FrameShapes&, GxSpriteResource&)>;

GxRleFrame& FrameOf(GxSpriteResource& r) { return r.ActionAt(0)->frames[0]; }

int64_t Changed(const std::vector<uint32_t>& pixels, uint32_t ground)
{
    return std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != ground; });
}

int64_t ScreenChanged(SDL_Surface* s, const std::vector<uint8_t>& before)
{
    const std::vector<uint8_t> after = ScreenBytes(s);
    int64_t n = 0;
    for (size_t i = 0; i < after.size(); i++)
        n += after[i] != before[i];
    return n;
}

// The frame drawn whole, cut by the clip's left edge, scaled, and through a
// colour transform.
void DrawEveryWay(GxRleFrame& f, GxPaintTarget& t, const GxRect& whole)
{
    const GxColorXform tint = GxColorXform::Make(100, 255, 30, 5, 0, 250, 128);
    const GxRect leftCut{whole.x0 + 21, whole.y0, whole.x1, whole.y1};
    f.Draw(t, GxTransform{GxFixedFromPixel(20), GxFixedFromPixel(20), 2048, 2048}, GxColorXform::Identity(), whole, 0);
    f.Draw(t, GxTransform{GxFixedFromPixel(20), GxFixedFromPixel(30), 2048, 2048}, tint, leftCut, 0);
    f.Draw(t, GxTransform{GxFixedFromPixel(40), GxFixedFromPixel(20), 3000, 1500}, GxColorXform::Identity(), whole, 0);
    f.Draw(t, GxTransform{GxFixedFromPixel(40), GxFixedFromPixel(35), 1000, 4096}, tint, leftCut, 0);
}

const std::vector<std::pair<const char*, Operation>>& Operations()
{
    static const std::vector<std::pair<const char*, Operation>> ops = {
        {"draw on the 16-bit screen",
         [](FrameShapes& t, GxSpriteResource& r) {
             // Drawn behind the render engine's back: the screen is put
             // back as it was.
             const std::vector<uint8_t> before = ScreenBytes(t.screen);
             GxPaintTarget target(t.screen);
             DrawEveryWay(FrameOf(r), target, GxRect{0, 0, kScreenW - 1, kScreenH - 1});
             const int64_t changed = ScreenChanged(t.screen, before);
             std::memcpy(t.screen->pixels, before.data(), before.size());
             return changed;
         }},
        {"draw into a 32-bit buffer",
         [](FrameShapes&, GxSpriteResource& r) {
             BufferTarget b(kScreenW, kScreenH, kGround);
             DrawEveryWay(FrameOf(r), b.target, b.Whole());
             return Changed(b.pixels, kGround);
         }},
        {"draw on an OpenGL ES surface",
         [](FrameShapes&, GxSpriteResource& r) {
             const GlesFunctions table = TheGles();
             const GlesDriverState driver = TheGlesDriver();
             gles_stand_in::Install();
             SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, kScreenW, kScreenH, 16, 0xF800, 0x07E0, 0x001F, 0);
             s->flags |= SDL_OPENGL;
             GxPaintTarget target(s);
             EXPECT_TRUE(target.isGl);
             DrawEveryWay(FrameOf(r), target, GxRect{0, 0, kScreenW - 1, kScreenH - 1});
             const int64_t asked = gles_stand_in::uploads + gles_stand_in::elementsDrawn;
             GxGlTextureSet::ReleaseAll();
             SDL_FreeSurface(s);
             TheGles() = table;
             TheGlesDriver().contextCreated = driver.contextCreated;
             TheGlesDriver().generation = driver.generation;
             return asked;
         }},
        {"draw a sprite node, plain and tiled",
         [](FrameShapes& t, GxSpriteResource& r) {
             t.Flush();
             const std::vector<uint8_t> before = ScreenBytes(t.screen);
             t.Show(&r, 20, 20);
             GxSprite* tiled = t.Show(&r, 30, 30);
             tiled->tilingMode = GxSprite::kTileBoth;
             t.Flush();
             return ScreenChanged(t.screen, before);
         }},
        {"hit-test the frame",
         [](FrameShapes&, GxSpriteResource& r) {
             GxRleFrame& f = FrameOf(r);
             int64_t hits = 0;
             for (int32_t y = f.offsetY - 2; y < f.offsetY + std::max(f.height, 0) + 2; y++)
                 for (int32_t x = f.offsetX - 2; x < f.offsetX + std::max(f.width, 0) + 2; x++)
                     hits += f.HitTest(x, y);
             return hits;
         }},
        {"hit-test a sprite node",
         [](FrameShapes& t, GxSpriteResource& r) {
             t.Show(&r, 20, 20);
             t.Flush();
             NodeList list;
             int64_t hits = 0;
             for (int32_t y = 0; y < kScreenH; y++)
                 for (int32_t x = 0; x < kScreenW; x++) {
                     t.tree->HitTestPoint(x, y, 0, list);
                     hits += list.count;
                 }
             return hits;
         }},
        {"build the collision bitmap",
         [](FrameShapes&, GxSpriteResource& r) {
             GxRleFrame& f = FrameOf(r);
             const GxCollisionBits* bits = f.CollisionBits(2048, 2048);
             int64_t set = 0;
             for (int32_t y = 0; bits && y < bits->rows; y++)
                 for (int32_t x = 0; x < bits->wordsPerRow * 32; x++)
                     set += bits->Test(x, y);
             return set;
         }},
        {"collide with a sprite, a box and a scaled copy",
         [](FrameShapes& t, GxSpriteResource& r) {
             GxSpriteResource* rock = t.Rock(24, 12);
             GxSprite* a = t.Show(&r, 20, 20);
             GxSprite* other = t.Show(rock, 20, 20);
             GxBox* box = new GxBox(24, 24, 0xFF00FF00u, GxBoxResource::kFilled);
             box->boxCollision = 1;
             box->SetPosition(GxFixedFromPixel(8), GxFixedFromPixel(8));
             t.tree->AttachNode(nullptr, box);
             t.nodes.push_back(box);
             int64_t count = GxNode::Collide(a, other) + GxNode::Collide(other, a) + GxNode::Collide(a, box);
             r.CacheScale(4096, 4096);
             a->SetScale(4096, 4096);
             a->ComputeTransform();
             count += GxNode::Collide(a, other);
             int32_t dx = 0, dy = 0;
             GxNode::MoveAndCollide(other, a, dx, dy, false);
             return count + std::abs(dx) + std::abs(dy);
         }},
        {"collide tiled",
         [](FrameShapes& t, GxSpriteResource& r) {
             GxSpriteResource* rock = t.Rock(40, 0);
             GxSprite* tiled = t.Show(&r, 20, 20);
             tiled->tilingMode = GxSprite::kTileHorizontal;
             tiled->ComputeTransform();
             return (int64_t)GxNode::Collide(tiled, t.Show(rock, 0, 5));
         }},
        {"count the pixels", [](FrameShapes&, GxSpriteResource& r) { return (int64_t)FrameOf(r).PixelCount(); }},
        {"decode to a canvas",
         [](FrameShapes&, GxSpriteResource& r) {
             int32_t ox = 0, oy = 0;
             GxCanvasResource* c = FrameOf(r).ToCanvas(ox, oy, 1);
             const int64_t n = c ? Changed(std::vector<uint32_t>(c->block.pixels, c->block.pixels +
                                                                                  (size_t)c->block.width * c->block.height),
                                           0)
                                 : 0;
             delete c;
             return n;
         }},
        {"make scaled copies",
         [](FrameShapes&, GxSpriteResource& r) {
             int64_t n = 0;
             for (GxFixed scale : {700, 4096}) {
                 GxRleFrame* copy = FrameOf(r).MakeScaled(scale, 6000 - scale);
                 n += copy->PixelCount();
                 BufferTarget b(kScreenW, kScreenH, kGround);
                 copy->Draw(b.target, GxTransform{GxFixedFromPixel(30), GxFixedFromPixel(20), 2048, 2048},
                            GxColorXform::Identity(), b.Whole(), 0);
                 n += Changed(b.pixels, kGround);
                 copy->Free();
                 delete copy;
             }
             return n;
         }},
        {"encode from the decoded pixels",
         [](FrameShapes&, GxSpriteResource& r) {
             GxRleFrame& f = FrameOf(r);
             int32_t ox = 0, oy = 0;
             GxCanvasResource* c = f.ToCanvas(ox, oy, 0);
             if (!c)
                 return (int64_t)0;
             GxPaintTarget source;
             GxRleFrame again;
             int64_t n = 0;
             if (c->block.pixels &&
                 GxPaintTarget::FromBuffer(source, c->block.pixels, c->block.width, c->block.height)) {
                 n = again.Encode(source, c->block.width, c->block.height, ox, oy, 0, 0) ? again.PixelCount() : 0;
                 SDL_FreeSurface(source.surface);
             }
             again.Free();
             delete c;
             return n;
         }},
    };
    return ops;
}

TEST_F(FrameShapes, EveryOperationOnEveryShape)
{
    FrameImage img = RandomPicture(10, 8, 5, true, 20);
    FrameRecord lazy = FrameRecord::FromImage(img, 5, 4);
    lazy.flags |= kGxFrameLazy;
    CountingStream* goneStream = nullptr;
    GxSpriteResource* gone = FromVault(lazy, &goneStream);
    GxSpriteResource* purged = FromVault(lazy);
    GxSpriteResource* empty = FromRecord(Record(8, 8, {}));
    GxRleFrame* scaledEmpty = FrameOf(*empty).MakeScaled(4096, 4096);
    BufferTarget clear(12, 9, 0);
    GxRleFrame encoded;
    EXPECT_FALSE(encoded.Encode(clear.target, 12, 9, 3, 3, 1, 1));

    const std::vector<std::pair<Shape, GxSpriteResource*>> shapes = {
        {{"0 x 0", false}, FromRecord(Record(0, 0, {}))},
        {{"8 wide, no lines", false}, FromRecord(Record(8, 0, {}))},
        {{"8 lines, no columns", false}, FromRecord(Record(0, 8, EmptyLines(8)))},
        {{"8 x 8, lines without runs", false}, FromRecord(Record(8, 8, EmptyLines(8)))},
        {{"8 x 8, full size 0", false}, empty},
        {{"8 x 8 lazy, full size 0", false}, FromVault(Record(8, 8, {}, kGxFrameLazy))},
        {{"8 x 8 lazy, damaged block", false}, FromVault(Record(8, 8, {1, 2, 3, 4}, kGxFrameLazy))},
        {{"lazy, purged, stream gone", false}, gone},
        {{"old vault", false}, FromRecord(FrameRecord::FromImage(img, 1, 1), 1)},
        {{"damaged size", false}, FromRecord(Record(-1, 8, EmptyLines(8)))},
        {{"encoded from transparent pixels", false}, Own(&encoded)},
        {{"scaled copy of an empty frame", false}, Own(scaledEmpty)},
        {{"lazy, purged, read again", true}, purged},
        {{"10 x 8 with pixels", true}, FromRecord(FrameRecord::FromImage(img, 5, 4))},
    };
    delete scaledEmpty;
    for (const auto& [shape, r] : shapes)
        ASSERT_NE(r, nullptr) << shape.name;

    // Loaded once, purged, and its stream cut short: the frame cannot read
    // its data again.
    EXPECT_GT(FrameOf(*gone).PixelCount(), 0);
    EXPECT_GT(FrameOf(*purged).PixelCount(), 0);
    PurgeMemory(0x7FFFFFFF / 2);
    EXPECT_FALSE(FrameOf(*gone).HasData());
    goneStream->bytes.resize(16);

    for (int pass = 0; pass < 2; pass++) {
        for (const auto& [opName, op] : Operations()) {
            for (const auto& [shape, r] : shapes) {
                SCOPED_TRACE(std::string(shape.name) + ", " + opName + ", pass " + std::to_string(pass));
                const int64_t found = op(*this, *r);
                if (shape.pixels)
                    EXPECT_GT(found, 0);
                else
                    EXPECT_EQ(found, 0);
                for (GxNode* n : nodes)
                    tree->DeleteNode(n);
                nodes.clear();
            }
        }
        PurgeMemory(0x7FFFFFFF / 2);
    }
}

} // namespace

namespace {

// A frame 8192 pixels wide of `lines` lines without runs but the last,
// which has one opaque pixel at its right end: a small block whose bitmap
// is 1 KiB a line.
bool ReadTallFrame(GxRleFrame& frame, int32_t lines)
{
    std::vector<uint8_t> block = EmptyLines(lines);
    block[(size_t)(lines - 1) * 8] = 1;
    const uint32_t word = 8191u | 8191u << 13 | 3u << 29;
    for (uint32_t v : {0u, word})
        VaultWriter::PutU32(block, v);
    block.insert(block.end(), {1, 2, 3});
    FrameRecord rec = Record(kGxMaxFrameWidth, lines, block);
    VaultWriter w("2.1.5");
    std::vector<uint8_t> bytes;
    w.PutFrame(bytes, rec);
    ByteReader in(bytes.data(), bytes.size());
    return frame.Read(in, nullptr) && frame.HasData();
}

// A bitmap is built up to the size of the largest data block and refused
// beyond it, before anything is allocated for it.
TEST(FrameCollisionBits, StayWithinTheLargestDataBlock)
{
    VaultMinorVersion = 5;
    const int32_t largest = (int32_t)(kGxMaxFrameBlock / (kGxMaxFrameWidth / 8));
    GxRleFrame fits, over;
    ASSERT_TRUE(ReadTallFrame(fits, largest));
    ASSERT_TRUE(ReadTallFrame(over, largest + 1));
    const GxCollisionBits* bits = fits.CollisionBits(2048, 2048);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ((uint64_t)bits->rows * bits->wordsPerRow * 4, kGxMaxFrameBlock);
    EXPECT_TRUE(bits->Test(kGxMaxFrameWidth - 1, largest - 1));
    EXPECT_FALSE(bits->Test(kGxMaxFrameWidth - 2, largest - 1));
    const uint64_t before = HeapCounted() ? ThreadHeapBytesAllocated() : 0;
    EXPECT_EQ(over.CollisionBits(2048, 2048), nullptr);
    if (HeapCounted()) {
        EXPECT_EQ(ThreadHeapBytesAllocated() - before, 0u);
    }
    // The frame still draws and hits where its pixel is.
    EXPECT_TRUE(over.HitTest(over.offsetX + kGxMaxFrameWidth - 1, over.offsetY + largest));
    fits.Free();
    over.Free();
    VaultMinorVersion = 0;
}

} // namespace
