// The game heap: the host memory that the engine takes for a running game's
// objects (its actors with their nodes, registry entries and pending
// operations, their texts, tiles, timers, paths, the tables they join) comes
// from an allocator arena of its own, and the game's memory cap compares
// what that arena holds, read from the arena's own sizes, with the cap. No
// estimate per kind of object is kept anywhere: whatever an object holds,
// and however that changes, is in the count.
//
// Which requests it serves: those of the engine's allocation wrappers
// (engine_malloc and operator new on top, Allocation.h) made while a game
// runs (GameHeapSetRunning), on an enrolled thread (the main thread and the
// threads that build objects for the game: the path worker), outside a
// GameHeapPause. A block stays the game heap's until it is freed, on any
// thread and whether or not a game still runs: the wrappers recognise its
// blocks (GameHeapOwns). A block of the host heap that a running game grows
// (engine_realloc) moves into the game heap.
//
// What it does not serve, a GameHeapPause keeps out: memory counted
// elsewhere (the interpreter's tracked blocks, which count against the cap
// by themselves) and data read from the game's package, which a game holds
// however it plays (resources and their decoded frames).
//
// Held bytes: the usable size of every live block of the arena, as the
// allocator rounds it, plus the bytes that other allocators hold for the
// game's objects, as those allocators measure them (GameHeapCount: the
// script region's variable blocks of actors, the C heap's sound chunks).
//
// Where the process's allocator is jemalloc's, the arena serves its blocks
// from an address range of its own, so that recognising a block is two
// compares, and sizes come from the arena's size classes. Under the
// sanitizers, whose malloc is their own, blocks come from that malloc, so
// that the sanitizers still watch every block of a game, and a table of
// their addresses recognises them.
//
// A request the arena cannot serve (its range is spent, or the allocator
// refused to make it) is met by the host heap, and the block is adopted:
// the table recognises it and the count holds it like any other, until it
// is freed. A block the table cannot take is refused, as an exhausted heap
// refuses: no block of a running game goes uncounted.
//
// Costs: an allocation or a free is the allocator's, plus an atomic add; a
// recognition is two compares (a table probe under the sanitizers, and for
// blocks outside the range while adopted blocks live). The table costs O(1)
// a block, entered, found or left, however many blocks came and went.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// Whether blocks come from the sanitizers' malloc, recognised by a table.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEL_GAME_HEAP_TABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEL_GAME_HEAP_TABLE 1
#endif
#endif
#ifndef PEL_GAME_HEAP_TABLE
#define PEL_GAME_HEAP_TABLE 0
#endif

namespace game_heap_detail {
extern std::atomic<bool> running;
extern thread_local bool enrolled;
extern thread_local int32_t paused;
// The arena's address range; empty until the arena exists.
extern uintptr_t rangeStart;
extern uintptr_t rangeSize;
// The blocks the table of addresses holds (GameHeap.cpp).
extern std::atomic<size_t> tableBlocks;
bool TableOwns(const void* block);
} // namespace game_heap_detail

// Whether the wrappers' next request on this thread goes to the game heap.
inline bool GameHeapServes()
{
    using namespace game_heap_detail;
    return running.load(std::memory_order_relaxed) && enrolled && paused == 0;
}

// Switched on while a game runs, off when it stops.
void GameHeapSetRunning(bool running);
// Enrols (or leaves) the calling thread: its requests count for the game
// while one runs. The thread that runs the static initialisers (the main
// thread) is enrolled from the start.
void GameHeapEnrollThread(bool enrolled);

// A block of at least size bytes (alignment 0: the allocator's own; else a
// power of two), zero-filled when asked; NULL when the arena cannot serve it
// (the caller then takes the host heap, and adopts the block).
void* GameHeapAllocate(size_t size, size_t alignment, bool zero);
// Makes a block of the host heap one of the game heap's, counted until it
// is freed (through the wrappers, as any of its blocks); false when it
// cannot be recognised, and the caller then gives it back and refuses it.
bool GameHeapAdopt(void* block);
// Whether the block is one of the game heap's.
inline bool GameHeapOwns(const void* block)
{
#if PEL_GAME_HEAP_TABLE
    return game_heap_detail::TableOwns(block);
#else
    using namespace game_heap_detail;
    return reinterpret_cast<uintptr_t>(block) - rangeStart < rangeSize ||
           (tableBlocks.load(std::memory_order_relaxed) != 0 && TableOwns(block));
#endif
}
// Frees a block of the game heap.
void GameHeapFree(void* block);
// Resizes a block of the game heap within the heap; NULL, the block intact,
// when it cannot.
void* GameHeapReallocate(void* block, size_t size);
// The usable size of a block of the game heap.
size_t GameHeapBlockSize(const void* block);
// The usable size of the block a request of that many bytes would get.
size_t GameHeapUsableSize(size_t request);

// What the game's objects hold: the game heap's live blocks and the bytes
// counted for them elsewhere.
uint64_t GameHeapHeldBytes();
// Bytes that another allocator holds for a game's object (positive when it
// takes them, negative when it gives them back), as that allocator measures
// them.
void GameHeapCount(int64_t bytes);

// Requests of the calling thread go to the host heap while one lives.
class GameHeapPause {
public:
    GameHeapPause() { game_heap_detail::paused++; }
    ~GameHeapPause() { game_heap_detail::paused--; }
    GameHeapPause(const GameHeapPause&) = delete;
    GameHeapPause& operator=(const GameHeapPause&) = delete;
};

// The arena's index (jemalloc builds), for tests that compare the count with
// the arena's statistics; -1 when there is none.
int GameHeapArena();
// Testing seam: while set, the arena refuses every request, as one whose
// range is spent.
void GameHeapRefuseForTesting(bool refuse);
// Testing seam: the slots the table of addresses has visited so far, in its
// finds, entries, leaves and rebuilds.
uint64_t GameHeapTableProbesForTesting();
