// Sprite resources and actions: the frame-rate clock, game-file animation
// records, action lookups with repeated names, and hand-made resources.
#include "sprite/GxSpriteResource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "support/PackedBlockWriter.h"
#include "support/StoredStringWriter.h"
#include "support/VaultWriter.h"

namespace {

// Collects the 1-based ticks on which FrameDue reports a frame. acc has to live across the whole
// loop, because the action keeps its partial progress there and not in itself; a fresh accumulator
// per tick would lose the fraction that slower rates build up.
std::vector<int> DueTicks(int16_t rate, double fps, int ticks)
{
    GxSpriteAction a(EngineString("a"), EngineString(""), 0, 0, 0, 0, rate);
    double acc = 0.0;
    std::vector<int> due;
    for (int t = 1; t <= ticks; t++)
        if (a.FrameDue(fps, acc))
            due.push_back(t);
    return due;
}

TEST(GxSpriteAction, FrameDueFollowsTheRate)
{
    // Rate 15 on a 30 fps clock gains half a frame per tick. The first tick is due at once, then
    // every second one: 1, 3, 5, 7.
    EXPECT_EQ(DueTicks(15, 30, 7), (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(DueTicks(30, 30, 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(DueTicks(0, 30, 3), (std::vector<int>{1, 2, 3}));
    // 1 frame per second: thirty steps of 1/30 stay just below 1.0.
    EXPECT_EQ(DueTicks(-10000, 30, 70), (std::vector<int>{1, 32, 63}));
    GxSpriteAction zero(EngineString("z"), EngineString(""), 0, 0, 0, 0, 0);
    // Starting from a leftover 0.7 checks that a part-filled accumulator does not hold back a
    // rate-0 action. After the call the rate reads 30, which fits the rate-0 row above being due
    // on each tick.
    double acc = 0.7;
    EXPECT_TRUE(zero.FrameDue(30, acc));
    EXPECT_EQ(zero.frameRate, 30);
}

TEST(GxSpriteAction, GameRecordsBeforeVersion8HaveNoFrameRate)
{
    // Both passes read identical bytes, so only the version argument can change the result: 7 is
    // the last version without a frame rate, 8 the first with one.
    for (uint32_t version : {7u, 8u}) {
        std::vector<uint8_t> b;
        StoredStringOptions o;
        o.scrambled = false;
        o.chars = StoredStringOptions::Chars::Narrow;
        GameFileVersion = 20;
        StringsScrambled = 0;
        StoredStringWriter(b).WriteNarrow("walk", o);
        StoredStringWriter(b).WriteNarrow("walk.png", o);
        // Mostly each value equals its position, so a field read from the wrong slot shows up as
        // the wrong number. The seventh, 12, is the frame rate; version 7 must ignore it and
        // report 30.
        for (uint16_t v : {1, 2, 3, 4, 5, 6, 12})
            VaultWriter::PutU16(b, v);
        GxSpriteAction a(EngineString(""), EngineString(""), 0, 0, 0, 0, 0);
        ByteReader in(b.data(), b.size());
        ASSERT_TRUE(a.ReadGameRecord(in, version));
        EXPECT_TRUE(a.name.EqualsChars("walk"));
        EXPECT_TRUE(a.sourceName.EqualsChars("walk.png"));
        EXPECT_EQ(a.layout4, 4);
        EXPECT_EQ(a.param6, 6);
        EXPECT_EQ(a.frameRate, version >= 8 ? 12 : 30);
        // The two names alone hold 12 characters, so a 12-byte view ends before the numbers and
        // the read must fail.
        ByteReader cut(b.data(), 12);
        EXPECT_FALSE(a.ReadGameRecord(cut, version));
        GameFileVersion = 0;
    }
}

TEST(GxSpriteResource, RepeatedNamesAndHandMadeResources)
{
    // The resource keeps only the part after the backslash as its name.
    GxSpriteResource r(EngineString("sprites\\Hero"));
    EXPECT_TRUE(r.name.EqualsChars("Hero"));
    EXPECT_EQ(r.FirstFrameDeltaY(), 0); // no action: no frame to ask
    GxSpriteAction* missing = nullptr;
    EXPECT_FALSE(r.GetAction(EngineString("walk"), missing));
    EXPECT_EQ(missing, nullptr);
    auto* first = new GxSpriteAction(EngineString("walk"), EngineString(""), 0, 0, 0, 0, 0);
    auto* second = new GxSpriteAction(EngineString("walk"), EngineString(""), 0, 0, 0, 0, 0);
    // Only the second action gets an id; the first stays at 0. The two share a name, so the ids
    // are what tells them apart below.
    second->id = 7;
    r.AddAction(first);
    r.AddAction(second);
    EXPECT_EQ(r.ActionCount(), 2);
    GxSpriteAction* found = nullptr;
    // With a repeated name the action added last wins the name lookup. The earlier one is still
    // counted and still reachable by its id.
    ASSERT_TRUE(r.GetAction(EngineString("walk"), found));
    EXPECT_EQ(found, second);
    EXPECT_EQ(r.FindActionById(7), second);
    EXPECT_EQ(r.FindActionById(0), first);
    EXPECT_EQ(r.ToSpriteResource(), &r);
    EXPECT_EQ(r.ToFontResource(), nullptr);
    EXPECT_TRUE(r.TypeName().EqualsChars("Sprite"));
    // Frames outside an action: no bounds, no bitmap, no drawing.
    GxRect rect{1, 2, 3, 4};
    first->FrameBounds(0, GxTransform{}, rect);
    EXPECT_EQ(rect, (GxRect{1, 2, 3, 4}));
    EXPECT_EQ(first->FrameCollisionBits(2048, 2048, 0), nullptr);
    // Having actions is not enough: neither of them has a frame, so the answer is still 0.
    EXPECT_EQ(r.FirstFrameDeltaY(), 0);
}

TEST(GxSpriteResource, ScaledFramesWithoutCacheUseTheOwnFrame)
{
    // The reader takes the format from these globals, so they are set before the body is built and
    // read, and put back to 0 at the end for the tests that follow.
    VaultMinorVersion = 5;
    CountedStrings = 1;
    StringsScrambled = 1;
    VaultWriter w("2.1.5");
    FrameImage img{4, 2, std::vector<uint32_t>(8, 0xFF808080)};
    FrameRecord f = FrameRecord::FromImage(img, 1, 1);
    f.deltaY = 9;
    auto body = w.SpriteBody("S", 3, {SpriteActionRecord{"a", 1, {f}}});
    ByteReader in(body.data(), body.size());
    GxSpriteResource* r = GxSpriteResource::Read(in, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->FirstFrameDeltaY(), 9);
    GxRect rect;
    r->ActionAt(0)->FrameBounds(0, GxTransform{0, 0, 4096, 4096}, rect);
    // A scale of 2048 is 1.0, so 4096 doubles the 4 x 2 frame to 8 x 4. The offset of 1 doubles
    // too, giving -2..5 across and -2..1 down, both ends included.
    EXPECT_EQ(rect, (GxRect{-2, -2, 5, 1}));
    EXPECT_FALSE(r->IsScaleCached(4096, 4096));
    // Bounds can be computed for a scale that is not cached, but collision bits cannot: they come
    // back null at 4096 and exist at 2048. Index 1 is null because the action has one frame.
    EXPECT_EQ(r->ActionAt(0)->FrameCollisionBits(4096, 4096, 0), nullptr);
    EXPECT_NE(r->ActionAt(0)->FrameCollisionBits(2048, 2048, 0), nullptr);
    EXPECT_EQ(r->ActionAt(0)->FrameCollisionBits(2048, 2048, 1), nullptr);
    delete r;
    // A count that the body cannot hold is refused before anything is made.
    std::vector<uint8_t> lie;
    w.PutString(lie, "L");
    VaultWriter::PutU32(lie, 1);
    // The body ends right after this count of 1,073,741,824, so not even one entry could follow
    // it.
    VaultWriter::PutU32(lie, 0x40000000);
    ByteReader in2(lie.data(), lie.size());
    EXPECT_EQ(GxSpriteResource::Read(in2, nullptr), nullptr);
    VaultMinorVersion = 0;
    CountedStrings = 0;
    StringsScrambled = 0;
}

// One damaged frame costs that frame only: the sprite loads, its other
// frames keep their pixels, and one line says what was lost (the vault puts
// it on stderr, once a game; the reader itself says nothing).
TEST(GxSpriteResource, ADamagedFrameKeepsTheRestOfTheSprite)
{
    VaultMinorVersion = 5;
    CountedStrings = 1;
    StringsScrambled = 1;
    VaultWriter w("2.1.5");
    FrameImage img{4, 2, std::vector<uint32_t>(8, 0xFF808080)};
    FrameRecord good = FrameRecord::FromImage(img, 1, 1);
    FrameRecord broken = good;
    std::vector<uint8_t> cut = PackNrv2b(good.block);
    // Half of the packed stream is dropped while the record still states the full unpacked size,
    // so unpacking runs out of input before the frame is complete.
    cut.resize(cut.size() / 2);
    broken.block = cut;
    broken.fullSizeOverride = (uint32_t)good.block.size();
    auto body = w.SpriteBody("Hero", 3, {SpriteActionRecord{"idle", 1, {good}}, SpriteActionRecord{"walk", 2, {good, broken, good, broken}}});
    ByteReader in(body.data(), body.size());
    ::testing::internal::CaptureStderr();
    GxSpriteResource* r = GxSpriteResource::Read(in, nullptr);
    std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(r, nullptr);
    GxSpriteAction* walk = r->ActionAt(1);
    // Damaged frames keep their slots, so the count stays 4 and later frames keep their indices.
    // The check also guards the indexing below.
    ASSERT_EQ(walk->frameCount, 4);
    EXPECT_TRUE(walk->frames[0].HasData());
    EXPECT_TRUE(walk->frames[1].damaged);
    EXPECT_FALSE(walk->frames[1].HasData());
    EXPECT_TRUE(walk->frames[2].HasData());
    EXPECT_EQ(said, "");
    // Frame numbers in the report start at 0: walk is good, broken, good, broken, which makes two
    // damaged frames with frame 1 the first.
    EXPECT_EQ(r->DamageReport(),
              "Sprite \"Hero\": 2 frames with damaged data shown without pixels (first: frame 1 of action \"walk\")\n");
    delete r;
    VaultMinorVersion = 0;
    CountedStrings = 0;
    StringsScrambled = 0;
}

} // namespace
