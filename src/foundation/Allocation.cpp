// The allocation wrappers over the process's heap, the out-of-memory end and
// the replaced global operator new and delete.
//
// The heap lock is held only around the heap call itself, never across a
// purge or the message; the purge therefore runs on whichever thread's
// request failed, without any lock held. A failed request is retried for as
// long as each purge releases something: a purge that drops only path
// finders or pooled records can still make room for a small request.
//
// While a game runs, the requests of its threads go to the game heap
// (GameHeap.h) before the host heap: a request the game heap cannot serve
// falls back to the host heap, and its blocks go back to it wherever they
// are freed.
#include "foundation/Allocation.h"

#include <fcntl.h>
#include <jemalloc/jemalloc.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "device/ConfinedFiles.h"
#include "device/MessageBox.h"
#include "foundation/GameHeap.h"
#include "foundation/ProcessLimits.h"
#include "foundation/PurgeableCache.h"

// How the allocator is set up, read at its start (before the first
// allocation of the process, a library's constructor's as much as ours): a
// thread's first allocation must never need memory that no caller can be
// told of. jemalloc by default gives a new thread an arena of its own (up to
// four a core) and a thread cache, both made at that first allocation. An
// arena it cannot make leaves the thread with none, and a cache whose
// storage it cannot get is left empty but in use: either way the next
// allocation of the thread faults inside the allocator (a null arena's
// lock; an empty cache's null stack) rather than fail, in SDL's audio
// thread, in the path worker, or at the start of the process under a small
// data limit. With one arena, which every thread shares and which exists
// before any thread starts, and no automatic thread caches (the start-up
// thread's alone is made, before any other thread exists: see
// KeepStartThreadCache), a thread's first allocation takes nothing but the
// memory it asks for, and a refusal comes back as NULL, which the wrappers
// answer. No background thread purges.
// What the caches saved, explicit caches give back where it counts: the
// wrappers' own (HostFlags below), the game heap's and the script
// region's, whose arenas are made explicitly too (GameHeap.cpp,
// script_space.cpp); each is made whole or refused, and a refusal is
// answered where it is asked for. A MALLOC_CONF in the environment is
// read after this and can undo it.
const char* malloc_conf = "narenas:1,tcache:false,background_thread:false";

namespace {

// Larger than any heap here can give; such a request fails without asking
// the heap (AddressSanitizer's heap would stop the program instead).
constexpr size_t kLargestRequest = size_t(1) << 40;
constexpr int32_t kLowMemory = 0x80000;
constexpr char kOutOfMemoryText[] = "Not Enough Memory to execute the game";

std::mutex g_heapLock;
std::atomic<bool> g_heapLockOn{false};
std::atomic<bool> g_shuttingDown{false};
std::atomic<bool> g_outOfMemoryExit{true};
std::atomic<int32_t> g_failNext{0};
std::atomic<int32_t> g_failSkip{0};
std::atomic<int64_t (*)()> g_memoryProbe{nullptr};
std::atomic<void (*)()> g_mediaShutdown{nullptr};
// Static initialisation runs on the start-up thread, the player's main thread.
const pthread_t g_mainThread = pthread_self();

class HeapLock {
public:
    HeapLock() : on_(g_heapLockOn.load(std::memory_order_acquire)) {
        if (on_) g_heapLock.lock();
    }
    ~HeapLock() {
        if (on_) g_heapLock.unlock();
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    bool on_;
};

bool InjectedFailure() {
    if (g_failNext.load(std::memory_order_relaxed) <= 0) return false;
    if (g_failSkip.load(std::memory_order_relaxed) > 0 && g_failSkip.fetch_sub(1) > 0) return false;
    return g_failNext.fetch_sub(1, std::memory_order_relaxed) > 0;
}

// The host heap's calls. Where jemalloc is the process's allocator, each
// thread that allocates through the wrappers gets an explicit cache of its
// own at its first request (the automatic caches are off, see malloc_conf):
// a cache is made whole or not at all, so a thread whose cache cannot be
// made allocates without one, and the cache goes with the thread. Under the
// sanitizers, whose malloc is their own, the C library's calls.
#if !PEL_GAME_HEAP_TABLE
// The calling thread's cache flags; 0 until its first request.
thread_local int t_hostFlags = 0;

// The start-up thread (the main thread) alone keeps jemalloc's automatic
// cache and with it the plain calls' fast path, which takes a block in a
// few nanoseconds where an explicit cache's takes tens: the cache is made
// before any library's constructor, while that thread is the process's only
// one, once a mapping of kCacheRoom shows that the limits leave room for
// the allocator's start and the cache whole. Under tighter limits the
// thread goes without, as every other thread does.
constexpr size_t kCacheRoom = size_t(16) << 20;
thread_local bool t_automaticCache = false;

void KeepStartThreadCache(int, char**, char**)
{
    if (!RoomToMap(kCacheRoom))
        return;
    bool enabled = true;
    t_automaticCache = mallctl("thread.tcache.enabled", nullptr, nullptr, &enabled, sizeof enabled) == 0;
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kKeepStartThreadCache)(int, char**, char**) =
    KeepStartThreadCache;

// A thread's cache goes when the thread ends (its key's destructor, which
// the main thread never runs: its cache stays to the process's end, whose
// exit handlers may still allocate).
void DestroyHostCache(void* idPlusOne)
{
    t_hostFlags = MALLOCX_TCACHE_NONE;
    unsigned id = unsigned(reinterpret_cast<uintptr_t>(idPlusOne) - 1);
    mallctl("tcache.destroy", nullptr, nullptr, &id, sizeof id);
}

int HostFlags()
{
    if (t_hostFlags != 0)
        return t_hostFlags;
    static pthread_key_t key;
    static const bool keyed = pthread_key_create(&key, DestroyHostCache) == 0;
    unsigned id = 0;
    size_t length = sizeof id;
    t_hostFlags = MALLOCX_TCACHE_NONE;
    if (keyed && mallctl("tcache.create", &id, &length, nullptr, 0) == 0) {
        if (pthread_setspecific(key, reinterpret_cast<void*>(uintptr_t(id) + 1)) == 0)
            t_hostFlags = MALLOCX_TCACHE(id);
        else
            mallctl("tcache.destroy", nullptr, nullptr, &id, sizeof id);
    }
    return t_hostFlags;
}

void* HostMalloc(size_t size, size_t alignment, bool zero)
{
    int flags = (zero ? MALLOCX_ZERO : 0) | (alignment ? MALLOCX_ALIGN(alignment) : 0);
    if (t_automaticCache)
        return flags == 0 ? std::malloc(size ? size : 1) : mallocx(size ? size : 1, flags);
    return mallocx(size ? size : 1, flags | HostFlags());
}

void* HostRealloc(void* block, size_t size)
{
    if (t_automaticCache)
        return std::realloc(block, size ? size : 1);
    return block ? rallocx(block, size ? size : 1, HostFlags()) : HostMalloc(size, 0, false);
}

void HostFree(void* block)
{
    if (t_automaticCache)
        std::free(block);
    else
        dallocx(block, HostFlags());
}
#else
void* HostMalloc(size_t size, size_t alignment, bool zero)
{
    if (alignment) {
        void* block = nullptr;
        return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
    }
    return zero ? std::calloc(1, size) : std::malloc(size);
}

void* HostRealloc(void* block, size_t size)
{
    return std::realloc(block, size);
}

void HostFree(void* block)
{
    std::free(block);
}
#endif

// One heap request, to the game heap while it serves the thread, else to
// the host heap under the lock; a request beyond the largest size, or one
// the testing seam fails, is refused without asking either. A block the
// game heap's arena refuses comes from the host heap, adopted by the game
// heap so that it counts against the game's limit.
template <typename Call>
void* HeapRequest(size_t size, size_t alignment, bool zero, Call call) {
    if (size > kLargestRequest || InjectedFailure()) return nullptr;
    const bool game = GameHeapServes();
    if (game)
        if (void* block = GameHeapAllocate(size, alignment, zero)) return block;
    HeapLock lock;
    void* block = call();
    if (game && block != nullptr && !GameHeapAdopt(block)) {
        HostFree(block);
        return nullptr;
    }
    return block;
}

// The purge asks for at least one byte: a purge for nothing would count as
// met and a zero-size request that keeps failing would retry for ever.
int32_t PurgeRequest(size_t size) {
    if (size == 0) return 1;
    return size > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
}

void CloseMedia() {
    if (void (*shutdown)() = g_mediaShutdown.load()) shutdown();
}

// Ends the process at once: exit handlers and static destructors do not run.
// The files being written are dropped (their temporaries removed; the files
// they were to replace stay whole). Audio and video are closed only on the
// main thread; on the audio thread closing the mixer would wait for that
// very thread.
[[noreturn]] void OutOfMemoryEnd() {
    g_outOfMemoryExit.store(false);
    confined_remove_own_temps();
    if (IsMainThread()) CloseMedia();
    ShowMessageBox(kOutOfMemoryText, "Error", kMessageBoxStop);
    _exit(5);
}

// Runs a heap request until it is met: a failure purges and retries while
// the purge releases something, returns NULL while shutting down, and ends
// the process when nothing more can be released.
template <typename Call>
void* Obtain(size_t size, size_t alignment, bool zero, Call call) {
    for (;;) {
        void* block = HeapRequest(size, alignment, zero, call);
        if (block != nullptr) return block;
        if (IsShuttingDown()) return nullptr;
        if (!PurgeMemoryForRetry(PurgeRequest(size))) OutOfMemoryEnd();
    }
}

void* ObtainAligned(size_t size, std::align_val_t alignment) {
    size_t align = size_t(alignment) < sizeof(void*) ? sizeof(void*) : size_t(alignment);
    return Obtain(size, align, false, [=] { return HostMalloc(size, align, false); });
}

// MemAvailable of /proc/meminfo in bytes, or -1. Reads into a fixed buffer:
// it runs when memory is short.
int64_t ReadAvailableMemory() {
    int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    ssize_t got = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* line = std::strstr(text, "MemAvailable:");
    if (line == nullptr) return -1;
    return std::strtoll(line + std::strlen("MemAvailable:"), nullptr, 10) * 1024;
}

} // namespace

// operator new may not answer NULL: a request refused while shutting down
// ends the process as any other allocation failure does, with its message
// (the shutdown puts the game's files in place before anything that can be
// refused).
void* engine_require(void* block) {
    if (block == nullptr) OutOfMemoryEnd();
    return block;
}

bool engine_require_thread(bool (*start)(void* context), void* context) {
    // What the purge asks for: a stack of the system's default size.
    constexpr size_t kThreadStack = size_t(8) << 20;
    for (;;) {
        if (start(context)) return true;
        if (IsShuttingDown()) return false;
        if (!PurgeMemoryForRetry(PurgeRequest(kThreadStack))) OutOfMemoryEnd();
    }
}

void* engine_malloc(size_t size) {
    return Obtain(size, 0, false, [size] { return HostMalloc(size, 0, false); });
}

void engine_free(void* block) {
    if (block == nullptr) return;
    if (GameHeapOwns(block)) {
        GameHeapFree(block);
        return;
    }
    HeapLock lock;
    HostFree(block);
}

namespace {

// A copy of the block's first bytes (at most its usable size) in a block of
// `size` from the heap that serves the thread; the old block goes.
void* MoveBlock(void* block, size_t usable, size_t size) {
    void* moved = engine_malloc(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, usable < size ? usable : size);
    engine_free(block);
    return moved;
}

} // namespace

void* engine_realloc(void* block, size_t size) {
    if (size == 0) {
        engine_free(block);
        return nullptr;
    }
    if (block != nullptr && GameHeapOwns(block)) {
        if (void* moved = GameHeapReallocate(block, size)) return moved;
        return MoveBlock(block, GameHeapBlockSize(block), size);
    }
    // A running game's growth of a host block is the game's.
    if (block != nullptr && GameHeapServes()) return MoveBlock(block, malloc_usable_size(block), size);
    return Obtain(size, 0, false, [block, size] { return HostRealloc(block, size); });
}

void* engine_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        if (IsShuttingDown()) return nullptr;
        OutOfMemoryEnd();
    }
    return Obtain(count * size, 0, true, [count, size] { return HostMalloc(count * size, 0, true); });
}

void* engine_virtual_alloc(void* address, size_t size, int protection, int flags) {
    int64_t (*probe)() = g_memoryProbe.load();
    int64_t available = probe != nullptr ? probe() : ReadAvailableMemory();
    if (available >= 0 && available < kLowMemory) PurgeMemory(kLowMemory);
    void* pages = ::mmap(address, size, protection, flags | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void CreateHeapLock() {
    g_heapLockOn.store(true, std::memory_order_release);
}

// Every arena of the allocator keeps its freed pages from now on: giving
// them back (madvise) waits for every core the process ran on, and at the
// end of the process it gains nothing.
static void HoldFreedPages() {
    unsigned arenas = 0;
    size_t length = sizeof arenas;
    if (mallctl("arenas.narenas", &arenas, &length, nullptr, 0) != 0) return;
    ssize_t never = -1;
    char name[64];
    for (unsigned i = 0; i < arenas; i++)
        for (const char* kind : {"dirty_decay_ms", "muzzy_decay_ms"}) {
            std::snprintf(name, sizeof name, "arena.%u.%s", i, kind);
            mallctl(name, nullptr, nullptr, &never, sizeof never);
        }
}

void SetShuttingDown() {
    g_shuttingDown.store(true);
    HoldFreedPages();
}

bool IsShuttingDown() {
    return g_shuttingDown.load(std::memory_order_relaxed);
}

void ClearOutOfMemoryExitFlag() {
    g_outOfMemoryExit.store(false);
}

bool OutOfMemoryExitFlag() {
    return g_outOfMemoryExit.load();
}

int HandleOutOfMemory(int32_t bytes) {
    if (IsShuttingDown()) return 0;
    if (PurgeMemoryForRetry(bytes)) return 1;
    OutOfMemoryEnd();
}

void OutOfMemoryExitHandler() {
    if (!g_outOfMemoryExit.load()) return;
    CloseMedia();
    ShowMessageBox(kOutOfMemoryText, "Error 2", kMessageBoxStop);
    g_outOfMemoryExit.store(false);
}

void SetMediaShutdown(void (*shutdown)()) {
    g_mediaShutdown.store(shutdown);
}

bool IsMainThread() {
    return pthread_equal(pthread_self(), g_mainThread) != 0;
}

void engine_alloc_fail_next(int32_t n, int32_t skip) {
    g_failNext.store(0);
    g_failSkip.store(skip < 0 ? 0 : skip);
    g_failNext.store(n < 0 ? 0 : n);
}

bool engine_alloc_failures_pending() {
    return g_failNext.load() > 0;
}

void engine_set_available_memory_probe(int64_t (*probe)()) {
    g_memoryProbe.store(probe);
}

// The global operator new and delete, all forms, on the wrappers.

void* operator new(std::size_t size) {
    return engine_require(engine_malloc(size));
}

void* operator new[](std::size_t size) {
    return engine_require(engine_malloc(size));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return engine_malloc(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return engine_malloc(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return engine_require(ObtainAligned(size, alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return engine_require(ObtainAligned(size, alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return ObtainAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return ObtainAligned(size, alignment);
}

void operator delete(void* block) noexcept {
    engine_free(block);
}

void operator delete[](void* block) noexcept {
    engine_free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    engine_free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    engine_free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    engine_free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    engine_free(block);
}

void operator delete(void* block, std::align_val_t) noexcept {
    engine_free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept {
    engine_free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    engine_free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    engine_free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    engine_free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    engine_free(block);
}
