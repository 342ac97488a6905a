/*
 * Reads jemalloc's per-thread byte counters through pointers obtained once by name, and tests with
 * a trial allocation whether malloc moves them.
 */
#include "support/HeapCount.h"

#include <jemalloc/jemalloc.h>

#include <cstdlib>

namespace {

// Asks for the counter's address, not its value, so later readings need no further mallctl call.
// Null means the name could not be read.
uint64_t* Counter(const char* name)
{
    uint64_t* counter = nullptr;
    size_t size = sizeof counter;
    return mallctl(name, &counter, &size, nullptr, 0) == 0 ? counter : nullptr;
}

} // namespace

bool HeapCounted()
{
    static const bool counted = [] {
        uint64_t* allocated = Counter("thread.allocatedp");
        if (!allocated)
            return false;
        // Through a volatile pointer, so that the pair is not optimised away.
        void* (*volatile take)(size_t) = std::malloc;
        uint64_t before = *allocated;
        void* block = take(4096);
        bool seen = *allocated > before;
        std::free(block);
        return seen;
    }();
    return counted;
}

uint64_t ThreadHeapAllocatedBytes()
{
    // Kept per thread, because the address belongs to the thread that asked.
    thread_local uint64_t* allocated = Counter("thread.allocatedp");
    return allocated ? *allocated : 0;
}

uint64_t ThreadHeapBytes()
{
    thread_local uint64_t* allocated = Counter("thread.allocatedp");
    thread_local uint64_t* deallocated = Counter("thread.deallocatedp");
    return allocated && deallocated ? *allocated - *deallocated : 0;
}
