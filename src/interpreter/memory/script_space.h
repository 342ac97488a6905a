// The script address space: one region of 1 GiB reserved at a fixed address
// below 2 GiB, served by a jemalloc arena of its own. A script address is the
// host address of a byte in the region, so it fits a 32-bit word and prints
// as a positive number with %ld. Everything a script can address (tracked
// interpreter blocks, cells, literals, records bound with @) is allocated
// here, and the machine checks every load and store with
// script_space_accessible before it touches memory.
//
// Nothing the host trusts lives in the region: the arena's metadata (extent
// records, slab bitmaps, its base blocks) and its cache of freed blocks (arrays
// of pointers) are host memory, and no free list is kept inside freed blocks.
// A script may write anything anywhere in the region without steering a host
// write.
//
// Pages that no allocation holds are inaccessible from the next decommit
// point on: the arena commits pages when it hands them out and gives them
// up as soon as no allocation holds them, but they are decommitted in
// batches, at script_space_decommit_freed: when a script frees or
// reallocates a block of its heap (its use after free faults at once), at
// the end of every outermost script run and compile, and at the end of
// every pass over the pending actor operations (so at the latest once a
// tick). The map of committed pages turns a script's access there into a
// refusal instead of a fault, so a script cannot make the region resident
// beyond what its allocations hold.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interpreter/memory/script_handles.h"

constexpr uintptr_t SCRIPT_SPACE_BASE = 0x10000000;
constexpr size_t SCRIPT_SPACE_SIZE = size_t(1) << 30;
constexpr uint32_t SCRIPT_SPACE_PAGE_SHIFT = 12;
constexpr uint32_t SCRIPT_SPACE_PAGES = uint32_t(SCRIPT_SPACE_SIZE >> SCRIPT_SPACE_PAGE_SHIFT);

// The addressable range [script_space_lo, script_space_hi); both 0 until
// script_space_init succeeds, so every check fails before then.
extern uint32_t script_space_lo;
extern uint32_t script_space_hi;
// One bit a page of the region, set while the page is committed.
extern uint64_t script_space_committed[SCRIPT_SPACE_PAGES / 64];

// Reserves the region and creates its arena; later calls only report
// whether the region exists. A refused reservation prints why on stderr and
// returns false.
bool script_space_init();

// Zero-filled block inside the region, or NULL when the region is full (or
// cannot be reserved). A size of 0 gives a distinct minimal block. Memory
// that the system refuses the region (a commit of its pages, the arena's
// metadata) is memory that ran out: the process ends with "Not Enough
// Memory to execute the game" and exit code 5 unless a purge of the
// engine's caches makes room (Allocation.h); NULL only while it shuts down.
void* script_space_alloc(size_t size);
// Reallocation inside the region; added bytes are not zeroed. NULL block
// allocates; on failure NULL is returned and the block is left as it was.
// A refusal of the system's is answered as for script_space_alloc.
void* script_space_realloc(void* block, size_t size);
// Frees a block of the region; NULL and pointers outside the region are
// ignored.
void script_space_free(void* block);
// The bytes a block of the region holds, as the arena rounds it (0 for
// NULL and pointers outside the region).
size_t script_space_block_size(const void* block);
// Resizes a block without moving it; true when it now holds at least `size`
// bytes (added bytes are not zeroed), false when it would have to move (the
// block is then left holding at least its old size).
bool script_space_resize_in_place(void* block, size_t size);

// Testing seam: while set, the hooks refuse every mapping and commit as a
// system out of memory would.
void script_space_refuse_system_for_testing(bool refuse);

// What the arena asked of the region's hooks (tests pin the routing: the
// arena's metadata comes from host memory, data extents from the region).
struct ScriptSpaceStats {
  uint64_t host_requests;     // metadata blocks served from host memory
  uint64_t host_bytes;
  uint64_t region_requests;   // extents served from the region
  uint64_t region_bytes;      // bytes of the region handed to the arena
  uint64_t refused_requests;  // requests no rule serves
  uint64_t largest_region_alignment;
  uint64_t committed_pages;   // pages of the region committed now
};
ScriptSpaceStats script_space_stats();
// The arena's own count of its metadata bytes, or 0 when unavailable.
size_t script_space_metadata_bytes();
// The decommit point: pages the arena gave up since the last one become
// inaccessible and give their memory back, merged into as few system calls
// as their ranges allow. A flag test when there are none.
void script_space_decommit_freed();
// Returns the cached freed blocks to the arena and decommits every freed
// page now (tests).
void script_space_purge();

// True when [address, address + size) lies inside the region.
inline bool script_space_contains(uint32_t address, uint32_t size) {
  uint32_t span = script_space_hi - script_space_lo;
  uint32_t offset = address - script_space_lo;  // wraps for address < lo
  return size <= span && offset <= span - size;
}

inline bool script_space_page_committed(uint32_t page) {
  return (script_space_committed[page >> 6] >> (page & 63)) & 1;
}

// True when [address, address + size) lies inside the region on committed
// pages: the test of every load and store of the machine.
inline bool script_space_accessible(uint32_t address, uint32_t size) {
  if (!script_space_contains(address, size))
    return false;
  if (size == 0)
    return true;
  uint32_t first = (address - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT;
  uint32_t last = (address + size - 1 - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT;
  for (uint32_t page = first;; page++) {
    if (!script_space_page_committed(page))
      return false;
    if (page == last)
      return true;
  }
}

// The bytes from `address` on, at most `limit`, that lie in the region on
// committed pages: one look at the page map a page. Readers that find a
// text's end as they go (strlen, a built-in's text argument) take it page by
// page so that they never touch a page no allocation holds.
inline uint32_t script_space_committed_room(uint32_t address, uint32_t limit) {
  if (!script_space_contains(address, 1))
    return 0;
  uint32_t region_room = script_space_hi - address;
  if (limit > region_room)
    limit = region_room;
  constexpr uint32_t page_size = uint32_t(1) << SCRIPT_SPACE_PAGE_SHIFT;
  uint32_t room = 0;
  while (room < limit) {
    uint32_t at = address + room;
    if (!script_space_page_committed((at - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT))
      break;
    uint32_t page_left = page_size - (at & (page_size - 1));
    room = page_left < limit - room ? room + page_left : limit;
  }
  return room;
}

// True when the host pointer points into the region.
inline bool script_space_owns(const void* pointer) {
  uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  return p >= script_space_lo && p < script_space_hi;
}

// Host pointer of a script address (0 gives NULL). Callers check the range
// with script_space_accessible before they dereference it.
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
