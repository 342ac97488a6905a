// A game whose global code holds a text that would pass the game's memory
// cap (a line of 15 MiB of `+1`s, three instructions of code each): the
// text is refused with its message as the game opens, the game plays on
// with its other unit, and what the game holds comes back at its clear,
// game after game, to the byte. A unit of declarations that the cap stops says so once;
// a script that floods its compile's messages shows them all, to their
// bound and its closing line; a game variable too large is refused with a
// message saying why.
#include <cctype>
#include <string>
#include <vector>

#include "ScriptedGame.h"
#include "foundation/GameHeap.h"
#include "interpreter/memory/compile_memory.h"
#include "interpreter/memory/tracked_allocator.h"
#include "game/GameVariable.h"
#include "interpreter/driver/script_errors.h"
#include "scriptapi/GlobalCode.h"
#include "scriptapi/ScriptMessages.h"
#include "support/SanitizedBuild.h"
#include "support/TextCount.h"
#include "../interpreter/text/runaway_macros.h"

namespace {

std::string& Said()
{
    static std::string text;
    return text;
}

// The test's own record of what was said, kept out of the game's memory.
void Collect(const char* text, size_t length)
{
    GameHeapPause testsOwn;
    Said().append(text, length);
}

// A clock far ahead at every message, so that none is held back as a repeat.
uint64_t Ahead()
{
    static uint64_t now = 0;
    return now += 3600 * 1000;
}

using GameCompileMemory = MemoryFillingGame;

TEST_F(GameCompileMemory, AUnitThatWouldPassTheCapIsRefusedAndTheGamePlaysOn)
{
    // The sanitizers' build compiles several times slower: a smaller cap
    // refuses the same line sooner.
    if (kSanitizedBuild)
        *pelMaxGameMem = 32u << 20;
    SetScriptMessageOutput(Ahead, Collect);
    GlobalCodeSection code;
    code.units = {{"big", runaway::line_of_15_mib()}, {"small", "int helper(void) { return 7; }"}};
    ASSERT_TRUE(WriteFileBytes(dir / "probe.dat", ScriptedGameBytes("first = helper();", "", "", code)));
    const uint64_t before = xmem_game_bytes();
    std::vector<uint64_t> after;
    for (int round = 1; round <= 3; round++) {
        Said().clear();
        ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
        EXPECT_EQ(Variable("first"), 7) << "round " << round << ": " << Said();
        EXPECT_NE(Said().find(kCompileTooLargeText), std::string::npos) << "round " << round << ": " << Said();
        const GlobalCode* big = FindGlobalCode("big");
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->error, 1) << "round " << round;
        engine->StartGame(0);
        engine->ClearGame();
        after.push_back(xmem_game_bytes());
    }
    SetScriptMessageOutput(nullptr, nullptr);
    // Nothing grows from game to game: the interpreter's tables give back
    // what the refused line made them grow at each clear. The first game
    // leaves some of the engine's own tables (its actors' lists by name, the
    // vault's maps: about 10 KB).
    EXPECT_EQ(after[1], after[0]);
    EXPECT_EQ(after[2], after[0]);
    EXPECT_LE(after[0], before + (uint64_t(32) << 10)) << "before any game: " << before;
}

// A unit of struct declarations, each naming the one before, and a function.
std::string Declarations(int n)
{
    std::string text = "struct S0 { int x; };\n";
    for (int i = 1; i <= n; i++)
        text += "struct S" + std::to_string(i) + " { struct S" + std::to_string(i - 1) + " m; int x; };\n";
    return text + "int helper(void) { return 7; }\n";
}

TEST_F(GameCompileMemory, AUnitOfDeclarationsPastTheCapSaysSoOnce)
{
    // Global code of a packaged game compiles while the game runs, when all
    // the game holds counts. The unit is played under the default cap, then
    // under one halfway between what the game holds without it and with it
    // (where the compile's growing tables meet the cap first), and under one
    // just short of what it holds with it (where its script blocks do).
    // Whether the unit compiled or was refused, its names' room goes with
    // it: the refusal leaves the game holding what it held without the unit
    // (the name index alone grew to 16 bytes a slot, two slots a name at
    // least), and each clear leaves the count where a game without the unit
    // left it.
    SetScriptMessageOutput(Ahead, Collect);
    const int kStructs = kSanitizedBuild ? 5000 : 20000;
    uint64_t held[2] = {}, cleared[2] = {};
    for (int withUnit = 0; withUnit < 2; withUnit++) {
        GlobalCodeSection code;
        code.units = {{"decls", withUnit ? Declarations(kStructs) : Declarations(0)}};
        ASSERT_TRUE(WriteFileBytes(dir / "probe.dat", ScriptedGameBytes("first = helper();", "", "", code)));
        Said().clear();
        ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
        EXPECT_EQ(Variable("first"), 7) << Said();
        held[withUnit] = xmem_game_bytes();
        engine->StartGame(0);
        engine->ClearGame();
        cleared[withUnit] = xmem_game_bytes();
    }
    ASSERT_GT(held[1], held[0] + uint64_t(kStructs) * 100) << "the unit's declarations count";
    EXPECT_EQ(cleared[1], cleared[0]) << "the compiled unit's room stays after its clear";
    const uint64_t kIndexRoom = uint64_t(kStructs) * 2 * 16;

    for (uint64_t cap : {(held[0] + held[1]) / 2, held[1] - (16 << 10)}) {
        SCOPED_TRACE(cap);
        *pelMaxGameMem = uint32_t(cap);
        Said().clear();
        ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
        TickAfter(33);
        TickAfter(33);
        const GlobalCode* unit = FindGlobalCode("decls");
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->error, 1);
        // One error, the cap's, which names the variable that sets it: none
        // for a refusal after it, nor for a name the refused declarations
        // left out.
        EXPECT_EQ(Occurrences(GlobalCodeMessages, "Error"), 1u) << GlobalCodeMessages;
        EXPECT_EQ(Occurrences(GlobalCodeMessages, "pelMaxGameMem"), 1u) << GlobalCodeMessages;
        EXPECT_EQ(Occurrences(Said(), "pelMaxGameMem"), 1u) << Said();
        EXPECT_EQ(Variable("first"), 0) << Said();
        EXPECT_LT(xmem_game_bytes(), held[0] + kIndexRoom / 4) << "the refused unit's room stays while the game runs";
        engine->StartGame(0);
        engine->ClearGame();
        EXPECT_EQ(xmem_game_bytes(), cleared[0]) << "the refused unit's room stays after its clear";
    }
    SetScriptMessageOutput(nullptr, nullptr);
}

// A script whose every line reports one message.
struct Flood {
    const char* name;
    const char* line;       // %d: the line's number
    std::string stem;       // of the name on the line, before its number
    const char* closing;    // what ends the messages on the terminal
    int32_t first;          // what the script leaves in `first`
};

class CompileMessageFlood : public MemoryFillingGame, public ::testing::WithParamInterface<Flood> {};

TEST_P(CompileMessageFlood, ThePlayerShowsEveryMessageToTheBoundAndTheClosingLine)
{
    // Some 50 bytes of messages a line: 30,000 lines pass the bound.
    const Flood& flood = GetParam();
    std::string text;
    char line[96];
    for (int i = 1; i <= 30000; i++) {
        std::snprintf(line, sizeof line, flood.line, i);
        text += line;
    }
    text += "first = 7;\n";
    SetScriptMessageOutput(Ahead, Collect);
    Said().clear();
    ASSERT_TRUE(WriteFileBytes(dir / "probe.dat", ScriptedGameBytes(text, "")));
    ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    SetScriptMessageOutput(nullptr, nullptr);
    const std::string& said = Said();
    EXPECT_EQ(Variable("first"), flood.first);
    // Every message to the bound, then the closing line, once, at the end.
    EXPECT_GT(said.size(), SCRIPT_MESSAGE_BYTES_LIMIT - 200);
    EXPECT_LT(said.size(), SCRIPT_MESSAGE_BYTES_LIMIT + 200);
    EXPECT_EQ(Occurrences(said, flood.closing), 1u);
    size_t closing = said.rfind(flood.closing);
    ASSERT_NE(closing, std::string::npos);
    EXPECT_EQ(said.find('\n', closing), said.size() - 1) << said.substr(closing);
    // One message a line of the script, none left out before the closing
    // one: the message before it is the script's line of that number.
    size_t messages = Occurrences(said, "\n") - 1;
    EXPECT_GT(messages, SCRIPT_MESSAGE_BYTES_LIMIT / 100);
    size_t closingLine = said.rfind('\n', closing) + 1;
    ASSERT_GT(closingLine, 1u);
    size_t before = said.rfind('\n', closingLine - 2);
    before = before == std::string::npos ? 0 : before + 1;
    const std::string last = said.substr(before, closingLine - before);
    const std::string name = flood.stem + std::to_string(messages);
    size_t at = last.find(name);
    EXPECT_TRUE(at != std::string::npos && !std::isdigit(static_cast<unsigned char>(last[at + name.size()])))
        << name << " in " << last;
}

const Flood kFloods[] = {
    {"errors", "first = undeclared%d;\n", "undeclared", "Too many messages (max=1048576 bytes); compilation stopped", 0},
    {"warnings", "#pragma unknown_%d\n", "unknown_", "Warning: the text's further warnings are left out (max=1048576 bytes)",
     7},
};
INSTANTIATE_TEST_SUITE_P(Floods, CompileMessageFlood, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameCompileMemory, AGameVariableTooLargeIsRefusedWithItsReason)
{
    // The largest text array a game variable may hold (16 MiB) is declared
    // and used; one more text is refused, with a message.
    VariableRecord largest, past;
    largest.name = "largest";
    largest.type = kVarText;
    largest.count = kMaxGameVariableBytes / kMaxScriptText;
    past.name = "past";
    past.type = kVarText;
    past.count = largest.count + 1;
    SetScriptMessageOutput(Ahead, Collect);
    Said().clear();
    ASSERT_TRUE(WriteFileBytes(dir / "probe.dat",
                               ScriptedGameBytes("strcpy(largest[65535], \"end\"); first = strlen(largest[65535]);"
                                                 " second = sizeof(largest) == 16777216;",
                                                 "", "", {}, "", {largest, past})));
    ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    SetScriptMessageOutput(nullptr, nullptr);
    EXPECT_EQ(Variable("first"), 3) << Said();
    EXPECT_EQ(Variable("second"), 1) << Said();
    EXPECT_EQ(engine->gameVariables.Find(EngineString("past")), nullptr);
    EXPECT_NE(Said().find("Error: game variable past takes 16777472 bytes, more than one may (max=16777216 bytes); "
                          "not declared\n"),
              std::string::npos)
        << Said();
    EXPECT_EQ(Said().find("largest takes"), std::string::npos) << Said();
    engine->StartGame(0);
    engine->ClearGame();
}

} // namespace
