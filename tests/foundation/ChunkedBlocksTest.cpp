// Blocks from chunks: whole cache lines, handed out in order and never
// overlapping across chunks, freed blocks handed out again first, whether a
// block is the set's, and several threads taking and giving at once.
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

} // namespace
