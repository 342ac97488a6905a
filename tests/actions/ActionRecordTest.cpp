// Action records and set records of the game file: every version gate, raw
// and packed bodies under each codec, the fix-ups of older files, and damaged
// records (oversized, unterminated fields, key lists without a terminator,
// frame counts above ten, bodies that do not unpack, lying counts).
#include "actions/ActionTestSupport.h"

#include <cstring>

namespace {

// A record that sets fields all over the block to distinctive values.
ActionRecordBytes FullRecord(uint16_t action, int32_t event)
{
    // Offset 668 is filled on purpose: the version test expects the loader to clear it, which
    // would prove nothing if the stored value were zero already. The value at 660 is the one
    // EventSerial gives back.
    ActionRecordBytes r;
    r.Action(action).Target("hero.3").U8(34, 1).Event(event).EventName("walk");
    r.F64(80, 0.25).Text(104, 32, "anim").U32(596, uint32_t(-40)).U32(600, 77);
    r.WaitFrames("run", {1, 2, 3}, 1);
    r.U32(660, 0xDEADBEEF).U32(664, 0x11223344).U32(668, 0x55667788);
    return r;
}

uint32_t U32At(const ActionRecordBytes& r, int at)
{
    // Joins four bytes, lowest first. They are widened before the shift because a uint8_t would be
    // promoted to a signed int, where a shift by 24 can reach the sign bit.
    return uint32_t(r.bytes[at]) | uint32_t(r.bytes[at + 1]) << 8 | uint32_t(r.bytes[at + 2]) << 16 |
           uint32_t(r.bytes[at + 3]) << 24;
}

} // namespace

class ActionRecords : public ActionTest {};

TEST_F(ActionRecords, EveryVersionGateReadsRawAndPackedRecords)
{
    // The versions come in groups around a change of format. The checks below show four of the
    // gates: 27/28 for the vision flag, 32/33 for key lists, 40/41 for the inherited name and
    // 47/48 for timers.
    for (uint32_t v : {8u, 9u, 15u, 16u, 17u, 18u, 19u, 20u, 27u, 28u, 32u, 33u, 40u, 41u, 47u, 48u, 55u}) {
        for (bool packed : {false, true}) {
            // Packed bodies are tried from version 17 on; below that the raw pass is the whole
            // test.
            if (packed && v < 17)
                continue;
            SCOPED_TRACE("version " + std::to_string(v) + (packed ? " packed" : " raw"));
            ActionSetDesc d;
            d.name = "hero";
            d.inherited = "base";
            // Stored as 3 but expected back as 1, so the loader reduces the value to a flag. Up to
            // version 27 the set is expected to report 0 instead.
            d.suspendOutOfVision = 3;
            StoredActionRecord a{FullRecord(kActionChangeAnimation, kEventAnimationFinish), packed};
            StoredActionRecord key{FullRecord(kActionChangeAnimation, kEventKeyDown), packed};
            // The low 16 bits of 0x10061 are 0x61. The list's own first entry is 0, so the value
            // found at Key(0) tells which of the two the loader kept.
            key.record.Key(0x10061).KeyList({0, 5});
            StoredActionRecord timer{FullRecord(kActionCreateTimer, kEventTimer), packed};
            // This is 65636 milliseconds, too much for 16 bits. Cut to its low half it becomes
            // 100, which is what versions before 48 must give.
            timer.record.U32(104, 100 | 1u << 16);
            d.records = {a, key, timer};
            ActionSet* set = LoadSet(d, v);
            ASSERT_NE(set, nullptr);
            EXPECT_STREQ(set->name.GetChars(), "hero");
            EXPECT_STREQ(set->inheritedName.GetChars(), v > 40 ? "base" : "");
            EXPECT_EQ(set->suspendOutOfVision, v > 27 ? 1 : 0);
            ASSERT_EQ(set->recordCount, 3);
            ASSERT_EQ(set->records.count, 3);

            // Field by field: every byte as stored, but the reserved pointer.
            ActionRecordBytes expect = a.record;
            std::memset(expect.bytes.data() + 668, 0, 4);
            // Record 0 is neither a key nor a timer record, so the fix-ups checked further down
            // leave it alone and one byte compare holds for the whole range of versions.
            EXPECT_EQ(std::memcmp(set->RecordAt(0)->bytes, expect.bytes.data(), 672), 0);
            EXPECT_EQ(set->RecordAt(0)->ActionType(), kActionChangeAnimation);
            EXPECT_STREQ(set->RecordAt(0)->TargetName().GetChars(), "hero.3");
            EXPECT_EQ(set->RecordAt(0)->I32(596), -40);
            EXPECT_EQ(set->RecordAt(0)->F64(80), 0.25);
            EXPECT_EQ(set->RecordAt(0)->EventSerial(), 0xDEADBEEFu);
            EXPECT_EQ(set->RecordAt(0)->U32(668), 0u);
            EXPECT_EQ(set->RecordAt(0)->next, set->RecordAt(1));

            // Before 33 the key list starts with the key code's low half.
            EXPECT_EQ(set->RecordAt(1)->Key(0), v < 33 ? 0x61 : 0);
            EXPECT_EQ(set->RecordAt(1)->Key(1), 5);
            // Before 48 the timer's milliseconds were a u16.
            EXPECT_EQ(set->RecordAt(2)->U32(104), v < 48 ? 100u : (100u | 1u << 16));
            // The stored record still has its upper half set, so the 100 seen in older versions
            // comes from the loader and not from the test data.
            EXPECT_EQ(U32At(timer.record, 104), 100u | 1u << 16);
            Actor* hero = Make("hero", set); // takes the set, and lets it go
            (void)hero;
        }
        // Actors go before the sets they refer to. Both must be gone before the next pass, which
        // files a set under the same name again.
        engine->Services().DestroyAllActors();
        ActionSet::DestroyAll();
    }
}

TEST_F(ActionRecords, ShortRecordsRunAtOnceAndLongOnesAreCutAtTheRecord)
{
    ActionSetDesc d;
    d.name = "short";
    // FullRecord puts three wait frames behind this point, so the frame count of 0 below shows
    // that the tail was left out, while the value at offset 80 survives.
    d.storedSize = 600; // ends before the execution kind
    StoredActionRecord r{FullRecord(kActionChangeAnimation, kEventDraw)};
    // Two equal records, because the second reads correctly only if the reader moved on by the
    // stored 600 bytes and not by the full 672.
    d.records = {r, r};
    ActionSet* set = LoadSet(d, 16);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 2; i++) {
        ActionRecord* rec = set->RecordAt(i);
        EXPECT_EQ(rec->ExecutionKind(), 2);
        EXPECT_EQ(rec->FrameCount(), 0);
        EXPECT_EQ(rec->F64(80), 0.25);
    }

    // A stored size beyond the record: 672 bytes are kept, the rest skipped,
    // and the next record still starts where it should.
    ActionSetDesc big;
    big.name = "big";
    big.storedSize = 700;
    StoredActionRecord b1{FullRecord(kActionChangeAnimation, kEventDraw)};
    std::vector<uint8_t> body(b1.record.bytes.begin(), b1.record.bytes.end());
    // The 28 bytes past 672 are filler. If the reader failed to skip them, the second record would
    // begin with 0xEE bytes and its action type would be wrong.
    body.resize(700, 0xEE);
    b1.body = body;
    StoredActionRecord b2{FullRecord(kActionChangeTransparency, kEventCreate)};
    std::vector<uint8_t> body2(b2.record.bytes.begin(), b2.record.bytes.end());
    body2.resize(700, 0xEE);
    b2.body = body2;
    big.records = {b1, b2};
    for (uint32_t v : {16u, 55u}) {
        ActionSet* s = LoadSet(big, v);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->RecordAt(0)->ActionType(), kActionChangeAnimation);
        EXPECT_EQ(s->RecordAt(1)->ActionType(), kActionChangeTransparency);
        EXPECT_EQ(s->RecordAt(1)->EventKind(), kEventCreate);
        // The second record was not just read but also filed by its event, which needs its event
        // field at the right place.
        EXPECT_EQ(s->createHandlers.count, 1);
        ActionSet::DestroyAll();
    }
}

TEST_F(ActionRecords, FixedFieldsWithoutTerminatorsStayInsideTheirFields)
{
    ActionSetDesc d;
    d.name = "wide";
    StoredActionRecord collide;
    // 30 characters of name, then side 1 and no-repeat 1 right behind it.
    collide.record.Action(kActionChangeAnimation)
        .Target(std::string(32, 'T'))
        .Event(kEventCollision)
        .Text(40, 30, std::string(30, 'c'))
        .U8(70, 1)
        .U8(71, 1)
        .Text(72, 520, std::string(520, 'a'));
    StoredActionRecord keys;
    // Twelve keys and no terminator; bytes 70 and 71 follow the list.
    std::vector<uint16_t> twelve(12, 97);
    // Twelve 16-bit keys take 24 bytes and end at offset 70. The 0x4242 there is not zero, so a
    // count that ran past the field would find a thirteenth key.
    keys.record.Action(kActionScript).Event(kEventKeyDown).Key(kKeyAllPressed).KeyList(twelve).U16(70, 0x4242);
    StoredActionRecord frames;
    frames.record.Action(kActionScript).Event(kEventDraw).WaitFrames(std::string(32, 'f'), {1});
    // Overwrites the count of 1 that WaitFrames stored. The loaded record must report 10, the most
    // it has room for, and not 255.
    frames.record.U8(638, 255);
    d.records = {collide, keys, frames};
    ActionSet* set = LoadSet(d);
    ASSERT_NE(set, nullptr);
    ActionRecord* c = set->RecordAt(0);
    EXPECT_EQ(c->TargetName().Length(), 32);
    EXPECT_EQ(c->Text(40, 30).Length(), 30);
    EXPECT_NE(set->collisionHandlers.Find(EngineString(std::string(30, 'c').c_str())), nullptr);
    EXPECT_EQ(c->Text(72, 520).Length(), 520);
    EXPECT_EQ(set->RecordAt(1)->KeyCount(), 12);
    EXPECT_EQ(set->RecordAt(2)->FrameCount(), 10);
    EXPECT_EQ(set->RecordAt(2)->Text(ActionRecord::kFrameAnimation, 32).Length(), 32);
}

TEST_F(ActionRecords, DamagedSetsFailWithAMessage)
{
    struct Case {
        const char* what;
        // Changes a good description before it is written, so a case differs from a loadable set
        // in just the damage it names.
        std::function<void(ActionSetDesc&)> damage;
    };
    const Case cases[] = {
        {"a packed body of noise",
         [](ActionSetDesc& d) {
             d.records[0].packed = true;
             d.records[0].body = std::vector<uint8_t>(60, 0x5A);
         }},
        {"a packed body that unpacks past the record",
         [](ActionSetDesc& d) {
             // Unlike a raw body, whose bytes past 672 are skipped, a packed one that unpacks to
             // 700 bytes makes the load fail.
             std::vector<uint8_t> big(700, 1);
             d.records[0].packed = true;
             d.records[0].body = PackActionRecord(big, 55);
         }},
        {"a packed body that unpacks short of the record",
         [](ActionSetDesc& d) {
             // A raw stored size of 600 is accepted in the test of short records, but a packed
             // body has to unpack to the full record.
             std::vector<uint8_t> small(600, 1);
             d.records[0].packed = true;
             d.records[0].body = PackActionRecord(small, 55);
         }},
        {"a packed length beyond the file", [](ActionSetDesc& d) {
             d.records[0].packed = true;
             d.records[0].packedLengthOverride = 60000;
         }},
        {"a record count beyond the file", [](ActionSetDesc& d) { d.countOverride = 5000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionSetDesc d;
        d.name = "damaged";
        d.records = {StoredActionRecord{FullRecord(kActionChangeAnimation, kEventDraw)}};
        c.damage(d);
        std::vector<uint8_t> bytes = WriteActionSetRecord(d, GameStrings(55));
        LoadSwitchScope scope(SwitchesOf(55));
        ByteReader in(bytes.data(), bytes.size());
        // Load is called directly, so after a failure the test still owns the set and has to
        // delete it.
        auto* set = new ActionSet;
        EXPECT_FALSE(ActionSet::Load(set, in, 55));
        // The load may have filed the set before it failed. Without this the registry could keep a
        // pointer to the set deleted on the next line.
        AllActionSets.Remove(set->name);
        delete set;
    }

    // Every truncation of a good set fails, none crashes.
    ActionSetDesc good;
    good.name = "cut";
    good.inherited = "base";
    // One packed and one raw record, so the cuts fall inside both kinds of body.
    good.records = {StoredActionRecord{FullRecord(kActionChangeAnimation, kEventDraw), true},
                    StoredActionRecord{FullRecord(kActionChangeAnimation, kEventCreate)}};
    std::vector<uint8_t> bytes = WriteActionSetRecord(good, GameStrings(55));
    LoadSwitchScope scope(SwitchesOf(55));
    for (size_t n = 0; n < bytes.size(); n++) {
        ByteReader in(bytes.data(), n);
        auto* set = new ActionSet;
        EXPECT_FALSE(ActionSet::Load(set, in, 55)) << n;
        // A cut may come before the name was read, so the name alone proves nothing. The entry is
        // removed only if it points to this very set.
        if (ActionSet** s = AllActionSets.Find(set->name); s && *s == set)
            AllActionSets.Remove(set->name);
        delete set;
    }
}

TEST_F(ActionRecords, ADamagedSetInTheGameFileLeavesTheActorWithoutHandlers)
{
    ActionSetDesc d;
    d.name = "broken";
    d.records = {StoredActionRecord{FullRecord(kActionChangeAnimation, kEventDraw)}};
    d.records[0].packed = true;
    d.records[0].body = std::vector<uint8_t>(40, 0x33);
    ReadGameWithSets({d});
    EXPECT_EQ(ActionSet::LoadByName(EngineString("broken")), nullptr);
    // Fetched before the next lookup, since SDL keeps one current message per thread and another
    // failing call may replace it.
    const char* error = SDL_GetError();
    EXPECT_NE(std::string(error).find("damaged"), std::string::npos) << error;
    // The failed load left no half-read set behind that a later lookup could find.
    EXPECT_EQ(AllActionSets.count, 0);
    EXPECT_EQ(ActionSet::LoadByName(EngineString("nobody")), nullptr);
}
