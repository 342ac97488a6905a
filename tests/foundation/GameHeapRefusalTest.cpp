// Blocks the game heap's arena refuses (its range spent, or no arena at all)
// come from the host heap and are the game heap's all the same: recognised,
// counted at their usable size until they are freed (from any thread, after
// the game stopped too), grown within the game heap, and told apart from the
// host blocks around them.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "GameHeapBlocks.h"

namespace {

class GameHeapRefusal : public ::testing::Test {
protected:
    void TearDown() override
    {
        GameHeapRefuseForTesting(false);
        GameHeapSetRunning(false);
    }
};

TEST_F(GameHeapRefusal, BlocksTheArenaRefusesAreCountedUntilFreed)
{
    GameHeapBlocks taken;
    void* host = engine_malloc(100);
    GameHeapSetRunning(true);
    const uint64_t start = GameHeapHeldBytes();
    GameHeapRefuseForTesting(true);
    TakeBlocksOfEveryKind(taken);
    if (HasFatalFailure())
        return;
    // The host heap's blocks, counted at their usable size.
    for (void* block : taken.blocks)
        EXPECT_EQ(GameHeapBlockSize(block), malloc_usable_size(block));
    EXPECT_EQ(GameHeapHeldBytes() - start, taken.usable);
    EXPECT_FALSE(GameHeapOwns(host)) << "a host block is not taken for one";

    // Grown, it stays the game heap's, with what it held.
    auto* text = static_cast<char*>(taken.blocks[2]);
    std::strcpy(text, "ninety-nine bytes at most");
    taken.usable -= GameHeapBlockSize(text);
    text = static_cast<char*>(engine_realloc(text, 200000));
    ASSERT_TRUE(GameHeapOwns(text));
    EXPECT_STREQ(text, "ninety-nine bytes at most");
    taken.usable += GameHeapBlockSize(text);
    taken.blocks[2] = text;
    EXPECT_EQ(GameHeapHeldBytes() - start, taken.usable);

    // They go back after the game stopped, from another thread as well.
    GameHeapRefuseForTesting(false);
    GameHeapSetRunning(false);
    delete taken.wide;
    std::thread([&] {
        for (size_t i = 0; i < taken.blocks.size() / 2; i++)
            engine_free(taken.blocks[i]);
    }).join();
    for (size_t i = taken.blocks.size() / 2; i < taken.blocks.size(); i++)
        engine_free(taken.blocks[i]);
    EXPECT_EQ(GameHeapHeldBytes(), start);
    engine_free(host);
}

TEST_F(GameHeapRefusal, AHostBlockThatARunningGameGrowsIsAdoptedWhenTheArenaRefuses)
{
    auto* text = static_cast<char*>(engine_malloc(16));
    std::strcpy(text, "fifteen letters");
    GameHeapSetRunning(true);
    GameHeapRefuseForTesting(true);
    const uint64_t start = GameHeapHeldBytes();
    text = static_cast<char*>(engine_realloc(text, 100000));
    ASSERT_TRUE(GameHeapOwns(text));
    EXPECT_STREQ(text, "fifteen letters");
    EXPECT_EQ(GameHeapHeldBytes() - start, GameHeapBlockSize(text));
    engine_free(text);
    EXPECT_EQ(GameHeapHeldBytes(), start);
}

} // namespace
