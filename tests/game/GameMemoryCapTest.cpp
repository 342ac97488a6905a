// The game memory cap in the player: the engine switches it on when the
// game starts and off when it stops, so a game's scripts get NULL from
// malloc once their blocks reach pelMaxGameMem, and a script that exhausts
// its memory never ends the player.
#include "ScriptedGame.h"
#include "interpreter/machine/vm.h"

#include "interpreter/memory/tracked_allocator.h"

namespace {

// Counts the blocks of `size` that malloc gives (at most `most`) into
// `variable`, keeping them in a chain, then frees them all.
std::string CountBlocks(const char* variable, uint32_t size, uint32_t most)
{
    return "{ void **head = 0; void **p; " + std::string(variable) + " = 0; while (" + variable + " < " +
           std::to_string(most) + " && (p = malloc(" + std::to_string(size) + ")) != 0) { *p = head; head = p; " +
           variable + "++; } while (head) { p = *head; free(head); head = p; } }";
}

using GameMemoryCap = MemoryFillingGame;

} // namespace


TEST_F(GameMemoryCap, TheCapHoldsWhileTheGameRunsAndNotAfter)
{
    EXPECT_FALSE(xmem_game_running);
    ASSERT_NO_FATAL_FAILURE(Play(CountBlocks("first", 1u << 20, 2000) + CountBlocks("second", 4096, 1000000)));
    EXPECT_TRUE(xmem_game_running);
    // 128 MiB holds 128 blocks of 1 MiB or 32768 of 4 KiB, less what the
    // game itself holds.
    EXPECT_GT(Variable("first"), 100);
    EXPECT_LT(Variable("first"), 128);
    EXPECT_GT(Variable("second"), 25000);
    EXPECT_LT(Variable("second"), 32768);
    engine->StartGame(0);
    EXPECT_FALSE(xmem_game_running);
}

TEST_F(GameMemoryCap, AScriptThatFillsTheRegionGetsNullAndTheGameGoesOn)
{
    // Past the region: the script's blocks stop short of what the engine
    // keeps, and new actors still get their variable blocks.
    ASSERT_NO_FATAL_FAILURE(Play("pelMaxGameMem = 4000000000; { void **head = 0; void **p; int i, size; first = 0;"
                                 " for (size = 1048576; size >= 64; size /= 16)"
                                 " while (first < 1000000 && (p = malloc(size)) != 0) { *p = head; head = p; first++; }"
                                 " second = 0; for (i = 0; i < 50; i++) if (CreateActor(\"other\", \"\", \"\", \"\", 0, 0, 0))"
                                 " second++;"
                                 " while (head) { p = *head; free(head); head = p; } }"));
    EXPECT_GT(Variable("first"), 700);
    EXPECT_LT(Variable("first"), 1000000);
    EXPECT_EQ(Variable("second"), 50);
    TickAfter(33);
}
