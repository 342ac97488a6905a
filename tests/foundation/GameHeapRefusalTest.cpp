// Blocks the game heap's arena refuses (its range spent, or no arena at all)
// come from the host heap and are the game heap's all the same: recognised,
// counted at their usable size until they are freed (from any thread, after
// the game stopped too), grown within the game heap, and told apart from the
// host blocks around them.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

#if !PEL_GAME_HEAP_TABLE
// Limits the process's address space to what it maps now and a quarter of
// a gigabyte more (less than the arena's smallest range, 512 MiB), takes one
// block for a running game and says whether the game heap counts it.
[[noreturn]] void TakeABlockWithNoRoomForTheRange()
{
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const rlimit space{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &space) != 0)
        std::_Exit(2);
    GameHeapSetRunning(true);
    const uint64_t start = GameHeapHeldBytes();
    void* block = engine_malloc(1000);
    const bool counted = block && GameHeapOwns(block) && GameHeapHeldBytes() - start == GameHeapBlockSize(block);
    std::fputs(counted ? "counted\n" : "uncounted\n", stderr);
    std::_Exit(counted ? 0 : 1);
}
#endif

// A process whose address space has no room for the arena's range makes no
// arena: the game heap says so once, and what it says holds: a running
// game's blocks come from the host heap and are counted. In a process of
// its own, which has made no arena yet.
TEST(GameHeapRefusalDeathTest, NoRoomForTheRangeSaysTheBlocksAreCountedAndCountsThem)
{
#if PEL_GAME_HEAP_TABLE
    GTEST_SKIP() << "the sanitizers' heap has no range, and their shadow no room under a limit";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TakeABlockWithNoRoomForTheRange(), ::testing::ExitedWithCode(0),
                "^Game memory: no address space for the game heap; its objects come from the host heap, counted as "
                "the game's\ncounted\n$");
#endif
}

} // namespace
