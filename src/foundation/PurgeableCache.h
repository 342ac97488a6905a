// PurgeableCache: heap blocks of data that can be read again (decoded sprite
// frames), which the cache may free under memory pressure while their owner
// has them unlocked. An owner registers a block through the address of its
// own pointer to it; freeing the block clears that pointer, and an owner
// that finds its pointer NULL loads the data again. Blocks are purged oldest
// first, and a locked block at the head stops every purge. The cache also
// keeps its total near 4 MB by purging before it hands out a new block.
//
// PurgeMemory is the one place where the allocator releases memory. Before
// the blocks it lets two other owners drop what they can rebuild: the path
// finders and the pool of free pending-operation records, through hooks
// that those modules register. The hooks run on the main thread only and
// never while the thread holds a PurgeShield, so an owner that is in the
// middle of changing such a pool (and may allocate while doing it) shields
// itself and a purge cannot free storage it is using. The purge list takes
// no allocation while it is purged, and a purge from another thread waits
// for the main thread's change of the list to finish.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/ItemList.h"

struct SDL_Surface;

// The record of one purgeable block.
struct PurgeableBlock {
    void** owner = nullptr;         // the owner's pointer; NULL once the block is gone
    SDL_Surface* surface = nullptr; // freed with the block when set
    int64_t size = 0;               // bytes of the block, header included
    int32_t locked = 0;             // a locked block stops every purge; changed under the list lock
};

class PurgeableBlockList : public ItemList<PurgeableBlock*> {};

inline constexpr int64_t kPurgeableCacheLimit = 0x400000;
inline constexpr int32_t kPurgeableCacheStep = 0x100000;
// The header in front of every block: the record's address, padded so that
// the owner's data keeps the heap's 16-byte alignment.
inline constexpr size_t kPurgeableHeaderSize = 16;

// The owner's side. An owner names its block by the address of its own
// pointer to it, never by a block address it read earlier: a purge on
// another thread may free an unlocked block and clear that pointer at any
// moment, so every step below reads the pointer under the list lock. While
// the owner holds its block locked no purge frees it, and the owner may use
// the pointer freely until it unlocks.

// Sets *owner to a new locked block of n bytes and answers it; NULL (and
// *owner NULL) when it cannot be allocated.
void* AllocPurgeableBlock(void** owner, size_t n);
template <typename T>
T* AllocPurgeableBlock(T** owner, size_t n) {
    return static_cast<T*>(AllocPurgeableBlock(reinterpret_cast<void**>(owner), n));
}

// Locks the owner's block if it is still there: false when it is gone (the
// pointer is NULL) and must be loaded again.
bool LockPurgeableBlock(void** owner);
// Makes the owner's block purgeable again; nothing when it is gone.
void UnlockPurgeableBlock(void** owner);
// Frees the owner's block at once, if it is still there, and clears the
// owner's pointer; the record stays listed (and counted) until the next
// purge drops it.
void FreePurgeableBlock(void** owner);

// The record of a block, through its header; NULL for a block already
// released by its owner. For inspection only, by the owner while the block
// is locked: the record belongs to the cache.
const PurgeableBlock* GetPurgeableBlockRecord(const void* block);

// Frees unlocked blocks from the oldest until 2 x n bytes are freed or a
// locked block is met: 1 when at least n bytes of blocks were freed.
int PurgeMemory(int32_t n);

// The allocator's form of PurgeMemory: true when the purge released
// anything at all (blocks, dropped records, path finders or pooled records),
// so that the failed request is worth trying again.
bool PurgeMemoryForRetry(int32_t n);

// Frees the pooled pending-operation records through their hook, under the
// same rule as a purge: only on the main thread, and never while the thread
// holds a PurgeShield or the purge list.
void ReleasePendingObjects();

// Hooks of the owners of other releasable objects; each answers whether it
// released anything (a failed request is retried while a purge does, so a
// hook answers true only when it freed something). The path finder
// registers a wrapper of PathFinder::DestroyAll, the game engine the release
// of its record pool; each must leave alone what another thread is using.
using PurgeReleaseHook = bool (*)();
void SetPathFinderPurgeHook(PurgeReleaseHook hook);
void SetPendingPoolPurgeHook(PurgeReleaseHook hook);
// How a record's surface is freed with its block: the player's SDL_FreeSurface,
// set at start, so that the cache itself calls no media library (no user of
// the cache attaches a surface yet).
void SetPurgeableSurfaceRelease(void (*release)(SDL_Surface*));

// While an object of this class lives, a purge started on this thread leaves
// the path finders and the record pool alone.
class PurgeShield {
public:
    PurgeShield();
    ~PurgeShield();
    PurgeShield(const PurgeShield&) = delete;
    PurgeShield& operator=(const PurgeShield&) = delete;
};

// The sum of the sizes of all listed records, and their number.
int64_t PurgeableCacheTotal();
int32_t PurgeableBlockCount();
