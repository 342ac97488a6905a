// The table of addresses by which the game heap recognises the blocks it
// takes from the host heap (all of them under the sanitizers, and those the
// arena refuses, as under an address-space limit too small for its range)
// costs O(1) a block whatever the churn: the slots it visits (its probes,
// counted through a test seam) stay a few a block at every number of live
// blocks while blocks come and go one for one, and over fills and emptyings
// across its growth and shrink points, rebuilds included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

namespace {

// Probes a freed and a made block cost together at most: each takes a find
// and a leave, or an entry, of a few probes on average at two thirds full.
constexpr double kChurnProbesPerBlock = 40;

class GameHeapTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the game runs: the test's own storage is the host's.
        held_.reserve(kMostHeld);
        GameHeapSetRunning(true);
        GameHeapRefuseForTesting(true);
    }
    void TearDown() override
    {
        for (void* block : held_)
            engine_free(block);
        held_.clear();
        GameHeapRefuseForTesting(false);
        GameHeapSetRunning(false);
    }

    // Blocks taken until `count` live, or freed from the end down to it.
    void HoldTableBlocks(size_t count)
    {
        while (held_.size() < count) {
            held_.push_back(engine_malloc(24));
            ASSERT_TRUE(held_.back() && GameHeapOwns(held_.back()));
        }
        while (held_.size() > count) {
            engine_free(held_.back());
            held_.pop_back();
        }
    }

    static constexpr size_t kMostHeld = 24000;
    std::vector<void*> held_;
};

// At every live count from 100 to 24,000 in steps of 100 (past two of the
// table's growths, where blocks that left once crowded the old table and
// every later entry rebuilt it), a thousand blocks freed and made again,
// the oldest first.
TEST_F(GameHeapTable, ChurnCostsAFewProbesABlockAtEveryNumberOfLiveBlocks)
{
    double worst = 0;
    size_t worstAt = 0;
    for (size_t live = 100; live <= kMostHeld; live += 100) {
        HoldTableBlocks(live);
        if (HasFatalFailure())
            return;
        const uint64_t before = GameHeapTableProbesForTesting();
        for (size_t i = 0; i < 1000; i++) {
            void*& block = held_[i % live];
            engine_free(block);
            block = engine_malloc(24);
            ASSERT_TRUE(block && GameHeapOwns(block));
        }
        const double perBlock = double(GameHeapTableProbesForTesting() - before) / 1000;
        if (perBlock > worst) {
            worst = perBlock;
            worstAt = live;
        }
    }
    EXPECT_LE(worst, kChurnProbesPerBlock) << "with " << worstAt << " live blocks";
}

// Filled and emptied again and again, across its growth and its shrink
// points: the rebuilds are paid by the entries and leaves that made them
// necessary.
TEST_F(GameHeapTable, FillsAndEmptyingsPayForTheRebuildsTheyMake)
{
    const uint64_t before = GameHeapTableProbesForTesting();
    uint64_t blocks = 0;
    for (int round = 0; round < 6; round++)
        for (size_t live : {kMostHeld, size_t(1000), size_t(2731), size_t(2700), size_t(2800), size_t(0)}) {
            blocks += live > held_.size() ? live - held_.size() : held_.size() - live;
            HoldTableBlocks(live);
            if (HasFatalFailure())
                return;
        }
    const double perBlock = double(GameHeapTableProbesForTesting() - before) / double(blocks);
    EXPECT_LE(perBlock, kChurnProbesPerBlock) << blocks << " blocks made or freed";
}

} // namespace
