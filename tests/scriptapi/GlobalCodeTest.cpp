// Global code units and game variables: units that call each other, units
// compiled again, warnings, deferred compiles of packaged games, refused
// unit names; variables declared from the game file with their recorded
// storage, refused and engine names, the symbol look-up.
#include "game/GameVariable.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"
#include "scriptapi/GameVariables.h"
#include "scriptapi/ScriptTestSupport.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"
#include "support/ScriptRecordWriter.h"

#include <algorithm>

namespace {

class GlobalCodeTest : public ScriptTest {
protected:
    void TearDown() override
    {
        TearDownScripts();
        ScriptTest::TearDown();
        EXPECT_TRUE(GlobalCodeUnits().empty());
    }
    static IndexedRecord ScriptRecord(const std::string& name, const std::string& text, uint32_t version = 55)
    {
        ScriptRecordDesc d;
        d.name = name;
        d.text = text;
        return IndexedRecord{name, WriteScriptRecord(d, GameStrings(version))};
    }
    const GameVariable* Variable(const char* name) { return engine->gameVariables.Find(EngineString(name)); }
};

} // namespace

TEST_F(GlobalCodeTest, AUnitCallsTheFunctionsOfUnitsCompiledBeforeAndAfterIt)
{
    ASSERT_EQ(GlobalCode::Compile("int twice(int v) { return 2 * v; }", "maths"), 1);
    EXPECT_EQ(GlobalCodeMessages, "");
    ASSERT_EQ(GlobalCode::Compile("int quad(int v) { return twice(twice(v)); }", "more"), 1);
    EXPECT_EQ(GlobalCodeMessages, "");
    EXPECT_EQ(Eval("quad(3)"), 12.0);
    ASSERT_NE(FindGlobalCode("maths"), nullptr);
    EXPECT_EQ(FindGlobalCode("maths")->error, 0);
    ASSERT_EQ(FindGlobalCode("maths")->prototypes.size(), 1u);
    EXPECT_EQ(FindGlobalCode("maths")->prototypes[0].find("twice"), 4u);

    // Compiled again, "maths" keeps working for "more" through the
    // prototypes declared before every unit.
    ASSERT_EQ(GlobalCode::Compile("int twice(int v) { return 3 * v; }", "maths"), 1);
    EXPECT_EQ(GlobalCodeMessages, "") << "no re-definition message";
    EXPECT_EQ(Eval("twice(5)"), 15.0);
    // "more" called the removed function: compiled again, it calls the new one.
    Eval("quad(1)");
    ASSERT_EQ(GlobalCode::Compile("int quad(int v) { return twice(twice(v)); }", "more"), 1);
    EXPECT_EQ(Eval("quad(1)"), 9.0);
    // Units keep their first order.
    ASSERT_EQ(GlobalCodeUnits().size(), 2u);
    EXPECT_EQ(GlobalCodeUnits()[0].first, "maths");

    GlobalCode::RemoveAll();
    EXPECT_TRUE(GlobalCodeUnits().empty());
    EXPECT_EQ(FindScriptSymbol("twice"), nullptr);
    EXPECT_EQ(FindScriptSymbol("quad"), nullptr);
    // The engine's names stay.
    EXPECT_NE(FindScriptSymbol("getclone"), nullptr);
}

// A unit of many functions keeps one prototype of each, found among those it
// has by a look-up rather than compared with each: its compile at 4n
// functions takes well under sixteen times the processor time at n.
TEST_F(GlobalCodeTest, AUnitOfManyFunctionsCollectsItsPrototypesInLinearWork)
{
    auto unit = [](int n) {
        std::string text;
        for (int i = 0; i < n; i++)
            text += "int f" + std::to_string(i) + "(int v) { return v + " + std::to_string(i % 5) + "; }\n";
        return text;
    };
    // The least of three compiles, each of the unit alone.
    auto seconds = [&](int n) {
        std::string text = unit(n);
        double least = 1e9;
        for (int run = 0; run < 3; run++) {
            GlobalCode::RemoveAll();
            ThreadProcessorClock clock;
            ProcessorTime start = clock.Now();
            EXPECT_EQ(GlobalCode::Compile(text, "many"), 1);
            least = std::min(least, InSeconds(clock.Now() - start));
            EXPECT_EQ(GlobalCodeMessages, "");
            EXPECT_EQ(FindGlobalCode("many")->prototypes.size(), size_t(n));
        }
        return least;
    };
    const int n = kSanitizedBuild ? 1500 : 6000;
    double growth = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        growth = seconds(4 * n) / std::max(seconds(n), 1e-6);
        if (growth < 8 || growth > 20)
            break;
    }
    EXPECT_LT(growth, 8);
    EXPECT_EQ(Eval("f7(1)"), 3.0);
}

// A game of many units finds each by its name without a walk of the others
// (a name among 4n units as fast as among n, where a walk takes two and a
// half to four times as long), and its clear removes them all in one walk of the symbols, the
// macros and the source names, not one of each for every unit: the work at
// 4n units stays well below sixteen times that at n (least of three,
// processor time).
TEST_F(GlobalCodeTest, ManyUnitsAreFoundAndRemovedInLinearWork)
{
    auto names = [](int n, const std::string& prefix = "") {
        std::vector<std::string> list;
        for (int i = 0; i < n; i++)
            list.push_back(prefix + "unit" + std::to_string(i));
        return list;
    };
    // Unit i defines g<i> and M<i>, after a prefix.
    auto compile = [](const std::vector<std::string>& units, const std::string& prefix = "") {
        for (size_t i = 0; i < units.size(); i++) {
            std::string k = std::to_string(i);
            ASSERT_EQ(GlobalCode::Compile("long " + prefix + "g" + k + " = " + k + ";\n#define " + prefix + "M" + k +
                                              " " + k + "\n",
                                          units[i]),
                      1);
            ASSERT_EQ(GlobalCodeMessages, "");
        }
    };
    struct Work {
        double find, remove;
    };
    auto work = [&](int n) {
        std::vector<std::string> units = names(n);
        // The last units made and names of none: found as fast among 4n.
        std::vector<std::string> asked;
        for (int k = 1; k <= 8; k++) {
            asked.push_back(units[units.size() - size_t(k)]);
            asked.push_back("absent" + std::to_string(k));
        }
        Work least{1e9, 1e9};
        for (int run = 0; run < 3; run++) {
            compile(units);
            EXPECT_EQ(GlobalCodeUnits().size(), units.size());
            ThreadProcessorClock clock;
            ProcessorTime start = clock.Now();
            size_t found = 0;
            for (int pass = 0; pass < 2000; pass++)
                for (const std::string& name : asked)
                    found += FindGlobalCode(name) != nullptr;
            least.find = std::min(least.find, InSeconds(clock.Now() - start));
            EXPECT_EQ(found, 2000u * 8);
            EXPECT_EQ(FindGlobalCode("unit"), nullptr);
            EXPECT_EQ(Eval("g" + std::to_string(n - 1) + " + M1"), double(n - 1 + 1));
            start = clock.Now();
            GlobalCode::RemoveAll();
            least.remove = std::min(least.remove, InSeconds(clock.Now() - start));
            EXPECT_TRUE(GlobalCodeUnits().empty());
            EXPECT_EQ(FindGlobalCode(units[0]), nullptr);
            EXPECT_EQ(FindScriptSymbol("g0"), nullptr);
            EXPECT_EQ(FindScriptSymbol(("g" + std::to_string(n - 1)).c_str()), nullptr);
            EXPECT_FALSE(macro_defined("M0"));
            EXPECT_EQ(source_file_known(units.back().c_str()), 0);
            EXPECT_NE(FindScriptSymbol("getclone"), nullptr);
        }
        return least;
    };
    // Enough units that the tables outgrow the caches at n already.
    const int n = kSanitizedBuild ? 1000 : 5000;
    double findGrowth = 0, removeGrowth = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        Work small = work(n), large = work(4 * n);
        findGrowth = large.find / std::max(small.find, 1e-6);
        removeGrowth = large.remove / std::max(small.remove, 1e-6);
        RecordProperty("ms", std::to_string(1e3 * small.find) + ", " + std::to_string(1e3 * large.find) + " find; " +
                                 std::to_string(1e3 * small.remove) + ", " + std::to_string(1e3 * large.remove) +
                                 " remove");
        if ((findGrowth < 1.8 && removeGrowth < 8) || findGrowth > 6 || removeGrowth > 20)
            break;
    }
    RecordProperty("growth", std::to_string(findGrowth) + " find, " + std::to_string(removeGrowth) + " remove");
    EXPECT_LT(findGrowth, 1.8);
    EXPECT_LT(removeGrowth, 8);

    // A stop request ends the clear's walk within a few thousand symbols:
    // the units are forgotten, and what the walk did not reach of what they
    // made is left to the end of the process, in less work than their whole
    // removal. Least of three on each side, as one sample on a busy core can
    // take twice its work; each run's units have names of their own, as what
    // a stopped clear leaves stays.
    double whole = work(4 * n).remove;
    double stopped = 1e9;
    for (int run = 0; run < 3; run++) {
        const std::string prefix = "s" + std::to_string(run);
        compile(names(4 * n, prefix), prefix);
        vm_request_stop();
        ThreadProcessorClock clock;
        ProcessorTime start = clock.Now();
        GlobalCode::RemoveAll();
        stopped = std::min(stopped, InSeconds(clock.Now() - start));
        vm_clear_stop_request();
        EXPECT_TRUE(GlobalCodeUnits().empty());
        int left = 0;
        for (int i = 0; i < 4 * n; i++)
            left += FindScriptSymbol((prefix + "g" + std::to_string(i)).c_str()) != nullptr;
        EXPECT_GT(left, 0);
    }
    EXPECT_LT(stopped, whole);
    RecordProperty("stopped_ms", std::to_string(1e3 * stopped) + " against " + std::to_string(1e3 * whole));
}

TEST_F(GlobalCodeTest, ErrorsAndWarningsOfNewAndReplacedUnits)
{
    const char* warns = "int half(int v) { if (v) return v / 2; }"; // flow reaches the end
    // A new unit with only a warning keeps its definitions.
    ASSERT_EQ(GlobalCode::Compile(warns, "w"), 1);
    EXPECT_NE(GlobalCodeMessages.find("Warning"), std::string::npos) << GlobalCodeMessages;
    EXPECT_EQ(FindGlobalCode("w")->error, 0);
    EXPECT_EQ(Eval("half(8)"), 4.0);
    // The same text replacing the unit loses them.
    ASSERT_EQ(GlobalCode::Compile(warns, "w"), 1);
    EXPECT_EQ(FindGlobalCode("w")->error, 0);
    EXPECT_EQ(FindScriptSymbol("half"), nullptr);

    // A unit with an error is recorded with its flag and declares nothing.
    ASSERT_EQ(GlobalCode::Compile("int broken(int v) { return v + ; }", "bad"), 1);
    EXPECT_EQ(FindGlobalCode("bad")->error, 1);
    EXPECT_EQ(FindScriptSymbol("broken"), nullptr);
    // Replacing a good unit with a broken one removes the good one's names.
    ASSERT_EQ(GlobalCode::Compile("int kept = 7;", "k"), 1);
    EXPECT_EQ(Eval("kept"), 7.0);
    ASSERT_EQ(GlobalCode::Compile("int kept = ;", "k"), 1);
    EXPECT_EQ(FindGlobalCode("k")->error, 1);
    EXPECT_EQ(FindScriptSymbol("kept"), nullptr);
    GlobalCode::RemoveAll();
}

TEST_F(GlobalCodeTest, UnitNamesOfThePlayersOwnTextsAreRefused)
{
    // Removing such a unit would remove every declaration of the engine.
    for (const char* name : {"STRING", "::script::", ""}) {
        EXPECT_EQ(GlobalCode::Compile("int stolen = 1;", name), 0) << name;
        EXPECT_EQ(FindGlobalCode(name), nullptr) << name;
        EXPECT_EQ(FindScriptSymbol("stolen"), nullptr) << name;
        RemoveUnitDefinitions(name);
    }
    GlobalCode::RemoveAll();
    EXPECT_NE(FindScriptSymbol("getclone"), nullptr);
    EXPECT_NE(FindScriptSymbol("Actor"), nullptr);
    EXPECT_EQ(Eval("KEY_a"), 97.0);
}

TEST_F(GlobalCodeTest, ALoadedGameCompilesItsTextsThenItsUnits)
{
    GameDescription g;
    g.globalCode.texts = {"int base_value = 40;", "#define BONUS 2\n"};
    g.globalCode.units = {{"first", "int bonus(void) { return base_value + BONUS; }"},
                          {"second", "int total(void) { return bonus() * 10; }"}};
    g.scripts.push_back(ScriptRecord("exTotal", "textNumber = total();"));
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    EXPECT_EQ(DeferredGlobalCodeCount(), 0);
    ASSERT_EQ(GlobalCodeUnits().size(), 2u);
    EXPECT_EQ(Eval("total()"), 420.0);

    Actor* a = Make("ball");
    engine->running = 1;
    LoadScriptFromGame(EngineString("exTotal"));
    Script** s = engine->scripts.Find(EngineString("exTotal"));
    ASSERT_NE(s, nullptr);
    (*s)->Execute(a, nullptr);
    EXPECT_EQ(a->vars->textNumber, 420);

    // Clearing the game takes the units' names away.
    engine->running = 0;
    engine->ClearGame();
    EXPECT_TRUE(GlobalCodeUnits().empty());
    EXPECT_EQ(FindScriptSymbol("total"), nullptr);
}

TEST_F(GlobalCodeTest, APackagedGameCompilesItsGlobalCodeWhenAScriptNeedsIt)
{
    GameDescription g;
    g.globalCode.texts = {"int seed_value = 5;"};
    g.globalCode.units = {{"lib", "int grow(int v) { return v + seed_value; }"}};
    g.scripts.push_back(ScriptRecord("exPlain", "x = 3;"));
    g.scripts.push_back(ScriptRecord("exGrow", "x = grow(x);"));
    engine->fromPackage = 1;
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    EXPECT_EQ(DeferredGlobalCodeCount(), 2);
    EXPECT_TRUE(GlobalCodeUnits().empty());
    EXPECT_EQ(FindScriptSymbol("grow"), nullptr);

    // A script that compiles without it leaves it waiting.
    LoadScriptFromGame(EngineString("exPlain"));
    EXPECT_EQ((*engine->scripts.Find(EngineString("exPlain")))->compiledOK, 1);
    EXPECT_EQ(DeferredGlobalCodeCount(), 2);
    EXPECT_EQ(FindScriptSymbol("seed_value"), nullptr);

    // The first that fails compiles it, and is compiled once more.
    LoadScriptFromGame(EngineString("exGrow"));
    Script* grow = *engine->scripts.Find(EngineString("exGrow"));
    EXPECT_EQ(grow->compiledOK, 1) << CompileMessages;
    EXPECT_EQ(DeferredGlobalCodeCount(), 0);
    ASSERT_NE(FindGlobalCode("lib"), nullptr);
    Actor* a = Make("ball");
    engine->running = 1;
    a->SetPos(10, 0, 0);
    grow->Execute(a, nullptr);
    EXPECT_EQ(a->vars->x, 15);
    engine->running = 0;
    engine->fromPackage = 0;
}

TEST_F(GlobalCodeTest, APackagedGameWithOnlyUnnamedTextsCompilesThemToo)
{
    GameDescription g;
    g.globalCode.texts = {"int only_text = 9;"};
    g.scripts.push_back(ScriptRecord("exUse", "x = only_text;"));
    engine->fromPackage = 1;
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    EXPECT_EQ(DeferredGlobalCodeCount(), 1);
    LoadScriptFromGame(EngineString("exUse"));
    EXPECT_EQ((*engine->scripts.Find(EngineString("exUse")))->compiledOK, 1) << CompileMessages;
    EXPECT_EQ(DeferredGlobalCodeCount(), 0);
    engine->ClearGame();
    engine->fromPackage = 0;
    // A text without a unit stays declared, as its name belongs to no unit.
    RemoveScriptSymbol("only_text");
}

TEST_F(GlobalCodeTest, DamagedSectionsAreRefused)
{
    GameDescription g;
    g.globalCode.units = {{"u", "int in_damaged = 1;"}};
    std::vector<uint8_t> bytes = WriteGameFile(g);
    // Every cut inside the file ends in a refusal, never a crash.
    for (size_t cut = 0; cut + 1 < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 64)) {
        SDL_RWops* rw = rw_from_mem(bytes.data(), int(cut));
        EXPECT_EQ(engine->ReadGame(rw, 0), 0) << cut;
        SDL_RWclose(rw);
        engine->ClearGame();
    }
    EXPECT_EQ(FindScriptSymbol("in_damaged"), nullptr);
}

TEST_F(GlobalCodeTest, VariablesRecordTheStorageScriptsUse)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t count;
        uint32_t size;
    };
    const Case cases[] = {
        {"lives", 0, 0, 4},    {"speed", 1, 0, 8},    {"title", 2, 0, 256},  {"table", 0, 5, 20},
        {"weights", 1, 10, 80}, {"lines", 2, 3, 768},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(DeclareGlobalVar(*engine, EngineString(c.name), c.type, c.count, EngineString("g")), 1) << c.name;
        const GameVariable* v = Variable(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->size, c.size) << c.name;
        EXPECT_EQ(v->ownsData, 0) << c.name;
        EXPECT_NE(v->data, nullptr) << c.name;
        EXPECT_EQ(v->data, ScriptMemory(ScriptAddress(v->data), v->size)) << c.name;
    }
    // Scripts write the recorded bytes, and the engine's writes reach them.
    ASSERT_TRUE(RunText("lives = 3; speed = 2.5; strcpy(title, \"hello\"); weights[9] = 1.25; "
                        "strcpy(lines[2], \"third\");"));
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(Variable("lives")->data), 3);
    EXPECT_EQ(*reinterpret_cast<const double*>(Variable("speed")->data), 2.5);
    EXPECT_STREQ(reinterpret_cast<const char*>(Variable("title")->data), "hello");
    EXPECT_EQ(reinterpret_cast<const double*>(Variable("weights")->data)[9], 1.25);
    EXPECT_STREQ(reinterpret_cast<const char*>(Variable("lines")->data) + 512, "third");
    *reinterpret_cast<int32_t*>(Variable("lives")->data) = 0;
    EXPECT_EQ(Eval("lives"), 0.0);
    // The probe's names are gone.
    EXPECT_EQ(FindScriptSymbol("_pelAddr"), nullptr);
    EXPECT_EQ(FindScriptSymbol("_pelSize"), nullptr);

    // The same variable of the same type is recorded again (a second
    // game); another type would alias the old storage and is refused.
    const uint8_t* before = Variable("speed")->data;
    EXPECT_EQ(DeclareGlobalVar(*engine, EngineString("speed"), 1, 0, EngineString("h")), 1);
    EXPECT_EQ(Variable("speed")->data, before);
    EXPECT_EQ(DeclareGlobalVar(*engine, EngineString("speed"), 0, 0, EngineString("g")), 0);
    EXPECT_EQ(DeclareGlobalVar(*engine, EngineString("table"), 0, 6, EngineString("g")), 0);

    // The clear removes them all.
    engine->ClearGame();
    for (const Case& c : cases)
        EXPECT_EQ(FindScriptSymbol(c.name), nullptr) << c.name;
}

TEST_F(GlobalCodeTest, RefusedAndEngineNames)
{
    Actor* a = Make("hero");
    const char* refused[] = {
        "angle", "pathpos", "x", "musicvol", "text", "frame", // the record's names
        "pelMaxGameMem", "conditionalResult", "collide", "PI", "getclone", "Actor", "hero", // taken
        "pathxpos", "pathypos", "textNumber", "real_fps", "name", "clonename", "cloneindex", "parent", "creator",
        "", "foo; while(1);", "1abc", "a b", "name\n", "\xC3\xA9t\xC3\xA9", // not identifiers
    };
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        CompileMessages.clear();
        EXPECT_EQ(DeclareGlobalVar(*engine, EngineString(name), 0, 0, EngineString("g")), 0) << name;
        EXPECT_EQ(Variable(name), nullptr) << name;
    }
    // A macro's name makes a declaration that fails ("long -1;"): the
    // record is made without storage, as for any declaration refused.
    for (const char* macro : {"EVENTALL", "KEY_a"}) {
        EXPECT_EQ(DeclareGlobalVar(*engine, EngineString(macro), 0, 0, EngineString("g")), 1) << macro;
        ASSERT_NE(Variable(macro), nullptr) << macro;
        EXPECT_EQ(Variable(macro)->data, nullptr) << macro;
        EXPECT_EQ(Variable(macro)->size, 0u) << macro;
    }
    EXPECT_EQ(Eval("EVENTALL"), -1.0);
    EXPECT_EQ(Eval("KEY_a"), 97.0);
    // Unknown types are refused.
    EXPECT_EQ(DeclareGlobalVar(*engine, EngineString("typed"), 3, 0, EngineString("g")), 0);
    EXPECT_EQ(FindScriptSymbol("typed"), nullptr);
    // The engine's names are untouched: allocations still work and the
    // actor's name is still bound to its block.
    EXPECT_GT(Eval("pelMaxGameMem"), 0.0);
    engine->running = 1;
    Script* s = Compile("hero.x = 77;");
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    s->Execute(a, nullptr);
    EXPECT_EQ(a->vars->x, 77);
}

TEST_F(GlobalCodeTest, VariablesOfALoadedGameAreZeroedAndSavedByGroup)
{
    GameDescription g;
    g.version = 55;
    g.variables = {VariableRecord{"coins", 0, 0, 4, "bank"}, VariableRecord{"gems", 1, 4, 32, "bank"},
                   VariableRecord{"angle", 1, 0, 8, "bank"}, VariableRecord{"motto", 2, 0, 256, "other"}};
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    ASSERT_NE(Variable("coins"), nullptr);
    ASSERT_NE(Variable("gems"), nullptr);
    ASSERT_NE(Variable("motto"), nullptr);
    EXPECT_EQ(Variable("angle"), nullptr);
    EXPECT_EQ(Variable("gems")->size, 32u);
    EXPECT_EQ(Variable("gems")->group, EngineString("bank"));
    ASSERT_TRUE(RunText("coins = 12; gems[3] = 0.5; strcpy(motto, \"carpe\");"));
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(Variable("coins")->data), 12);
    EXPECT_EQ(reinterpret_cast<const double*>(Variable("gems")->data)[3], 0.5);
    EXPECT_STREQ(reinterpret_cast<const char*>(Variable("motto")->data), "carpe");
}

TEST_F(GlobalCodeTest, TheSymbolLookUp)
{
    Actor* a = Make("lookup_actor");
    (void)a;
    ASSERT_TRUE(RunText("int looked_up;"));
    for (const char* found : {"lookup_actor", "getclone", "PI", "looked_up", "Actor", "stTime", "collide"})
        EXPECT_NE(FindScriptSymbol(found), nullptr) << found;
    for (const char* missing : {"EVENTALL", "KEY_NONE_SUCH", "", "lookup"})
        EXPECT_EQ(FindScriptSymbol(missing), nullptr) << missing;
    EXPECT_EQ(FindScriptSymbol(nullptr), nullptr);
    RemoveScriptSymbol("looked_up");
    EXPECT_EQ(FindScriptSymbol("looked_up"), nullptr);
}
