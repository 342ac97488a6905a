// How the process's allocator is set up (Allocation.cpp): a thread's first
// allocation, at any time, takes nothing but the memory it asks for, and a
// refusal comes back as NULL. jemalloc's defaults made an arena and a
// thread cache for each new thread at that first allocation; when the
// system refused their memory, the thread's next allocation faulted inside
// the allocator (the player's audio thread and path worker under an
// address-space limit, the runner's start under a data limit).
//
// The settings are read back from the allocator itself, and the two
// refusals are made real in processes of their own (forked): the address
// space is limited to what the process maps, a new thread's stack and a
// little more, so that the thread starts but whatever its first allocation
// needs beyond that is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jemalloc/jemalloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Allocation.h"
#include "support/SanitizedBuild.h"

namespace {

template <typename T>
T Option(const char* name)
{
    T value{};
    size_t length = sizeof value;
    EXPECT_EQ(mallctl(name, &value, &length, nullptr, 0), 0) << name;
    return value;
}

// The allocator runs with one automatic arena, no automatic thread caches
// and no background threads; threads that allocate make no arena and have
// no cache of their own.
TEST(AllocatorSetup, OneArenaForEveryThreadAndNoCacheMadeAtAThreadsFirstAllocation)
{
    EXPECT_EQ(Option<unsigned>("opt.narenas"), 1u);
    EXPECT_FALSE(Option<bool>("opt.tcache"));
    EXPECT_FALSE(Option<bool>("opt.background_thread"));
    EXPECT_FALSE(Option<bool>("background_thread"));
    const unsigned arenas = Option<unsigned>("arenas.narenas");
    std::vector<std::thread> threads;
    std::vector<char> cached(8, 1);
    std::vector<unsigned> used(8, 99);
    for (size_t i = 0; i < cached.size(); i++)
        threads.emplace_back([&, i] {
            std::free(std::malloc(100 + i));
            delete new int(1);
            bool enabled = true;
            size_t length = sizeof enabled;
            mallctl("thread.tcache.enabled", &enabled, &length, nullptr, 0);
            cached[i] = enabled;
            length = sizeof used[i];
            mallctl("thread.arena", &used[i], &length, nullptr, 0);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Option<unsigned>("arenas.narenas"), arenas) << "a thread made an arena";
    for (size_t i = 0; i < cached.size(); i++) {
        EXPECT_FALSE(cached[i]) << "thread " << i;
        EXPECT_EQ(used[i], 0u) << "thread " << i;
    }
}

// The start-up thread, whose cache is made before any other thread exists
// and any library's constructor runs, keeps jemalloc's automatic cache when
// the limits leave room for it (this test's process has room); its blocks
// go back from any thread.
TEST(AllocatorSetup, TheStartUpThreadKeepsItsAutomaticCache)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' heap is not jemalloc's";
    EXPECT_TRUE(Option<bool>("thread.tcache.enabled"));
    void* block = engine_malloc(48);
    ASSERT_NE(block, nullptr);
    std::thread([block] {
        engine_free(block);
        void* own = engine_malloc(48);
        std::thread([own] { engine_free(own); }).join();
    }).join();
    void* other = nullptr;
    std::thread([&other] { other = engine_malloc(4000); }).join();
    ASSERT_NE(other, nullptr);
    other = engine_realloc(other, 9000);
    ASSERT_NE(other, nullptr);
    engine_free(other);
}

// The bytes the process maps now, read without the heap.
size_t MappedBytes()
{
    char text[128] = {};
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 ? std::strtoul(text, nullptr, 10) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

void LimitAddressSpace(size_t bytes)
{
    const rlimit space{bytes, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &space) != 0)
        std::_Exit(90);
}

// What a new thread's first allocations got.
enum ThreadOutcome { kAllocated = 0, kRefused = 1, kNoThread = 2 };

// A small block, then one larger than the room the limits leave.
void* AllocateTwice(void*)
{
    void* small = std::malloc(100);
    void* large = std::malloc(size_t(8) << 20);
    return reinterpret_cast<void*>(uintptr_t(small && large ? kAllocated : kRefused));
}

// Starts a thread whose stack fits in the room left and `slack` bytes more,
// and ends with what its allocations got.
[[noreturn]] void ThreadWithRoomFor(size_t slack)
{
    pthread_attr_t attributes;
    size_t stack = 0;
    if (pthread_getattr_default_np(&attributes) != 0 || pthread_attr_getstacksize(&attributes, &stack) != 0)
        std::_Exit(91);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    LimitAddressSpace(MappedBytes() + stack + page + slack);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, AllocateTwice, nullptr) != 0)
        std::_Exit(kNoThread);
    void* outcome = nullptr;
    pthread_join(thread, &outcome);
    std::_Exit(int(reinterpret_cast<uintptr_t>(outcome)));
}

// Takes every block the heap can give below a limit of `room` bytes more
// than the process maps, from 1 MiB down to 8 bytes, so that the heap has
// no free storage left, then starts the thread as above.
[[noreturn]] void ThreadAfterTheHeapIsFull(size_t slack)
{
    LimitAddressSpace(MappedBytes() + (size_t(64) << 20));
    for (size_t size = size_t(1) << 20; size >= 8; size /= 2)
        while (std::malloc(size) != nullptr) {
        }
    ThreadWithRoomFor(slack);
}

// Runs `child` in a forked process for each slack from 0 to 4 MiB in steps
// of 128 KiB; the outcomes, -1 for a process that a signal ended.
std::vector<int> OutcomesOverSlacks(void (*child)(size_t))
{
    std::vector<int> outcomes;
    for (size_t slack = 0; slack <= (size_t(4) << 20); slack += size_t(128) << 10) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);
            child(slack);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        outcomes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    }
    return outcomes;
}

std::string Describe(const std::vector<int>& outcomes)
{
    std::string text;
    for (size_t i = 0; i < outcomes.size(); i++)
        text += std::to_string(i * 128) + " KiB: " + std::to_string(outcomes[i]) + "\n";
    return text;
}

struct RefusalCase {
    const char* name;
    void (*child)(size_t);
};

class NewThreadRefused : public ::testing::TestWithParam<RefusalCase> {};

// Every child ends by itself with what its thread got, never by a signal,
// and somewhere in the sweep a started thread was refused its allocations.
TEST_P(NewThreadRefused, AThreadsFirstAllocationIsRefusedWithNullNeverAFault)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' heap is not jemalloc's, and their shadow needs more address space than "
                        "any such limit leaves";
    const std::vector<int> outcomes = OutcomesOverSlacks(GetParam().child);
    bool refused = false;
    for (int outcome : outcomes) {
        EXPECT_TRUE(outcome == kAllocated || outcome == kRefused || outcome == kNoThread) << Describe(outcomes);
        refused = refused || outcome == kRefused;
    }
    EXPECT_TRUE(refused) << "no thread started and was refused:\n" << Describe(outcomes);
}

INSTANTIATE_TEST_SUITE_P(Refusals, NewThreadRefused,
                         ::testing::Values(RefusalCase{"NoRoomForAnArena", ThreadWithRoomFor},
                                           RefusalCase{"NoRoomForACache", ThreadAfterTheHeapIsFull}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

} // namespace
