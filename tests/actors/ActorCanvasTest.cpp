// Canvas actors on the sprite engine's canvas resources: the canvas of a
// name shared by its actors and freed with the last one, and stored pixel
// blocks read into it (a block of another size than the record's, and one
// beyond the canvas limits).
#include "actors/ActorTestSupport.h"

#include "actors/ActorCanvas.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCanvasResource.h"
#include "support/ActorRecordWriter.h"
#include "support/PackedBlockWriter.h"

namespace {

CanvasPixelsDesc PackedPixels(uint32_t w, uint32_t h, uint32_t pixel)
{
    std::vector<uint8_t> raw;
    for (uint32_t i = 0; i < w * h; i++)
        for (int b = 0; b < 4; b++)
            raw.push_back(static_cast<uint8_t>(pixel >> (8 * b)));
    return CanvasPixelsDesc{1, w, h, PackNrv2b(raw)};
}

} // namespace

using ActorCanvas = ActorTest;

TEST_F(ActorCanvas, ANameSharesOneCanvasFreedWithItsLastActor)
{
    Actor* a = new Actor(EngineString("paper"), nullptr, kActorCanvas, 64, 48, nullptr, 0, -1);
    // Centred on the 240 x 320 screen (until PostInit puts it at the origin).
    EXPECT_EQ(a->vars->x, 120.0 - 32);
    EXPECT_EQ(a->vars->y, 160.0 - 24);
    a->PostInit();
    ASSERT_NE(a->canvasResource, nullptr);
    ASSERT_NE(a->canvasNode, nullptr);
    EXPECT_EQ(a->GetImage(), static_cast<GxImage*>(a->canvasNode));
    const GxCanvasPixels& b = a->canvasResource->block;
    EXPECT_EQ(b.width, 64);
    EXPECT_EQ(b.height, 48);
    EXPECT_EQ(b.pixels[0], 0x01000000u);
    EXPECT_EQ(b.pixels[64 * 48 - 1], 0x01000000u);
    EXPECT_EQ(a->vars->width, 64);
    EXPECT_EQ(a->Width(), 64);
    EXPECT_EQ(a->canvasNode->zDepth, 30000) << "30000 plus the default depth, which then goes up";
    EXPECT_EQ(ActorDepthBase, 1);

    Actor* b2 = Make("paper", kActorCanvas, nullptr, -1, 10, 10);
    EXPECT_EQ(b2->canvasResource, a->canvasResource) << "the vault's canvas of the name";
    EXPECT_EQ(b2->Width(), 64);
    EXPECT_EQ(a->canvasResource->refCount, 2u);
    GxCanvasResource* shared = a->canvasResource;
    GameEngine::RecycleActor(a);
    EXPECT_TRUE(engine->vault->HasResource(shared));
    GameEngine::RecycleActor(b2);
    EXPECT_FALSE(engine->vault->HasResource(shared));

    // Beyond the canvas limits the canvas is empty, not gigabytes.
    Actor* huge = Make("huge", kActorCanvas, nullptr, -1, 100000, 100000);
    EXPECT_EQ(huge->Width(), 0);
}

TEST_F(ActorCanvas, StoredPixelsReplaceTheCanvasAndItsSize)
{
    GameFileVersion = 55;
    CountedStrings = 1;
    StringsScrambled = 1;
    GameStrings s(55);
    ActorRecordDesc d;
    d.name = "drawing";
    d.type = 1;
    d.width = 64;
    d.height = 48;
    d.pixels = PackedPixels(20, 10, 0xFF00FF00u);
    std::vector<uint8_t> record = WriteActorRecord(d, s);
    ByteReader in(record.data(), record.size());
    Actor* a = LoadActor(in, 55);
    ASSERT_NE(a, nullptr) << SDL_GetError();
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(a->canvasResource->block.width, 20);
    EXPECT_EQ(a->canvasResource->block.pixels[199], 0xFF00FF00u);
    // The actor's sizes follow the block it read.
    EXPECT_EQ(a->Width(), 20);
    EXPECT_EQ(a->vars->height, 10);
    EXPECT_EQ(a->boxWidth, 20);

    // A block beyond the canvas limits fails the record.
    d.name = "vast";
    d.pixels = CanvasPixelsDesc{1, 40000, 40000, {}};
    record = WriteActorRecord(d, s);
    ByteReader vast(record.data(), record.size());
    EXPECT_EQ(LoadActor(vast, 55), nullptr);
    EXPECT_EQ(ActorsByName.FindStr("vast"), nullptr);

    // Pixels that do not unpack leave a cleared canvas of the block's size.
    d.name = "garbled";
    d.pixels = CanvasPixelsDesc{1, 8, 8, {1, 2, 3, 4, 5}};
    record = WriteActorRecord(d, s);
    ByteReader garbled(record.data(), record.size());
    Actor* g = LoadActor(garbled, 55);
    ASSERT_NE(g, nullptr) << SDL_GetError();
    EXPECT_EQ(g->Width(), 8);
    EXPECT_EQ(g->canvasResource->block.pixels[0], 0u);
}
