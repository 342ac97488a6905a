// Blocks from chunks: whole cache lines, handed out in order and never
// overlapping across chunks, freed blocks handed out again first, whether a
// block is the set's, several threads taking and giving at once, the chunks
// that rest as they empty (beyond a margin) and at a game's end, and the
// sanitizers' view of free and resting blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "foundation/ChunkedBlocks.h"
#include "foundation/Poisoned.h"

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

// Whether every byte of the block reads zero, or whether none does; free
// and resting blocks are read as the process sees them, past the
// sanitizers' poison.
__attribute__((no_sanitize("address"))) bool Zeroed(const char* block, size_t size)
{
    for (size_t i = 0; i < size; i++)
        if (block[i] != 0)
            return false;
    return true;
}

__attribute__((no_sanitize("address"))) bool Holding(const char* block, size_t size, char fill)
{
    for (size_t i = 0; i < size; i++)
        if (block[i] != fill)
            return false;
    return true;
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
    blocks.Rest();
    EXPECT_TRUE(Holding(kept, 4096, 0x5A)) << "the block in use was touched";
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
    EXPECT_TRUE(Holding(kept, 4096, 0x5A));
}

// While the set runs, a chunk that empties rests once the set keeps free
// blocks elsewhere: an eighth of those in use, at least 64, at most the
// chunk's own. Blocks taken and given at a chunk's edge, again and again,
// rest nothing more; taking the margin and giving it back rests again.
TEST(ChunkedBlocksTest, AnEmptiedChunkRestsOnlyBeyondAMargin)
{
    ChunkedBlocks blocks(4096);
    // Chunks of 64, 128, 256 and 512 blocks, full.
    std::vector<char*> taken = TakeFilled(blocks, 960, 0x11);
    // The last chunk empties with no free block elsewhere: it stays.
    for (int i = 959; i >= 448; --i)
        blocks.Give(taken[size_t(i)]);
    taken.resize(448);
    EXPECT_EQ(blocks.Rests(), 0u);
    EXPECT_EQ(blocks.Resting(), 0u);
    // A game at the edge: one block taken and given back every frame.
    for (int frame = 0; frame < 1000; ++frame) {
        void* b = blocks.Take();
        blocks.Give(b);
    }
    EXPECT_EQ(blocks.Rests(), 0u);
    // Then a hundred at once, every frame: still nothing rests.
    for (int frame = 0; frame < 100; ++frame) {
        std::vector<void*> some;
        for (int i = 0; i < 100; ++i)
            some.push_back(blocks.Take());
        for (void* b : some)
            blocks.Give(b);
    }
    EXPECT_EQ(blocks.Rests(), 0u);
    // The chunk of 256 given back: 512 free blocks beside it, and it rests;
    // then the chunk of 512 is used again, and that of 256 comes back when
    // it is full.
    for (size_t i = 192; i < 448; ++i)
        blocks.Give(taken[i]);
    EXPECT_EQ(blocks.Rests(), 1u);
    EXPECT_EQ(blocks.Resting(), 1u);
    EXPECT_TRUE(Zeroed(taken[300], 4096));
    const size_t capacity = blocks.Capacity();
    for (int i = 0; i < 512 + 256; ++i)
        blocks.Take();
    EXPECT_EQ(blocks.Resting(), 0u);
    EXPECT_EQ(blocks.Capacity(), capacity);
}

// A stop met on the way: the chunk still rests, and is used again, but
// keeps its pages as they were.
TEST(ChunkedBlocksTest, AStopLeavesTheChunkItsPages)
{
    ChunkedBlocks blocks(4096);
    const std::vector<char*> taken = TakeFilled(blocks, 448, 0x44);
    // The chunks of 128 and 256 blocks rest as they empty, beside the free
    // blocks of the chunk of 64; that one is left to the rest below.
    for (char* b : taken)
        blocks.Give(b);
    EXPECT_EQ(blocks.Resting(), 2u);
    blocks.Rest([] { return true; });
    EXPECT_EQ(blocks.Resting(), 3u);
    EXPECT_TRUE(std::none_of(taken.begin(), taken.begin() + 64, [](char* b) { return Zeroed(b, 4096); }));
    EXPECT_GE(std::count_if(taken.begin() + 64, taken.end(), [](char* b) { return Zeroed(b, 4096); }), 384 - 4);
    const size_t capacity = blocks.Capacity();
    std::set<void*> again;
    for (int i = 0; i < 448; ++i)
        again.insert(blocks.Take());
    EXPECT_EQ(again.size(), 448u);
    EXPECT_EQ(blocks.Capacity(), capacity);
}

// Under AddressSanitizer a stale pointer into a free block, a block not
// handed out yet or a resting chunk is reported; a block handed out again
// reads as any block.
TEST(ChunkedBlocksTest, AStalePointerIntoAFreeOrRestingBlockIsReported)
{
    if (!PEL_POISONED)
        GTEST_SKIP() << "the sanitizers' build poisons blocks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChunkedBlocks blocks(200);
    std::vector<char*> taken;
    for (int i = 0; i < 64 + 10; ++i)
        taken.push_back(static_cast<char*>(blocks.Take()));
    char* const stale = taken[70];
    char* const unused = stale + 10 * blocks.BlockSize(); // in the bump chunk, not handed out
    blocks.Give(stale);
    EXPECT_TRUE(BytePoisoned(stale));
    EXPECT_TRUE(BytePoisoned(stale + 199));
    EXPECT_TRUE(BytePoisoned(unused));
    EXPECT_FALSE(BytePoisoned(taken[69] + 199));
    EXPECT_DEATH(std::printf("%d\n", *static_cast<volatile char*>(stale + 8)), "use-after-poison");
    EXPECT_EQ(blocks.Take(), stale);
    EXPECT_FALSE(BytePoisoned(stale));
    EXPECT_FALSE(BytePoisoned(stale + 199));
    // The first chunk empties, beside the free blocks of the second: it
    // rests, poisoned whole.
    for (int i = 0; i < 64; ++i)
        blocks.Give(taken[size_t(i)]);
    ASSERT_EQ(blocks.Resting(), 1u);
    EXPECT_TRUE(BytePoisoned(taken[0]));
    EXPECT_TRUE(BytePoisoned(taken[63] + 199));
    EXPECT_DEATH(std::printf("%d\n", *static_cast<volatile char*>(taken[5])), "use-after-poison");
}

} // namespace
