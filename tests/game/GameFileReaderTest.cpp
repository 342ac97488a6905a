// The game file reader: every version gate read back into the engine's
// indexes, sections and properties; the refusals; the old format; damaged
// files failing fast with a message and leaving the empty game.
#include <gtest/gtest.h>

#include <deque>

#include "GameTestSupport.h"
#include "foundation/LoadSwitches.h"
#include "foundation/SpriteActionMap.h"
#include "sprite/GxSpriteAction.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// A game that uses every section the version has.
GameDescription FullGame(uint32_t v)
{
    // The one description serves versions 9 to 55: the writer is given all of it, and the tests
    // work out from the version number which parts must come back.
    GameDescription g;
    g.version = v;
    g.keepSettings = 0;
    // The records from here to the actors hold the byte values 1 to 14, with none used twice, so
    // an index entry that points at the wrong record cannot match by chance.
    g.actionSets = {{"hero", Bytes({1, 2, 3})}};
    g.paths = {{"orbit", Bytes({4, 5})}, {"zigzag", Bytes({6})}};
    g.scripts = {{"exInit", Bytes({7, 8, 9, 10})}};
    // These four names make six index entries: the names themselves, plus hero and ship, the parts
    // before the dot. The name rock has no dot and adds nothing.
    g.actors = {{"hero.0", Bytes({11})}, {"ship.1", Bytes({12})}, {"ship.2", Bytes({13})}, {"rock", Bytes({14})}};
    g.actorVariables = {{"lives", 0}, {"label", 2}};
    g.regions = {{-10, 20, 300, 400, 1, {"hero.0", "ship.2"}}, {0, 0, 5, 5, 0, {}}};
    g.globalCode.texts = {"int shared;"};
    g.globalCode.units = {{"helpers", "int twice(int x) { return 2 * x; }"}};
    AnimationRecord walk;
    walk.key = "walk";
    walk.name = "walk";
    walk.source = "hero.png";
    // Fills params with 1 to 7, so that a field read from the wrong slot shows a different number.
    for (int i = 0; i < 7; i++)
        walk.params[i] = static_cast<int16_t>(i + 1);
    // Replaces the 7 the loop left in the last slot; the frame rate of 12 checked after the load
    // comes from here.
    walk.params[6] = 12;
    AnimationRecord empty;
    empty.key = "";
    empty.name = "";
    // A record with an empty key and name is still a record: it counts towards the two animations
    // expected and is found under the empty name.
    empty.source = "blank.png";
    g.animations = {walk, empty};
    // The size of names is its count times 256, 3 * 256 = 768. Before version 24 the file carries
    // neither, and the test expects count 0 and size 256.
    g.variables = {{"score", 0, 0, 4, "progress"}, {"names", 2, 3, 768, ""}};
    // As a signed 32-bit number 0xFFFFFFF6 is -10. The timer never has interval 0, and the reader
    // must make no definition for it.
    g.timers = {{"blink", 250, 0, 0xFFFFFFF6u, 0}, {"gust", 900, 100, 3, 1}, {"never", 0, 0, 1, 0}};
    g.actorDepthBase = 4000;
    g.unusedText = "ignored";
    GamePropertiesRecord& p = g.properties;
    p.width = 480;
    p.height = 272;
    p.reservedFlag = 1;
    p.fps = 50;
    p.audioRate = 22050;
    p.stereo = 0;
    p.channels = 4;
    p.showCursor = 0;
    // Settings that start at 1 in an empty game are written as 0 here, and the port and timeout
    // differ from their defaults of 21034 and 300. A version that must not read a field therefore
    // shows the default, not the file's value.
    p.pauseOnFocusLoss = 0;
    p.quitOnEscape = 0;
    p.networkTextA = "lobby";
    p.networkTextB = "room";
    p.networkValue = 77;
    p.networkFlag = 0;
    p.networkPort = 4000;
    p.networkTimeout = 60;
    // Below version 18 key 404 gives 97 and key 500 has no entry, so both rows tell a file's own
    // table from the one used without it.
    p.keyRemaps = {{404, 32}, {500, 13}};
    p.gridSnap = 1;
    p.gridOn = 1;
    p.gridSpacingX = 16;
    p.gridSpacingY = 8;
    p.gridColour1 = 0x11223344;
    p.gridColour2 = 0x55667788;
    p.backgroundColour = 0xFF00FF;
    p.visionMargin = 64;
    p.orientation = 1;
    p.frameRateIndependent = 1;
    p.reservedFlag2 = 1;
    p.gameText = "A game";
    p.gameTitle = "Title";
    return g;
}

// Fixture that turns a description into file bytes, reads them through a memory stream and lets a
// test compare index offsets with the bytes it wrote. The newest entry of files is the one
// RecordAt looks at, so a test checks its offsets before it loads another game.
class GameFileReader : public EngineTest {
protected:
    int Load(const GameDescription& g, GameFileOptions o = {})
    {
        // The bytes outlive the load because RecordAt needs them afterwards. Adding to the end of
        // a deque leaves references to its earlier elements valid.
        files.push_back(WriteGameFile(g, o));
        return LoadBytes(files.back());
    }
    int LoadBytes(std::vector<uint8_t>& bytes)
    {
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        int r = engine->ReadGame(rw, 0);
        // This gives up the test's hold on the stream only. After a load from version 9 on, the
        // engine keeps its own share, and gameStream stays set.
        SDL_RWclose(rw);
        return r;
    }
    std::string Error() const { return SDL_GetError(); }
    bool RecordAt(uint32_t offset, const std::vector<uint8_t>& bytes) const
    {
        const std::vector<uint8_t>& f = files.back();
        // Offsets count from the start of the file. The length test comes first and stops the
        // comparison, so an offset past the end gives false and reads nothing outside the vector.
        return offset + bytes.size() <= f.size() && std::equal(bytes.begin(), bytes.end(), f.begin() + offset);
    }
    std::deque<std::vector<uint8_t>> files;
};

class VersionGates : public GameFileReader, public ::testing::WithParamInterface<uint32_t> {};

} // namespace

TEST_P(VersionGates, ReadBackWhatTheDescriptionHad)
{
    // Each expectation below that depends on the version has its gate in the expected value, so
    // one test body checks both that a field is read from its version on and that older files
    // leave the default.
    const uint32_t v = GetParam();
    GameDescription g = FullGame(v);
    ASSERT_EQ(Load(g), 1) << Error();
    EXPECT_EQ(engine->gameVersion, v);
    EXPECT_EQ(GameFileVersion, v);
    // The stream stays open because the records are only indexed by offset at this point, not
    // read.
    EXPECT_NE(engine->gameStream, nullptr);

    // Indexes point at the records' bytes.
    ASSERT_EQ(engine->pathIndex.count, 2);
    EXPECT_TRUE(RecordAt(*engine->pathIndex.Find(EngineString("orbit")), {4, 5}));
    EXPECT_TRUE(RecordAt(*engine->actionSetIndex.Find(EngineString("hero")), {1, 2, 3}));
    EXPECT_TRUE(RecordAt(*engine->scriptIndex.Find(EngineString("exInit")), {7, 8, 9, 10}));
    // ship.1 and ship.2 also answer to ship, with the later offset.
    EXPECT_EQ(engine->actorIndex.count, 6);
    ActorIndexEntry* ship = engine->actorIndex.Find(EngineString("ship"));
    ASSERT_NE(ship, nullptr);
    // The byte 13 belongs to ship.2. Had the first clone kept the shared name, the byte found
    // would be 12.
    EXPECT_TRUE(RecordAt(ship->offset, {13}));
    EXPECT_EQ(ship->destroyed, 0);

    EXPECT_EQ(Logged("actor variables"), v >= 12);
    EXPECT_EQ(IndexOf("region") >= 0, true);
    EXPECT_EQ(Logged("actor ship"), v >= 13);
    EXPECT_EQ(Logged("actor hero"), v >= 13);
    // Global code before the variables up to 21, after them from 22.
    ASSERT_GE(IndexOf("global code"), 0);
    // In version 21 the global code's log entry must come before the variable's, in version 22
    // after it.
    EXPECT_EQ(IndexOf("global code") < IndexOf("variable score"), v <= 21);

    // Animation records from 39.
    EXPECT_EQ(GameAnimations.count, v >= 39 ? 2 : 0);
    if (v >= 39) {
        GxSpriteAction* walk = GameAnimations.Find(EngineString("walk"));
        ASSERT_NE(walk, nullptr);
        EXPECT_STREQ(walk->sourceName.GetChars(), "hero.png");
        // The value 4 comes from params[3] and the 12 below from params[6], which ties both fields
        // to their places in the record.
        EXPECT_EQ(walk->layout4, 4);
        EXPECT_EQ(walk->frameRate, 12);
        EXPECT_NE(GameAnimations.Find(EngineString("")), nullptr);
    }

    // Variables: full records from 24, name and type before.
    ASSERT_EQ(engine->gameVariables.count, 2);
    GameVariable* names = engine->gameVariables.Find(EngineString("names"));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->count, v >= 24 ? 3u : 0u);
    EXPECT_EQ(names->size, v >= 24 ? 768u : 256u);
    EXPECT_STREQ(engine->gameVariables.Find(EngineString("score"))->group.GetChars(), v >= 24 ? "progress" : "");

    // Timers: four fields from 11; a u16 interval, for ever and type 2 before.
    TimerDefinition* gust = engine->FindTimerDefinition(EngineString("gust"));
    ASSERT_NE(gust, nullptr);
    EXPECT_EQ(gust->count, v >= 11 ? 3 : kTimerForever);
    EXPECT_EQ(gust->type, v >= 11 ? 1 : 2);
    EXPECT_EQ(gust->lowerBound, v >= 11 ? 100u : 0u);
    // An interval of 0 gives no definition in any version, whatever count and type the record has.
    EXPECT_EQ(engine->FindTimerDefinition(EngineString("never")), nullptr);
    EXPECT_EQ(ActorDepthBase, v >= 21 ? 4000 : 0);

    // Properties and their gates.
    EXPECT_EQ(engine->screenWidth, 480);
    EXPECT_EQ(engine->screenHeight, 272);
    EXPECT_EQ(engine->fps, 50);
    EXPECT_EQ(engine->reservedFlag, 1);
    EXPECT_EQ(engine->audioRate, 22050);
    EXPECT_EQ(engine->stereo, 0);
    EXPECT_EQ(engine->mixChannels, 4);
    EXPECT_EQ(engine->showMouseCursor, 0);
    EXPECT_EQ(engine->pauseOnFocusLoss, v >= 27 ? 0 : 1);
    EXPECT_EQ(engine->quitOnEscape, v >= 36 ? 0 : 1);
    EXPECT_EQ(engine->networkTextFlag, 1);
    // The text kept is networkTextB; the "lobby" of networkTextA must not turn up here.
    EXPECT_STREQ(engine->networkText.GetChars(), v >= 51 ? "room" : "");
    EXPECT_EQ(engine->networkValue, v >= 51 ? 77u : 0u);
    EXPECT_EQ(engine->networkFlag, v >= 52 ? 0 : 1);
    EXPECT_EQ(engine->networkPort, v >= 52 ? 4000u : 21034u);
    EXPECT_EQ(engine->networkTimeout, v >= 53 ? 60u : 300u);
    int32_t* remap = engine->gameKeyMap.Find(404);
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(*remap, v >= 18 ? 32 : 97);
    EXPECT_EQ(engine->gameKeyMap.Find(500) != nullptr, v >= 18);
    EXPECT_EQ(engine->viewGrid.snap, 1);
    EXPECT_EQ(engine->viewGrid.spacingY, 8);
    EXPECT_EQ(engine->viewGrid.colour2, v >= 25 ? 0x55667788u : 0u);
    EXPECT_EQ(engine->backgroundColour, v >= 25 ? 0xFF00FFu : 0u);
    EXPECT_EQ(engine->visionMargin, v >= 28 ? 64u : 0u);
    EXPECT_EQ(engine->orientationFlag, v >= 29 ? 1 : 0);
    EXPECT_EQ(engine->reservedFlag2, v >= 32 ? 1 : 0);
    EXPECT_EQ(engine->frameRateIndependent, v >= 42 ? 1 : 0);
    EXPECT_STREQ(engine->gameText.GetChars(), "A game");
    EXPECT_STREQ(engine->gameTitle.GetChars(), "Title");
}

// The list runs from 9, the version after the last of the old format, to 55, the newest one
// accepted. It has neighbours on both sides of most gates, such as 23 and 24 for full variable
// records or 52 and 53 for the network timeout. A new gate needs both its neighbours added here.
INSTANTIATE_TEST_SUITE_P(Gates, VersionGates,
                         ::testing::Values(9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 21u, 22u, 23u, 24u, 25u,
                                           26u, 27u, 28u, 29u, 31u, 32u, 34u, 35u, 36u, 38u, 39u, 40u, 41u, 42u, 46u,
                                           47u, 50u, 51u, 52u, 53u, 55u),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

TEST_F(GameFileReader, VersionAbove55IsRefusedAndLeavesTheEmptyGame)
{
    // A good game goes in first, so that the empty indexes below prove the refused load cleared it
    // and were not just empty from the start.
    ASSERT_EQ(Load(FullGame(20)), 1);
    GameDescription g = FullGame(55);
    g.version = 56;
    EXPECT_EQ(Load(g), 0);
    EXPECT_FALSE(Error().empty());
    EXPECT_EQ(engine->actorIndex.count, 0);
    EXPECT_EQ(engine->pathIndex.count, 0);
    EXPECT_EQ(engine->gameStream, nullptr);
    EXPECT_EQ(engine->gameVariables.count, 0);
    EXPECT_TRUE(Logged("default view"));
}

TEST_F(GameFileReader, RequiredPlayerVersion)
{
    GameDescription g = FullGame(30);
    g.requiredPlayerVersion = 0x01030900;
    EXPECT_EQ(Load(g), 1);
    g.requiredPlayerVersion = 0x01030901;
    EXPECT_EQ(Load(g), 0);
    // Said as a file version past ours is said.
    EXPECT_EQ(Error(), "This game was made with a newer version of the player (player version 1.3.9.1 required)");
    // The highest value must be compared as unsigned: as a signed number it would be -1, lower
    // than the player's version, and the game would load.
    g.requiredPlayerVersion = 0xFFFFFFFF;
    EXPECT_EQ(Load(g), 0);
    EXPECT_EQ(Error(), "This game was made with a newer version of the player (player version 255.255.255.255 required)");
    // Both requirements now fail at once, and the message must be the one about the file version.
    g.version = 56;
    EXPECT_EQ(Load(g), 0);
    EXPECT_EQ(Error(), "This game was made with a newer version of the player (game file version 56)");
}

TEST_F(GameFileReader, PauseOnFocusLossIsForcedOnSmartphones)
{
    // Version 27 is the first whose file carries this flag, and the description sets it to 0. On
    // platform 2 the load must turn it into 1; on platform 1 the file's 0 stands.
    GameDescription g = FullGame(27);
    services->platform = 2;
    ASSERT_EQ(Load(g), 1);
    EXPECT_EQ(engine->pauseOnFocusLoss, 1);
    services->platform = 1;
    ASSERT_EQ(Load(g), 1);
    EXPECT_EQ(engine->pauseOnFocusLoss, 0);
}

TEST_F(GameFileReader, KeepSettingsKeepsTheNetworkSettingsAcrossTheClear)
{
    // Version 55 sets the port to 4000. Version 37 has no port field, so what it leaves shows
    // whether the clear reset it to 21034 or kept it.
    ASSERT_EQ(Load(FullGame(55)), 1);
    EXPECT_EQ(engine->networkPort, 4000u);
    GameDescription g = FullGame(37); // no network fields: the clear decides
    ASSERT_EQ(Load(g), 1);
    EXPECT_EQ(engine->networkPort, 21034u);
    ASSERT_EQ(Load(FullGame(55)), 1);
    g = FullGame(38);
    // The flag that counts is the one in the game being loaded: the version 55 game before it has
    // keepSettings 0, and its port survives all the same.
    g.keepSettings = 1;
    ASSERT_EQ(Load(g), 1);
    EXPECT_EQ(engine->networkPort, 4000u);
    EXPECT_EQ(engine->keepSettings, 1);
}

TEST_F(GameFileReader, VariableNamesWhileRunningCarryTheWideFlag)
{
    GameDescription g = FullGame(24); // below 28: no flag unless running
    engine->running = 1;
    GameFileOptions o;
    // The writer must be told of the running state as well as the engine, since below version 28
    // the layout of the names depends on it and both sides have to agree.
    o.running = true;
    ASSERT_EQ(Load(g, o), 1) << Error();
    EXPECT_NE(engine->gameVariables.Find(EngineString("score")), nullptr);
}

TEST_F(GameFileReader, AnEmptyEndMarkerlessAnimationSectionFailsAtTheEnd)
{
    // The version has to be 39 or later, because older files give no animation records and the
    // missing marker would not matter.
    GameDescription g = FullGame(45);
    g.omitAnimationEnd = true;
    EXPECT_EQ(Load(g), 0);
    EXPECT_FALSE(Error().empty());
}

// An actor whose name cannot be a script variable gets none, and the game
// loads; standard error tells each such name once.
TEST_F(GameFileReader, ActorNamesThatAreNoIdentifiersGetNoScriptName)
{
    // From version 13 on actors are declared to the scripts, so version 30 reaches the name check.
    GameDescription g = FullGame(30);
    const std::vector<std::string> refused = {"my ship", "caf\xe9", "bad;name"};
    // The name checked is the part before the dot. The dollar sign in a$b is accepted, and
    // bad;name comes with two clones to show that it is reported once. In "caf\xe9.1" the dot ends
    // the escape; a hexadecimal digit there would be taken into it.
    for (const char* clone : {"my ship.0", "caf\xe9.1", "a$b.0", "bad;name.1", "bad;name.2"})
        g.actors.push_back({clone, Bytes({1})});
    ::testing::internal::CaptureStderr();
    // The result is stored and asserted only after the capture has ended: a failing ASSERT returns
    // at once and would leave standard error captured.
    const int loaded = Load(g);
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded, 1) << Error();
    // Only the script name is withheld; the actor itself is still indexed and can be found.
    EXPECT_NE(engine->actorIndex.FindStr("my ship.0"), nullptr);
    for (const char* declared : {"actor hero", "actor ship", "actor rock", "actor a$b"})
        EXPECT_TRUE(Logged(declared)) << declared;
    for (const std::string& name : refused) {
        EXPECT_FALSE(Logged("actor " + name)) << name;
        const std::string line = "The actor \"" + name + "\" has no script name";
        size_t first = told.find(line);
        EXPECT_NE(first, std::string::npos) << name << " in " << told;
        // Searches on from one character past the first hit. If there was no hit, npos + 1 wraps
        // to 0, the whole text is searched again, and only the check above fails.
        EXPECT_EQ(told.find(line, first + 1), std::string::npos) << name << " told once";
    }
}

TEST_F(GameFileReader, VariableNamesSplicedIntoScriptTextMustBeIdentifiers)
{
    GameDescription g = FullGame(30);
    // The bad name follows two good variables, so the count of 0 below shows that a failed load
    // keeps none of them.
    g.variables.push_back({"x);exit(1", 0, 0, 4, ""});
    EXPECT_EQ(Load(g), 0);
    EXPECT_NE(Error().find("not a C identifier"), std::string::npos);
    EXPECT_EQ(engine->gameVariables.count, 0);
}

TEST_F(GameFileReader, IndexOffsetsAndCountsThatLie)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. The damaged
        // offset 0xFFFFFFF0 is 16 short of 2^32, so a 32-bit sum of offset and length would wrap
        // round to a small number.
        void (*damage)(GameDescription&);
    } cases[] = {
        {"offset past the end", [](GameDescription& g) { g.paths[0].offset = 0xFFFFFFF0u; }},
        {"actor count 2^32-1", [](GameDescription& g) { g.actorCount = 0xFFFFFFFFu; }},
        {"region count 2^32-1", [](GameDescription& g) { g.regionCount = 0xFFFFFFFFu; }},
        {"variable count too high", [](GameDescription& g) { g.variableCount = 60000; }},
        {"timer count too high", [](GameDescription& g) { g.timerCount = 65535; }},
    };
    for (const Case& c : cases) {
        // Every case damages a fresh description, so one lie cannot hide behind the one before it.
        GameDescription g = FullGame(55);
        c.damage(g);
        EXPECT_EQ(Load(g), 0) << c.what;
        EXPECT_FALSE(Error().empty()) << c.what;
        EXPECT_EQ(engine->pathIndex.count, 0) << c.what;
    }
}

TEST_F(GameFileReader, EveryTruncationFailsWithAMessage)
{
    // The three versions take different paths: 10 has the short timer records, 22 reads the global
    // code after the variables, and 55 has every field.
    for (uint32_t v : {10u, 22u, 55u}) {
        std::vector<uint8_t> whole = WriteGameFile(FullGame(v));
        // The records behind the properties are only indexed; cut before them.
        size_t end = whole.size() - 12;
        // Tries every prefix, starting with the empty one, for which data() may be a null pointer.
        for (size_t n = 0; n < end; n++) {
            files.emplace_back(whole.begin(), whole.begin() + static_cast<long>(n));
            ASSERT_EQ(LoadBytes(files.back()), 0) << "version " << v << " cut at " << n;
            // A cut within the first eight bytes must fail too, but no message is asked of it.
            if (n >= 8) {
                ASSERT_FALSE(Error().empty()) << "version " << v << " cut at " << n;
            }
            // Drops the prefix once it has been tried. Kept, the prefixes of a file of 1000 bytes
            // would add up to about half a megabyte.
            files.pop_back();
        }
    }
}

TEST_F(GameFileReader, AReloadClosesThePreviousStream)
{
    // Counts are compared with the number open at the start, so streams from elsewhere do not
    // matter. After the second load the count must be one higher, not two: the new stream has
    // replaced the old one.
    int before = OpenStreamCount();
    ASSERT_EQ(Load(FullGame(55)), 1);
    EXPECT_EQ(OpenStreamCount(), before + 1); // the engine's share keeps it
    ASSERT_EQ(Load(FullGame(55)), 1);
    EXPECT_EQ(OpenStreamCount(), before + 1);
    engine->ResetToEmptyGame();
    EXPECT_EQ(OpenStreamCount(), before);
}

// --- Old format ------------------------------------------------------------

class OldFormat : public GameFileReader, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(OldFormat, SectionsAndProperties)
{
    const uint32_t v = GetParam();
    ASSERT_EQ(Load(FullGame(55)), 1); // a previous game whose indexes must go
    GameDescription g;
    g.version = v;
    // Version 1 makes both variables doubles whatever type is given. From version 2 on the types
    // count: 0 gives a long and 2 a text.
    g.variables = {{"speed", 0, 0, 0, ""}, {"title", 2, 0, 0, ""}};
    g.oldRealValues = {1.5, 2.5};
    // With two timers of one name the first one wins, so tick must have the interval 40 and not
    // 80. The interval 0 of off gives no definition.
    g.timers = {{"tick", 40, 0, 0, 0}, {"tick", 80, 0, 0, 0}, {"off", 0, 0, 0, 0}};
    g.properties.width = 240;
    g.properties.height = 320;
    g.properties.fps = 20;
    g.properties.gridSpacingX = 9;
    g.properties.gameText = "text";
    g.properties.gameTitle = "Old game";
    ASSERT_EQ(Load(g), 1) << Error();
    EXPECT_EQ(engine->actorIndex.count, 0);
    EXPECT_EQ(engine->pathIndex.count, 0);
    // The game loaded before had left its stream open; an old-format game must close it and keep
    // none of its own.
    EXPECT_EQ(engine->gameStream, nullptr);
    EXPECT_EQ(engine->gameVariables.count, 2);
    EXPECT_EQ(engine->gameVariables.Find(EngineString("speed"))->type, v == 1 ? kVarDouble : kVarLong);
    EXPECT_EQ(engine->gameVariables.Find(EngineString("title"))->type, v == 1 ? kVarDouble : kVarText);
    TimerDefinition* tick = engine->FindTimerDefinition(EngineString("tick"));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->interval, 40u);
    EXPECT_EQ(tick->count, kTimerForever);
    EXPECT_EQ(tick->type, 2);
    EXPECT_EQ(engine->FindTimerDefinition(EngineString("off")), nullptr);
    EXPECT_EQ(engine->screenWidth, 240);
    EXPECT_EQ(engine->fps, 20);
    EXPECT_EQ(engine->viewGrid.spacingX, 9);
    // The previous game set the margin to 64 and the background to 0xFF00FF. The old format has no
    // such fields, so the zeros come from the clear.
    EXPECT_EQ(engine->visionMargin, 0u);
    EXPECT_EQ(engine->backgroundColour, 0u);
    EXPECT_STREQ(engine->gameTitle.GetChars(), v >= 5 ? "Old game" : "");
    EXPECT_STREQ(engine->gameText.GetChars(), v >= 5 ? "text" : "");
}

// Versions 1 and 2 lie on either side of the variable types, 4 and 5 on either side of the title
// and text, and 8 is the last version of this format.
INSTANTIATE_TEST_SUITE_P(Versions, OldFormat, ::testing::Values(1u, 2u, 4u, 5u, 8u),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

TEST_F(GameFileReader, OldFormatRecordsWithoutTheirReadersFailCleanly)
{
    GameDescription g;
    g.version = 8;
    // A single path record is enough for the refusal; the old-format games that load have none.
    g.rawPaths = {{1, 2, 3}};
    EXPECT_EQ(Load(g), 0);
    EXPECT_FALSE(Error().empty());
    for (size_t n = 4; n < 40; n++) {
        GameDescription t;
        t.version = 6;
        t.variables = {{"a", 0, 0, 0, ""}};
        files.push_back(WriteGameFile(t));
        // Limits the cut to one byte less than the whole file. Without the limit, resize would pad
        // a file shorter than n with zeros instead of cutting it.
        files.back().resize(std::min(n, files.back().size() - 1));
        EXPECT_EQ(LoadBytes(files.back()), 0) << n;
    }
}

TEST_F(GameFileReader, RunTimeLoadNamesTheGameAfterItsTemporaryFile)
{
    ScratchFolder dir;
    GameDescription g = FullGame(55);
    g.paths.clear(); // path records have no reader here yet
    std::vector<uint8_t> bytes = WriteGameFile(g);
    std::filesystem::create_directory(dir / "sub");
    WriteFileBytes(dir / "sub/pelTmp_Xgame.dat", bytes);
    WriteFileBytes(dir / "pelTmp_Xgame.dat", bytes);
    // This name is the bare prefix with nothing after it, the shortest one the prefix rule must
    // cope with.
    WriteFileBytes(dir / "pelTmp_", bytes);
    // The game names its files in the game folder.
    engine->gameFolder = EngineString(dir.path.c_str());
    // The backslash counts as a folder separator, so this opens the file in sub, and sub becomes
    // the base folder.
    EXPECT_EQ(engine->LoadGame(EngineString("sub\\pelTmp_Xgame.dat")), 1) << Error();
    EXPECT_EQ(engine->gameStream, nullptr); // everything loaded, stream closed
    EXPECT_EQ(engine->loadPath.Length(), 0);
    EXPECT_STREQ(engine->baseFolder1.GetChars(), "sub");
    // The name is the path as given here; only a bare file name starts with
    // the prefix.
    EXPECT_STREQ(engine->gameName.GetChars(), "sub\\pelTmp_Xgame.dat");
    // Emptied so that the name checked next can only come from the next load. That load drops the
    // seven characters of pelTmp_ and one more, the X, which leaves game.dat; from the bare prefix
    // nothing is left.
    engine->gameName.Clear();
    EXPECT_EQ(engine->LoadGame(EngineString("pelTmp_Xgame.dat")), 1);
    EXPECT_STREQ(engine->gameName.GetChars(), "game.dat");
    EXPECT_EQ(engine->LoadGame(EngineString("pelTmp_")), 1);
    EXPECT_STREQ(engine->gameName.GetChars(), "");
    EXPECT_EQ(engine->LoadGame(EngineString("")), 0);
    EXPECT_EQ(engine->LoadGame(EngineString("missing.dat")), 0);
    // Absolute names and names that climb out of the game folder are refused.
    EXPECT_EQ(engine->LoadGame(EngineString((dir / "pelTmp_Xgame.dat").c_str())), 0);
    // With sub as the game folder, the climbing name points at a file that does exist, so the
    // refusal is due to the climb and not to a missing file.
    engine->gameFolder = EngineString((dir / "sub").c_str());
    EXPECT_EQ(engine->LoadGame(EngineString("../pelTmp_Xgame.dat")), 0);
}

TEST_F(GameFileReader, ARunTimeLoadReachesNoGameOutsideTheFolder)
{
    ScratchFolder dir, outside;
    GameDescription g = FullGame(55);
    g.paths.clear();
    std::vector<uint8_t> bytes = WriteGameFile(g);
    WriteFileBytes(outside / "game.dat", bytes);
    ASSERT_EQ(symlink(outside.path.c_str(), (dir / "levels").c_str()), 0);
    ASSERT_EQ(symlink((outside / "game.dat").c_str(), (dir / "linked.dat").c_str()), 0);
    // The link leads to the parent of the game folder, so a name can climb out without containing
    // two dots itself.
    ASSERT_EQ(symlink("..", (dir / "up").c_str()), 0);
    engine->gameFolder = EngineString(dir.path.c_str());
    // The game folder is the current folder too, so that no name can miss
    // the links by being looked up elsewhere.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    // Goes up through the link and down into the other scratch folder, which works as a route when
    // both folders have the same parent.
    std::string climbing = "up/" + std::filesystem::path(outside.path).filename().string() + "/game.dat";
    for (const std::string& name : {std::string("levels/game.dat"), std::string("linked.dat"), climbing})
        EXPECT_EQ(engine->LoadGame(EngineString(name.c_str())), 0) << name;
    EXPECT_EQ(engine->gameStream, nullptr);
    // A link inside the folder is the game's own.
    std::filesystem::create_directory(dir / "inner");
    WriteFileBytes(dir / "inner/game.dat", bytes);
    // The target is relative to the link's own folder, so alias leads to inner within the game
    // folder. Its success shows that links are judged by where they lead and not refused as such.
    ASSERT_EQ(symlink("inner", (dir / "alias").c_str()), 0);
    EXPECT_EQ(engine->LoadGame(EngineString("alias/game.dat")), 1) << Error();
    // The current folder belongs to the whole process, so it is put back for the tests that run
    // after this one.
    std::filesystem::current_path(before);
}

TEST_F(GameFileReader, AnAudioRateTooLowForADeviceLeavesTheGameSilent)
{
    GameDescription g = FullGame(55);
    // A rate of 1 must not fail the load: the value is kept as the file gave it, and only the
    // audio stays closed.
    g.properties.audioRate = 1;
    ASSERT_EQ(Load(g), 1) << Error();
    EXPECT_EQ(engine->audioRate, 1);
    EXPECT_EQ(engine->audioOpen, 0);
    g.properties.audioRate = 22050;
    ASSERT_EQ(Load(g), 1);
    EXPECT_EQ(engine->audioRate, 22050);
}
