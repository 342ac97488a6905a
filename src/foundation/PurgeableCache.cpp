// PurgeableCache: the purge list, the cache total and PurgeMemory.
//
// The list is changed by the main thread (new blocks) and by purges on any
// thread, so every change of it runs under the list lock, and so does every
// step of an owner that reads its block pointer or a record's lock. A purge that
// starts on a thread which already holds that lock (an allocation inside a
// push onto the list failed) goes on without taking it: a push allocates its
// node before it links it, so the list is whole at that moment, and the
// block being registered is not in it yet.
#include "foundation/PurgeableCache.h"


#include <atomic>
#include <mutex>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

namespace {

// Defined before the list, which takes it as it goes.
std::mutex g_listLock;

// The purge list. When it goes at exit it frees the records of blocks whose
// owners released them, which would otherwise wait for a purge that never
// comes; the records of live blocks stay with their blocks.
class PurgeList : public PurgeableBlockList {
public:
    constexpr PurgeList() = default;
    ~PurgeList() override;
};

constinit PurgeList g_purgeList;
int64_t g_cacheTotal = 0;
thread_local bool t_holdsList = false;
thread_local bool t_inPurge = false;
thread_local int32_t t_shieldDepth = 0;

std::atomic<PurgeReleaseHook> g_pathFinderHook{nullptr};
std::atomic<PurgeReleaseHook> g_pendingPoolHook{nullptr};
std::atomic<void (*)(SDL_Surface*)> g_surfaceRelease{nullptr};

void FreeSurface(SDL_Surface* surface) {
    if (void (*release)(SDL_Surface*) = g_surfaceRelease.load()) release(surface);
}

// Holds the list lock unless this thread holds it already.
class ListGuard {
public:
    ListGuard() : taken_(!t_holdsList) {
        if (taken_) {
            g_listLock.lock();
            t_holdsList = true;
        }
    }
    ~ListGuard() {
        if (taken_) {
            t_holdsList = false;
            g_listLock.unlock();
        }
    }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;

private:
    bool taken_;
};

PurgeList::~PurgeList() {
    ListGuard guard;
    for (Node* node = head; node != nullptr; node = node->next) {
        if (node->value->owner == nullptr && node->value->surface == nullptr) engine_free(node->value);
    }
    Clear();
}

PurgeableBlock** HeaderOf(void* block) {
    return reinterpret_cast<PurgeableBlock**>(static_cast<char*>(block) - kPurgeableHeaderSize);
}

// Detaches a live block from its record and frees it (header included).
void ReleaseBlock(void* block) {
    PurgeableBlock** header = HeaderOf(block);
    PurgeableBlock* record = *header;
    if (record != nullptr) {
        if (record->owner != nullptr) *record->owner = nullptr;
        record->owner = nullptr;
        record->locked = 0;
        if (record->surface != nullptr) {
            FreeSurface(record->surface);
            record->surface = nullptr;
        }
    }
    *header = nullptr;
    engine_free(header);
}

// Whether this thread may release the path finders and the record pool: the
// main thread only, outside a PurgeShield, and not while it holds the list
// lock (a hook may wait for a lock whose holder waits for the list).
bool MayReleaseOthers() {
    return IsMainThread() && t_shieldDepth == 0 && !t_holdsList;
}

struct PurgeOutcome {
    int64_t freed = 0;     // bytes of live blocks freed
    bool released = false; // anything at all was released
};

PurgeOutcome Purge(int64_t wanted) {
    PurgeOutcome out;
    // An allocation that fails inside a purge finds nothing more to purge.
    if (t_inPurge) return out;
    t_inPurge = true;

    if (MayReleaseOthers()) {
        PurgeReleaseHook pathFinders = g_pathFinderHook.load();
        if (pathFinders != nullptr && pathFinders()) out.released = true;
        PurgeReleaseHook pool = g_pendingPoolHook.load();
        if (pool != nullptr && pool()) out.released = true;
    }

    {
        ListGuard guard;
        while (g_purgeList.head != nullptr && out.freed < 2 * wanted) {
            PurgeableBlock* record = g_purgeList.head->value;
            if (record->locked) break;
            if (record->owner != nullptr && *record->owner != nullptr) {
                ReleaseBlock(*record->owner);
                out.freed += record->size;
            }
            if (record->surface != nullptr) FreeSurface(record->surface);
            g_cacheTotal -= record->size;
            engine_free(record);
            g_purgeList.PopFront();
            out.released = true;
        }
    }

    t_inPurge = false;
    return out;
}

} // namespace

void* AllocPurgeableBlock(void** owner, size_t n) {
    // Data read again from the package, capped here: not the game's objects.
    GameHeapPause packageData;
    // Keep the cache near its limit: each step frees the oldest unlocked
    // blocks up to 2 MB; a step that drops nothing ends the loop.
    for (;;) {
        int32_t listed;
        {
            ListGuard guard;
            listed = g_purgeList.count;
            if (g_cacheTotal <= kPurgeableCacheLimit || g_purgeList.head == nullptr ||
                g_purgeList.head->value->locked) {
                break;
            }
        }
        PurgeMemory(kPurgeableCacheStep);
        ListGuard guard;
        if (g_purgeList.count == listed) break;
    }

    *owner = nullptr;
    if (n > SIZE_MAX - kPurgeableHeaderSize) n = SIZE_MAX - kPurgeableHeaderSize;
    size_t size = n + kPurgeableHeaderSize;
    char* base = static_cast<char*>(engine_malloc(size));
    if (base == nullptr) return nullptr;
    void* block = base + kPurgeableHeaderSize;
    *owner = block;

    auto* record = static_cast<PurgeableBlock*>(engine_malloc(sizeof(PurgeableBlock)));
    if (record == nullptr) {
        engine_free(base);
        *owner = nullptr;
        return nullptr;
    }
    new (record) PurgeableBlock();
    *reinterpret_cast<PurgeableBlock**>(base) = record;
    record->owner = owner;
    record->size = static_cast<int64_t>(size);
    record->locked = 1;

    ListGuard guard;
    g_cacheTotal += record->size;
    g_purgeList.PushBack(record);
    return block;
}

bool LockPurgeableBlock(void** owner) {
    ListGuard guard;
    if (*owner == nullptr) return false;
    if (PurgeableBlock* record = *HeaderOf(*owner)) record->locked = 1;
    return true;
}

void UnlockPurgeableBlock(void** owner) {
    ListGuard guard;
    if (*owner == nullptr) return;
    if (PurgeableBlock* record = *HeaderOf(*owner)) record->locked = 0;
}

void FreePurgeableBlock(void** owner) {
    ListGuard guard;
    if (*owner == nullptr) return;
    ReleaseBlock(*owner);
    *owner = nullptr;
}

const PurgeableBlock* GetPurgeableBlockRecord(const void* block) {
    if (block == nullptr) return nullptr;
    return *HeaderOf(const_cast<void*>(block));
}

int PurgeMemory(int32_t n) {
    return Purge(n).freed >= n ? 1 : 0;
}

bool PurgeMemoryForRetry(int32_t n) {
    PurgeOutcome out = Purge(n);
    return out.freed >= n || out.released;
}

void ReleasePendingObjects() {
    if (!MayReleaseOthers()) return;
    PurgeReleaseHook pool = g_pendingPoolHook.load();
    if (pool != nullptr) pool();
}

void SetPathFinderPurgeHook(PurgeReleaseHook hook) {
    g_pathFinderHook.store(hook);
}

void SetPendingPoolPurgeHook(PurgeReleaseHook hook) {
    g_pendingPoolHook.store(hook);
}

void SetPurgeableSurfaceRelease(void (*release)(SDL_Surface*)) {
    g_surfaceRelease.store(release);
}

PurgeShield::PurgeShield() {
    t_shieldDepth++;
}

PurgeShield::~PurgeShield() {
    t_shieldDepth--;
}

int64_t PurgeableCacheTotal() {
    ListGuard guard;
    return g_cacheTotal;
}

int32_t PurgeableBlockCount() {
    ListGuard guard;
    return g_purgeList.count;
}
