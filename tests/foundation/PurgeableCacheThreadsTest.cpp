// The heap and the purgeable-block cache across threads: the locked heap
// serving several threads; a purge running on another thread while the
// owner allocates, locks, fills, checks, unlocks and frees its blocks (every
// block the owner holds locked keeps its contents, every block it finds gone
// is really gone, and nothing is freed twice); purges from other threads
// that free blocks only, and the pending-record pool released only on the
// main thread. Run under ThreadSanitizer by the tests labelled threads.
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

TEST(AllocationThreadsTest, LockedHeapServesSeveralThreads) {
    CreateHeapLock();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 20000; i++) {
                blocks.push_back(engine_malloc(size_t(16 + (i + t) % 200)));
                if (blocks.size() > 64) {
                    engine_free(blocks.front());
                    blocks.erase(blocks.begin());
                }
            }
            for (void* b : blocks) engine_free(b);
        });
    }
    for (auto& thread : threads) thread.join();
}

// A failed allocation on another thread purges blocks, but leaves the path
// finders (and the record pool) to the main thread's purge.
std::atomic<int> g_finderPurges{0};

TEST(PurgeableCacheThreadsTest, OtherThreadsPurgeOnlyBlocks) {
    g_finderPurges = 0;
    SetPathFinderPurgeHook([] {
        g_finderPurges++;
        return false;
    });
    void* owner = nullptr;
    ASSERT_NE(AllocPurgeableBlock(&owner, 1024), nullptr);
    UnlockPurgeableBlock(&owner);
    std::thread worker([] {
        engine_alloc_fail_next(1);
        engine_free(engine_malloc(16));
    });
    worker.join();
    EXPECT_EQ(g_finderPurges.load(), 0);
    EXPECT_FALSE(LockPurgeableBlock(&owner)); // purged by the worker
    EXPECT_EQ(PurgeMemory(1), 0);
    EXPECT_EQ(g_finderPurges.load(), 1);
    SetPathFinderPurgeHook(nullptr);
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
