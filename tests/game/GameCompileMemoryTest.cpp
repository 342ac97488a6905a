// A game whose global code holds a text that would pass the game's memory
// cap (a line of 15 MiB of `+1`s, three instructions of code each): the
// text is refused with its message as the game opens, the game plays on
// with its other unit, and what the game holds comes back at its clear,
// game after game. A unit of declarations that the cap stops says so once.
#include <string>
#include <vector>

#include "ScriptedGame.h"
#include "foundation/GameHeap.h"
#include "interpreter/memory/compile_memory.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/GlobalCode.h"
#include "scriptapi/ScriptMessages.h"
#include "support/SanitizedBuild.h"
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
    // Nothing grows from game to game; the first two leave a few of the
    // interpreter's tables grown.
    EXPECT_LE(after[1], after[0] + 4096);
    EXPECT_EQ(after[2], after[1]);
    EXPECT_LE(after[0], before + (uint64_t(256) << 10)) << "before any game: " << before;
}

// A unit of struct declarations, each naming the one before, and a function.
std::string Declarations(int n)
{
    std::string text = "struct S0 { int x; };\n";
    for (int i = 1; i <= n; i++)
        text += "struct S" + std::to_string(i) + " { struct S" + std::to_string(i - 1) + " m; int x; };\n";
    return text + "int helper(void) { return 7; }\n";
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST_F(GameCompileMemory, AUnitOfDeclarationsPastTheCapSaysSoOnce)
{
    // Global code of a packaged game compiles while the game runs, when all
    // the game holds counts. The unit is played under the default cap, then
    // under one halfway between what the game holds without it and with it.
    SetScriptMessageOutput(Ahead, Collect);
    const int kStructs = kSanitizedBuild ? 5000 : 20000;
    uint64_t held[2] = {};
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
    }
    ASSERT_GT(held[1], held[0] + uint64_t(kStructs) * 100) << "the unit's declarations count";

    *pelMaxGameMem = uint32_t((held[0] + held[1]) / 2);
    Said().clear();
    ASSERT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    SetScriptMessageOutput(nullptr, nullptr);
    const GlobalCode* unit = FindGlobalCode("decls");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->error, 1);
    // One error, the cap's, which names the variable that sets it: none for
    // a refusal after it, nor for a name the refused declarations left out.
    EXPECT_EQ(Occurrences(GlobalCodeMessages, "Error"), 1u) << GlobalCodeMessages;
    EXPECT_EQ(Occurrences(GlobalCodeMessages, "pelMaxGameMem"), 1u) << GlobalCodeMessages;
    EXPECT_EQ(Occurrences(Said(), "pelMaxGameMem"), 1u) << Said();
    EXPECT_EQ(Variable("first"), 0) << Said();
    engine->StartGame(0);
    engine->ClearGame();
}

} // namespace
