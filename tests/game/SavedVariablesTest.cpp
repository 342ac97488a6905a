// Saved variable files: the file's bytes against a writer and a reader made
// from the format (CRC from zlib), merging of groups, what loading takes and
// skips, damaged files (a changed byte; lying lengths under a valid CRC),
// the save path, zeroing, and saves that fail or are killed half-way.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "GameTestSupport.h"
#include "device/ConfinedFiles.h"
#include "foundation/GameVariableMap.h"
#include "foundation/LoadSwitches.h"
#include "game/SavedVariables.h"
#include "support/PackageWriter.h"
#include "support/SavedVariablesWriter.h"

namespace {

// Copies the bytes out because storage is a plain byte block with no promised int32_t alignment.
// The index counts elements, so i = 1 reads bytes 4 to 7. Nothing checks it against v->size; the
// caller has to stay inside the variable.
int32_t LongAt(const GameVariable* v, uint32_t i)
{
    int32_t x;
    std::memcpy(&x, v->data + 4 * i, 4);
    return x;
}

void SetLong(GameVariable* v, uint32_t i, int32_t x) { std::memcpy(v->data + 4 * i, &x, 4); }

double DoubleAt(const GameVariable* v)
{
    double x;
    std::memcpy(&x, v->data, 8);
    return x;
}

void SetDouble(GameVariable* v, double x) { std::memcpy(v->data, &x, 8); }

// strncpy fills the first 255 bytes, padding a shorter text with zeros, so "Zoe" also clears the
// 252 bytes after it. Byte 255 of a 256-byte text is left alone, and a text of 255 characters or
// more relies on that byte being zero already.
void SetText(GameVariable* v, const char* text) { std::strncpy(reinterpret_cast<char*>(v->data), text, 255); }

const char* TextOf(const GameVariable* v) { return reinterpret_cast<const char*>(v->data); }

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to let tests compare against
    // a fixed list. Subfolders and links are listed too, by name only.
    std::sort(names.begin(), names.end());
    return names;
}

// A record of what the file should hold for a variable, from its storage.
SavedRecord RecordOf(const GameVariable* v)
{
    // Reads v->size bytes from v->data, so the variable must have storage by now.
    return SavedRecord{v->name.GetChars(), v->type, v->count, v->size, v->group.GetChars(),
                       std::vector<uint8_t>(v->data, v->data + v->size), {}};
}

} // namespace

// Gives each test an engine whose game folder is a scratch folder of its own. Most tests declare
// variables, set their storage directly, save or load by file name, then judge the file with
// ParseSavedVariables instead of trusting the engine to read back its own output.
class SavedVariables : public EngineTest {
protected:
    void SetUp() override
    {
        // The final 0 keeps an audio driver the environment already names. It is set before the
        // base set-up so that anything opened there sees it.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        EngineTest::SetUp();
        engine->gameFolder = EngineString(dir.path.c_str());
        // The switch is global and both loading and some tests change it, so it is put back here
        // to keep tests independent of their order.
        StringsScrambled = 1;
        // A folder of an earlier test may have had this one's identity.
        confined_forget_swept_folders();
    }
    // Returns the variable found in the engine's map. Tests keep this pointer while they declare
    // more variables, so they depend on later additions leaving earlier entries where they are.
    GameVariable* Declare(const char* name, uint8_t type, uint32_t count, const char* group)
    {
        EXPECT_EQ(1, services->DeclareGlobalVar(*engine, EngineString(name), type, count, EngineString(group)));
        return engine->gameVariables.Find(EngineString(name));
    }
    std::vector<uint8_t> Saved(const std::string& name) const { return ReadFileBytes(dir / name); }

    ScratchFolder dir;
};

TEST_F(SavedVariables, TheFileIsTheFormatsBytesWithZlibsCrc)
{
    // A count of 0 declares a single value, here four bytes, while a count of 3 doubles below
    // gives a block of 24 bytes.
    GameVariable* score = Declare("score", kVarLong, 0, "progress");
    GameVariable* speeds = Declare("speeds", kVarDouble, 3, "progress");
    GameVariable* player = Declare("player", kVarText, 0, "progress");
    // Belongs to another group, so it must be absent from the file; that is why three records are
    // expected and not four.
    Declare("volume", kVarLong, 0, "settings");
    SetLong(score, 0, -123456);
    std::memcpy(speeds->data, std::vector<double>{1.5, -2.25, 1e300}.data(), 24);
    SetText(player, "Zoe");

    ASSERT_EQ(1, engine->SaveVars("game.sav", "progress"));
    std::vector<uint8_t> bytes = Saved("game.sav");
    // The first eight bytes are a header. This check keeps the reads of bytes 4 to 7 in range and
    // the length passed to crc32 from wrapping below zero.
    ASSERT_GT(bytes.size(), 8u);
    // The CRC is stored low byte first, so 78 56 34 12 reads as 0x12345678. The top byte is
    // widened to unsigned before the shift, since shifting it as an int could run into the sign
    // bit.
    uint32_t stored = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    EXPECT_EQ(stored, crc32(crc32(0, nullptr, 0), bytes.data() + 8, static_cast<uInt>(bytes.size() - 8)));

    // Whatever order the records take, the bytes are the format's.
    std::optional<std::vector<SavedRecord>> records = ParseSavedVariables(bytes);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 3u);
    std::vector<SavedRecord> expected;
    // Takes only the order from the file and rebuilds each record from the live variable. Writing
    // those records again must then give the same bytes, which checks the layout and the values
    // without fixing the order.
    for (const SavedRecord& r : *records) {
        const GameVariable* v = engine->gameVariables.Find(EngineString(r.name.c_str()));
        ASSERT_NE(v, nullptr) << r.name;
        expected.push_back(RecordOf(v));
    }
    EXPECT_EQ(WriteSavedVariables(expected), bytes);
}

TEST_F(SavedVariables, GroupsMergeAndASaveReplacesOnlyItsOwnGroup)
{
    GameVariable* a1 = Declare("a1", kVarLong, 0, "A");
    GameVariable* a2 = Declare("a2", kVarText, 0, "A");
    GameVariable* b1 = Declare("b1", kVarDouble, 0, "B");
    SetLong(a1, 0, 7);
    SetText(a2, "first");
    SetDouble(b1, 2.5);
    ASSERT_EQ(1, engine->SaveVars("m.sav", "A"));
    ASSERT_EQ(1, engine->SaveVars("m.sav", "B"));
    auto both = ParseSavedVariables(Saved("m.sav"));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->size(), 3u);

    // The file now holds 7, "first" and 2.5. All three variables change, but only group A is saved
    // again, so the file should hold 8, "second" and still 2.5.
    SetLong(a1, 0, 8);
    SetText(a2, "second");
    SetDouble(b1, -1.0);
    ASSERT_EQ(1, engine->SaveVars("m.sav", "A"));
    // Clears memory first, so the values checked below can only have come from the file.
    engine->ZeroGameVariables();
    ASSERT_EQ(1, engine->LoadVars("m.sav", "A"));
    ASSERT_EQ(1, engine->LoadVars("m.sav", "B"));
    EXPECT_EQ(LongAt(a1, 0), 8);
    EXPECT_STREQ(TextOf(a2), "second");
    EXPECT_EQ(DoubleAt(b1), 2.5) << "B's record was saved before b1 changed";
}

TEST_F(SavedVariables, LoadTakesMatchingRecordsOfTheGroupAndSkipsTheRest)
{
    GameVariable* lives = Declare("lives", kVarLong, 0, "A");
    GameVariable* grid = Declare("grid", kVarLong, 20, "A");      // grew from 10 to 20
    GameVariable* ratio = Declare("ratio", kVarDouble, 0, "A");    // was a long
    GameVariable* other = Declare("other", kVarLong, 0, "B");      // another group
    GameVariable* label = Declare("label", kVarText, 0, "A");
    GameVariable* tagged = Declare("tagged", kVarLong, 0, "A");    // stored under group "Z"
    // Nonzero starting values tell a skipped record from one that was loaded as zero or cleared
    // the variable.
    SetLong(grid, 0, 99);
    SetDouble(ratio, 0.5);
    SetLong(other, 0, 5);
    // The seven records cover one reason each for taking or skipping. The record for grid has 10
    // elements, 40 bytes, against the variable's 20 elements and 80 bytes. The unknown name comes
    // first, so stopping there would leave lives unset.
    WriteFileBytes(dir / "l.sav",
                   WriteSavedVariables({SavedLong("unknown", "A", {1}), SavedLong("lives", "A", {3}),
                                        SavedLong("grid", "A", std::vector<int32_t>(10, 4), 10),
                                        SavedLong("ratio", "A", {77}), SavedLong("other", "A", {6}),
                                        SavedText("label", "A", "hello"), SavedLong("tagged", "Z", {42})}));
    // Skipped records are not a failure: the load still returns 1.
    ASSERT_EQ(1, engine->LoadVars("l.sav", "A"));
    EXPECT_EQ(LongAt(lives, 0), 3);
    EXPECT_EQ(LongAt(grid, 0), 99) << "an array of another length is skipped";
    EXPECT_EQ(DoubleAt(ratio), 0.5) << "a record of another type is skipped";
    EXPECT_EQ(LongAt(other, 0), 5) << "a variable of another group is not loaded";
    EXPECT_STREQ(TextOf(label), "hello");
    EXPECT_EQ(LongAt(tagged, 0), 42) << "the group stored in the record is not compared";
}

TEST_F(SavedVariables, AVariableWithoutStorageGetsAnOwnedBlock)
{
    // Added to the map by hand with a size but no data pointer, so the load has to provide the
    // block before it can copy the value.
    GameVariable v;
    v.name = EngineString("later");
    v.type = kVarLong;
    v.size = 4;
    v.group = EngineString("A");
    engine->gameVariables.Add(v.name, v);
    WriteFileBytes(dir / "o.sav", WriteSavedVariables({SavedLong("later", "A", {31})}));
    ASSERT_EQ(1, engine->LoadVars("o.sav", "A"));
    // Looks the entry up again, because the load works on the map's entry and not on the local v.
    GameVariable* loaded = engine->gameVariables.Find(EngineString("later"));
    ASSERT_NE(loaded->data, nullptr);
    EXPECT_TRUE(loaded->ownsData);
    EXPECT_EQ(LongAt(loaded, 0), 31);
}

TEST_F(SavedVariables, SavingAndLoadingReachBorrowedStorage)
{
    // The interpreter's variables are borrowed blocks: loads write into them
    // and saves read from them.
    int32_t storage[2] = {11, 12};
    GameVariable v;
    v.name = EngineString("pair");
    v.type = kVarLong;
    v.count = 2;
    v.size = 8;
    v.group = EngineString("A");
    v.data = reinterpret_cast<uint8_t*>(storage);
    engine->gameVariables.Add(v.name, v);
    ASSERT_EQ(1, engine->SaveVars("b.sav", "A"));
    // Wipes the array between save and load, so 11 and 12 can only return if the load writes
    // through the borrowed pointer.
    storage[0] = storage[1] = 0;
    ASSERT_EQ(1, engine->LoadVars("b.sav", "A"));
    EXPECT_EQ(storage[0], 11);
    EXPECT_EQ(storage[1], 12);
    engine->ZeroGameVariables();
    EXPECT_EQ(storage[0], 0);
    // The array lives on this function's stack while the engine belongs to the fixture and
    // outlasts it, so the entry is removed before the pointer goes stale.
    engine->gameVariables.Clear();
}

TEST_F(SavedVariables, AnyChangedByteMakesTheWholeFileIgnored)
{
    GameVariable* a = Declare("a", kVarLong, 0, "G");
    GameVariable* t = Declare("t", kVarText, 0, "G");
    std::vector<uint8_t> good = WriteSavedVariables({SavedLong("a", "G", {5}), SavedText("t", "G", "abc")});
    // Guarantees that the fixed positions up to 40 exist and differ from the middle and last ones.
    ASSERT_GT(good.size(), 300u);
    // The CRC covers the file from byte 8 on. Positions 0 and 3 lie before the CRC field and
    // outside its cover, so a change there has to be caught by another check; 4 and 7 damage the
    // stored CRC itself.
    std::vector<size_t> positions = {0, 3, 4, 7, 8, 9, 12, 20, 40, good.size() / 2, good.size() - 1};
    for (size_t at : positions) {
        std::vector<uint8_t> bad = good;
        // Flips a single bit, so the byte is sure to differ from the good one.
        bad[at] ^= 0x10;
        WriteFileBytes(dir / "c.sav", bad);
        // Set again on each pass to values the file does not hold, so a partial load would show as
        // 5 or "abc".
        SetLong(a, 0, -1);
        SetText(t, "keep");
        EXPECT_EQ(0, engine->LoadVars("c.sav", "G")) << "byte " << at;
        EXPECT_EQ(LongAt(a, 0), -1) << "byte " << at;
        EXPECT_STREQ(TextOf(t), "keep") << "byte " << at;
    }
    // The control case: the same bytes undamaged do load, so the refusals above came from the
    // changed byte.
    WriteFileBytes(dir / "c.sav", good);
    EXPECT_EQ(1, engine->LoadVars("c.sav", "G"));
    EXPECT_EQ(LongAt(a, 0), 5);
}

TEST_F(SavedVariables, LyingContentsUnderAValidCrcAreRefusedWhole)
{
    GameVariable* a = Declare("a", kVarLong, 0, "G");
    GameVariable* big = Declare("big", kVarLong, 4, "G");
    SetLong(a, 0, -1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Two good records that match declared variables come ahead of any bad one. A loader that
    // applied records as it read them would already have set a to 5 before meeting the damage; a
    // must stay at -1.
    std::vector<SavedRecord> fine = {SavedLong("a", "G", {5}), SavedLong("big", "G", {1, 2, 3, 4}, 4)};
    // Works on a copy of the good records and puts the lying one last. WriteSavedVariables
    // computes the CRC over the lying bytes, so the checksum cannot be what rejects the file.
    auto withRecord = [&](SavedRecord lying) {
        std::vector<SavedRecord> r = fine;
        r.push_back(std::move(lying));
        return WriteSavedVariables(r);
    };
    // A single long has size 4; stated data lengths of 5 and 3 miss it by one on either side.
    SavedRecord longer = SavedLong("x", "G", {1});
    longer.dataLengthOverride = 5;
    SavedRecord shorter = SavedLong("x", "G", {1});
    shorter.dataLengthOverride = 3;
    SavedRecord huge = SavedLong("x", "G", {1});
    // Size and data length agree here, so comparing the two does not help and only a bounds check
    // can. The value also tempts 32-bit sums to wrap: offset 0x40 plus 0xFFFFFFF0 gives 0x30,
    // which looks as if it were inside the file.
    huge.size = 0xFFFFFFF0u;
    huge.dataLengthOverride = 0xFFFFFFF0u;
    // Uses the name, type and count of a declared variable with the largest positive 32-bit signed
    // length, so a signed comparison does not see it as negative.
    SavedRecord hugeArray = SavedLong("big", "G", {1, 2, 3, 4}, 4);
    hugeArray.size = 0x7FFFFFFFu;
    hugeArray.dataLengthOverride = 0x7FFFFFFFu;
    SavedFileOptions moreRecords;
    // One more than the two records written, so the reader runs out of file while looking for the
    // third.
    moreRecords.countOverride = 3;
    SavedFileOptions tooFew;
    // The largest value a 16-bit count can have, with no record behind it.
    tooFew.countOverride = 0xFFFF;
    // A name whose length runs past the file: the length field of a name of
    // "x" is rewritten, and the CRC made good again.
    std::vector<uint8_t> longName = WriteSavedVariables(fine);
    // Low byte first these four bytes make 0x7FFFFFF0, far past the end of the file but still
    // positive as a signed number.
    longName[12] = 0xF0;
    longName[13] = 0xFF;
    longName[14] = 0xFF;
    longName[15] = 0x7F;
    uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), longName.data() + 8,
                                               static_cast<uInt>(longName.size() - 8)));
    // Stores the new CRC low byte first in bytes 4 to 7. It must be computed after the name length
    // is changed, or the file would be refused for its checksum and the length check never
    // reached.
    for (int i = 0; i < 4; i++)
        longName[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    std::vector<uint8_t> headerOnly = WriteSavedVariables({}, tooFew);
    // A header and nothing more. The CRC of no bytes is 0, so the stored zeros are correct and the
    // file has to be refused for lacking a record count.
    std::vector<uint8_t> tiny = {55, 0, 0, 0, 0, 0, 0, 0};

    std::vector<Case> cases = {
        {"data length above size", withRecord(longer)},
        {"data length below size", withRecord(shorter)},
        {"size beyond every variable", withRecord(huge)},
        {"matching size beyond the file", withRecord(hugeArray)},
        {"more records counted than present", WriteSavedVariables(fine, moreRecords)},
        {"a count with no records", headerOnly},
        {"name length beyond the file", longName},
        {"eight bytes", tiny},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        // Replaces what the previous pass left, since each pass ends with a good d.sav written by
        // the save below.
        WriteFileBytes(dir / "d.sav", c.bytes);
        EXPECT_EQ(0, engine->LoadVars("d.sav", "G")) << c.what;
        EXPECT_EQ(LongAt(a, 0), -1) << c.what << ": a damaged file changes no variable";
        EXPECT_EQ(LongAt(big, 0), 0) << c.what;
        // A save over a damaged file keeps only the group's own records.
        Declare("own", kVarLong, 0, "H");
        // Damage in the old file must not block saving: the save succeeds and starts from nothing,
        // so even the two good records ahead of the damage are not carried over.
        ASSERT_EQ(1, engine->SaveVars("d.sav", "H")) << c.what;
        auto after = ParseSavedVariables(Saved("d.sav"));
        ASSERT_TRUE(after.has_value()) << c.what;
        ASSERT_EQ(after->size(), 1u) << c.what;
        EXPECT_EQ((*after)[0].name, "own");
    }
}

TEST_F(SavedVariables, SavesLandInTheGameFolderByFileNamePart)
{
    GameVariable* a = Declare("a", kVarLong, 0, "G");
    SetLong(a, 0, 1);
    // The folder named in the path really exists, so an engine that followed the path would
    // succeed and leave best.sav inside it. The check below that it is still empty rules that out.
    std::filesystem::create_directory(dir / "scores");
    ASSERT_EQ(1, engine->SaveVars("scores/best.sav", "G"));
    // A backslash is an ordinary file name character on this platform, but it must count as a
    // separator here, leaving only up.sav.
    ASSERT_EQ(1, engine->SaveVars("..\\..\\up.sav", "G"));
    ASSERT_EQ(1, engine->SaveVars("/etc/abs.sav", "G"));
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"abs.sav", "best.sav", "scores", "up.sav"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "scores"));
    SetLong(a, 0, 0);
    // Loading cuts the path the same way, so a folder that does not exist still leads to best.sav
    // in the game folder.
    ASSERT_EQ(1, engine->LoadVars("elsewhere\\best.sav", "G"));
    EXPECT_EQ(LongAt(a, 0), 1);

    // After cutting at the last separator these leave an empty name, "..", "." and an empty name,
    // none of which can name a file in the folder.
    for (const char* refused : {"", "..", "dir/.", "dir/"}) {
        EXPECT_EQ(0, engine->SaveVars(refused, "G")) << refused;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(std::string(SDL_GetError()).rfind("Couldn't open", 0), 0u) << refused;
        EXPECT_EQ(0, engine->LoadVars(refused, "G")) << refused;
    }
    EXPECT_EQ(FilesIn(dir.path).size(), 4u);
}

TEST_F(SavedVariables, ALinkPlantedInTheGameFolderReachesNoFileOutsideIt)
{
    // A save file outside the folder, holding a value for a and a record of
    // another group that a merge would carry into the game's own file.
    ScratchFolder outside;
    std::vector<uint8_t> foreign = WriteSavedVariables({SavedLong("a", "G", {42}), SavedLong("other", "H", {7})});
    ASSERT_TRUE(WriteFileBytes(outside / "scores.sav", foreign));
    ASSERT_EQ(symlink((outside / "scores.sav").c_str(), (dir / "scores.sav").c_str()), 0);
    // Climbs from the game folder into its neighbour, which requires both scratch folders to share
    // a parent. It covers a relative target beside the absolute one above.
    std::string relative = "../" + std::filesystem::path(outside.path).filename().string() + "/scores.sav";
    ASSERT_EQ(symlink(relative.c_str(), (dir / "relative.sav").c_str()), 0);
    GameVariable* a = Declare("a", kVarLong, 0, "G");
    // The third name is cut to scores.sav and so meets the same link by way of a path.
    for (const char* name : {"scores.sav", "relative.sav", "elsewhere/scores.sav"}) {
        // The linked file holds 42 for a, so a value still at 1 shows that nothing was read
        // through the link.
        SetLong(a, 0, 1);
        EXPECT_EQ(0, engine->LoadVars(name, "G")) << name;
        EXPECT_EQ(LongAt(a, 0), 1) << name;
    }
    // A save replaces the link by a file of the folder that holds the
    // game's group alone; the file outside stays as it was.
    SetLong(a, 0, 5);
    ASSERT_EQ(1, engine->SaveVars("scores.sav", "G"));
    EXPECT_EQ(ReadFileBytes(outside / "scores.sav"), foreign);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "scores.sav"));
    auto saved = ParseSavedVariables(Saved("scores.sav"));
    ASSERT_TRUE(saved.has_value());
    // One record and not two: had the merge read through the link, the record of group H would be
    // here as well.
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0].name, "a");
    // Temporary files must not appear outside either, so the folder's whole listing is compared.
    EXPECT_EQ(FilesIn(outside.path), std::vector<std::string>{"scores.sav"});
}

TEST_F(SavedVariables, ASaveRemovesTheTemporariesOfPlayersThatNoLongerRun)
{
    GameVariable* a = Declare("a", kVarLong, 0, "G");
    SetLong(a, 0, 3);
    // Yields the id of a process that has ended. The child leaves by _exit, so it does not run the
    // parent's clean-up, such as removing the scratch folder. Waiting for it matters, because a
    // child not yet collected still counts as an existing process.
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    // The parent of the test process serves as the player that still runs; its files must survive.
    std::string gone = std::to_string(ended), running = std::to_string(getppid());
    for (const std::string& name : {"best.sav.pelTmp" + gone, ".pelmora-" + gone + "-3.tmp",
                                    "best.sav.pelTmp" + running, ".pelmora-" + running + "-3.tmp"})
        ASSERT_TRUE(WriteFileBytes(dir / name, {1, 2, 3}));
    // The first save into this folder does the clearing. It removes both forms of name that carry
    // the ended process's id, although one of the two does not mention best.sav at all.
    ASSERT_EQ(1, engine->SaveVars("best.sav", "G"));
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{".pelmora-" + running + "-3.tmp", "best.sav",
                                                           "best.sav.pelTmp" + running}));
    // The folder is looked at once a run: later saves there do not list it.
    ASSERT_TRUE(WriteFileBytes(dir / ("later.sav.pelTmp" + gone), {4}));
    ASSERT_EQ(1, engine->SaveVars("best.sav", "G"));
    // Saving under another name changes nothing: what is remembered is the folder, not the file.
    // SetUp forgets such folders so that a new scratch folder is not mistaken for one already
    // looked at.
    ASSERT_EQ(1, engine->SaveVars("other.sav", "G"));
    EXPECT_EQ(FilesIn(dir.path),
              (std::vector<std::string>{".pelmora-" + running + "-3.tmp", "best.sav", "best.sav.pelTmp" + running,
                                        "later.sav.pelTmp" + gone, "other.sav"}));
}

TEST_F(SavedVariables, ZeroingClearsEveryKindOfVariable)
{
    GameVariable* n = Declare("n", kVarLong, 0, "G");
    GameVariable* arr = Declare("arr", kVarDouble, 6, "G");
    GameVariable* text = Declare("text1", kVarText, 0, "G");
    GameVariable* texts = Declare("texts", kVarText, 3, "G");
    SetLong(n, 0, 9);
    // Every byte is nonzero, and the texts below are filled without a terminator, so clearing just
    // the first element or first character would be noticed.
    std::memset(arr->data, 0x5A, arr->size);
    SetText(text, "words");
    std::memset(texts->data, 'q', texts->size);
    engine->ZeroGameVariables();
    EXPECT_EQ(LongAt(n, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(arr->data, arr->data + arr->size), std::vector<uint8_t>(48, 0));
    EXPECT_STREQ(TextOf(text), "");
    // Three texts of 256 bytes each make 768.
    EXPECT_EQ(texts->size, 768u);
    EXPECT_EQ(std::vector<uint8_t>(texts->data, texts->data + texts->size), std::vector<uint8_t>(768, 0));
}

TEST_F(SavedVariables, AGroupWithoutVariablesWritesNothing)
{
    Declare("a", kVarLong, 0, "G");
    // Having nothing to save counts as success, not as an error, but must not create an empty
    // file.
    EXPECT_EQ(1, engine->SaveVars("none.sav", "empty group"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    // With a file present, the file is written again with its records.
    ASSERT_EQ(1, engine->SaveVars("some.sav", "G"));
    std::vector<uint8_t> before = Saved("some.sav");
    // The old record is read, nothing is added, and the result is written back, so the bytes must
    // match exactly.
    EXPECT_EQ(1, engine->SaveVars("some.sav", "empty group"));
    EXPECT_EQ(Saved("some.sav"), before);
}

TEST_F(SavedVariables, RecordsFollowTheMergedMapsIterationOrder)
{
    // Kept as the format has it: the file's order is the iteration order of
    // a name-keyed map filled with the old records, then the group's.
    std::vector<std::string> oldNames = {"zeta", "alpha", "mid", "q"};
    std::vector<SavedRecord> old;
    for (const std::string& name : oldNames)
        old.push_back(SavedLong(name, "old", {1}));
    WriteFileBytes(dir / "order.sav", WriteSavedVariables(old));
    // The name mid is also among the old records, so the order is checked for a key that is added
    // a second time.
    for (const char* name : {"b2", "a1", "mid", "c3"})
        Declare(name, kVarLong, 0, "new");

    // Repeats the merge on a map of the engine's own type. Blank values will do because only the
    // keys' order is compared. The group's names are added in the iteration order of the engine's
    // map, not in the order they were declared, since that could change the result.
    GameVariableMap oracle;
    GameVariable blank;
    for (const std::string& name : oldNames)
        oracle.Add(EngineString(name.c_str()), blank);
    for (auto& node : engine->gameVariables)
        oracle.Add(node.key, blank);
    std::vector<std::string> expected;
    for (auto& node : oracle)
        expected.push_back(node.key.GetChars());

    ASSERT_EQ(1, engine->SaveVars("order.sav", "new"));
    auto records = ParseSavedVariables(Saved("order.sav"));
    ASSERT_TRUE(records.has_value());
    std::vector<std::string> written;
    for (const SavedRecord& r : *records)
        written.push_back(r.name);
    EXPECT_EQ(written, expected);
}

TEST_F(SavedVariables, MoreRecordsThanTheCountHoldsAreRefusedNotWrapped)
{
    // 65,536 records would wrap the 16-bit count and leave a file that reads
    // as one record followed by garbage.
    for (int i = 0; i < 65536; i++)
        services->GameServices::DeclareGlobalVar(*engine, EngineString(("v" + std::to_string(i)).c_str()), kVarLong,
                                                 0, EngineString("G"));
    // Confirms that the declarations alone pass the largest 16-bit count, 65535, before the record
    // already in the file is added.
    ASSERT_EQ(engine->gameVariables.count, 65536);
    WriteFileBytes(dir / "many.sav", WriteSavedVariables({SavedLong("keep", "K", {3})}));
    EXPECT_EQ(0, engine->SaveVars("many.sav", "G"));
    EXPECT_NE(std::string(SDL_GetError()).find("too many"), std::string::npos) << SDL_GetError();
    // The refusal has to come before the old file is touched, so its one record is still there.
    EXPECT_EQ(ParseSavedVariables(Saved("many.sav"))->size(), 1u);
    // Leaves 65,534 variables, which with the record keep from the file make 65,535, exactly the
    // most the count can hold. The limit therefore applies to the merged total and not to the
    // group.
    engine->gameVariables.RemoveStr("v0");
    engine->gameVariables.RemoveStr("v1");
    EXPECT_EQ(1, engine->SaveVars("many.sav", "G"));
    EXPECT_EQ(ParseSavedVariables(Saved("many.sav"))->size(), 65535u);
}

TEST_F(SavedVariables, ASaveThatCannotOpenItsFileReportsIt)
{
    Declare("a", kVarLong, 0, "G");
    // The folder is never created, so opening the file fails with ENOENT. The save must report
    // that through the last argument as well as in the SDL error text.
    engine->gameFolder = EngineString((dir / "missing").c_str());
    int reason = 0;
    EXPECT_EQ(0, engine->SaveVars("x.sav", "G", nullptr, &reason));
    EXPECT_EQ(std::string(SDL_GetError()), "Couldn't open " + dir / "missing/x.sav");
    EXPECT_EQ(reason, ENOENT);
}

// The tests below fork: the child makes an engine of its own, so they do not
// use the fixture's engine (and none exists in the parent when they fork).
constexpr uint32_t kBigCount = 1u << 18; // a 1 MiB array

// Runs saves in a child process that can be killed or limited without harming the test run. The
// child reports over a pipe and the parent judges the file left behind. The file holds a number
// and a large array filled with the same number, so a mix of two saves can be recognised.
class SavedVariablesProcess : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    static void Declare(GameEngine& engine, const std::string& folder)
    {
        engine.gameFolder = EngineString(folder.c_str());
        engine.Services().DeclareGlobalVar(engine, EngineString("gen"), kVarLong, 0, EngineString("G"));
        engine.Services().DeclareGlobalVar(engine, EngineString("big"), kVarLong, kBigCount, EngineString("G"));
    }
    // In the child: an engine saving variable "gen" and the array "big"
    // (every element equal to gen) to kill.sav, over and over; it writes 'R'
    // to report when it is ready and 'S' after each save. Never returns.
    [[noreturn]] static void SaveForever(const std::string& folder, int32_t firstGen, int report)
    {
        // Made after the fork and never destroyed, because this function ends only by _exit or by
        // being killed.
        GameEngine engine;
        Declare(engine, folder);
        GameVariable* gen = engine.gameVariables.Find(EngineString("gen"));
        GameVariable* big = engine.gameVariables.Find(EngineString("big"));
        std::vector<int32_t> values(kBigCount);
        // Sent once the engine and variables are set up, so the parent's timing covers saving and
        // not start-up. The different exit codes tell a failed first report from a failure in the
        // loop.
        if (write(report, "R", 1) != 1)
            _exit(4);
        // Each save gets a new number, so the file tells which save produced it.
        for (int32_t k = firstGen;; k++) {
            std::memcpy(gen->data, &k, 4);
            std::fill(values.begin(), values.end(), k);
            std::memcpy(big->data, values.data(), 4 * kBigCount);
            if (!engine.SaveVars("kill.sav", "G") || write(report, "S", 1) != 1)
                _exit(3);
        }
    }
    // The generation of a whole file, or -1.
    static int64_t WholeGeneration(const std::vector<uint8_t>& bytes)
    {
        auto records = ParseSavedVariables(bytes);
        if (!records || records->size() != 2)
            return -1;
        auto word = [](const uint8_t* p) {
            return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        };
        int64_t gen = -1;
        // The number is looked up in a pass of its own because the two records may come in either
        // order.
        for (const SavedRecord& r : *records)
            if (r.name == "gen" && r.data.size() == 4)
                gen = word(r.data.data());
        for (const SavedRecord& r : *records) {
            if (r.name != "big")
                continue;
            if (r.data.size() != 4 * kBigCount)
                return -1;
            // One element that differs from gen means the array and the number come from different
            // saves, or that the array is itself a mixture.
            for (size_t i = 0; i < r.data.size(); i += 4)
                if (word(r.data.data() + i) != gen)
                    return -1;
        }
        return gen;
    }
    static std::vector<uint8_t> InitialFile()
    {
        // Generation 0, below any number a child writes, and as large as a real save.
        SavedRecord big = SavedLong("big", "G", std::vector<int32_t>(kBigCount, 0), kBigCount);
        return WriteSavedVariables({SavedLong("gen", "G", {0}), big});
    }
    // Reads one byte of the child's reports; 0 after 60 s without one.
    static char Report(int fd)
    {
        struct pollfd p = {fd, POLLIN, 0};
        char c = 0;
        // If the child dies, the closed pipe wakes poll and read returns 0 bytes, so that case
        // also ends in 0 without the full wait.
        if (poll(&p, 1, 60000) != 1 || read(fd, &c, 1) != 1)
            return 0;
        return c;
    }

    ScratchFolder dir;
};

TEST_F(SavedVariablesProcess, AKillAtAnyPointLeavesTheOldFileOrTheNewOneWhole)
{
    ASSERT_TRUE(WriteFileBytes(dir / "kill.sav", InitialFile()));
    // A fixed seed repeats the same random numbers in each run, although the moments of the kills
    // still vary with the machine.
    std::mt19937 rng(20240611);
    // Begins with generation 0 of the initial file. Rounds 0 and 1 both wait for a finished save,
    // which gives a number from 1000 up and one from 2000 up: the three values required at the
    // end.
    std::set<int64_t> seen = {0};
    int64_t last = 0;
    std::chrono::microseconds saveTime{0};
    for (int round = 0; round < 20; round++) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            // Numbers start at 1000 in round 0, 2000 in round 1 and so on, so a number shows which
            // round wrote it, as long as a round makes fewer than 1000 saves.
            SaveForever(dir.path, static_cast<int32_t>(1000 * (round + 1)), pipeFds[1]);
        }
        // With the parent's copy of the write end open, a dead child would not close the pipe and
        // Report would wait its full 60 seconds.
        close(pipeFds[1]);
        ASSERT_EQ(Report(pipeFds[0]), 'R');
        if (round == 0) {
            // The first round times one save; the later ones kill at random
            // points within about one and a half saves.
            auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(Report(pipeFds[0]), 'S');
            saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        } else {
            // Every third round lets one save finish first, so that some
            // rounds change the file however slow a loaded machine makes
            // the child.
            if (round % 3 == 1) {
                ASSERT_EQ(Report(pipeFds[0]), 'S');
            }
            // With a measured save of 2000 microseconds the wait is 0 to 3000. Adding 1 keeps the
            // divisor above zero even if the measured time is 0.
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % (3 * saveTime.count() / 2 + 1)));
        }
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a save.
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(pipeFds[0]);
        // Tells the kill from the child's own exits with 3 or 4, which would mean a save or a
        // report had failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own: status " << status;
        int64_t gen = WholeGeneration(ReadFileBytes(dir / "kill.sav"));
        ASSERT_GE(gen, 0) << "round " << round << ": the file is not whole";
        // The file holds either what the previous round left or something this round wrote. If
        // round 3 left 4002, round 4 may leave 4002 or a number from 5000 up.
        EXPECT_TRUE(gen == last || gen >= 1000 * (round + 1)) << "round " << round << ": generation " << gen;
        last = gen;
        seen.insert(gen);
    }
    // Several rounds saved something.
    EXPECT_GE(seen.size(), 3u);
    // A temporary file of a killed save may stay behind; the file itself is
    // still the player's to load.
    GameEngine engine;
    // The engine is made only after the last fork, so no child inherits one.
    Declare(engine, dir.path);
    ASSERT_EQ(1, engine.LoadVars("kill.sav", "G"));
    EXPECT_EQ(LongAt(engine.gameVariables.Find(EngineString("gen")), 0), last);
}

TEST_F(SavedVariablesProcess, AFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    std::vector<uint8_t> initial = InitialFile();
    ASSERT_TRUE(WriteFileBytes(dir / "kill.sav", initial));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes beyond 64 KiB fail as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        // The limit binds the child alone. The file is over 1 MiB, so a write fails part of the
        // way through, after data has already reached the disk. With the signal ignored the write
        // returns EFBIG; otherwise the signal would end the process.
        struct rlimit limit = {65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        GameEngine engine;
        Declare(engine, dir.path);
        int reason = 0;
        int result = engine.SaveVars("kill.sav", "G", nullptr, &reason);
        bool reported = std::string(SDL_GetError()).rfind("Couldn't write", 0) == 0 && reason == EFBIG;
        // The exit status is how the child hands its result to the parent, since a failed
        // expectation in a forked process would not be counted there.
        _exit(result == 0 && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report its failure";
    EXPECT_EQ(ReadFileBytes(dir / "kill.sav"), initial);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"kill.sav"});
}

TEST_F(SavedVariables, AnEmbeddedFileOfTheSavePathIsReadFirst)
{
    // The package's embedded file of exactly the save path is found before
    // the disk; saving still writes the disk file.
    GameVariable* a = Declare("a", kVarLong, 0, "G");
    // The table is searched by the complete path that the engine builds from the game folder and
    // the file name, so the entry carries that path and not just shipped.sav.
    std::string path = dir / "shipped.sav";
    PackageDescription p;
    p.gameFile = {1, 2, 3};
    p.files = {{path, WriteSavedVariables({SavedLong("a", "G", {77})})}};
    PackageLayout layout;
    std::vector<uint8_t> package = WritePackage(p, &layout);
    SDL_RWops* shared = rw_from_mem(package.data(), static_cast<int>(package.size()));
    // The entry's offset counts from the start of the packed area, not of the package: a file at
    // 1500 with a base of 1000 is entered as 500.
    pack_table_install(shared, layout.packedBase,
                       new PackedFileEntry{layout.fileOffsets[0] - layout.packedBase,
                                           static_cast<uint32_t>(p.files[0].bytes.size()), path, nullptr});
    SDL_RWclose(shared);
    // No such file is on the disk yet, so 77 can only come from the package.
    ASSERT_EQ(1, engine->LoadVars("shipped.sav", "G"));
    EXPECT_EQ(LongAt(a, 0), 77);
    SetLong(a, 0, 78);
    ASSERT_EQ(1, engine->SaveVars("shipped.sav", "G"));
    auto onDisk = ParseSavedVariables(Saved("shipped.sav"));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ((*onDisk)[0].data, SavedLong("a", "G", {78}).data);
    // The table is not part of the engine and would outlive this test, while the package bytes it
    // refers to are local to it.
    pack_table_uninstall();
}

TEST_F(SavedVariables, NamesReadBackScrambledWhateverTheSwitchSays)
{
    // A save that merges an old file reads its names in the saved form even
    // when the game's switches say unscrambled, and leaves the switch as it
    // found it; otherwise the names would come back scrambled twice.
    GameVariable* a = Declare("alpha", kVarLong, 0, "A");
    GameVariable* b = Declare("beta", kVarLong, 0, "B");
    SetLong(a, 0, 1);
    SetLong(b, 0, 2);
    StringsScrambled = 0;
    ASSERT_EQ(1, engine->SaveVars("s.sav", "A"));
    // This save has to read the record alpha back in order to merge it, which is where the form of
    // the names matters.
    ASSERT_EQ(1, engine->SaveVars("s.sav", "B"));
    EXPECT_EQ(StringsScrambled, 0);
    auto records = ParseSavedVariables(Saved("s.sav"));
    ASSERT_TRUE(records.has_value());
    std::set<std::string> names;
    for (const SavedRecord& r : *records)
        names.insert(r.name);
    EXPECT_EQ(names, (std::set<std::string>{"alpha", "beta"}));
    // Loading sets the switch, and it stays set.
    engine->ZeroGameVariables();
    ASSERT_EQ(1, engine->LoadVars("s.sav", "A"));
    EXPECT_EQ(StringsScrambled, 1);
    EXPECT_EQ(LongAt(a, 0), 1);
}
