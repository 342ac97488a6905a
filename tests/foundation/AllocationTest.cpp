// The allocation wrappers: plain semantics, purge-and-retry with injected
// heap failures, the out-of-memory end in a child process (message, exit
// code 5, no exit handlers), quiet NULLs while shutting down, the exit
// handler and the fresh-pages check.
#include <gtest/gtest.h>

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/PurgeableCache.h"

namespace {

constexpr char kFatalMessage[] = "^Error: Not Enough Memory to execute the game\\s*$";

// Leaves no purgeable block behind for the next test.
class AllocationTest : public ::testing::Test {
protected:
    void TearDown() override {
        engine_alloc_fail_next(0);
        PurgeMemory(INT32_MAX / 4);
        EXPECT_EQ(PurgeableBlockCount(), 0);
    }

    // An unlocked purgeable block of n bytes owned by *owner.
    static void MakePurgeable(void** owner, size_t n) {
        ASSERT_NE(AllocPurgeableBlock(owner, n), nullptr);
        UnlockPurgeableBlock(owner);
    }
};

using AllocationDeathTest = AllocationTest;

TEST_F(AllocationTest, PlainSemantics) {
    char* p = static_cast<char*>(engine_realloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefg", 8);
    p = static_cast<char*>(engine_realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abcdefg");
    EXPECT_EQ(engine_realloc(p, 0), nullptr); // freed

    auto* zeros = static_cast<unsigned char*>(engine_calloc(100, 3));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 300; i++) ASSERT_EQ(zeros[i], 0);
    engine_free(zeros);

    engine_free(nullptr);
    ::operator delete(nullptr);
    int* array = new int[4]{1, 2, 3, 4};
    delete[] array;
    struct alignas(64) Wide {
        char bytes[64];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    delete wide;
    char* quiet = new (std::nothrow) char[32];
    ASSERT_NE(quiet, nullptr);
    delete[] quiet;
}

TEST_F(AllocationTest, FailureIsPurgedAndRetriedUnseen) {
    void* oldest = nullptr;
    void* younger = nullptr;
    MakePurgeable(&oldest, 1024);
    MakePurgeable(&younger, 1024);

    engine_alloc_fail_next(1);
    void* block = engine_malloc(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(oldest, nullptr); // the oldest block made room
    EXPECT_NE(younger, nullptr);
    engine_free(block);

    // A resize keeps the old block valid while it purges and retries.
    char* text = static_cast<char*>(engine_malloc(16));
    std::strcpy(text, "kept");
    engine_alloc_fail_next(1);
    text = static_cast<char*>(engine_realloc(text, 1 << 20));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(younger, nullptr);
    engine_free(text);

    // operator new goes the same way.
    MakePurgeable(&oldest, 256);
    engine_alloc_fail_next(1);
    auto* values = new std::vector<int>(3, 7);
    EXPECT_EQ(oldest, nullptr);
    EXPECT_EQ((*values)[2], 7);
    delete values;
}

TEST_F(AllocationDeathTest, NothingToPurgeEndsWithTheMessageAndCode5) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            engine_alloc_fail_next(1000);
            engine_malloc(64);
        },
        ::testing::ExitedWithCode(5), kFatalMessage);
    // A throwing operator new takes the same end.
    EXPECT_EXIT(
        {
            engine_alloc_fail_next(1000);
            ::operator delete[](::operator new[](10)); // a call, not an expression the compiler may drop
        },
        ::testing::ExitedWithCode(5), kFatalMessage);
    // So does a failure on another thread, without waiting for the mixer.
    EXPECT_EXIT(
        {
            std::thread worker([] {
                engine_alloc_fail_next(1000);
                engine_malloc(64);
            });
            worker.join();
        },
        ::testing::ExitedWithCode(5), kFatalMessage);
}

TEST_F(AllocationDeathTest, OverflowingCallocIsNeverAnUndersizedBlock) {
    // In 32 bits 0x40000001 x 4 would wrap to a 4-byte block.
    EXPECT_EXIT(engine_calloc(SIZE_MAX / 2 + 2, 4), ::testing::ExitedWithCode(5), kFatalMessage);
    EXPECT_EXIT(engine_calloc(size_t(0x40000001), size_t(4) << 32), ::testing::ExitedWithCode(5), kFatalMessage);
}

TEST_F(AllocationDeathTest, ShuttingDownAnswersNullQuietlyAndOperatorNewEndsWithTheMessage) {
    EXPECT_EXIT(
        {
            SetShuttingDown();
            engine_alloc_fail_next(3);
            bool quiet = engine_malloc(64) == nullptr && engine_realloc(nullptr, 64) == nullptr &&
                         engine_calloc(8, 8) == nullptr && engine_calloc(SIZE_MAX, 2) == nullptr &&
                         HandleOutOfMemory(0x80000) == 0;
            _exit(quiet ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "^$");
    // operator new may not answer NULL: it ends the process as a real
    // allocation failure, with the message.
    EXPECT_EXIT(
        {
            SetShuttingDown();
            engine_alloc_fail_next(1);
            ::operator delete(::operator new(sizeof(int)));
            _exit(8);
        },
        ::testing::ExitedWithCode(5), kFatalMessage);
}

// Once the shutdown has begun, no heap gives freed pages back to the system
// (each give-back waits for every core the process ran on): an arena that
// gave its freed pages back at once keeps them from then on. Exits 7 when
// it does.
[[noreturn]] void ChurnAcrossTheShutdown() {
    unsigned arena = 0;
    size_t length = sizeof arena;
    if (mallctl("arenas.create", &arena, &length, nullptr, 0) != 0) _exit(9);
    const std::string prefix = "arena." + std::to_string(arena) + ".";
    ssize_t now = 0;
    for (const char* kind : {"dirty_decay_ms", "muzzy_decay_ms"})
        mallctl((prefix + kind).c_str(), nullptr, nullptr, &now, sizeof now);
    auto purged = [arena] {
        uint64_t epoch = 1, pages = 0, total = 0;
        size_t size = sizeof epoch;
        mallctl("epoch", &epoch, &size, &epoch, size);
        for (const char* kind : {"dirty_purged", "muzzy_purged"}) {
            std::string name = "stats.arenas." + std::to_string(arena) + "." + kind;
            size = sizeof pages;
            if (mallctl(name.c_str(), &pages, &size, nullptr, 0) == 0) total += pages;
        }
        return total;
    };
    auto churn = [arena] {
        const int flags = MALLOCX_ARENA(arena) | MALLOCX_TCACHE_NONE;
        for (int i = 0; i < 8; i++) {
            void* block = mallocx(size_t(4) << 20, flags);
            std::memset(block, 1, size_t(4) << 20);
            dallocx(block, flags);
        }
    };
    churn();
    const uint64_t before = purged();
    SetShuttingDown();
    churn();
    _exit(before > 0 && purged() == before ? 7 : 8);
}

TEST_F(AllocationDeathTest, FromTheShutdownOnFreedPagesStayWithTheProcess) {
    EXPECT_EXIT(ChurnAcrossTheShutdown(), ::testing::ExitedWithCode(7), "^$");
}

TEST_F(AllocationTest, PurgeThatReleasedOnlyOtherObjectsStillRetries) {
    static int calls = 0;
    calls = 0;
    SetPathFinderPurgeHook([] { return ++calls == 1; }); // path finders dropped once
    engine_alloc_fail_next(1);
    void* block = engine_malloc(32);
    SetPathFinderPurgeHook(nullptr);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(calls, 1);
    engine_free(block);
}

TEST_F(AllocationDeathTest, HandleOutOfMemory) {
    void* owner = nullptr;
    MakePurgeable(&owner, 0x1000);
    EXPECT_EQ(HandleOutOfMemory(16), 1);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EXIT(HandleOutOfMemory(0x80000), ::testing::ExitedWithCode(5), kFatalMessage);
}

TEST_F(AllocationDeathTest, ExitHandlerReportsOnlyWhileTheFlagIsSet) {
    EXPECT_TRUE(OutOfMemoryExitFlag());
    EXPECT_EXIT(
        {
            std::atexit(OutOfMemoryExitHandler);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "^Error 2: Not Enough Memory to execute the game\\s*$");
    EXPECT_EXIT(
        {
            std::atexit(OutOfMemoryExitHandler);
            ClearOutOfMemoryExitFlag();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// Audio and video are the player's: the out-of-memory end and the exit
// handler close them through its hook, before the report.
TEST_F(AllocationDeathTest, TheEndClosesMediaThroughThePlayersHookFirst) {
    EXPECT_EXIT(
        {
            SetMediaShutdown([] { std::fputs("media closed\n", stderr); });
            HandleOutOfMemory(0x80000);
        },
        ::testing::ExitedWithCode(5), "^media closed\nError: Not Enough Memory");
    EXPECT_EXIT(
        {
            SetMediaShutdown([] { std::fputs("media closed\n", stderr); });
            std::atexit(OutOfMemoryExitHandler);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "^media closed\nError 2: Not Enough Memory");
}

int64_t g_available = 0;

TEST_F(AllocationTest, FreshPagesPurgeFirstWhenMemoryIsLow) {
    void* owner = nullptr;
    MakePurgeable(&owner, 4096);
    engine_set_available_memory_probe([] { return g_available; });

    g_available = int64_t(64) << 20;
    void* pages = engine_virtual_alloc(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE);
    ASSERT_NE(pages, nullptr);
    static_cast<char*>(pages)[65535] = 1;
    munmap(pages, 65536);
    EXPECT_NE(owner, nullptr);

    g_available = 0x7FFFF; // just below 512 KB
    pages = engine_virtual_alloc(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE);
    ASSERT_NE(pages, nullptr);
    munmap(pages, 65536);
    EXPECT_EQ(owner, nullptr);

    engine_set_available_memory_probe(nullptr);
    pages = engine_virtual_alloc(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE);
    ASSERT_NE(pages, nullptr);
    munmap(pages, 4096);
}

} // namespace
