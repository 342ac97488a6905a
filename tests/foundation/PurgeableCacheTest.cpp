// The purgeable-block cache: oldest-first purges that stop at twice the
// wanted size or at a locked block, owner pointers cleared, owner-freed
// records dropped uncounted, the 4 MB limit, and purges raised in the middle
// of the cache's or a pool owner's own allocation.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Allocation.h"
#include "foundation/DynArray.h"
#include "foundation/PurgeableCache.h"

namespace {

class PurgeableCacheTest : public ::testing::Test {
protected:
    // Records point at the owner slots, so the slots never move.
    PurgeableCacheTest() { owners_.reserve(256); }

    void TearDown() override {
        engine_alloc_fail_next(0);
        SetPathFinderPurgeHook(nullptr);
        SetPendingPoolPurgeHook(nullptr);
        for (void*& owner : owners_) UnlockPurgeableBlock(&owner);
        PurgeMemory(INT32_MAX / 4);
        EXPECT_EQ(PurgeableBlockCount(), 0);
        EXPECT_EQ(PurgeableCacheTotal(), 0);
    }

    // n unlocked blocks of the given size, oldest first; unlocked only when
    // all are made, so that the cache limit does not purge the first ones.
    void MakeBlocks(int n, size_t size) {
        size_t first = owners_.size();
        for (int i = 0; i < n; i++) ASSERT_NE(NewBlock(size), nullptr);
        for (size_t i = first; i < owners_.size(); i++) UnlockPurgeableBlock(&owners_[i]);
    }
    // A locked block owned by a new owner slot.
    void* NewBlock(size_t size) {
        owners_.push_back(nullptr);
        return AllocPurgeableBlock(&owners_.back(), size);
    }
    int Alive() const {
        int n = 0;
        for (void* owner : owners_) n += owner != nullptr;
        return n;
    }

    std::vector<void*> owners_;
};

TEST_F(PurgeableCacheTest, NewBlockIsLockedAndOwned) {
    char* data = nullptr;
    char* block = AllocPurgeableBlock(&data, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    const PurgeableBlock* record = GetPurgeableBlockRecord(block);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->locked, 1);
    EXPECT_EQ(record->owner, reinterpret_cast<void**>(&data));
    EXPECT_EQ(record->size, int64_t(100 + kPurgeableHeaderSize));
    EXPECT_EQ(PurgeMemory(1), 0); // a locked block stops the purge
    EXPECT_NE(data, nullptr);
    UnlockPurgeableBlock(reinterpret_cast<void**>(&data));
    EXPECT_EQ(record->locked, 0);
    EXPECT_EQ(PurgeMemory(1), 1);
    EXPECT_EQ(data, nullptr);
}

TEST_F(PurgeableCacheTest, PurgeFreesOldestUntilTwiceTheWantedSize) {
    MakeBlocks(6, 60 * 1024);
    EXPECT_EQ(PurgeMemory(100 * 1024), 1); // four blocks: 240 KB >= 200 KB
    EXPECT_EQ(owners_[0], nullptr);
    EXPECT_EQ(owners_[3], nullptr);
    EXPECT_NE(owners_[4], nullptr);
    EXPECT_EQ(PurgeableBlockCount(), 2);
    EXPECT_EQ(PurgeMemory(1000 * 1024), 0); // only 120 KB left
    EXPECT_EQ(Alive(), 0);
}

TEST_F(PurgeableCacheTest, LockedOldestBlockStopsEveryPurge) {
    MakeBlocks(3, 1024);
    ASSERT_TRUE(LockPurgeableBlock(&owners_[0]));
    EXPECT_EQ(PurgeMemory(1), 0);
    EXPECT_EQ(Alive(), 3);
}

TEST_F(PurgeableCacheTest, OwnerFreedRecordIsDroppedUncounted) {
    MakeBlocks(2, 1000);
    int64_t total = PurgeableCacheTotal();
    FreePurgeableBlock(&owners_[0]);
    EXPECT_EQ(owners_[0], nullptr);
    FreePurgeableBlock(&owners_[0]); // gone already: nothing
    EXPECT_EQ(PurgeableCacheTotal(), total); // still counted until a purge
    EXPECT_EQ(PurgeMemory(600), 1);           // the freed record counts 0, the second block 1016
    EXPECT_EQ(PurgeableBlockCount(), 0);
    EXPECT_EQ(PurgeableCacheTotal(), 0);
}

TEST_F(PurgeableCacheTest, LockIfPresentEitherHoldsTheBlockOrReportsItGone) {
    MakeBlocks(2, 1000);
    ASSERT_TRUE(LockPurgeableBlock(&owners_[0]));
    // A locked oldest block stops the purge: the data stays usable.
    EXPECT_EQ(PurgeMemory(1), 0);
    EXPECT_NE(owners_[0], nullptr);
    UnlockPurgeableBlock(&owners_[0]);

    EXPECT_EQ(PurgeMemory(2000), 1);
    EXPECT_EQ(owners_[0], nullptr);
    EXPECT_FALSE(LockPurgeableBlock(&owners_[0]));
    UnlockPurgeableBlock(&owners_[0]); // gone: nothing
}

TEST_F(PurgeableCacheTest, CacheStaysNearItsLimit) {
    MakeBlocks(80, 64 * 1024); // 5 MB
    ASSERT_GT(PurgeableCacheTotal(), kPurgeableCacheLimit);
    ASSERT_NE(NewBlock(64 * 1024), nullptr);
    EXPECT_LE(PurgeableCacheTotal(), kPurgeableCacheLimit + 64 * 1024 + int64_t(kPurgeableHeaderSize));
    EXPECT_EQ(owners_[0], nullptr);
    EXPECT_NE(owners_[79], nullptr);
}

TEST_F(PurgeableCacheTest, FailureInsideTheListsOwnPushFindsTheListWhole) {
    MakeBlocks(2, 4096);
    // The block and its record succeed; the list node's allocation fails and
    // purges the list that it is about to join.
    engine_alloc_fail_next(1, 2);
    ASSERT_NE(NewBlock(256), nullptr);
    EXPECT_EQ(owners_[0], nullptr);
    EXPECT_NE(owners_[1], nullptr);
    EXPECT_NE(owners_[2], nullptr);
    EXPECT_EQ(PurgeableBlockCount(), 2);
}

// A pool owner in the style of the pending-operation records: the hook frees
// the pool, and the owner shields itself while it grows the pool.
DynArray<int*> g_pool;
int g_poolReleases = 0;

bool ReleasePool() {
    g_poolReleases++;
    bool any = g_pool.count > 0;
    g_pool.Clear();
    return any;
}

TEST_F(PurgeableCacheTest, ShieldedPoolIsNotFreedUnderItsOwnGrowth) {
    SetPendingPoolPurgeHook(ReleasePool);
    g_poolReleases = 0;
    static int slot;
    g_pool.PushBack(&slot);
    g_pool.PushBack(&slot);
    MakeBlocks(1, 1024);
    {
        PurgeShield shield;
        engine_alloc_fail_next(1);
        g_pool.PushBack(&slot); // grows: its allocation fails and purges
    }
    EXPECT_EQ(g_poolReleases, 0);
    EXPECT_EQ(g_pool.count, 3);
    EXPECT_EQ(owners_[0], nullptr);

    ReleasePendingObjects();
    EXPECT_EQ(g_poolReleases, 1);
    EXPECT_EQ(g_pool.count, 0);
}

} // namespace
