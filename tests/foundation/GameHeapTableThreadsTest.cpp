// The game heap's table of addresses from threads at once: enrolled threads
// take and free blocks the arena refuses, across the table's growths and
// shrinks, and free blocks another thread took; every block is recognised
// until it is freed, and the count comes back to where it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

namespace {

TEST(GameHeapTableThreads, BlocksComeAndGoFromThreadsAtOnce)
{
    constexpr int kThreads = 3;
    constexpr size_t kBlocks = 20000;
    // Made before the game runs: the test's own storage is the host's.
    std::vector<std::vector<void*>> taken(kThreads);
    for (auto& blocks : taken)
        blocks.reserve(kBlocks);
    std::atomic<int> unrecognised{0};
    GameHeapSetRunning(true);
    GameHeapRefuseForTesting(true);
    const uint64_t start = GameHeapHeldBytes();

    auto run = [&](auto work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                GameHeapEnrollThread(true);
                work(t);
                GameHeapEnrollThread(false);
            });
        for (std::thread& thread : threads)
            thread.join();
    };
    // Each thread takes its blocks, freeing every third one again at once.
    run([&](int t) {
        for (size_t i = 0; i < kBlocks; i++) {
            void* block = engine_malloc(16 + i % 64);
            if (!block || !GameHeapOwns(block))
                unrecognised++;
            if (i % 3 == 2)
                engine_free(block);
            else
                taken[t].push_back(block);
        }
    });
    // Then frees the blocks of the next one, each still recognised.
    run([&](int t) {
        for (void* block : taken[(t + 1) % kThreads]) {
            if (!GameHeapOwns(block))
                unrecognised++;
            engine_free(block);
        }
    });
    EXPECT_EQ(unrecognised.load(), 0);
    EXPECT_EQ(GameHeapHeldBytes(), start);
    GameHeapRefuseForTesting(false);
    GameHeapSetRunning(false);
}

} // namespace
