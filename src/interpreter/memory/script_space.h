// The script address space: one region of 1 GiB reserved at a fixed address
// below 2 GiB, served by a mimalloc heap confined to it. A script address is
// the host address of a byte in the region, so it fits a 32-bit word and
// prints as a positive number with %ld. Everything a script can address
// (tracked interpreter blocks, cells, literals, records bound with @) is
// allocated here, and the machine checks every load and store with
// script_space_contains before it touches memory.
//
// Main thread only: the region's heap belongs to the thread that made it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interpreter/memory/script_handles.h"

constexpr uintptr_t SCRIPT_SPACE_BASE = 0x10000000;
constexpr size_t SCRIPT_SPACE_SIZE = size_t(1) << 30;

// The addressable range [script_space_lo, script_space_hi); both 0 until
// script_space_init succeeds, so every check fails before then.
extern uint32_t script_space_lo;
extern uint32_t script_space_hi;

// Reserves the region and creates its heap; later calls only report whether
// the region exists. A refused reservation prints why on stderr and returns
// false.
bool script_space_init();

// Zero-filled block inside the region, or NULL when the region is full (or
// cannot be reserved). A size of 0 gives a distinct minimal block.
void* script_space_alloc(size_t size);
// Reallocation inside the region; added bytes are not zeroed. NULL block
// allocates; on failure NULL is returned and the block is left as it was.
void* script_space_realloc(void* block, size_t size);
// Frees a block of the region; NULL and pointers outside the region are
// ignored.
void script_space_free(void* block);

// True when [address, address + size) lies inside the region.
inline bool script_space_contains(uint32_t address, uint32_t size) {
  uint32_t span = script_space_hi - script_space_lo;
  uint32_t offset = address - script_space_lo;  // wraps for address < lo
  return size <= span && offset <= span - size;
}

// True when the host pointer points into the region.
inline bool script_space_owns(const void* pointer) {
  uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  return p >= script_space_lo && p < script_space_hi;
}

// Host pointer of a script address (0 gives NULL). Callers check the range
// with script_space_contains before they dereference it.
inline void* script_space_pointer(uint32_t address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// Script address of a host pointer into the region; 0 for NULL and for any
// pointer outside the region.
inline uint32_t script_space_address(const void* pointer) {
  return script_space_owns(pointer)
             ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))
             : 0;
}
