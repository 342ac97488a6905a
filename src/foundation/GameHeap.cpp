// The game heap's arena and its count; see GameHeap.h.
//
// jemalloc builds. The arena is created over extent hooks that serve it from
// one range of address space reserved at its creation (inaccessible until a
// piece is handed to the arena, which keeps what it was given and reuses
// it): a block is the heap's exactly when its address lies in the range.
// Freed pages are given back by the arena's own decay (its purge hook);
// the shutdown stops that (Allocation.cpp). The main thread frees and
// allocates through an explicit cache of the arena; other threads go to the
// arena directly, as an explicit cache serves one thread only.
//
// Sanitizer builds. Blocks come from the sanitizers' malloc; their addresses
// are kept in an open-addressing table of memory mapped for it (so that the
// table never allocates through the heap it describes), under a lock, at
// O(1) a block however many come and go (its costs are stated below).
//
// Both. A block the arena refuses (its range is spent, the allocator
// refused the arena) comes from the host heap and is adopted: its address
// goes into that table and its usable size into the count, until it is
// freed. A block that cannot be entered is refused.
#include "foundation/GameHeap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if !PEL_GAME_HEAP_TABLE
#include <jemalloc/jemalloc.h>
#endif

namespace game_heap_detail {
std::atomic<bool> running{false};
thread_local bool enrolled = false;
thread_local int32_t paused = 0;
uintptr_t rangeStart = 0;
uintptr_t rangeSize = 0;
std::atomic<size_t> tableBlocks{0};
} // namespace game_heap_detail

namespace {

using namespace game_heap_detail;

std::atomic<int64_t> blockBytes{0};
std::atomic<int64_t> countedBytes{0};

// The static initialisers run on the main thread.
thread_local bool onMainThread = false;
const bool kMainThreadMarked = [] {
    onMainThread = true;
    enrolled = true;
    return true;
}();

} // namespace

namespace {

// The table of addresses: open addressing with linear probing over a power
// of two of slots, 0 marking a free one (a block's address is never 0).
//
// Costs. A block is entered at its home slot or past it, and a leaving
// block's slot is filled again by the next ones of its run that may move
// back to it (deletion by backward shift), so no slot ever marks a block
// that went: the runs are those of the live blocks alone, and with at most
// two thirds of the slots taken a find, an entry and a leave probe a few
// slots on average, whatever came and went before. The table is rebuilt
// only when it grows (past two thirds full, to twice its slots) or shrinks
// (under an eighth full, to half; never below the first size). A rebuild to
// C slots costs O(C); it leaves a third of them taken after a growth, just
// under a quarter after a shrink, so at least C/8 entries or leaves come
// before the next rebuild: each entry or leave pays O(1) for the rebuilds.
constexpr size_t kFirstSlots = 4096;

std::mutex tableLock;
uintptr_t* slots = nullptr;
size_t capacity = 0; // a power of two, or 0 before the first block
int slotBits = 0;    // log2(capacity)
size_t live = 0;     // the blocks held
uint64_t probes = 0; // slots visited, for the tests

size_t HomeIn(uintptr_t address, int bits)
{
    // Every bit of the address stirred into the top ones: the blocks of a
    // heap lie at strides and in runs that a plain product leaves clustered.
    uint64_t x = address;
    x = (x ^ (x >> 33)) * 0xff51afd7ed558ccdull;
    x = (x ^ (x >> 33)) * 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return size_t(x >> (64 - bits));
}

void Place(uintptr_t* into, size_t size, int bits, uintptr_t address)
{
    size_t at = HomeIn(address, bits);
    for (probes++; into[at] != 0; probes++)
        at = (at + 1) & (size - 1);
    into[at] = address;
}

// The table rebuilt at `size` slots; false (the table as it was) when no
// memory can be mapped for it.
bool Rebuild(size_t size)
{
    void* mapped = mmap(nullptr, size * sizeof(uintptr_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    auto* fresh = static_cast<uintptr_t*>(mapped);
    int bits = __builtin_ctzll(size);
    for (size_t i = 0; i < capacity; i++, probes++)
        if (slots[i] != 0)
            Place(fresh, size, bits, slots[i]);
    if (slots)
        munmap(slots, capacity * sizeof(uintptr_t));
    slots = fresh;
    capacity = size;
    slotBits = bits;
    return true;
}

size_t Find(uintptr_t address)
{
    if (capacity == 0)
        return SIZE_MAX;
    for (size_t at = HomeIn(address, slotBits);; at = (at + 1) & (capacity - 1)) {
        probes++;
        if (slots[at] == address)
            return at;
        if (slots[at] == 0)
            return SIZE_MAX;
    }
}

bool Enter(void* block)
{
    std::lock_guard<std::mutex> hold(tableLock);
    if ((live + 1) * 3 > capacity * 2 && !Rebuild(capacity ? capacity * 2 : kFirstSlots))
        return false;
    Place(slots, capacity, slotBits, reinterpret_cast<uintptr_t>(block));
    live++;
    tableBlocks.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void Leave(void* block)
{
    std::lock_guard<std::mutex> hold(tableLock);
    size_t hole = Find(reinterpret_cast<uintptr_t>(block));
    if (hole == SIZE_MAX)
        return;
    // The blocks after the hole in its run move back into it when their
    // home does not lie between the hole and where they stand.
    const size_t mask = capacity - 1;
    for (size_t at = (hole + 1) & mask;; at = (at + 1) & mask) {
        probes++;
        if (slots[at] == 0)
            break;
        size_t home = HomeIn(slots[at], slotBits);
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            slots[hole] = slots[at];
            hole = at;
        }
    }
    slots[hole] = 0;
    live--;
    tableBlocks.fetch_sub(1, std::memory_order_relaxed);
    // A table that could not shrink stays as it is, as correct.
    if (capacity > kFirstSlots && live * 8 < capacity)
        Rebuild(capacity / 2);
}

} // namespace

bool game_heap_detail::TableOwns(const void* block)
{
    if (tableBlocks.load(std::memory_order_relaxed) == 0 || !block)
        return false;
    std::lock_guard<std::mutex> hold(tableLock);
    return Find(reinterpret_cast<uintptr_t>(block)) != SIZE_MAX;
}

namespace {

std::atomic<bool> refusing{false};

// A block of the host heap, zero-filled when asked.
void* HostBlock(size_t size, size_t alignment, bool zero)
{
    if (size == 0)
        size = 1;
    void* block = nullptr;
    if (alignment > sizeof(void*)) {
        if (posix_memalign(&block, alignment, size) != 0)
            return nullptr;
        if (zero)
            std::memset(block, 0, size);
        return block;
    }
    return zero ? std::calloc(1, size) : std::malloc(size);
}

// The game heap's blocks that the table holds: in the sanitizers' builds
// all of them, else those the arena refused.
void* TableAllocate(size_t size, size_t alignment, bool zero)
{
    void* block = HostBlock(size, alignment, zero);
    if (block && !GameHeapAdopt(block)) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void TableFree(void* block)
{
    Leave(block);
    blockBytes.fetch_sub(int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

// A new block entered before the old one goes, so that a block that cannot
// be entered leaves the old one as it was.
void* TableReallocate(void* block, size_t size)
{
    void* moved = TableAllocate(size, 0, false);
    if (!moved)
        return nullptr;
    size_t old = malloc_usable_size(block);
    std::memcpy(moved, block, old < size ? old : size);
    TableFree(block);
    return moved;
}

} // namespace

bool GameHeapAdopt(void* block)
{
    if (!Enter(block))
        return false;
    blockBytes.fetch_add(int64_t(malloc_usable_size(block)), std::memory_order_relaxed);
    return true;
}

uint64_t GameHeapTableProbesForTesting()
{
    std::lock_guard<std::mutex> hold(tableLock);
    return probes;
}

void GameHeapRefuseForTesting(bool refuse)
{
    refusing.store(refuse, std::memory_order_relaxed);
}

#if !PEL_GAME_HEAP_TABLE

namespace {

constexpr size_t kPage = 4096;
// The range: well past the cap's ceiling and what passes it on the way to a
// refusal; a system that refuses so much address space gets less.
constexpr size_t kRangeSizes[] = {size_t(8) << 30, size_t(2) << 30, size_t(512) << 20};

std::once_flag created;
bool ready = false;
unsigned arenaIndex = 0;
int mainFlags = 0;
int otherFlags = 0;

std::mutex rangeLock; // the hooks' bump pointer; the arena may grow from two threads
uintptr_t rangeNext = 0;

bool InRange(const void* address, size_t size)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    return a - rangeStart < rangeSize && size <= rangeStart + rangeSize - a;
}

void* HookAlloc(extent_hooks_t*, void* newAddress, size_t size, size_t alignment, bool* zero, bool* commit,
                unsigned)
{
    if (size == 0 || (size & (kPage - 1)) != 0 || alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment < kPage)
        alignment = kPage;
    std::lock_guard<std::mutex> hold(rangeLock);
    uintptr_t start = (rangeNext + alignment - 1) & ~uintptr_t(alignment - 1);
    uintptr_t end = rangeStart + rangeSize;
    if ((newAddress && reinterpret_cast<uintptr_t>(newAddress) != start) || start > end || size > end - start)
        return nullptr;
    if (mprotect(reinterpret_cast<void*>(start), size, PROT_READ | PROT_WRITE) != 0)
        return nullptr;
    // Pages between the old bump and an aligned start stay reserved, unused.
    rangeNext = start + size;
    *zero = true;
    *commit = true;
    return reinterpret_cast<void*>(start);
}

// What the arena was given it keeps: its extents are retained, not unmapped.
bool HookDalloc(extent_hooks_t*, void*, size_t, bool, unsigned)
{
    return true;
}

void HookDestroy(extent_hooks_t*, void* address, size_t size, bool, unsigned)
{
    if (InRange(address, size))
        madvise(address, size, MADV_DONTNEED);
}

bool HookCommit(extent_hooks_t*, void* address, size_t size, size_t offset, size_t length, unsigned)
{
    if (!InRange(address, size) || offset > size || length > size - offset)
        return true;
    return mprotect(static_cast<char*>(address) + offset, length, PROT_READ | PROT_WRITE) != 0;
}

// Pages stay committed; the arena purges them instead.
bool HookDecommit(extent_hooks_t*, void*, size_t, size_t, size_t, unsigned)
{
    return true;
}

bool HookPurgeForced(extent_hooks_t*, void* address, size_t size, size_t offset, size_t length, unsigned)
{
    if (!InRange(address, size) || offset > size || length > size - offset)
        return true;
    return madvise(static_cast<char*>(address) + offset, length, MADV_DONTNEED) != 0;
}

bool HookSplit(extent_hooks_t*, void* address, size_t size, size_t, size_t, bool, unsigned)
{
    return !InRange(address, size);
}

bool HookMerge(extent_hooks_t*, void* a, size_t sizeA, void* b, size_t sizeB, bool, unsigned)
{
    return !InRange(a, sizeA) || !InRange(b, sizeB) || static_cast<char*>(a) + sizeA != static_cast<char*>(b);
}

extent_hooks_t hooks = {
    HookAlloc, HookDalloc, HookDestroy, HookCommit, HookDecommit,
    nullptr, // purge_lazy: freed pages are purged for good
    HookPurgeForced, HookSplit, HookMerge,
};

void Create()
{
    void* range = MAP_FAILED;
    size_t size = 0;
    for (size_t want : kRangeSizes) {
        range = mmap(nullptr, want, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range != MAP_FAILED) {
            size = want;
            break;
        }
    }
    if (range == MAP_FAILED) {
        std::fputs("Game memory: no address space for the game heap; its objects come from the host heap, "
                   "counted as the game's\n",
                   stderr);
        return;
    }
    rangeNext = reinterpret_cast<uintptr_t>(range);
    // Published before the arena exists: nothing lies in the range yet.
    rangeStart = rangeNext;
    rangeSize = size;
    extent_hooks_t* given = &hooks;
    size_t length = sizeof arenaIndex;
    unsigned cache = 0;
    size_t cacheLength = sizeof cache;
    if (mallctl("arenas.create", &arenaIndex, &length, &given, sizeof given) != 0 ||
        mallctl("tcache.create", &cache, &cacheLength, nullptr, 0) != 0) {
        std::fputs("Game memory: the allocator refused the game heap; its objects come from the host heap, "
                   "counted as the game's\n",
                   stderr);
        return;
    }
    mainFlags = MALLOCX_ARENA(arenaIndex) | MALLOCX_TCACHE(cache);
    otherFlags = MALLOCX_ARENA(arenaIndex) | MALLOCX_TCACHE_NONE;
    ready = true;
}

bool Ready()
{
    std::call_once(created, Create);
    return ready;
}

int Flags()
{
    return onMainThread ? mainFlags : otherFlags;
}

} // namespace

void* GameHeapAllocate(size_t size, size_t alignment, bool zero)
{
    if (refusing.load(std::memory_order_relaxed) || !Ready())
        return nullptr;
    int flags = Flags() | (zero ? MALLOCX_ZERO : 0) | (alignment > 1 ? MALLOCX_ALIGN(alignment) : 0);
    void* block = mallocx(size ? size : 1, flags);
    if (!block)
        return nullptr;
    blockBytes.fetch_add(int64_t(sallocx(block, 0)), std::memory_order_relaxed);
    return block;
}

void GameHeapFree(void* block)
{
    if (!InRange(block, 1)) {
        TableFree(block);
        return;
    }
    blockBytes.fetch_sub(int64_t(sallocx(block, 0)), std::memory_order_relaxed);
    dallocx(block, Flags());
}

void* GameHeapReallocate(void* block, size_t size)
{
    if (!InRange(block, 1))
        return TableReallocate(block, size);
    size_t before = sallocx(block, 0);
    void* moved = rallocx(block, size ? size : 1, Flags());
    if (!moved)
        return nullptr;
    blockBytes.fetch_add(int64_t(sallocx(moved, 0)) - int64_t(before), std::memory_order_relaxed);
    return moved;
}

size_t GameHeapBlockSize(const void* block)
{
    return InRange(block, 1) ? sallocx(block, 0) : malloc_usable_size(const_cast<void*>(block));
}

size_t GameHeapUsableSize(size_t request)
{
    return request == 0 ? 0 : nallocx(request, 0);
}

int GameHeapArena()
{
    return Ready() ? int(arenaIndex) : -1;
}

#else // PEL_GAME_HEAP_TABLE

void* GameHeapAllocate(size_t size, size_t alignment, bool zero)
{
    if (refusing.load(std::memory_order_relaxed))
        return nullptr;
    return TableAllocate(size, alignment, zero);
}

void GameHeapFree(void* block)
{
    TableFree(block);
}

void* GameHeapReallocate(void* block, size_t size)
{
    return TableReallocate(block, size);
}

size_t GameHeapBlockSize(const void* block)
{
    return malloc_usable_size(const_cast<void*>(block));
}

size_t GameHeapUsableSize(size_t request)
{
    return request;
}

int GameHeapArena()
{
    return -1;
}

#endif // PEL_GAME_HEAP_TABLE


void GameHeapSetRunning(bool on)
{
    running.store(on, std::memory_order_relaxed);
}

void GameHeapEnrollThread(bool on)
{
    enrolled = on;
}

uint64_t GameHeapHeldBytes()
{
    int64_t held = blockBytes.load(std::memory_order_relaxed) + countedBytes.load(std::memory_order_relaxed);
    return held > 0 ? uint64_t(held) : 0;
}

void GameHeapCount(int64_t bytes)
{
    countedBytes.fetch_add(bytes, std::memory_order_relaxed);
}
