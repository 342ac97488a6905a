// The script address space: the region is reserved once, inaccessible, with
// MAP_FIXED_NOREPLACE (never clobbering an existing mapping), and served by a
// jemalloc arena created over it through extent hooks.
//
// Routing. The arena asks its alloc hook for two kinds of memory: its own
// metadata blocks (base blocks, asked with huge-page alignment and no fixed
// address) and data extents (page alignment). Metadata is served from host
// memory outside the region, data extents from the region by a bump pointer
// that never moves back: the arena keeps what it was given (dalloc is
// refused, so extents are retained, not unmapped) and reuses it itself.
// The arena tracks free blocks in slab bitmaps of its metadata. Freed blocks
// pass through an explicit thread cache, whose bins are arrays of pointers in
// host memory (allocated from a default arena, not from the region): no free
// list is ever linked through a freed block. Without the cache every free of
// the last block of a slab gives the slab back, which costs about three
// times as much per small allocation.
//
// Pages. The region's pages stay PROT_NONE until the arena commits them;
// decommit maps fresh inaccessible pages over them, which also gives their
// memory back. The committed-page bitmap mirrors this for the machine's
// checks. The arena gives up freed pages at once (decay 0 for both dirty
// and muzzy pages), but its decommits only queue the pages: they stay
// readable until script_space_decommit_freed decommits the whole queue,
// merged into ranges. A system call and a TLB flush for every emptied slab
// made mass actor destruction slow. The arena takes decommitted pages for
// zero-filled: a queued page that it commits again is mapped afresh.
//
// Refusals. A request the arena cannot meet is refused for one of two
// reasons: the region's range is spent (a bound of the region, which the
// tracked allocator reports and the game goes on), or the system refused
// memory (a mapping for the arena's metadata, a commit of the region's
// pages, or the allocator's own host memory): that is memory that ran out,
// answered as the engine's wrappers answer it (Allocation.h: a purge and a
// retry while it releases something, else the end with exit code 5). So a
// game never plays on with every script block refused by the system.
#include "interpreter/memory/script_space.h"

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>

#include "foundation/Allocation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

uint32_t script_space_lo = 0;
uint32_t script_space_hi = 0;
uint64_t script_space_committed[SCRIPT_SPACE_PAGES / 64];

namespace {

constexpr size_t kPage = size_t(1) << SCRIPT_SPACE_PAGE_SHIFT;
constexpr size_t kGuardSize = kPage;
// The arena asks for its metadata with this alignment (its huge-page size).
constexpr size_t kMetadataAlignment = size_t(2) << 20;

unsigned space_arena = 0;
unsigned space_cache = 0;
int space_flags = 0;
bool space_ready = false;
bool space_failed = false;
uintptr_t region_next = 0;  // first byte of the region not yet handed to the arena
uintptr_t region_end = 0;
ScriptSpaceStats stats = {};
// What the hooks met in the request under way: a spent range, a refusal of
// the system's.
bool range_spent = false;
bool system_refused = false;
bool refuse_system_for_testing = false;

bool in_region(const void* address, size_t size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  return a >= SCRIPT_SPACE_BASE + kGuardSize && size <= region_end - a && a < region_end;
}

void mark_pages(uintptr_t address, size_t size, bool committed) {
  uint32_t first = uint32_t((address - SCRIPT_SPACE_BASE) >> SCRIPT_SPACE_PAGE_SHIFT);
  uint32_t count = uint32_t(size >> SCRIPT_SPACE_PAGE_SHIFT);
  for (uint32_t page = first; page < first + count; page++) {
    uint64_t bit = uint64_t(1) << (page & 63);
    uint64_t& word = script_space_committed[page >> 6];
    if (committed && !(word & bit)) {
      word |= bit;
      stats.committed_pages++;
    } else if (!committed && (word & bit)) {
      word &= ~bit;
      stats.committed_pages--;
    }
  }
}

bool commit_pages(uintptr_t address, size_t size) {
  if (mprotect(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE) != 0)
    return false;
  mark_pages(address, size, true);
  return true;
}

bool decommit_pages(uintptr_t address, size_t size) {
  void* fresh = mmap(reinterpret_cast<void*>(address), size, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (fresh == MAP_FAILED)
    return false;
  mark_pages(address, size, false);
  return true;
}

// The decommit queue: one bit a page, and the ranges queued (in pages from
// the region's base), flushed when full. A range may have lost pages to a
// commit since it was queued; only pages whose bit is still set go.
uint64_t queued_pages[SCRIPT_SPACE_PAGES / 64];
struct QueuedRange {
  uint32_t first, end;
};
constexpr uint32_t kQueueCapacity = 512;
QueuedRange queued[kQueueCapacity];
uint32_t queued_count = 0;

uint32_t page_of(uintptr_t address) {
  return uint32_t((address - SCRIPT_SPACE_BASE) >> SCRIPT_SPACE_PAGE_SHIFT);
}

bool page_queued(uint32_t page) {
  return (queued_pages[page >> 6] >> (page & 63)) & 1;
}

void set_queued(uint32_t first, uint32_t end, bool queued_now) {
  for (uint32_t page = first; page < end; page++) {
    uint64_t bit = uint64_t(1) << (page & 63);
    if (queued_now)
      queued_pages[page >> 6] |= bit;
    else
      queued_pages[page >> 6] &= ~bit;
  }
}

bool any_queued(uint32_t first, uint32_t end) {
  for (uint32_t page = first; page < end; page++)
    if (page_queued(page))
      return true;
  return false;
}

// Decommits every queued page, each run of them in one call.
void flush_queue() {
  std::sort(queued, queued + queued_count,
            [](const QueuedRange& a, const QueuedRange& b) { return a.first < b.first; });
  for (uint32_t i = 0; i < queued_count; i++) {
    for (uint32_t page = queued[i].first; page < queued[i].end;) {
      if (!page_queued(page)) {
        page++;
        continue;
      }
      uint32_t run = page;
      // A run may go on into the next ranges.
      while (run < SCRIPT_SPACE_PAGES && page_queued(run))
        run++;
      // Should the kernel refuse, the pages stay queued (and readable:
      // script data only), so that a commit still maps them afresh.
      if (decommit_pages(SCRIPT_SPACE_BASE + (uintptr_t(page) << SCRIPT_SPACE_PAGE_SHIFT),
                         size_t(run - page) << SCRIPT_SPACE_PAGE_SHIFT))
        set_queued(page, run, false);
      page = run;
    }
  }
  queued_count = 0;
}

void queue_decommit(uintptr_t address, size_t size) {
  if (queued_count == kQueueCapacity)
    flush_queue();
  uint32_t first = page_of(address);
  uint32_t end = first + uint32_t(size >> SCRIPT_SPACE_PAGE_SHIFT);
  set_queued(first, end, true);
  queued[queued_count++] = QueuedRange{first, end};
}

// Commits pages some of which may still wait in the queue: those are mapped
// afresh with the rest, so that all read as zero, as the arena expects.
bool recommit_pages(uintptr_t address, size_t size) {
  uint32_t first = page_of(address);
  uint32_t end = first + uint32_t(size >> SCRIPT_SPACE_PAGE_SHIFT);
  if (!any_queued(first, end))
    return commit_pages(address, size);
  void* fresh = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (fresh == MAP_FAILED)
    return false;
  set_queued(first, end, false);
  mark_pages(address, size, true);
  return true;
}

// Host memory for the arena's metadata, aligned as asked.
void* host_metadata(size_t size, size_t alignment) {
  size_t span = size + alignment;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
  if (aligned > start)
    munmap(mapped, aligned - start);
  uintptr_t end = start + span;
  if (end > aligned + size)
    munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  if (in_region(reinterpret_cast<void*>(aligned), size)) {  // cannot happen: the region is mapped
    munmap(reinterpret_cast<void*>(aligned), size);
    return nullptr;
  }
  stats.host_requests++;
  stats.host_bytes += size;
  return reinterpret_cast<void*>(aligned);
}

void* hook_alloc(extent_hooks_t*, void* new_addr, size_t size, size_t alignment, bool* zero,
                 bool* commit, unsigned) {
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) {
    stats.refused_requests++;
    return nullptr;
  }
  if (new_addr == nullptr && alignment >= kMetadataAlignment) {
    void* block = refuse_system_for_testing ? nullptr : host_metadata(size, alignment);
    if (block == nullptr) {
      system_refused = true;
      stats.refused_requests++;
      return nullptr;
    }
    *zero = true;
    *commit = true;
    return block;
  }
  if (alignment < kPage)
    alignment = kPage;
  uintptr_t start = (region_next + alignment - 1) & ~uintptr_t(alignment - 1);
  if ((new_addr != nullptr && reinterpret_cast<uintptr_t>(new_addr) != start) ||
      start > region_end || size > region_end - start || (size & (kPage - 1)) != 0) {
    range_spent = range_spent || start > region_end || size > region_end - start;
    stats.refused_requests++;
    return nullptr;
  }
  if (*commit && (refuse_system_for_testing || !commit_pages(start, size))) {
    system_refused = true;
    stats.refused_requests++;
    return nullptr;
  }
  // Pages between the old bump and an aligned start stay reserved, unused.
  region_next = start + size;
  stats.region_requests++;
  stats.region_bytes += size;
  if (alignment > stats.largest_region_alignment)
    stats.largest_region_alignment = alignment;
  *zero = true;  // never touched before
  return reinterpret_cast<void*>(start);
}

// Extents are never given back: the arena keeps them as retained memory.
bool hook_dalloc(extent_hooks_t*, void*, size_t, bool, unsigned) {
  return true;
}

// Queued pages are decommitted for the arena but not yet for the kernel, so
// whatever the arena says, the pages go now.
void hook_destroy(extent_hooks_t*, void* address, size_t size, bool, unsigned) {
  if (!in_region(address, size))
    return;
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  if (decommit_pages(start, size))
    set_queued(page_of(start), page_of(start + size), false);
}

bool hook_commit(extent_hooks_t*, void* address, size_t size, size_t offset, size_t length,
                 unsigned) {
  if (!in_region(address, size) || offset > size || length > size - offset)
    return true;
  if (refuse_system_for_testing || !recommit_pages(reinterpret_cast<uintptr_t>(address) + offset, length)) {
    system_refused = true;
    return true;
  }
  return false;
}

bool hook_decommit(extent_hooks_t*, void* address, size_t size, size_t offset, size_t length,
                   unsigned) {
  if (!in_region(address, size) || offset > size || length > size - offset)
    return true;
  queue_decommit(reinterpret_cast<uintptr_t>(address) + offset, length);
  return false;
}

// Splitting and merging stay within the region; host metadata is never
// split or merged.
bool hook_split(extent_hooks_t*, void* address, size_t size, size_t, size_t, bool, unsigned) {
  return !in_region(address, size);
}

bool hook_merge(extent_hooks_t*, void* a, size_t size_a, void* b, size_t size_b, bool,
                unsigned) {
  return !in_region(a, size_a) || !in_region(b, size_b) ||
         static_cast<char*>(a) + size_a != static_cast<char*>(b);
}

extent_hooks_t region_hooks = {
    hook_alloc, hook_dalloc, hook_destroy, hook_commit, hook_decommit,
    nullptr,  // purge_lazy: freed pages are decommitted instead
    nullptr,  // purge_forced: likewise
    hook_split, hook_merge,
};

// Runs one request of the arena's until it is met or the region refuses
// it: a refusal of the system's is purged and retried while the purge
// releases something, and ends the process when nothing can be released
// (HandleOutOfMemory); while the process shuts down it comes back as NULL.
// A refusal with no reason the hooks saw (the allocator's own host memory)
// is the system's.
template <typename Request>
void* request_block(size_t size, Request request) {
  for (;;) {
    range_spent = false;
    system_refused = false;
    if (void* block = request())
      return block;
    if (range_spent && !system_refused)
      return nullptr;
    if (!HandleOutOfMemory(static_cast<int32_t>(size)))
      return nullptr;
  }
}

bool set_arena_option(const char* option, ssize_t value) {
  char name[64];
  std::snprintf(name, sizeof name, "arena.%u.%s", space_arena, option);
  return mallctl(name, nullptr, nullptr, &value, sizeof value) == 0;
}

}  // namespace

bool script_space_init() {
  if (space_ready)
    return true;
  if (space_failed)
    return false;
  static_assert(SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE <= 0x7fff8000,
                "the region must stay below 2 GiB and AddressSanitizer's shadow");
  void* want = reinterpret_cast<void*>(SCRIPT_SPACE_BASE);
  void* region = mmap(want, SCRIPT_SPACE_SIZE, PROT_NONE,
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
  region_next = SCRIPT_SPACE_BASE + kGuardSize;
  region_end = SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE;

  extent_hooks_t* hooks = &region_hooks;
  size_t size = sizeof space_arena;
  if (mallctl("arenas.create", &space_arena, &size, &hooks, sizeof hooks) != 0 ||
      !set_arena_option("dirty_decay_ms", 0) || !set_arena_option("muzzy_decay_ms", 0)) {
    // An arena that exists keeps the region: it cannot be given back.
    std::fprintf(stderr, "Script memory: the allocator refused the region\n");
    space_failed = true;
    return false;
  }
  size = sizeof space_cache;
  if (mallctl("tcache.create", &space_cache, &size, nullptr, 0) != 0) {
    std::fprintf(stderr, "Script memory: the allocator refused a cache\n");
    space_failed = true;
    return false;
  }
  space_flags = MALLOCX_ARENA(space_arena) | MALLOCX_TCACHE(space_cache);
  script_space_lo = static_cast<uint32_t>(SCRIPT_SPACE_BASE + kGuardSize);
  script_space_hi = static_cast<uint32_t>(SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE);
  space_ready = true;
  return true;
}

void* script_space_alloc(size_t size) {
  if (!space_ready && !script_space_init())
    return nullptr;
  if (size >= SCRIPT_SPACE_SIZE)
    return nullptr;
  void* block = request_block(size, [size] { return mallocx(size ? size : 1, space_flags | MALLOCX_ZERO); });
  if (block && !script_space_owns(block)) {  // never hand out memory outside the region
    dallocx(block, space_flags);
    return nullptr;
  }
  return block;
}

void* script_space_realloc(void* block, size_t size) {
  if (!block)
    return script_space_alloc(size);
  if (!space_ready || !script_space_owns(block) || size >= SCRIPT_SPACE_SIZE)
    return nullptr;
  void* moved = request_block(size, [block, size] { return rallocx(block, size ? size : 1, space_flags); });
  if (moved && !script_space_owns(moved)) {
    // Cannot happen with the region's hooks; refuse rather than leak a host block.
    dallocx(moved, space_flags);
    return nullptr;
  }
  return moved;
}

void script_space_free(void* block) {
  if (block && space_ready && script_space_owns(block))
    dallocx(block, space_flags);
}

size_t script_space_block_size(const void* block) {
  if (!block || !space_ready || !script_space_owns(block))
    return 0;
  return sallocx(block, 0);
}

bool script_space_resize_in_place(void* block, size_t size) {
  if (!space_ready || !script_space_owns(block) || size >= SCRIPT_SPACE_SIZE)
    return false;
  if (size == 0)
    size = 1;
  return xallocx(block, size, 0, space_flags) >= size;
}

void script_space_refuse_system_for_testing(bool refuse) {
  refuse_system_for_testing = refuse;
}

ScriptSpaceStats script_space_stats() {
  return stats;
}

size_t script_space_metadata_bytes() {
  if (!space_ready)
    return 0;
  uint64_t epoch = 1;
  size_t size = sizeof epoch;
  mallctl("epoch", &epoch, &size, &epoch, size);
  char name[64];
  std::snprintf(name, sizeof name, "stats.arenas.%u.base", space_arena);
  size_t bytes = 0;
  size = sizeof bytes;
  if (mallctl(name, &bytes, &size, nullptr, 0) != 0)
    return 0;
  return bytes;
}

void script_space_decommit_freed() {
  if (queued_count)
    flush_queue();
}

void script_space_purge() {
  if (!space_ready)
    return;
  mallctl("tcache.flush", nullptr, nullptr, &space_cache, sizeof space_cache);
  char name[64];
  std::snprintf(name, sizeof name, "arena.%u.purge", space_arena);
  mallctl(name, nullptr, nullptr, nullptr, 0);
  script_space_decommit_freed();
}
