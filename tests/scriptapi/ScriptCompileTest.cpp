// Script objects before they run: the script record of every version, the
// condition test, the compile with its usage flags, unique function names,
// the references an old game's text makes, and loading on demand.
#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/ByteStream.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/run_limit.h"
#include "scriptapi/ScriptTestSupport.h"
#include "support/ScriptRecordWriter.h"

namespace {

LoadSwitchSet SwitchesOf(uint32_t version)
{
    LoadSwitchSet s;
    s.gameFileVersion = version;
    s.countedStrings = version >= 15;
    s.stringsScrambled = version >= 16;
    return s;
}

// Reads one record of the version; false when the reader refused it.
bool ReadRecord(const ScriptRecordDesc& d, uint32_t version, Script& out, size_t* left = nullptr)
{
    std::vector<uint8_t> bytes = WriteScriptRecord(d, GameStrings(version));
    bytes.push_back(0xEE); // what follows the record
    LoadSwitchScope scope(SwitchesOf(version));
    ByteReader in(bytes.data(), bytes.size());
    bool ok = out.Load(in, version);
    if (left)
        *left = in.BytesLeft();
    return ok;
}

} // namespace

TEST_F(ScriptTest, ScriptRecordsOfEveryVersion)
{
    ScriptRecordDesc old;
    old.first = "Key1";
    old.lines = {"ball_x = 10", "score_textNumber += 1"};
    old.skippedPairs = {{"skip", 7}};
    old.skippedTexts = {"also", "skipped"};
    for (uint32_t v : {0u, 1u}) {
        Script s;
        size_t left = 0;
        ASSERT_TRUE(ReadRecord(old, v, s, &left)) << v;
        EXPECT_STREQ(s.name.GetChars(), "exKey1");
        EXPECT_EQ(s.text, "ball.x = 10;\nscore.textNumber += 1;\n");
        EXPECT_EQ(left, 1u) << "the reader stops behind the record";
    }
    // Texts without their zero byte end at their length.
    old.unterminated = true;
    {
        Script s;
        ASSERT_TRUE(ReadRecord(old, 1, s));
        EXPECT_STREQ(s.name.GetChars(), "exKey1");
        EXPECT_EQ(s.text, "ball.x = 10;\nscore.textNumber += 1;\n");
    }

    ScriptRecordDesc d;
    d.name = "exMove";
    d.text = "x += 1;";
    d.references = {"ball", "paddle.1", "collide"};
    for (uint32_t v : {2u, 8u, 9u, 14u, 15u, 16u, 28u, 55u}) {
        Script s;
        s.references.push_back({"stale", 0});
        size_t left = 0;
        ASSERT_TRUE(ReadRecord(d, v, s, &left)) << v;
        EXPECT_STREQ(s.name.GetChars(), "exMove") << v;
        EXPECT_EQ(s.text, "x += 1;") << v;
        std::vector<std::string> refs;
        for (auto& r : s.references)
            refs.push_back(r.name);
        std::vector<std::string> expected = {"stale"};
        if (v >= 9)
            expected = {"ball", "paddle.1", "collide"};
        EXPECT_EQ(refs, expected) << v;
        EXPECT_EQ(left, 1u) << v;
    }
}

TEST_F(ScriptTest, DamagedScriptRecordsAreRefused)
{
    ScriptRecordDesc d;
    d.name = "exMove";
    d.text = "x += 1;";
    d.references = {"ball"};
    d.referenceCountOverride = 0x7FFFFFFF;
    Script s;
    EXPECT_FALSE(ReadRecord(d, 55, s));
    // Every cut of a record ends the read early, never past its bytes.
    d.referenceCountOverride.reset();
    for (uint32_t v : {1u, 9u, 55u}) {
        ScriptRecordDesc r = d;
        r.first = "Key";
        r.lines = {"x = 1"};
        std::vector<uint8_t> bytes = WriteScriptRecord(r, GameStrings(v));
        for (size_t cut = 0; cut < bytes.size(); cut++) {
            LoadSwitchScope scope(SwitchesOf(v));
            ByteReader in(bytes.data(), cut);
            Script t;
            EXPECT_FALSE(t.Load(in, v)) << v << " cut at " << cut;
        }
    }
}

TEST_F(ScriptTest, ConditionsAndPlainActions)
{
    struct Case {
        const char* text;
        bool condition;
        bool compiles;
        double x;
        int32_t result;
    };
    const Case cases[] = {
        {"x > 3;", true, true, 5, 1},
        {"x > 3;", true, true, 2, 0},
        {"x == 5;", true, true, 5, 1},
        {"textNumber = x < 3;", true, true, 1, 1}, // an assignment whose right side compares
        {"x != 3;", false, true, 5, 0},            // != alone: a plain action
        {"!x;", false, true, 0, 0},
        {"x > 3;\n", false, true, 5, 0},           // the ';' is not the last character
        {"x = 1; textNumber = 2 > 1;", false, true, 5, 0},
        {"x > 3", false, false, 5, 0},
        {"int i; i = x > 3;", false, true, 5, 0},
    };
    Actor* a = Make("ball");
    engine->running = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(Script::LooksLikeCondition(c.text), c.condition) << c.text;
        Script* s = Compile(c.text);
        EXPECT_EQ(s->compiledOK, c.compiles ? 1 : 0) << c.text;
        a->vars->x = c.x;
        Bound->conditionalResult = 7;
        EXPECT_EQ(s->Execute(a, nullptr), c.compiles ? 1 : 0) << c.text;
        if (c.compiles) {
            EXPECT_EQ(Bound->conditionalResult, c.result) << c.text;
        }
    }
    TearDownScripts();
}

// A script's first line is a line like every other: a directive there works
// (in an action and in a condition), and messages give the script's own
// line numbers. Nothing on it reaches what only the engine's texts may use.
TEST_F(ScriptTest, ADirectiveOnAScriptsFirstLineWorksAsOnAnyOther)
{
    struct Case {
        const char* text;
        const char* message; // in the compile's messages; "" for none
        double x;            // x after a run from 5, when it compiles
        int32_t result = 0;  // conditionalResult after the run
    };
    const Case cases[] = {
        {"#include <stdio.h>\nx = 1;", "Error: line 1: failed to open include file stdio.h\n", 0},
        {"x = 1;\n#include <stdio.h>", "Error: line 2: failed to open include file stdio.h\n", 0},
        {"#define STEP 4\nx = x + STEP;\n#undef STEP\n#ifdef STEP\nx = 0;\n#endif", "", 9},
        {"#if 1\nx = 2;\n#else\nx = 3;\n#endif", "", 2},
        {"#define FIRST_LINE_OVER(v) ((v) > 3)\nFIRST_LINE_OVER(x);", "", 5, 1},
        {"x = __LINE__;", "", 1},
        {"\n\nx = __LINE__;", "", 3},
        {"x = ;", "Error line 1: ", 0},
        {"x = 1;\nx = ;", "Error line 2: ", 0},
        {"#error stop here", "Error: line 1: stop here", 0},
        // What only the engine's texts may use stays refused there too.
        {":rm x\nx = 1;", "Error line 1: ", 0},
        {"}\n:rm x\nvoid more() {", "Error line 2: Interpreter commands are not allowed in game scripts", 0},
        {"int bound @ 4096;\nx = 1;", "Error line 1: Address binding is not allowed in game scripts", 0},
    };
    Actor* a = Make("ball");
    engine->running = 1;
    for (const Case& c : cases) {
        Script* s = Compile(c.text);
        if (*c.message) {
            EXPECT_NE(s->messages.find(c.message), std::string::npos) << c.text << "\n" << s->messages;
            EXPECT_EQ(s->compiledOK, 0) << c.text;
            continue;
        }
        ASSERT_EQ(s->compiledOK, 1) << c.text << "\n" << s->messages;
        EXPECT_EQ(s->messages, "") << c.text;
        a->vars->x = 5;
        Bound->conditionalResult = 7;
        EXPECT_EQ(s->Execute(a, nullptr), 1) << c.text;
        EXPECT_EQ(a->vars->x, c.x) << c.text;
        EXPECT_EQ(Bound->conditionalResult, c.result) << c.text;
    }
    // The commands ran nothing: x is still the field.
    EXPECT_NE(FindScriptSymbol("x"), nullptr);
    EXPECT_TRUE(RunText("#undef FIRST_LINE_OVER"));
    TearDownScripts();
}

TEST_F(ScriptTest, AConditionWithAMessageIsCompiledAgainAsAnAction)
{
    Actor* a = Make("ball");
    engine->running = 1;
    // "&x > 0" compares a pointer with 0: a warning as a condition, and
    // clean as a plain action.
    Script s;
    s.text = "x = 9 > 3;";
    EXPECT_EQ(s.Compile(0), 1);
    EXPECT_EQ(s.compiledOK, 1);
    // A text that only compiles as a statement: a declaration.
    Script t;
    t.text = "double d = x < 2;";
    int clean = t.Compile(0);
    EXPECT_EQ(t.compiledOK, 1);
    EXPECT_EQ(clean, 1);
    a->vars->x = 1;
    Bound->conditionalResult = 7;
    t.Execute(a, nullptr);
    EXPECT_EQ(Bound->conditionalResult, 0);
    EXPECT_TRUE(CompileMessages.empty());
}

TEST_F(ScriptTest, CompileReportsMessagesAndErrors)
{
    Script s;
    s.text = "x = ;";
    EXPECT_EQ(s.Compile(0), 0);
    EXPECT_EQ(s.compiledOK, 0);
    EXPECT_EQ(s.function, 0u);
    EXPECT_EQ(s.Execute(nullptr, nullptr), 0);
    EXPECT_TRUE(CompileMessages.empty()) << "emptied before Compile returns";
    // A warning alone fails Compile but leaves the script compiled OK.
    Script w;
    w.text = "int n; n = 1 / 0;";
    CompileMessages.clear();
    int clean = w.CompileText(w.text, false, 0);
    bool warned = !CompileMessages.empty() && CompileMessages.find("Error") == std::string::npos;
    if (warned) {
        EXPECT_EQ(clean, 1);
        EXPECT_EQ(w.Compile(0), 0);
        EXPECT_EQ(w.compiledOK, 1);
    }
}

// A stop that comes after an error of the text (an undeclared name, as when
// the global code that declares it was not compiled yet) leaves the one
// message of the stop.
TEST_F(ScriptTest, ACompileStoppedAfterAnErrorSaysOnlyThatItStopped)
{
    script_set_message_callback([](const char* text) {
        ScriptOutputHook(text);
        if (std::strstr(text, "Error line 1"))
            vm_request_stop();
    });
    Script s;
    s.text = "x = not_declared_yet;\nx = x + 1;\nx = x + 2;\n";
    EXPECT_EQ(s.Compile(0), 0);
    script_set_message_callback(ScriptOutputHook);
    vm_clear_stop_request();
    EXPECT_NE(s.messages.find("compilation stopped: a stop was requested"), std::string::npos) << s.messages;
    EXPECT_EQ(std::count(s.messages.begin(), s.messages.end(), '\n'), 1) << s.messages;
}

TEST_F(ScriptTest, UsageFlagsComeFromTheTextAndAccumulate)
{
    struct Case {
        const char* text;
        uint32_t flags;
    };
    const Case cases[] = {
        {"x = width;", kScriptUsesSize},
        {"x = height;", kScriptUsesSize},
        {"angle = 3;", kScriptUsesAngle},
        {"directional_velocity = 2;", kScriptUsesDirectional},
        {"x = xmouse;", kScriptUsesMouse},
        {"// ymouse\nx = 1;", kScriptUsesMouse},
        {"x = rand(3);", kScriptUsesRandom},
        {"int operand; operand = 1;", kScriptUsesRandom}, // a substring test
        {"x = 1;", 0},
    };
    for (const Case& c : cases) {
        Script* s = Compile(c.text);
        EXPECT_EQ(s->usageFlags, c.flags) << c.text;
    }
    Script* s = Compile("x = width;");
    s->CompileText("x = angle;", false, 0);
    EXPECT_EQ(s->usageFlags, kScriptUsesSize | kScriptUsesAngle);
    TearDownScripts();
}

TEST_F(ScriptTest, FunctionNamesAreUniqueAndReplacedOnRecompile)
{
    std::set<std::string> names;
    for (int i = 0; i < 20; i++) {
        Script* s = Compile("x = 1;");
        EXPECT_TRUE(names.insert(s->functionName).second) << s->functionName;
        EXPECT_STREQ(s->name.GetChars(), s->functionName.c_str());
        EXPECT_NE(FindScriptSymbol(s->functionName.c_str()), nullptr);
    }
    // A compile replaces the script's earlier function without a message.
    Script* s = scripts.front();
    std::string name = s->functionName;
    EXPECT_EQ(s->Compile(0), 1);
    EXPECT_EQ(s->functionName, name);
    EXPECT_EQ(s->compiledOK, 1);
    TearDownScripts();
    for (const std::string& n : names)
        EXPECT_EQ(FindScriptSymbol(n.c_str()), nullptr) << n;
}

TEST_F(ScriptTest, AScriptNamedLikeAnotherNameGetsAFunctionOfItsOwn)
{
    for (const char* taken : {"x", "max", "PI", "getclone", "collide", "frame", "bad name", "9lives"}) {
        Script s;
        s.name = EngineString(taken);
        s.text = "y = 2;";
        EXPECT_EQ(s.Compile(0), 1) << taken;
        EXPECT_NE(s.functionName, taken);
        EXPECT_STREQ(s.name.GetChars(), taken) << "the map key stays";
    }
    // The names the scripts passed over are still the prelude's.
    EXPECT_DOUBLE_EQ(Eval("max(2, 3)"), 3);
    EXPECT_DOUBLE_EQ(Eval("PI"), 3.141593);
    Script s;
    s.name = EngineString("exFree");
    s.text = "y = 2;";
    s.Compile(0);
    EXPECT_EQ(s.functionName, "exFree");
}

TEST_F(ScriptTest, OldGamesCollectTheActorNamesTheirTextsUse)
{
    Make("ship");
    Make("a");
    Make("rock");
    Script s;
    s.text = "ship.x = collide.y; // parent's creator";
    s.Compile(0);
    std::vector<std::string> refs;
    for (auto& r : s.references)
        refs.push_back(r.name);
    // A single-letter actor name is found in any text that holds the letter.
    std::set<std::string> actors(refs.begin(), refs.end() - 3);
    EXPECT_EQ(actors, (std::set<std::string>{"ship", "a"}));
    EXPECT_EQ(std::vector<std::string>(refs.end() - 3, refs.end()),
              (std::vector<std::string>{"collide", "creator", "parent"}));
    // With declareReferences the stored names stay.
    Script t;
    t.references = {{"rock", 0}, {"ghost", 0}};
    t.text = "rock.x = ghost.x;";
    EXPECT_EQ(t.Compile(1), 1);
    EXPECT_EQ(t.references.size(), 2u);
    EXPECT_TRUE(IsBoundActorName("ghost")) << "a name without an actor is declared at the empty record";
}

TEST_F(ScriptTest, ScriptsLoadOnDemandAndTheStreamStaysWhereItWas)
{
    GameDescription g;
    g.version = 55;
    GameStrings strings(55);
    ScriptRecordDesc d;
    d.name = "exGrow";
    d.text = "x += 5;";
    d.references = {};
    g.scripts.push_back(IndexedRecord{"exGrow", WriteScriptRecord(d, strings)});
    ScriptRecordDesc bad;
    bad.name = "exBad";
    bad.text = "x += ;";
    g.scripts.push_back(IndexedRecord{"exBad", WriteScriptRecord(bad, strings)});
    g.scripts.push_back(IndexedRecord{"exNowhere", {}, 0u});
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), int(bytes.size()));
    ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
    SDL_RWclose(rw);
    ASSERT_NE(engine->gameStream, nullptr);
    SDL_RWseek(engine->gameStream, 17, RW_SEEK_SET);

    LoadScriptFromGame(EngineString("exGrow"));
    EXPECT_EQ(SDL_RWtell(engine->gameStream), 17);
    Script** s = engine->scripts.Find(EngineString("exGrow"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((*s)->compiledOK, 1);
    EXPECT_EQ((*s)->text, "x += 5;");

    LoadScriptFromGame(EngineString("exBad"));
    Script** b = engine->scripts.Find(EngineString("exBad"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((*b)->compiledOK, 0);
    EXPECT_EQ(SDL_RWtell(engine->gameStream), 17);

    for (const char* none : {"exNowhere", "exMissing"}) {
        LoadScriptFromGame(EngineString(none));
        EXPECT_EQ(engine->scripts.Find(EngineString(none)), nullptr) << none;
    }
    // Loading again keeps the script that the map holds.
    Script* first = *s;
    LoadScriptFromGame(EngineString("exGrow"));
    EXPECT_EQ(*engine->scripts.Find(EngineString("exGrow")), first);
    EXPECT_EQ(SDL_RWtell(engine->gameStream), 17);
}
