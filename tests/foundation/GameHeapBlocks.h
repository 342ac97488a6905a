// Blocks of every kind a running game takes, for the game heap's tests:
// engine_malloc's of sizes from a byte to megabytes, engine_calloc's zeros
// and an over-aligned new.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

// What new must place at a 256-byte boundary.
struct alignas(256) OverAlignedBlock {
    char bytes[300];
};

// Made before the game runs, so that the test's own storage is the host's.
struct GameHeapBlocks {
    GameHeapBlocks() { blocks.reserve(16); }

    std::vector<void*> blocks; // for engine_free
    OverAlignedBlock* wide = nullptr; // for delete
    uint64_t usable = 0; // the game heap's usable size of them all
};

// Takes one block of every kind into `taken`, each the game heap's. The
// caller looks at HasFatalFailure() after it: ASSERT_NO_FATAL_FAILURE would
// take a block of its own while the game runs.
inline void TakeBlocksOfEveryKind(GameHeapBlocks& taken)
{
    for (size_t size : {1, 17, 100, 1000, 5000, 70000, 3 << 20}) {
        void* block = engine_malloc(size);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(GameHeapOwns(block)) << size;
        EXPECT_GE(GameHeapBlockSize(block), size);
        taken.usable += GameHeapBlockSize(block);
        taken.blocks.push_back(block);
    }
    auto* zeros = static_cast<unsigned char*>(engine_calloc(1000, 3));
    ASSERT_TRUE(GameHeapOwns(zeros));
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(zeros[i], 0);
    taken.usable += GameHeapBlockSize(zeros);
    taken.blocks.push_back(zeros);
    taken.wide = new OverAlignedBlock;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(taken.wide) % 256, 0u);
    ASSERT_TRUE(GameHeapOwns(taken.wide));
    taken.usable += GameHeapBlockSize(taken.wide);
}
