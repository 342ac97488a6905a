// The purgeable-block cache with a purge running on another thread while the
// owner allocates, locks, fills, checks, unlocks and frees its blocks: every
// block the owner holds locked keeps its contents, every block it finds gone
// is really gone, and nothing is freed twice. Run under ThreadSanitizer by
// the tests labelled threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/PurgeableCache.h"

namespace {

constexpr size_t kBlockSize = 512;

// Fills a block with a pattern of its owner slot and generation.
void Fill(void* block, uint32_t tag) {
    auto* words = static_cast<uint32_t*>(block);
    for (size_t i = 0; i < kBlockSize / 4; i++) words[i] = tag * 2654435761u + uint32_t(i);
}

bool Holds(const void* block, uint32_t tag) {
    const auto* words = static_cast<const uint32_t*>(block);
    for (size_t i = 0; i < kBlockSize / 4; i++) {
        if (words[i] != tag * 2654435761u + uint32_t(i)) return false;
    }
    return true;
}

TEST(PurgeableCacheThreadsTest, OwnersLockUnlockAndFreeAgainstAPurgingThread) {
    constexpr int kSlots = 48;
    constexpr int kSteps = 20000;
    std::vector<void*> owners(kSlots, nullptr);
    std::vector<uint32_t> tags(kSlots, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> purges{0};

    std::thread purger([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            PurgeMemory(int32_t(kBlockSize) * 3);
            purges.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });

    std::mt19937 random(7);
    int found = 0, lost = 0, corrupt = 0;
    for (int step = 0; step < kSteps; step++) {
        int slot = int(random() % kSlots);
        void** owner = &owners[slot];
        switch (random() % 8) {
        case 0: // the owner drops its block, whether or not it is still there
            FreePurgeableBlock(owner);
            break;
        default:
            if (LockPurgeableBlock(owner)) {
                found++;
                if (!Holds(*owner, tags[slot])) corrupt++;
                Fill(*owner, ++tags[slot]);
                UnlockPurgeableBlock(owner);
            } else {
                // Gone: load it again, locked until it is filled.
                lost++;
                ASSERT_NE(AllocPurgeableBlock(owner, kBlockSize), nullptr);
                Fill(*owner, ++tags[slot]);
                UnlockPurgeableBlock(owner);
            }
            break;
        }
    }
    // Enough steps for the purger to have run against the owner.
    while (purges.load() < 100) std::this_thread::yield();
    stop.store(true);
    purger.join();

    EXPECT_EQ(corrupt, 0);
    EXPECT_GT(found, 0);
    EXPECT_GT(lost, 0);
    for (void*& owner : owners) FreePurgeableBlock(&owner);
    PurgeMemory(INT32_MAX / 4);
    EXPECT_EQ(PurgeableBlockCount(), 0);
    EXPECT_EQ(PurgeableCacheTotal(), 0);
}

// The pending-record pool belongs to the main thread's purge: a release
// asked for on another thread leaves it alone.
std::atomic<int> g_poolReleases{0};

TEST(PurgeableCacheThreadsTest, PendingPoolIsReleasedOnTheMainThreadOnly) {
    g_poolReleases = 0;
    SetPendingPoolPurgeHook([] {
        g_poolReleases++;
        return true;
    });
    std::thread other([] { ReleasePendingObjects(); });
    other.join();
    EXPECT_EQ(g_poolReleases.load(), 0);
    {
        PurgeShield shield;
        ReleasePendingObjects();
    }
    EXPECT_EQ(g_poolReleases.load(), 0);
    ReleasePendingObjects();
    EXPECT_EQ(g_poolReleases.load(), 1);
    SetPendingPoolPurgeHook(nullptr);
}

} // namespace
