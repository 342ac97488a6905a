// Blocks from chunks: whole cache lines, handed out in order and never
// overlapping across chunks, freed blocks handed out again first, whether a
// block is the set's, several threads taking and giving at once, and the
// chunks that rest at a game's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "foundation/ChunkedBlocks.h"

namespace {

TEST(ChunkedBlocksTest, BlocksAreWholeLinesInOrderAndNeverOverlap)
{
    for (size_t size : {size_t(1), size_t(64), size_t(65), size_t(200)}) {
        SCOPED_TRACE(size);
        ChunkedBlocks blocks(size);
        const size_t stride = (size + 63) / 64 * 64;
        EXPECT_EQ(blocks.BlockSize(), stride);
        // Past several chunks, each filled to its last byte.
        std::vector<char*> taken;
        for (int i = 0; i < 1000; ++i) {
            char* b = static_cast<char*>(blocks.Take());
            ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
            std::memset(b, i & 0xFF, stride);
            taken.push_back(b);
        }
        EXPECT_EQ(taken[1], taken[0] + stride);
        EXPECT_GE(blocks.Capacity(), taken.size());
        for (size_t i = 0; i < taken.size(); ++i)
            EXPECT_TRUE(std::all_of(taken[i], taken[i] + stride, [&](char c) { return c == char(i & 0xFF); }))
                << "block " << i << " was written over";
        std::vector<char*> sorted = taken;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_GE(sorted[i], sorted[i - 1] + stride);
    }
}

TEST(ChunkedBlocksTest, FreedBlocksAreHandedOutAgainBeforeNewOnes)
{
    ChunkedBlocks blocks(48);
    void* a = blocks.Take();
    void* b = blocks.Take();
    const size_t capacity = blocks.Capacity();
    blocks.Give(a);
    blocks.Give(nullptr);
    blocks.Give(b);
    EXPECT_EQ(blocks.Take(), b);
    EXPECT_EQ(blocks.TakeOrNone(), a);
    void* fresh = blocks.Take();
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_EQ(blocks.Capacity(), capacity);
}

TEST(ChunkedBlocksTest, ASetHoldsItsBlocksAndNothingElse)
{
    ChunkedBlocks blocks(100);
    ChunkedBlocks others(100);
    std::vector<char*> mine;
    for (int i = 0; i < 5000; ++i) {
        mine.push_back(static_cast<char*>(blocks.Take()));
        others.Take();
    }
    for (char* b : mine) {
        ASSERT_TRUE(blocks.Holds(b));
        ASSERT_TRUE(blocks.Holds(b + blocks.BlockSize() - 1));
        ASSERT_FALSE(others.Holds(b));
    }
    int onStack = 0;
    std::vector<char> heap(64);
    EXPECT_FALSE(blocks.Holds(&onStack));
    EXPECT_FALSE(blocks.Holds(heap.data()));
    EXPECT_FALSE(blocks.Holds(nullptr));
}

TEST(ChunkedBlocksTest, ThreadsTakeDistinctBlocks)
{
    ChunkedBlocks blocks(32);
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                void* b = blocks.Take();
                if (i % 3 == 0)
                    blocks.Give(b);
                else
                    kept[t].push_back(b);
            }
        });
    for (std::thread& th : threads)
        th.join();
    std::set<void*> all;
    size_t count = 0;
    for (const auto& list : kept) {
        all.insert(list.begin(), list.end());
        count += list.size();
    }
    EXPECT_EQ(all.size(), count);
}

// Whether every byte of the block reads zero.
bool Zeroed(const char* block, size_t size)
{
    return std::all_of(block, block + size, [](char c) { return c == 0; });
}

// Takes `count` blocks of a page from the set, each filled with `fill`.
std::vector<char*> TakeFilled(ChunkedBlocks& blocks, int count, char fill)
{
    std::vector<char*> taken;
    for (int i = 0; i < count; ++i) {
        taken.push_back(static_cast<char*>(blocks.Take()));
        std::memset(taken.back(), fill, 4096);
    }
    return taken;
}

// 1,000 blocks of a page each fill several chunks; all but one are given
// back. The chunks with no block in use rest: their blocks read zero, still
// lie in the set, and are handed out again (a chunk at a time, before any
// new chunk); the chunk of the block in use keeps it whole.
TEST(ChunkedBlocksTest, ChunksWithNoBlockInUseRestAndAreUsedAgain)
{
    ChunkedBlocks blocks(4096);
    const std::vector<char*> taken = TakeFilled(blocks, 1000, 0x5A);
    const size_t capacity = blocks.Capacity();
    char* const kept = taken[700];
    for (char* b : taken)
        if (b != kept)
            blocks.Give(b);
    ASSERT_TRUE(blocks.Rest());
    EXPECT_TRUE(std::all_of(kept, kept + 4096, [](char c) { return c == 0x5A; })) << "the block in use was touched";
    int zeroed = 0;
    for (char* b : taken) {
        ASSERT_TRUE(blocks.Holds(b));
        zeroed += Zeroed(b, 4096) ? 1 : 0;
    }
    // The chunks of 64, 128 and 256 blocks rest, and the 40 blocks used of
    // the chunk of 1,024; those of 512 share a chunk with the one in use.
    // A chunk's first and last blocks may share a page with another block
    // of the heap and keep what they held.
    EXPECT_GE(zeroed, 448 + 40 - 8);
    EXPECT_LE(zeroed, 448 + 40);
    // Handed out again from the chunks the set has: distinct blocks, none
    // the one in use, and no new chunk until they are used up.
    std::set<char*> again;
    for (int i = 0; i < 999; ++i) {
        char* b = static_cast<char*>(blocks.Take());
        ASSERT_TRUE(blocks.Holds(b));
        ASSERT_NE(b, kept);
        std::memset(b, 1, 4096);
        again.insert(b);
    }
    EXPECT_EQ(again.size(), 999u);
    EXPECT_EQ(blocks.Capacity(), capacity);
    EXPECT_TRUE(std::all_of(kept, kept + 4096, [](char c) { return c == 0x5A; }));
}

// Blocks a caller keeps on a list of its own: the set rests whole once every
// other block is back, and not while one is in use.
TEST(ChunkedBlocksTest, ASetWhoseCallerKeepsItsFreedBlocksRestsOnlyWhole)
{
    ChunkedBlocks blocks(4096);
    const std::vector<char*> taken = TakeFilled(blocks, 300, 0x33);
    // 299 on the caller's list, one in use: nothing rests.
    EXPECT_FALSE(blocks.Rest(299));
    EXPECT_TRUE(std::none_of(taken.begin(), taken.end(), [](char* b) { return Zeroed(b, 4096); }));
    // All 300 on the caller's list.
    EXPECT_TRUE(blocks.Rest(300));
    // Chunks of 64, 128 and 256 blocks, the ends of each aside.
    EXPECT_GE(std::count_if(taken.begin(), taken.end(), [](char* b) { return Zeroed(b, 4096); }), 300 - 6);
    const size_t capacity = blocks.Capacity();
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(blocks.Holds(blocks.Take()));
    EXPECT_EQ(blocks.Capacity(), capacity);
    // Once they are in use again the set does not rest whole.
    EXPECT_FALSE(blocks.Rest(1));
}

// A stop met on the way: the chunks still rest, and are used again, but
// those after it keep their pages as they were.
TEST(ChunkedBlocksTest, AStopLeavesThePagesOfTheChunksAfterIt)
{
    ChunkedBlocks blocks(4096);
    const std::vector<char*> taken = TakeFilled(blocks, 448, 0x44);
    for (char* b : taken)
        blocks.Give(b);
    static int looks;
    looks = 0;
    // Stops at the second look: the chunk of 64 blocks gives its pages back,
    // those of 128 and 256 keep them.
    EXPECT_TRUE(blocks.Rest(0, [] { return ++looks >= 2; }));
    EXPECT_GE(std::count_if(taken.begin(), taken.begin() + 64, [](char* b) { return Zeroed(b, 4096); }), 62);
    EXPECT_TRUE(std::none_of(taken.begin() + 64, taken.end(), [](char* b) { return Zeroed(b, 4096); }));
    const size_t capacity = blocks.Capacity();
    std::set<void*> again;
    for (int i = 0; i < 448; ++i)
        again.insert(blocks.Take());
    EXPECT_EQ(again.size(), 448u);
    EXPECT_EQ(blocks.Capacity(), capacity);
}

} // namespace
