// The allocation wrappers that every engine module allocates through, with
// operator new and delete on top. The heap itself (the process's malloc) is
// called under one process-wide lock, or, for a running game's requests, the
// game heap (GameHeap.h); a request it cannot meet is not handed back
// to the caller: the wrappers purge releasable memory (PurgeMemory) and
// retry, for as long as each purge releases something. When nothing more
// can be released the process ends with "Not Enough Memory to execute the
// game" and exit code 5. Only while the player shuts down does a failure
// come back, as NULL, without a purge; storage that cannot be done without
// (operator new, engine_require) then ends the process with that message.
//
// SDL, SDL_mixer and the codecs behind them allocate through malloc
// directly; only the engine's own allocations pass through here.
#pragma once
#include <cstddef>
#include <cstdint>

void* engine_malloc(size_t size);
void engine_free(void* block);
// size 0 frees the block and answers NULL; the old block stays valid while
// a failed resize is purged and retried.
void* engine_realloc(void* block, size_t size);
// A count x size product that overflows is a request no heap can meet.
void* engine_calloc(size_t count, size_t size);

// For storage an operation cannot do without and has no way to refuse: the
// block itself, or, for a block the heap refused (possible only while
// shutting down), the out-of-memory end with its message and exit code 5,
// as operator new takes in that state. Readers that can fail a load check
// their blocks instead.
void* engine_require(void* block);

// Starts a thread that the process cannot go on without, as a heap request
// is met: start(context), which says whether the thread started, is tried
// again after each purge that releases memory (a thread's stack is memory
// the system maps for it), and when nothing more can be released the
// process ends for want of memory ("Not Enough Memory to execute the game",
// exit code 5). While shutting down a failure comes back as false, and the
// caller goes on without the thread.
bool engine_require_thread(bool (*start)(void* context), void* context);

// The point where a heap takes fresh pages from the system: when the
// system's available memory is below 512 KB it purges first, then maps the
// pages (mmap's protection and flags, anonymous memory). NULL on failure.
// glibc's heap does not call it; a heap of our own would.
void* engine_virtual_alloc(void* address, size_t size, int protection, int flags);

// Turns the heap lock on; the player's initialisation calls it first. Until
// then the wrappers run without locking.
void CreateHeapLock();

// Set by the player's shutdown before anything is torn down; never cleared.
// From then on the heaps keep the pages they free (the process ends).
void SetShuttingDown();
bool IsShuttingDown();

// The out-of-memory exit flag: 1 from the start of the process. The start-up
// hook clears it when the player's main returns; OutOfMemoryExitHandler
// reports an exit that happens while it is still set.
void ClearOutOfMemoryExitFlag();
bool OutOfMemoryExitFlag();

// The low-memory event: 1 when the game may go on (something was released),
// 0 while shutting down; does not return when nothing could be released.
int HandleOutOfMemory(int32_t bytes);

// Exit handler: when the out-of-memory exit flag is still set, closes audio
// and video and shows "Not Enough Memory to execute the game" with the
// caption "Error 2", then clears the flag.
void OutOfMemoryExitHandler();

// How the out-of-memory end and its exit handler close audio and video: the
// player's own closing, which it sets at start. Until then (the interpreter
// on its own, the tests) there is nothing to close, and the allocator calls
// no media library.
void SetMediaShutdown(void (*shutdown)());

// True on the thread that ran the static initialisers (the main thread).
bool IsMainThread();

// Testing seams. After `skip` more heap requests, the next n fail as an
// exhausted heap would, so that the purge, the retry and the fatal end can be
// exercised.
void engine_alloc_fail_next(int32_t n, int32_t skip = 0);
// Whether failures set up by engine_alloc_fail_next are still to come.
bool engine_alloc_failures_pending();
// Replaces the probe of the system's available memory in bytes (NULL
// restores the real one, which reads MemAvailable).
void engine_set_available_memory_probe(int64_t (*probe)());
