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
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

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
    std::vector<void*> blocks;
    blocks.reserve(16);
    void* host = engine_malloc(100);
    GameHeapSetRunning(true);
    const uint64_t start = GameHeapHeldBytes();
    GameHeapRefuseForTesting(true);
    uint64_t usable = 0;
    for (size_t size : {1, 17, 100, 1000, 5000, 70000, 3 << 20}) {
        void* block = engine_malloc(size);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(GameHeapOwns(block)) << size;
        EXPECT_GE(GameHeapBlockSize(block), size);
        EXPECT_EQ(GameHeapBlockSize(block), malloc_usable_size(block));
        usable += GameHeapBlockSize(block);
        blocks.push_back(block);
    }
    auto* zeros = static_cast<unsigned char*>(engine_calloc(1000, 3));
    ASSERT_TRUE(GameHeapOwns(zeros));
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(zeros[i], 0);
    usable += GameHeapBlockSize(zeros);
    blocks.push_back(zeros);
    struct alignas(256) Wide {
        char bytes[300];
    };
    auto* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    ASSERT_TRUE(GameHeapOwns(wide));
    usable += GameHeapBlockSize(wide);
    EXPECT_EQ(GameHeapHeldBytes() - start, usable);
    EXPECT_FALSE(GameHeapOwns(host)) << "a host block is not taken for one";

    // Grown, it stays the game heap's, with what it held.
    auto* text = static_cast<char*>(blocks[2]);
    std::strcpy(text, "ninety-nine bytes at most");
    usable -= GameHeapBlockSize(text);
    text = static_cast<char*>(engine_realloc(text, 200000));
    ASSERT_TRUE(GameHeapOwns(text));
    EXPECT_STREQ(text, "ninety-nine bytes at most");
    usable += GameHeapBlockSize(text);
    blocks[2] = text;
    EXPECT_EQ(GameHeapHeldBytes() - start, usable);

    // They go back after the game stopped, from another thread as well.
    GameHeapRefuseForTesting(false);
    GameHeapSetRunning(false);
    delete wide;
    std::thread([&] {
        for (size_t i = 0; i < blocks.size() / 2; i++)
            engine_free(blocks[i]);
    }).join();
    for (size_t i = blocks.size() / 2; i < blocks.size(); i++)
        engine_free(blocks[i]);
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
