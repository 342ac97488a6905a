// The game heap: which requests of the allocation wrappers it serves (a
// running game's, on enrolled threads, outside a pause), that its blocks go
// back to it from any thread and after the game stopped, that a host block a
// running game grows moves into it, and that its count is what the
// allocator holds: the usable size of every live block (the arena's own
// statistics, where the allocator is jemalloc's), plus what other
// allocators hold for the game.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "GameHeapBlocks.h"

#if !PEL_GAME_HEAP_TABLE
#include <jemalloc/jemalloc.h>
#endif

namespace {

// The game switched on for the test's span, off at its end.
class GameHeap : public ::testing::Test {
protected:
    void TearDown() override { GameHeapSetRunning(false); }
};

TEST_F(GameHeap, ServesARunningGamesRequestsOnItsThreadsOnly)
{
    void* before = engine_malloc(100);
    EXPECT_FALSE(GameHeapOwns(before)) << "no game runs";
    GameHeapSetRunning(true);
    void* during = engine_malloc(100);
    EXPECT_TRUE(GameHeapOwns(during));
    void* paused = nullptr;
    {
        GameHeapPause pause;
        paused = engine_malloc(100);
    }
    EXPECT_FALSE(GameHeapOwns(paused));
    void* other = nullptr;
    void* enrolled = nullptr;
    std::thread([&] {
        other = engine_malloc(100);
        GameHeapEnrollThread(true);
        enrolled = engine_malloc(100);
        // Blocks of the main thread go back from here too.
        engine_free(during);
    }).join();
    EXPECT_FALSE(GameHeapOwns(other));
    EXPECT_TRUE(GameHeapOwns(enrolled));
    GameHeapSetRunning(false);
    // The game stopped: its blocks are still its heap's, and go back to it.
    EXPECT_TRUE(GameHeapOwns(enrolled));
    for (void* block : {before, paused, other, enrolled})
        engine_free(block);
}

TEST_F(GameHeap, CountsTheUsableSizeOfEveryLiveBlock)
{
    // The strings it names statistics with come from the host heap.
    GameHeapBlocks taken;
    GameHeapSetRunning(true);
    const uint64_t start = GameHeapHeldBytes();
    TakeBlocksOfEveryKind(taken);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(GameHeapHeldBytes() - start, taken.usable);

#if !PEL_GAME_HEAP_TABLE
    // The arena's own count agrees, once the cache holds none of its blocks.
    auto arenaBytes = [] {
        GameHeapPause names;
        uint64_t epoch = 1;
        size_t length = sizeof epoch;
        mallctl("epoch", &epoch, &length, &epoch, length);
        size_t total = 0;
        for (const char* kind : {"small", "large"}) {
            std::string name = "stats.arenas." + std::to_string(GameHeapArena()) + "." + kind + ".allocated";
            size_t bytes = 0;
            length = sizeof bytes;
            EXPECT_EQ(mallctl(name.c_str(), &bytes, &length, nullptr, 0), 0) << name;
            total += bytes;
        }
        return total;
    };
    const size_t arenaBefore = arenaBytes();
    void* more = engine_malloc(40000);
    EXPECT_EQ(arenaBytes() - arenaBefore, GameHeapBlockSize(more));
    engine_free(more);
#endif

    delete taken.wide;
    for (void* block : taken.blocks)
        engine_free(block);
    EXPECT_EQ(GameHeapHeldBytes(), start);
}

TEST_F(GameHeap, AHostBlockThatARunningGameGrowsMovesIntoIt)
{
    auto* text = static_cast<char*>(engine_malloc(16));
    std::strcpy(text, "fifteen letters");
    GameHeapSetRunning(true);
    const uint64_t start = GameHeapHeldBytes();
    text = static_cast<char*>(engine_realloc(text, 100000));
    ASSERT_TRUE(GameHeapOwns(text));
    EXPECT_STREQ(text, "fifteen letters");
    EXPECT_EQ(GameHeapHeldBytes() - start, GameHeapBlockSize(text));
    GameHeapSetRunning(false);
    // Its block stays the game heap's as it shrinks after the game.
    text = static_cast<char*>(engine_realloc(text, 20));
    ASSERT_TRUE(GameHeapOwns(text));
    EXPECT_STREQ(text, "fifteen letters");
    EXPECT_EQ(GameHeapHeldBytes() - start, GameHeapBlockSize(text));
    engine_free(text);
    EXPECT_EQ(GameHeapHeldBytes(), start);
}

TEST_F(GameHeap, BytesOtherAllocatorsHoldForTheGameCountBeside)
{
    const uint64_t start = GameHeapHeldBytes();
    void* samples = std::malloc(50000);
    GameHeapCount(int64_t(malloc_usable_size(samples)));
    EXPECT_EQ(GameHeapHeldBytes() - start, malloc_usable_size(samples));
    GameHeapCount(-int64_t(malloc_usable_size(samples)));
    std::free(samples);
    EXPECT_EQ(GameHeapHeldBytes(), start);
}

} // namespace
