// The script address space: the region is reserved once with
// MAP_FIXED_NOREPLACE (never clobbering an existing mapping) and handed to
// mimalloc as an exclusive arena, so a heap made in that arena serves
// blocks from the region only. mimalloc keeps segment headers at 32 MiB
// boundaries, so the arena starts at the first such boundary after the
// inaccessible first page; the bytes between stay reserved and unused.
#include "interpreter/memory/script_space.h"

#include <mimalloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

uint32_t script_space_lo = 0;
uint32_t script_space_hi = 0;

namespace {

constexpr size_t kGuardSize = 4096;
constexpr size_t kArenaOffset = size_t(32) << 20;

mi_heap_t* space_heap = nullptr;
bool space_failed = false;

}  // namespace

bool script_space_init() {
  if (space_heap)
    return true;
  if (space_failed)
    return false;
  static_assert(SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE <= 0x7fff8000,
                "the region must stay below 2 GiB and AddressSanitizer's shadow");
  void* want = reinterpret_cast<void*>(SCRIPT_SPACE_BASE);
  void* region = mmap(want, SCRIPT_SPACE_SIZE, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (region == MAP_FAILED || region != want) {
    int error = errno;
    if (region != MAP_FAILED)  // an old kernel may treat the flag as a hint
      munmap(region, SCRIPT_SPACE_SIZE);
    std::fprintf(stderr, "Script memory: cannot reserve %zu bytes at %#lx: %s\n",
                 SCRIPT_SPACE_SIZE, static_cast<unsigned long>(SCRIPT_SPACE_BASE),
                 region == MAP_FAILED ? std::strerror(error) : "address taken");
    space_failed = true;
    return false;
  }
  mprotect(region, kGuardSize, PROT_NONE);

  mi_arena_id_t arena = 0;
  char* arena_start = static_cast<char*>(region) + kArenaOffset;
  if (!mi_manage_os_memory_ex(arena_start, SCRIPT_SPACE_SIZE - kArenaOffset, true, false, true,
                              -1, true, &arena)) {
    std::fprintf(stderr, "Script memory: the allocator refused the region\n");
    munmap(region, SCRIPT_SPACE_SIZE);
    space_failed = true;
    return false;
  }
  space_heap = mi_heap_new_in_arena(arena);
  if (!space_heap) {
    // The arena stays registered with mimalloc; the region cannot be given back.
    std::fprintf(stderr, "Script memory: cannot create the region's heap\n");
    space_failed = true;
    return false;
  }
  script_space_lo = static_cast<uint32_t>(SCRIPT_SPACE_BASE + kGuardSize);
  script_space_hi = static_cast<uint32_t>(SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE);
  return true;
}

void* script_space_alloc(size_t size) {
  if (!space_heap && !script_space_init())
    return nullptr;
  void* block = mi_heap_zalloc(space_heap, size);
  if (block && !script_space_owns(block)) {  // never hand out memory outside the region
    mi_free(block);
    return nullptr;
  }
  return block;
}

void* script_space_realloc(void* block, size_t size) {
  if (!block)
    return script_space_alloc(size);
  if (!space_heap || !script_space_owns(block))
    return nullptr;
  void* moved = mi_heap_realloc(space_heap, block, size);
  if (moved && !script_space_owns(moved)) {
    // Cannot happen with an exclusive arena; refuse rather than leak a host block.
    mi_free(moved);
    return nullptr;
  }
  return moved;
}

void script_space_free(void* block) {
  if (block && space_heap && script_space_owns(block))
    mi_free(block);
}
