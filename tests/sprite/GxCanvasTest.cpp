// Canvas nodes and canvas resources: stored pixel blocks under every codec
// and damaged ones refused, resizing, node bounds, drawing, hit tests and
// the node list, and the collision bitmaps kept per scale.
#include <gtest/gtest.h>

#include <random>

#include "DrawFixtures.h"
#include "SpriteTestScreen.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCollisionBits.h"

namespace {

// Checks canvas pixel storage and the nodes that show it, on the screen, tree and engine the base
// fixture sets up. The storage tests write a record and read it back through a global format
// version, which TearDown clears so no later test inherits it. The node tests share one resource
// between nodes, change its pixels, size or flags directly, and then check which results follow at
// once and which wait for a refresh or a recomputed transform. Tests delete their own resources,
// while nodes attached to the tree are deleted through it.
struct CanvasTest : ScreenTest {
    void TearDown() override
    {
        GameFileVersion = 0;
        ScreenTest::TearDown();
    }
};

// The seed fixes the contents, so a failure repeats. Every seventh pixel, from index 0 on, is
// black of alpha 1: in a 5 x 4 block those are pixels 0, 7 and 14.
CanvasBlockRecord RandomBlock(uint32_t w, uint32_t h, uint32_t seed)
{
    CanvasBlockRecord rec;
    rec.width = w;
    rec.height = h;
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < w * h; i++)
        rec.argb.push_back(i % 7 ? (uint32_t)rng() : 0x01000000u);
    return rec;
}

// The pixels stay in px whatever the result, so callers release them, after a refused read too.
bool ReadBlock(GxCanvasPixels& px, const std::vector<uint8_t>& bytes)
{
    ByteReader in(bytes.data(), bytes.size());
    return px.Read(in);
}

TEST_F(CanvasTest, StoredBlocksReadUnderEveryCodec)
{
    for (uint32_t version : {12u, 19u, 20u, 55u}) {
        // The reader takes its format from this global and the writer from Build's argument; both
        // must name the same version or the record would not match its reader.
        GameFileVersion = version;
        CanvasBlockRecord rec = RandomBlock(23, 17, version);
        rec.flags = 1 | 2; // a stored "not owned" mark does not survive reading
        GxCanvasPixels px;
        ASSERT_TRUE(ReadBlock(px, rec.Build(version))) << version;
        EXPECT_EQ(px.flags, 1u);
        ASSERT_EQ(px.width, 23);
        ASSERT_EQ(px.height, 17);
        EXPECT_EQ(std::vector<uint32_t>(px.pixels, px.pixels + 23 * 17), rec.argb) << version;
        // Reading again replaces the pixels.
        CanvasBlockRecord other = RandomBlock(5, 4, 1);
        // No Release comes between the two reads: the second must cope with the 23 x 17 buffer
        // still held by px.
        ASSERT_TRUE(ReadBlock(px, other.Build(version)));
        EXPECT_EQ(std::vector<uint32_t>(px.pixels, px.pixels + 20), other.argb);
        px.Release();
    }
}

TEST_F(CanvasTest, DamagedBlocksAreRefused)
{
    GameFileVersion = 40;
    struct Case {
        const char* what;
        CanvasBlockRecord rec;
        // Counted in bytes.
        size_t cutTotal; // bytes dropped from the end of the whole record
        bool keepsBuffer; // a refused block of acceptable size keeps a zeroed buffer
    };
    CanvasBlockRecord lying = RandomBlock(10, 10, 1);
    lying.packedSizeOverride = 100000;
    CanvasBlockRecord cut = RandomBlock(10, 10, 2);
    cut.cutPacked = 5;
    // The record packs 90 pixels while its header asks for 100, so unpacking ends ten pixels
    // early. The refused block must then be zero throughout, including the 90 pixels that were
    // present.
    CanvasBlockRecord shortPixels = RandomBlock(10, 9, 3);
    shortPixels.height = 10; // the packed pixels fill 10 x 9 only
    CanvasBlockRecord huge = RandomBlock(2, 2, 4);
    huge.width = 100000;
    huge.height = 100000;
    // 0x80000000 x 2 is 2^32, which is 0 in 32 bits, so a size check done in 32 bits would take
    // this block for an empty one.
    CanvasBlockRecord wrapping = RandomBlock(2, 2, 5);
    wrapping.width = 0x80000000u;
    wrapping.height = 2;
    // 8192 x 8192 is 67108864 pixels, which fits in 32 bits: here nothing wraps, and the size
    // itself must be refused.
    CanvasBlockRecord tooMany = RandomBlock(2, 2, 6);
    tooMany.width = 8192;
    tooMany.height = 8192;
    std::vector<Case> cases = {
        {"packed size beyond the record", lying, 0, true},
        {"packed pixels cut short", cut, 0, true},
        {"pixels that unpack short of the size", shortPixels, 0, true},
        {"huge sides", huge, 0, false},
        {"a side that wraps 32 bits", wrapping, 0, false},
        {"too many pixels", tooMany, 0, false},
        {"header cut short", RandomBlock(3, 3, 7), 0, false},
    };
    for (Case& c : cases) {
        std::vector<uint8_t> bytes = c.rec.Build(40);
        // The case is picked out by its text, so the wording here and in the table must change
        // together.
        if (std::string(c.what) == "header cut short")
            bytes.resize(10);
        GxCanvasPixels px;
        EXPECT_FALSE(ReadBlock(px, bytes)) << c.what;
        if (c.keepsBuffer) {
            ASSERT_NE(px.pixels, nullptr) << c.what;
            for (int64_t i = 0; i < (int64_t)px.width * px.height; i++)
                ASSERT_EQ(px.pixels[i], 0u) << c.what;
        } else {
            // Multiplied in 64 bits, because a leftover 0x80000000 x 2 would wrap to 0 and pass.
            EXPECT_EQ((int64_t)px.width * px.height, 0) << c.what;
        }
        px.Release();
    }
}

TEST_F(CanvasTest, ResizeKeepsTheOverlapAndFillsTheRest)
{
    GxCanvasResource c(EngineString("dir/pic"), 100, 100);
    EXPECT_EQ(c.name, EngineString("pic"));
    // Each pixel holds its own index, at most 9999 and so clear of the alpha byte, which lets a
    // moved pixel be traced to its old place.
    for (int i = 0; i < 100 * 100; i++)
        c.block.pixels[i] = 0xFF000000u | (uint32_t)i;
    // One side grows and the other shrinks, so a single call shows both filling and cutting.
    GxCanvasResource::Resize(c.block, 120, 80);
    ASSERT_EQ(c.block.width, 120);
    ASSERT_EQ(c.block.height, 80);
    // The row length changes from 100 to 120: the pixel at (5, 2) now sits at index 245 and must
    // still hold 205. Columns from 100 on hold the fill.
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 120; x++)
            ASSERT_EQ(c.block.pixels[y * 120 + x], x < 100 ? 0xFF000000u | (uint32_t)(y * 100 + x) : 0x01000000u);
    // Each of these sizes is refused and must leave the 120 x 80 block as it was.
    for (auto [w, h] : {std::pair{14, 200}, {200, 14}, {100000, 100000}, {40000, 20}, {-5, 30}}) {
        GxCanvasResource::Resize(c.block, w, h);
        EXPECT_EQ(c.block.width, 120) << w << "x" << h;
        EXPECT_EQ(c.block.height, 80);
    }
}

TEST_F(CanvasTest, ResourcesCountTheirIdsAndStartEmpty)
{
    GxCanvasResource a(EngineString("a"), 10, 10);
    GxCanvasResource b(EngineString("b"), 10, 10);
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_EQ(b.TypeId(), 4u);
    EXPECT_EQ(b.TypeName(), EngineString("Canvas"));
    EXPECT_EQ(b.ToCanvasResource(), &b);
    EXPECT_EQ(b.block.flags, 1u);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(b.block.pixels[i], 0u);
    // 2^40 pixels: construction still completes, but with an empty block and no buffer.
    GxCanvasResource huge(EngineString("h"), 1 << 20, 1 << 20);
    EXPECT_EQ(huge.block.width, 0);
    EXPECT_EQ(huge.block.pixels, nullptr);
}

TEST_F(CanvasTest, NodesBoundDrawAndHitTest)
{
    FrameImage img = RandomPicture(40, 30, 11, true, 30);
    GxCanvasResource* res = CanvasOf(img);
    GxCanvas* node = new GxCanvas(res, nullptr);
    node->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(20));
    tree->AttachNode(nullptr, node);
    // Bounds include their last pixel: 10 + 40 - 1 and 20 + 30 - 1 are both 49.
    EXPECT_EQ(node->ownBounds, (GxRect{10, 20, 49, 49}));
    GxRect q;
    node->QueryBoundingBox(q);
    EXPECT_EQ(q, node->ownBounds);

    // Alpha counts: transparent pixels are not hit; without the flag all are.
    for (uint32_t flags : {0u, 1u}) {
        // Set without a Refresh: hit tests must follow the flag at once.
        res->block.flags = flags;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) {
                bool expected = flags == 0 || (img.At(x, y) >> 24) != 0;
                ASSERT_EQ(node->HitTest(10 + x, 20 + y, 0, nullptr), expected ? 1 : 0) << x << "," << y;
            }
        EXPECT_EQ(node->HitTest(9, 20, 0, nullptr), 0);
        EXPECT_EQ(node->HitTest(50, 20, 0, nullptr), 0);
    }
    node->hitTestable = 0;
    EXPECT_EQ(node->HitTest(10, 20, 0, nullptr), 0);
    node->hitTestable = 1;

    // Drawn unscaled, clipped: exactly the clipped rows from column L - left.
    res->block.flags = 0;
    BufferTarget b(64, 64, 0xDEADBEEFu);
    const GxRect clip{15, 25, 30, 40};
    node->Draw(b.target, clip);
    // The clip's ends are inclusive too, so columns 15 to 30 show picture columns 5 to 20, and the
    // buffer's fill must survive everywhere else.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(b.At(x, y), clip.Contains(x, y) ? img.At(x - 10, y - 20) : 0xDEADBEEFu) << x << "," << y;

    // Visible 2: not drawn, still hit.
    node->SetVisible(2);
    BufferTarget none(64, 64);
    node->Draw(none.target, none.Whole());
    EXPECT_EQ(none.pixels, std::vector<uint32_t>(64 * 64, 0u));
    // The flags are 0 by now, so this hit does not depend on the pixel's alpha.
    EXPECT_EQ(node->HitTest(10, 20, 0, nullptr), 1);
    tree->DeleteNode(node);
    delete res;
}

TEST_F(CanvasTest, TheNodeListFollowsNodesAndTheResourceOutlivesNoneOfThem)
{
    GxCanvasResource* res = new GxCanvasResource(EngineString("shared"), 20, 20);
    GxCanvas* a = new GxCanvas(res, nullptr);
    GxCanvas* b = static_cast<GxCanvas*>(a->Clone());
    EXPECT_EQ(b->Resource(), res);
    EXPECT_EQ(b->owner, nullptr);
    // Both nodes are counted before either is attached: the list follows the nodes' use of the
    // resource, not their place in the tree.
    EXPECT_EQ(res->NodeCount(), 2);
    tree->AttachNode(nullptr, a);
    tree->AttachNode(nullptr, b);
    // Clears the dirty marks, so those seen after Refresh can only come from it.
    tree->UpdateAll();
    EXPECT_EQ(a->dirty, 0);
    res->Refresh();
    EXPECT_EQ(a->dirty, 1);
    EXPECT_EQ(b->dirty, 1);
    tree->DeleteNode(a);
    ASSERT_EQ(res->NodeCount(), 1);
    EXPECT_EQ(res->FirstNode()->node, b);
    EXPECT_EQ(res->FirstNode()->next, nullptr);

    // A resource deleted before its last node leaves the node drawing nothing.
    delete res;
    // The node's pointer must be cleared when the resource goes, or the drawing, hit test and
    // deletion below would reach freed memory.
    EXPECT_EQ(b->Resource(), nullptr);
    engine->Draw();
    BufferTarget out(32, 32);
    b->Draw(out.target, out.Whole());
    EXPECT_EQ(b->HitTest(0, 0, 0, nullptr), 0);
    tree->DeleteNode(b);
}

TEST_F(CanvasTest, ResizeAndMoveLeaveRefreshingToTheCaller)
{
    GxCanvasResource* res = new GxCanvasResource(EngineString("r"), 20, 20);
    GxCanvas* node = new GxCanvas(res, nullptr);
    tree->AttachNode(nullptr, node);
    tree->UpdateAll();
    node->MoveAndResize(5, 6, 30, 25);
    EXPECT_EQ(node->localTransform.x, GxFixedFromPixel(5));
    EXPECT_EQ(node->localTransform.y, GxFixedFromPixel(6));
    // The new size goes to the shared resource, so it would show in every node using it.
    EXPECT_EQ(res->block.width, 30);
    EXPECT_EQ(res->block.height, 25);
    // The bounds are recomputed explicitly here; they then end at 5 + 30 - 1 = 34 and 6 + 25 - 1 =
    // 30.
    node->ComputeTransform();
    EXPECT_EQ(node->ownBounds, (GxRect{5, 6, 34, 30}));
    tree->DeleteNode(node);
    delete res;
}

TEST_F(CanvasTest, CollisionBitmapsAreKeptPerScale)
{
    FrameImage img = RandomPicture(37, 9, 4, true, 40);
    GxCanvasResource* res = CanvasOf(img);
    GxCanvas* node = new GxCanvas(res, nullptr);
    tree->AttachNode(nullptr, node);
    GxCollisionBits* one = res->GetCollisionBits(node);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(res->GetCollisionBits(node), one);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 37; x++)
            ASSERT_EQ(one->Test(x, y), (img.At(x, y) >> 24) != 0);

    // 2048 is scale 1, so 4096 doubles the width: 37 columns become 74, which take (74 + 31) / 32
    // = 3 words a row, and columns 0 and 1 both repeat picture column 0.
    node->SetScale(4096, 2048);
    GxCollisionBits* wide = res->GetCollisionBits(node);
    ASSERT_NE(wide, one);
    EXPECT_EQ(wide->wordsPerRow, (74 + 31) / 32);
    EXPECT_EQ(wide->rows, 9);
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 74; x++)
            ASSERT_EQ(wide->Test(x, y), (img.At(x / 2, y) >> 24) != 0) << x << "," << y;

    // A scaled parent does not change the node's own scale.
    GxNode* parent = new GxNode();
    parent->SetScale(4096, 4096);
    tree->AttachNode(nullptr, parent);
    node->SetScale(2048, 2048);
    tree->Reparent(parent, node);
    tree->UpdateAll();
    // Also shows that the first bitmap was kept while the wide one was in use.
    EXPECT_EQ(res->GetCollisionBits(node), one);

    // A refresh drops bitmaps that depend on the pixels.
    res->block.pixels[0] = 0xFF000000u;
    res->Refresh();
    // Fetched anew, since pointers taken before a refresh that drops bitmaps must not be used
    // again.
    EXPECT_TRUE(res->GetCollisionBits(node)->Test(0, 0));

    // Pixels of alpha 1 collide everywhere; without the alpha flag every
    // pixel is opaque and a refresh keeps the bitmaps.
    std::fill(res->block.pixels, res->block.pixels + 37 * 9, 0x01000000u);
    res->Refresh();
    GxCollisionBits* all = res->GetCollisionBits(node);
    // The count takes whole 32-pixel words, 64 bits a row here, so getting exactly 333 also
    // requires the 27 bits past column 36 to be clear.
    EXPECT_EQ(GxCollisionBits::CountInRect(all, 0, 0, GxRect{0, 0, 36, 8}), 37 * 9);
    res->block.flags = 0;
    res->Refresh();
    GxCollisionBits* kept = res->GetCollisionBits(node);
    res->Refresh();
    EXPECT_EQ(res->GetCollisionBits(node), kept);

    // A scale whose bitmap would be enormous has none.
    node->SetScale(0x7FFFFFFF, 0x7FFFFFFF);
    // The scale is about 2^20, which would make the bitmap some 38 million columns by 9 million
    // rows.
    EXPECT_EQ(res->GetCollisionBits(node), nullptr);
    // The node was moved under this parent and goes with it, so it is not deleted separately.
    tree->DeleteNode(parent);
    delete res;
}

} // namespace
