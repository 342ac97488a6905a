// Tile matrices: tiles read with an actor record from a game file and drawn
// as the record says (a picture compared pixel by pixel), frames and
// unknown names, the size with the origin, the templates, copies for
// clones and what they count against the game's memory, repeated keys and
// damaged records.
#include "actors/SceneTestSupport.h"
#include "actors/TileMatrix.h"
#include "game/PackedFileStreams.h"
#include "foundation/GameHeap.h"
#include "interpreter/memory/tracked_allocator.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/HeapCount.h"
#include "support/SanitizedBuild.h"

namespace {

TileMatrixDesc Tiles()
{
    TileMatrixDesc m;
    m.name = "tiles";
    m.reserved[3] = 77;
    m.names = {"brick", "nosuch"};
    m.tiles = {
        {1, 0, 1, 10, 20},  // brick frame 1: 10 x 6 green
        {2, 0, 7, -5, 3},   // brick frame 7: clamped to the last, 4 x 4 blue
        {3, 5, 0, 30, 0},   // an index without a name: the first action
        {4, 1, 0, 0, 40},   // a name the sprite lacks: the first action
    };
    return m;
}

} // namespace

class TileMatrices : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ASSERT_NE(AddSprite(engine->vault, "wall",
                            {{"text", {{4, 4, kSceneWhite}}},
                             {"brick", {{8, 8, kSceneRed}, {10, 6, kSceneGreen}, {4, 4, kSceneBlue}}},
                             {"tiles", std::vector<SolidFrame>(9, SolidFrame{8, 8, kSceneYellow})}}),
                  nullptr);
    }
    // Reads a game with the wall actor and loads it.
    Actor* LoadWall(const TileMatrixDesc& tiles)
    {
        ActorRecordDesc a;
        a.name = "wall";
        a.originX = 50;
        a.originY = 60;
        a.tiles = tiles;
        GameDescription g;
        g.actors.push_back(IndexedRecord{"wall.0", WriteActorRecord(a, GameStrings(55))});
        bytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
        SDL_RWclose(rw);
        return AsActor(engine->FindActor(EngineString("wall"), false, false, true));
    }
    std::vector<uint8_t> bytes;
};

TEST_F(TileMatrices, TilesLoadAndDrawAsTheRecordSays)
{
    Actor* wall = LoadWall(Tiles());
    ASSERT_NE(wall, nullptr) << SDL_GetError();
    TileMatrix* m = wall->tileMatrix;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->loaded, 1);
    EXPECT_STREQ(m->name.GetChars(), "tiles");
    EXPECT_EQ(m->reserved[3], 77);
    EXPECT_EQ(m->nameCount, 2);
    ASSERT_EQ(m->tiles.count, 4);
    ASSERT_NE(m->mainSprite, nullptr);
    EXPECT_EQ(m->mainSprite->parent, wall->ImageNode());
    struct Expect {
        uint32_t key;
        const char* action;
        int32_t frame, x;
    } expect[] = {{1, "brick", 1, 10}, {2, "brick", 2, -5}, {3, "text", 0, 30}, {4, "text", 0, 0}};
    for (const Expect& e : expect) {
        TileSlot** slot = m->tiles.Find(e.key);
        ASSERT_NE(slot, nullptr) << e.key;
        GxSprite* s = (*slot)->sprite;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->parent, m->mainSprite);
        EXPECT_STREQ(s->Action()->name.GetChars(), e.action) << e.key;
        EXPECT_EQ(s->Frame(), e.frame) << e.key;
        EXPECT_EQ(s->localTransform.x, GxFixedFromPixel(e.x));
    }
    // The recorded frame stays as stored.
    EXPECT_EQ((*m->tiles.Find(2))->frame, 7);

    // The size and area: the visible tiles and the origin.
    EXPECT_EQ(wall->Width(), 39);
    EXPECT_EQ(wall->Height(), 44);
    EXPECT_EQ(wall->Area(), 60 + 16 + 16 + 16);

    // On screen: the axis sits at the screen centre (120, 160), the wall at
    // (50, 60) from it; the owner and the main sprite show "text".
    ScenePicture expected(240, 320);
    expected.Rect(170, 220, 4, 4, kSceneWhite);
    expected.Rect(180, 240, 10, 6, kSceneGreen);
    expected.Rect(165, 223, 4, 4, kSceneBlue);
    expected.Rect(200, 220, 4, 4, kSceneWhite);
    expected.Rect(170, 260, 4, 4, kSceneWhite);
    EXPECT_EQ(CheckScenePicture(render, screen, "scene-tile-matrix", expected), 0);

    // A hidden tile leaves the size once it is computed again.
    (*m->tiles.Find(4))->sprite->SetVisible(0);
    m->width = 0;
    EXPECT_EQ(wall->Height(), 26);
    EXPECT_EQ(wall->Area(), 60 + 16 + 16);
}

TEST_F(TileMatrices, TheSizeAlwaysHoldsTheOrigin)
{
    TileMatrixDesc far;
    far.name = "tiles";
    far.names = {"brick"};
    far.tiles = {{9, 0, 2, 50, 60}};
    Actor* wall = LoadWall(far);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->Width(), 54);
    EXPECT_EQ(wall->Height(), 64);
    // No visible tile: 1 x 1.
    (*wall->tileMatrix->tiles.Find(9))->sprite->SetVisible(0);
    wall->tileMatrix->width = 0;
    EXPECT_EQ(wall->Width(), 1);
    EXPECT_EQ(wall->Area(), 0);
}

TEST_F(TileMatrices, TemplatesAndCopies)
{
    Actor* wall = LoadWall(Tiles());
    ASSERT_NE(wall, nullptr);
    TileMatrix* m = wall->tileMatrix;
    m->BuildSprites(EngineString("tiles"));
    for (int k = 0; k < 9; k++) {
        ASSERT_NE(m->templates[k].sprite, nullptr);
        EXPECT_EQ(m->templates[k].sprite->Frame(), k);
        EXPECT_EQ(m->templates[k].nameIndex, 2);
        EXPECT_EQ(m->templates[k].sprite->zDepth, 60000);
        EXPECT_STREQ(m->templates[k].sprite->Action()->name.GetChars(), "tiles");
    }
    m->SetTemplateVisible(0);
    for (TileSlot& t : m->templates)
        EXPECT_EQ(t.sprite->visible, 0);
    // Twice in a row: nothing changes the second time.
    m->templates[4].sprite->SetVisible(1);
    m->SetTemplateVisible(0);
    EXPECT_EQ(m->templates[4].sprite->visible, 1);
    m->SetTemplateVisible(1);
    EXPECT_STREQ(wall->animationName.GetChars(), "text");
    m->singleTemplate = 1;
    m->SetTemplateVisible(0);
    EXPECT_EQ(m->templates[0].sprite->visible, 0);
    EXPECT_EQ(m->templates[1].sprite->visible, 1);
    m->SetTemplateAlpha(200);
    EXPECT_EQ(m->templates[8].sprite->localColor.mul[0], 200);
    EXPECT_EQ(m->templates[8].sprite->localColor.alpha, 255);
    EXPECT_EQ(m->alpha, 200);

    // A clone copies the matrix: the same tiles, the templates hidden.
    Actor* copy = Actor::Clone(wall, 0);
    ASSERT_NE(copy, nullptr);
    TileMatrix* c = copy->tileMatrix;
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, m);
    EXPECT_EQ(c->templatesVisible, 0);
    EXPECT_EQ(c->reserved[3], 77);
    EXPECT_EQ(c->tiles.count, m->tiles.count);
    for (auto& node : m->tiles) {
        TileSlot** other = c->tiles.Find(node.key);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ((*other)->frame, node.value->frame);
        EXPECT_EQ((*other)->nameIndex, node.value->nameIndex);
        EXPECT_EQ((*other)->sprite->Frame(), node.value->sprite->Frame());
        EXPECT_EQ((*other)->sprite->localTransform, node.value->sprite->localTransform);
        EXPECT_EQ((*other)->sprite->Action(), node.value->sprite->Action());
        EXPECT_EQ((*other)->sprite->parent, c->mainSprite);
    }
    for (TileSlot& t : c->templates)
        EXPECT_EQ(t.sprite->visible, 0);
    EXPECT_EQ(copy->Width(), wall->Width());
}

TEST_F(TileMatrices, RepeatedKeysAndDamagedRecords)
{
    TileMatrixDesc twice = Tiles();
    twice.tiles.push_back({1, 0, 0, 99, 99});
    Actor* wall = LoadWall(twice);
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->tileMatrix->tiles.count, 4);
    EXPECT_EQ((*wall->tileMatrix->tiles.Find(1))->sprite->localTransform.x, GxFixedFromPixel(99));
    // The earlier tile's sprite went with it.
    int sprites = 0;
    for (GxNode* n = wall->tileMatrix->mainSprite->FirstChild(); n; n = n->NextSibling())
        sprites++;
    EXPECT_EQ(sprites, 4);

    LoadSwitchSet sw;
    sw.gameFileVersion = 55;
    sw.countedStrings = 1;
    sw.stringsScrambled = 1;
    LoadSwitchScope scope(sw);
    std::vector<uint8_t> record = WriteTileMatrixRecord(Tiles(), GameStrings(55));
    for (size_t cut = 1; cut <= record.size(); cut++) {
        TileMatrix scratch(wall);
        ByteReader in(record.data(), record.size() - cut);
        EXPECT_FALSE(scratch.Load(in)) << cut;
    }
    TileMatrixDesc lying = Tiles();
    std::vector<uint8_t> bad = WriteTileMatrixRecord(lying, GameStrings(55));
    // The tile count (after name, reserved values and names) made huge.
    size_t at = bad.size() - 1 - 4 * 15 - 4;
    bad[at + 3] = 0x40;
    TileMatrix scratch(wall);
    ByteReader in(bad.data(), bad.size());
    EXPECT_FALSE(scratch.Load(in));
    ByteReader whole(record.data(), record.size());
    TileMatrix good(wall);
    EXPECT_TRUE(good.Load(whole));
    EXPECT_EQ(whole.BytesLeft(), 0u);
}

// Each copy of a matrix made while a game runs counts against the game's
// memory what its tiles hold: every byte the copy took from the heap, as
// the heap counts the thread's bytes. The chunks of the sprites of copies
// that went rest, and stop counting; copies made again take them again,
// not new ones from the heap.
TEST_F(TileMatrices, CopiesCountWhatTheirTilesHold)
{
    TileMatrixDesc m = Tiles();
    m.tiles.clear();
    for (int32_t i = 0; i < 2000; i++)
        m.tiles.push_back({i + 1, 0, 1, (i % 50) * 10, (i / 50) * 6});
    Actor* wall = LoadWall(m);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(wall->tileMatrix, nullptr);
    std::vector<Actor*> copies;
    for (int k = 0; k < 50; k++) {
        Actor* c = new Actor(EngineString("wall"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        c->PostInit();
        copies.push_back(c);
    }
    const uint64_t counted = xmem_game_bytes();
    const uint64_t heap = ThreadHeapBytes();
    for (Actor* c : copies) {
        uint64_t before = xmem_game_bytes();
        GameHeapSetRunning(true);
        c->tileMatrix = ActorScene().CopyTileMatrix(c, wall->tileMatrix);
        GameHeapSetRunning(false);
        // 2,009 sprites in the node tree: a hundred bytes and more a tile.
        EXPECT_GT(xmem_game_bytes() - before, 2009u * 100);
    }
    const uint64_t peak = xmem_game_bytes() - counted;
    // The tables the copies grew out of the host heap count in full, where
    // the heap's count of the thread loses what they left there.
    if (HeapCounted()) {
        const double held = double(ThreadHeapBytes() - heap);
        EXPECT_NEAR(double(peak), held, 0.02 * held);
    }
    for (Actor* c : copies)
        GameEngine::RecycleActor(c);
    const uint64_t kept = xmem_game_bytes();
    EXPECT_LT(int64_t(kept) - int64_t(counted), int64_t(peak / 2)) << "what the copies held goes";
    const uint64_t heapKept = ThreadHeapBytes();
    for (int k = 0; k < 50; k++) {
        Actor* c = new Actor(EngineString("wall"), nullptr, kActorSprite, 0, 0, nullptr, 1, -1);
        c->PostInit();
        GameHeapSetRunning(true);
        c->tileMatrix = ActorScene().CopyTileMatrix(c, wall->tileMatrix);
        GameHeapSetRunning(false);
        copies[size_t(k)] = c;
    }
    // Under AddressSanitizer every node has a heap block of its own, so a
    // copy takes new blocks where the chunked nodes of other builds are
    // taken again.
    if (!kSanitizedBuild && HeapCounted()) {
        EXPECT_LT(ThreadHeapBytes() - heapKept, peak / 2) << "the sprites' chunks taken again";
    }
    for (Actor* c : copies)
        GameEngine::RecycleActor(c);
}
