// The heap bytes the calling thread holds, by jemalloc's own counts for the
// thread: what it allocated less what it freed, in every arena (the script
// region's included), modulo 2^64. The difference of two readings on one
// thread is what the work between them kept. The counts serve only where
// the process's malloc is jemalloc's, not under the sanitizers' heap.
#pragma once
#include <cstdint>

bool HeapCounted();
uint64_t ThreadHeapBytes();
// What the calling thread allocated so far, freed or not.
uint64_t ThreadHeapAllocatedBytes();
