// The scripts' messages on the terminal: run-time messages as they come and
// the final messages of a game text's compile, each text at most once a
// second (a hand clock stands in for the steady one), first tries that a
// second compile replaces never.
#include <string>
#include <vector>

#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/run_limit.h"
#include "scriptapi/ScriptMessages.h"
#include "scriptapi/ScriptTestSupport.h"
#include "support/ScriptRecordWriter.h"

namespace {

uint64_t handNow = 0;
std::vector<std::string> written;

uint64_t HandNow() { return handNow; }
void Capture(const char* text, size_t length)
{
    if (length == 1 && *text == '\n' && !written.empty())
        written.back() += '\n';
    else
        written.emplace_back(text, length);
}

size_t Count(const std::string& part)
{
    size_t n = 0;
    for (const std::string& w : written)
        n += w.find(part) != std::string::npos;
    return n;
}

class ScriptMessagesTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        handNow = 5000;
        written.clear();
        SetScriptMessageOutput(HandNow, Capture);
    }
    void TearDown() override
    {
        SetScriptMessageOutput(nullptr, nullptr);
        TearDownScripts();
        ScriptTest::TearDown();
    }
    static IndexedRecord ScriptRecord(const std::string& name, const std::string& text)
    {
        ScriptRecordDesc d;
        d.name = name;
        d.text = text;
        return IndexedRecord{name, WriteScriptRecord(d, GameStrings(55))};
    }
    Script* Loaded(const char* name)
    {
        LoadScriptFromGame(EngineString(name));
        Script** s = engine->scripts.Find(EngineString(name));
        return s ? *s : nullptr;
    }
};

} // namespace

TEST_F(ScriptMessagesTest, ARepeatedTextIsWrittenAtMostOnceASecond)
{
    const struct {
        uint64_t at;
        const char* text;
        bool expected;
    } steps[] = {
        {5000, "Division by zero\n", true},  {5001, "Division by zero\n", false},
        {5500, "Another message", true},     {5999, "Division by zero\n", false},
        {6000, "Division by zero\n", true},  {6400, "Another message", false},
        {6500, "Another message", true},     {6600, "", false},
        {9000, "Division by zero\n", true},
    };
    for (const auto& step : steps) {
        handNow = step.at;
        written.clear();
        PrintScriptMessage(step.text);
        EXPECT_EQ(written.size(), step.expected ? 1u : 0u) << step.at << " " << step.text;
        if (!written.empty()) {
            EXPECT_EQ(written[0].back(), '\n') << "a line end is added where the text has none";
        }
    }
    // Distinct texts past what is remembered wait for the second to end.
    written.clear();
    handNow = 20000;
    for (int i = 0; i < 1000; i++)
        PrintScriptMessage("message " + std::to_string(i));
    EXPECT_GT(written.size(), 100u);
    EXPECT_LT(written.size(), 1000u);
    handNow = 21000;
    PrintScriptMessage("message 999");
    EXPECT_EQ(Count("message 999"), 1u);

    // The player's writer is standard error.
    SetScriptMessageOutput(HandNow, nullptr);
    ::testing::internal::CaptureStderr();
    PrintScriptMessage("Illegal memory access");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Illegal memory access\n");
}

TEST_F(ScriptMessagesTest, AScriptThatFaultsEveryFrameReportsOnceASecond)
{
    engine->running = 1;
    Actor* hero = Make("hero");
    Script* s = Compile("int z; z = 0; x = 1 / z;");
    ASSERT_EQ(s->compiledOK, 1) << s->messages;
    EXPECT_TRUE(written.empty());
    // Three seconds of frames at 40 ms.
    for (int frame = 0; frame < 75; frame++) {
        s->Execute(hero, nullptr);
        handNow += 40;
    }
    ASSERT_FALSE(written.empty()) << "the fault reaches the terminal";
    const std::string fault = written[0];
    ASSERT_EQ(fault.back(), '\n');
    EXPECT_NE(CompileMessages.find(fault.substr(0, fault.size() - 1)), std::string::npos) << "and still lands in the collector";
    EXPECT_EQ(Count(fault), 3u);
    engine->running = 0;
}

TEST_F(ScriptMessagesTest, AGameTextsCompileReportsOnlyItsLastAttempt)
{
    GameDescription g;
    g.globalCode.texts = {"int seed_value = 5;", "int broken_text = undeclared_in_text;"};
    g.globalCode.units = {{"lib", "int grow(int v) { return v + seed_value; }"},
                          {"bad", "int bad(void) { return undeclared_in_unit; }"}};
    g.scripts.push_back(ScriptRecord("exGrow", "x = grow(x);"));
    // Taken as a condition first, it compiles as an action the second time.
    g.scripts.push_back(ScriptRecord("exAction", "if (x > 3) y = 1;"));
    g.scripts.push_back(ScriptRecord("exBroken", "x = undeclared_thing;"));
    engine->fromPackage = 1;
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    EXPECT_TRUE(written.empty()) << "nothing is compiled yet";

    // The first try fails without the deferred global code; the global code
    // reports its own errors, the script nothing.
    Script* grow = Loaded("exGrow");
    ASSERT_NE(grow, nullptr);
    EXPECT_EQ(grow->compiledOK, 1) << grow->messages;
    EXPECT_EQ(Count("grow"), 0u);
    EXPECT_EQ(Count("undeclared_in_text"), 1u);
    EXPECT_EQ(Count("undeclared_in_unit"), 1u);
    EXPECT_EQ(written.size(), 2u);

    written.clear();
    Script* action = Loaded("exAction");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->compiledOK, 1) << action->messages;
    EXPECT_TRUE(written.empty());

    Script* broken = Loaded("exBroken");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->compiledOK, 0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find("undeclared_thing"), std::string::npos) << written[0];
    EXPECT_EQ(written[0], broken->messages);

    // The old files' path: compiled with the game, once more with the names.
    written.clear();
    engine->fromPackage = 0;
    auto* old = new Script;
    scripts.push_back(old);
    old->text = "y = missing_too;";
    ScriptGameServices services;
    services.CompileScript(old);
    EXPECT_EQ(old->compiledOK, 0);
    EXPECT_EQ(Count("missing_too"), 1u);
    engine->ClearGame();
}

TEST_F(ScriptMessagesTest, OnlyTheStopsOwnWordsAreDroppedAndOnlyWhileAStopStands)
{
    // A game's #error can say the words itself; with no stop they are its error.
    PrintScriptMessage("Error: line 1: compilation stopped: a stop was requested");
    EXPECT_EQ(Count("compilation stopped: a stop was requested"), 1u);

    written.clear();
    handNow += 5000;
    vm_request_stop();
    PrintScriptMessage("Error: line 1: compilation stopped: a stop was requested");
    PrintScriptMessage("Error: line 2: another fault");
    vm_clear_stop_request();
    EXPECT_EQ(Count("compilation stopped"), 0u);
    EXPECT_EQ(Count("another fault"), 1u);
}

// The player keeps a compile's messages as one text, which reaches the
// terminal whole: each message is a line of its own there, the player's
// own too (a refusal of the memory limit has no line end of its own).
TEST_F(ScriptMessagesTest, EveryMessageOfACompileIsALineOfItsOwn)
{
    CompileMessages.clear();
    int compiling = script_compile_flag;
    script_compile_flag = 1;
    ScriptOutputHook("No new actor: the game's actors and scripts hold its memory limit (pelMaxGameMem=1)");
    ScriptOutputHook("Error line 3: Undeclared identifier after\n");
    script_compile_flag = compiling;
    EXPECT_EQ(CompileMessages, "No new actor: the game's actors and scripts hold its memory limit (pelMaxGameMem=1)\n"
                               "Error line 3: Undeclared identifier after\n");
    CompileMessages.clear();
}
