// The tracked allocator. Records live in host memory, in 203 buckets chosen
// by the block's script address; a bucket's slots are reused once freed, the
// slot freed last first, and its array never shrinks. The arrays grow by
// doubling: nobody sees their capacity, and growing by a fixed step copied
// each bucket over and over once a game held many records. Blocks come from
// the script address space.
//
// Once a game's scripts are compiled the buckets hold hundreds of thousands
// of records, so nothing scans one: an index (open addressing over host
// memory from the engine's allocator, never operator new, so a refused
// growth is a refusal like any other) gives the slot of each live record,
// and a bucket's freed slots wait on a stack of slot numbers beside the
// records, so that taking one reads no cold record.
//
// A refusal by the game-memory limit is a compile error while a text is
// being compiled and a run-time message otherwise, so a script that hits the
// limit during an action does not make the engine's next, innocent text
// fail.
#include "interpreter/memory/tracked_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/compile_memory.h"
#include "interpreter/memory/script_space.h"

uint32_t* pelMaxGameMem = nullptr;
bool xmem_game_running = false;
uint32_t xmem_tracked_bytes = 0;
uint32_t xmem_item_count = 0;
uint32_t xmem_sequence = 0;
uint32_t xmem_last_size = 0;
XmemFreeHostBlock* xmem_free_host_blocks[XMEM_HOST_CLASSES];
size_t xmem_live_host_blocks = 0;

namespace {

constexpr uint32_t kFirstBucketCapacity = 16;
constexpr size_t kRefusedSize = 4;


struct Bucket {
  uint32_t used;      // slots in use, live or freed
  uint32_t capacity;  // of both arrays
  MemoryRecord* records;
  uint32_t* free_slots;  // freed slots below `used`, the last freed on top
  uint32_t free_count;
};

Bucket buckets[XMEM_BUCKETS];

// The index: block address -> slot in its bucket. A directory with one
// entry for every 16 bytes of address space, in arrays of one per MiB that
// are mapped when first needed and filled only where blocks start: blocks
// made one after another have their entries side by side, so the index
// costs no more cache than the blocks themselves. (A hash table put every
// new block's entry in a random place of a table the size of all blocks,
// and a game's load got slower a text the more texts it had.) Every tracked
// block starts on 16 bytes: raw_alloc asks for whole multiples of 16.
struct IndexEntry {
  uint32_t slot_plus_one;  // 0: no block starts here
  // The record's size when the block holds just that (as most do), so that
  // a free need not read the record first; kMixedSize for a reserved block.
  uint32_t size;
};
constexpr uint32_t kMixedSize = UINT32_MAX;
constexpr unsigned kGranuleShift = 4;
constexpr unsigned kChunkShift = 20;
constexpr size_t kChunkEntries = size_t(1) << (kChunkShift - kGranuleShift);

struct Chunk {
  uintptr_t key_plus_one;  // 0: empty
  IndexEntry* entries;
};
Chunk* chunks = nullptr;  // open addressing, at most half full
uint32_t chunk_capacity = 0;
uint32_t chunk_count = 0;
uintptr_t cached_key_plus_one = 0;
IndexEntry* cached_entries = nullptr;

uint32_t chunk_home(uintptr_t key) {
  return static_cast<uint32_t>((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & (chunk_capacity - 1);
}

void place_chunk(Chunk chunk) {
  uint32_t at = chunk_home(chunk.key_plus_one - 1);
  while (chunks[at].key_plus_one)
    at = (at + 1) & (chunk_capacity - 1);
  chunks[at] = chunk;
}

// The entries of the MiB of address space `key`; with `create`, mapped when
// missing. NULL when missing, or when the host refuses the memory.
IndexEntry* chunk_entries(uintptr_t key, bool create) {
  if (key + 1 == cached_key_plus_one)
    return cached_entries;
  IndexEntry* entries = nullptr;
  if (chunk_capacity)
    for (uint32_t at = chunk_home(key); chunks[at].key_plus_one; at = (at + 1) & (chunk_capacity - 1))
      if (chunks[at].key_plus_one == key + 1) {
        entries = chunks[at].entries;
        break;
      }
  if (!entries) {
    if (!create)
      return nullptr;
    if (uint64_t(chunk_count + 1) * 2 > chunk_capacity) {
      uint32_t capacity = chunk_capacity ? chunk_capacity * 2 : 64;
      auto* grown = static_cast<Chunk*>(engine_calloc(capacity, sizeof(Chunk)));
      if (!grown)
        return nullptr;
      Chunk* old = chunks;
      uint32_t old_capacity = chunk_capacity;
      chunks = grown;
      chunk_capacity = capacity;
      for (uint32_t i = 0; i < old_capacity; i++)
        if (old[i].key_plus_one)
          place_chunk(old[i]);
      engine_free(old);
    }
    // Zero pages of the system, resident only where entries are written.
    // Pages the system refuses are memory that ran out: a purge and a
    // retry, or the end (Allocation.h); NULL only while shutting down.
    const size_t bytes = kChunkEntries * sizeof(IndexEntry);
    void* mapped;
    while ((mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                          0)) == MAP_FAILED &&
           HandleOutOfMemory(static_cast<int32_t>(bytes))) {
    }
    if (mapped == MAP_FAILED)
      return nullptr;
    entries = static_cast<IndexEntry*>(mapped);
    place_chunk(Chunk{key + 1, entries});
    chunk_count++;
  }
  cached_key_plus_one = key + 1;
  cached_entries = entries;
  return entries;
}

// The entry of an address, NULL when it cannot have one (not on 16 bytes,
// or no memory for it).
IndexEntry* entry_of(const void* address, bool create) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (a & ((uintptr_t(1) << kGranuleShift) - 1))
    return nullptr;
  IndexEntry* entries = chunk_entries(a >> kChunkShift, create);
  return entries ? &entries[(a >> kGranuleShift) & (kChunkEntries - 1)] : nullptr;
}

// The entry of a tracked block, or NULL.
IndexEntry* index_position(const void* address) {
  IndexEntry* entry = entry_of(address, false);
  return entry && entry->slot_plus_one ? entry : nullptr;
}

IndexEntry* index_insert(IndexEntry* entry, uint32_t slot) {
  entry->slot_plus_one = slot + 1;
  entry->size = kMixedSize;
  return entry;
}

void index_erase_at(IndexEntry* entry) {
  entry->slot_plus_one = 0;
}

void index_erase(const void* address) {
  if (IndexEntry* entry = index_position(address))
    index_erase_at(entry);
}

[[noreturn]] void out_of_script_memory() {
  std::fputs("Not Enough Memory to execute the game\n", stderr);
  std::exit(5);
}

void ensure_ready() {
  if (!pelMaxGameMem && !xmem_init())
    out_of_script_memory();
}

uint32_t bucket_of(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) % XMEM_BUCKETS;
}

int find_in(const Bucket& bucket, const void* address) {
  IndexEntry* at = index_position(address);
  if (!at)
    return -1;
  uint32_t slot = at->slot_plus_one - 1;
  return slot < bucket.used && bucket.records[slot].address == address ? static_cast<int>(slot) : -1;
}

// The block allocated last, its record and its place in the index, valid
// until the next allocation or release (marks are mostly set right after
// allocating, and temporary blocks freed right after their use).
const void* last_block = nullptr;
MemoryRecord* last_record = nullptr;
IndexEntry* last_position = nullptr;

// The live record of an address and its position in the index.
MemoryRecord* live_record_at(const void* address, IndexEntry** position) {
  if (!address)
    return nullptr;
  IndexEntry* at = index_position(address);
  if (!at)
    return nullptr;
  Bucket& bucket = buckets[bucket_of(address)];
  uint32_t slot = at->slot_plus_one - 1;
  if (slot >= bucket.used || bucket.records[slot].address != address)
    return nullptr;
  *position = at;
  return &bucket.records[slot];
}

// Keeps the index's copy of a record's size up to date. A script-heap block
// gets none, so that every free of one reads its record and takes it out of
// the list of them.
void sync_entry(IndexEntry* position, const MemoryRecord* record) {
  position->size = record->size == record->reserved && record->mark != XMEM_MARK_SCRIPT_HEAP
                       ? record->size
                       : kMixedSize;
}

MemoryRecord* live_record(const void* address) {
  if (address && address == last_block)
    return last_record;
  IndexEntry* position;
  return live_record_at(address, &position);
}

// The live script-heap blocks in no order, each record holding its place:
// a block leaves the list in constant time, and a game's end frees every
// one without a look at the interpreter's own records. Host memory from the
// engine's allocator, like the buckets.
void** heap_blocks = nullptr;
uint32_t heap_count = 0;
uint32_t heap_capacity = 0;

// Room for one more block in the list; false when the host refuses it.
// Kept out of the game heap, as the records are.
bool heap_room() {
  if (heap_count < heap_capacity)
    return true;
  GameHeapPause tracked;
  uint32_t capacity = heap_capacity ? heap_capacity * 2 : 64;
  auto* grown = static_cast<void**>(engine_realloc(heap_blocks, size_t(capacity) * sizeof(void*)));
  if (!grown)
    return false;
  heap_blocks = grown;
  heap_capacity = capacity;
  return true;
}

void heap_add(MemoryRecord* record) {
  record->heap_slot = heap_count;
  heap_blocks[heap_count++] = record->address;
}

// The last block of the list takes the place of the record's.
void heap_remove(MemoryRecord* record) {
  uint32_t slot = record->heap_slot;
  void* last = heap_blocks[--heap_count];
  if (slot == heap_count)
    return;
  heap_blocks[slot] = last;
  IndexEntry* position;
  live_record_at(last, &position)->heap_slot = slot;
}

// The block log (see xmem_log_open): each recorded block made or moved
// while it is open, with the sequence number the next new block would get
// then, so that the entries stand in the order of those numbers. Host
// memory from the engine's allocator, like the buckets.
struct LoggedBlock {
  const void* address;
  uint32_t time;
};
LoggedBlock* logged_blocks = nullptr;
uint32_t logged_count = 0;
uint32_t logged_capacity = 0;
bool block_log_whole = false;  // every block since the log opened is in it
uint32_t block_log_first = 0;
// A log this small is kept for the next text rather than freed.
constexpr uint32_t kKeptLogCapacity = 4096;

void log_block(const void* block) {
  if (!block_log_whole)
    return;
  if (logged_count == logged_capacity) {
    GameHeapPause tracked;
    uint32_t capacity = logged_capacity ? logged_capacity * 2 : 256;
    auto* grown = static_cast<LoggedBlock*>(engine_realloc(logged_blocks, size_t(capacity) * sizeof(LoggedBlock)));
    if (!grown) {
      block_log_whole = false;  // a roll-back walks every record instead
      return;
    }
    logged_blocks = grown;
    logged_capacity = capacity;
  }
  logged_blocks[logged_count++] = LoggedBlock{block, xmem_sequence + 1};
}

// A free record slot in the bucket of an address, growing its array when
// none is left, and entered in the index for the address (fill_record
// follows at once); NULL when the host refuses a growth.
MemoryRecord* free_slot(const void* address) {
  last_block = nullptr;
  Bucket& bucket = buckets[bucket_of(address)];
  IndexEntry* entry = entry_of(address, true);
  if (!entry)
    return nullptr;
  if (bucket.free_count) {
    uint32_t slot = bucket.free_slots[--bucket.free_count];
    last_position = index_insert(entry, slot);
    return &bucket.records[slot];
  }
  if (bucket.used == bucket.capacity) {
    uint32_t capacity = bucket.capacity ? bucket.capacity * 2 : kFirstBucketCapacity;
    auto* records = static_cast<MemoryRecord*>(
        engine_realloc(bucket.records, size_t(capacity) * sizeof(MemoryRecord)));
    if (!records)
      return nullptr;
    bucket.records = records;
    // Every slot may be freed at once: the stack holds as many as the records.
    auto* free_slots =
        static_cast<uint32_t*>(engine_realloc(bucket.free_slots, size_t(capacity) * sizeof(uint32_t)));
    if (!free_slots)
      return nullptr;
    bucket.free_slots = free_slots;
    bucket.capacity = capacity;
  }
  MemoryRecord* record = &bucket.records[bucket.used];
  record->address = nullptr;
  record->mark = -1;
  last_position = index_insert(entry, bucket.used++);
  return record;
}

void fill_record(MemoryRecord* record, const char* file, int line, void* address, uint32_t size,
                 int8_t mark, uint32_t sequence, uint32_t reserved) {
  record->size = size;
  record->address = address;
  record->mark = mark;
  record->file = file ? file : "";
  record->line = line;
  record->sequence = sequence;
  record->reserved = reserved;
  xmem_tracked_bytes += size;
  xmem_item_count++;
}

// `position` is the record's entry in the index, or NULL when not known.
void drop_record(MemoryRecord* record, IndexEntry* position = nullptr) {
  last_block = nullptr;
  xmem_tracked_bytes -= record->size;
  xmem_item_count--;
  if (record->mark == XMEM_MARK_SCRIPT_HEAP)
    heap_remove(record);
  Bucket& bucket = buckets[bucket_of(record->address)];
  if (position)
    index_erase_at(position);
  else
    index_erase(record->address);
  record->address = nullptr;
  record->mark = -1;
  bucket.free_slots[bucket.free_count++] = static_cast<uint32_t>(record - bucket.records);
}

// The limit test of `added` bytes on top of the tracked ones; a size that
// cannot be recorded is always refused.
bool refused(size_t added) {
  if (added > UINT32_MAX)
    return true;
  return xmem_game_running && xmem_game_bytes() + added > *pelMaxGameMem;
}

// A refusal in a compile fails the text: its parse leaves at once, as a
// text the compile's own watch refuses does, rather than go on to report
// the next refusal and every name the refused declarations left undeclared.
void report_refusal(size_t size) {
  unsigned long total = static_cast<unsigned long>(xmem_game_bytes() + uint64_t(size));
  unsigned long asked = static_cast<unsigned long>(size);
  if (script_compile_flag) {
    report_error("Attempt to access %lu bytes.\n    If is correct, set the variable "
                 "pelMaxGameMem=%lu or more\n    in an action before the allocation",
                 asked, total);
    compile_refuse();
  } else
    message_forward("Attempt to access %lu bytes.\n    If is correct, set the variable "
                    "pelMaxGameMem=%lu or more\n    in an action before the allocation\n",
                    asked, total);
}

// The region itself cannot hold the block: no value of pelMaxGameMem helps.
void report_full(size_t size) {
  unsigned long asked = static_cast<unsigned long>(size);
  if (script_compile_flag) {
    report_error("Not enough script memory for %lu bytes", asked);
    compile_refuse();
  } else
    message_forward("Not enough script memory for %lu bytes\n", asked);
}

void report_untracked(const char* what, const void* block) {
  message_forward("%s of memory that is not an allocated block (%lu) ignored\n", what,
                  static_cast<unsigned long>(script_space_address(block)));
}

// Small blocks (type nodes, symbols, names in host memory; literals, cells
// and texts in the script space: the compiler makes and drops them by the
// ten thousand) are kept when freed and handed out again, zero-filled, by
// size class of 16 bytes. The sanitizers see every block come and go
// instead.
//
// Small host blocks are carved from slabs of host memory and never go back
// to the heap: a freed one waits on its class's list, linked through its
// own first word (host memory, which no script reaches). Blocks of the
// script space are cached a bounded number per class, by address in host
// memory: nothing is linked through a freed block of the region, which a
// script could rewrite, and a cached block keeps its page as an allocated
// one would. The region's own allocator costs several times as much a
// block, as it must be told its arena and cache each time.
constexpr size_t kClassBytes = XMEM_HOST_CLASS_BYTES;
constexpr size_t kHostClasses = XMEM_HOST_CLASSES;
constexpr size_t kRegionClasses = 16;  // blocks of the script space up to 256 bytes
constexpr uint32_t kCacheDepth = 512;
constexpr size_t kSlabBytes = size_t(64) << 10;

struct BlockCache {
  uint32_t count;
  void* blocks[kCacheDepth];
};
BlockCache region_cache[kRegionClasses];

using FreeHostBlock = XmemFreeHostBlock;
FreeHostBlock** const free_host_blocks = xmem_free_host_blocks;
auto& free_host_blocks_array() { return xmem_free_host_blocks; }
// The slabs in the order made. Their list grows through the engine's heap,
// so that a refused growth is a refusal like a refused slab: operator new
// would end the process while the player shuts down.
char** slabs = nullptr;
size_t slab_count = 0;
size_t slab_capacity = 0;
size_t slab_index = 0;  // of the slab blocks are carved from
char* slab_next = nullptr;
char* slab_end = nullptr;

// The class of a block size in a cache of `classes` classes, or `classes`
// when the size is not cached.
size_t block_class(size_t size, size_t classes) {
  if (!PEL_BLOCK_CACHE || size > kClassBytes * classes)
    return classes;
  return size == 0 ? 0 : (size - 1) / kClassBytes;
}

// The C library's memset: inlined with the bound of a class size known, the
// compiler picks a string instruction whose start-up cost more than the
// whole of an allocation.
[[gnu::noinline]] void zero_bytes(void* block, size_t bytes) {
  std::memset(block, 0, bytes);
}

// A cached block (its size a multiple of 16); the smallest, most frequent
// ones by fixed-size stores.
void zero_block(void* block, size_t bytes) {
  static constexpr unsigned char kZeros[32] = {};
  if (bytes == 16)
    std::memcpy(block, kZeros, 16);
  else if (bytes == 32)
    std::memcpy(block, kZeros, 32);
  else
    zero_bytes(block, bytes);
}

// A small host block of class `cls` (`bytes` bytes), not zeroed; NULL when
// the host refuses a new slab.
void* host_class_block(size_t cls, size_t bytes) {
  if (FreeHostBlock* block = free_host_blocks[cls]) {
    free_host_blocks[cls] = block->next;
    xmem_live_host_blocks++;
    return block;
  }
  if (size_t(slab_end - slab_next) < bytes) {
    // What is left of the slab (less than a block of the largest class) is
    // given up until the slabs are rewound.
    if (slab_next && slab_index + 1 < slab_count) {
      slab_index++;
    } else {
      if (slab_count == slab_capacity) {
        size_t capacity = slab_capacity ? slab_capacity * 2 : 16;
        auto* grown = static_cast<char**>(engine_realloc(slabs, capacity * sizeof(char*)));
        if (!grown)
          return nullptr;
        slabs = grown;
        slab_capacity = capacity;
      }
      char* slab = static_cast<char*>(engine_malloc(kSlabBytes));
      if (!slab)
        return nullptr;
      slabs[slab_count] = slab;
      slab_index = slab_count++;
    }
    slab_next = slabs[slab_index];
    slab_end = slab_next + kSlabBytes;
  }
  void* block = slab_next;
  slab_next += bytes;
  xmem_live_host_blocks++;
  return block;
}

// Raw blocks of either home, zero-filled. A cached class's blocks all hold
// the class's whole size: a block of the script space is asked for with
// its size rounded up to it (the region's allocator rounds small sizes up
// to multiples of 16 or more anyway).
void* raw_alloc(size_t size, bool host) {
  size_t classes = host ? kHostClasses : kRegionClasses;
  size_t cls = block_class(size, classes);
  if (cls == classes) {
    // The index needs blocks that start on 16 bytes: allocators align
    // blocks of whole multiples of 16 so.
    size_t whole = size ? (size + kClassBytes - 1) & ~(kClassBytes - 1) : kClassBytes;
    return host ? engine_calloc(1, whole) : script_space_alloc(whole);
  }
  size_t bytes = (cls + 1) * kClassBytes;
  void* block;
  if (host) {
    block = host_class_block(cls, bytes);
    if (!block)
      return nullptr;
  } else {
    BlockCache& cache = region_cache[cls];
    if (cache.count == 0)
      return script_space_alloc(bytes);
    block = cache.blocks[--cache.count];
  }
  zero_block(block, bytes);
  return block;
}

// `size` is the size the block was last asked with (a block of the space
// resized in place holds at least the class size of its new size).
void raw_free(void* block, size_t size) {
  bool host = !script_space_owns(block);
  size_t classes = host ? kHostClasses : kRegionClasses;
  size_t cls = block_class(size, classes);
  if (cls < classes) {
    if (host) {
      // Slab memory: it never goes back to the heap.
      FreeHostBlock* freed = static_cast<FreeHostBlock*>(block);
      freed->next = free_host_blocks[cls];
      free_host_blocks[cls] = freed;
      if (--xmem_live_host_blocks == 0)
        xmem_host_slabs_rewind();
      return;
    }
    BlockCache& cache = region_cache[cls];
    if (cache.count < kCacheDepth) {
      cache.blocks[cache.count++] = block;
      return;
    }
  }
  if (host)
    engine_free(block);
  else
    script_space_free(block);
}

// A recorded block of `size` bytes (holding `reserved` bytes); NULL when the
// block or its record cannot be had.
void* recorded_block(const char* file, int line, size_t size, size_t reserved, bool host,
                     int8_t mark, uint32_t sequence) {
  void* block = raw_alloc(reserved, host);
  if (!block)
    return nullptr;
  MemoryRecord* record = free_slot(block);
  if (!record) {
    raw_free(block, reserved);
    return nullptr;
  }
  fill_record(record, file, line, block, static_cast<uint32_t>(size), mark, sequence,
              static_cast<uint32_t>(reserved));
  sync_entry(last_position, record);
  log_block(block);
  last_block = block;
  last_record = record;
  return block;
}

// The interpreter's host blocks count as tracked bytes: never the game heap's.
void* allocate(const char* file, int line, size_t size, bool may_refuse, bool host = false) {
  GameHeapPause tracked;
  ensure_ready();
  if (refused(size)) {
    report_refusal(size);
    if (may_refuse)
      return nullptr;
    size = kRefusedSize;
  }
  void* block = recorded_block(file, line, size, size, host, XMEM_MARK_NEW, xmem_sequence + 1);
  if (!block) {
    // The space itself is full (or the record list cannot grow): a refusal
    // like the limit's.
    report_full(size);
    if (may_refuse)
      return nullptr;
    size = kRefusedSize;
    block = recorded_block(file, line, size, size, host, XMEM_MARK_NEW, xmem_sequence + 1);
    if (!block)
      return nullptr;
  }
  xmem_sequence++;
  xmem_last_size = static_cast<uint32_t>(size);
  return block;
}

void release(MemoryRecord* record, IndexEntry* position = nullptr) {
  void* block = record->address;
  size_t size = record->reserved;
  drop_record(record, position);
  raw_free(block, size);
}

// Moves a block to a new one of `size` bytes, keeping its record's sequence
// number and mark; the old block is freed only once the new one is
// recorded, so a failure leaves it intact. NULL on failure.
void* move_block(const char* file, int line, MemoryRecord* record, size_t size) {
  void* block = record->address;
  void* moved = recorded_block(file, line, size, size, !script_space_owns(block), record->mark,
                               record->sequence);
  if (!moved)
    return nullptr;
  MemoryRecord* moved_record = last_record;
  // The new record may have been written into the same bucket's array,
  // which may have moved: look the old one up again.
  record = live_record(block);
  if (record->mark == XMEM_MARK_SCRIPT_HEAP) {
    // The new block takes the old one's place in the list.
    moved_record->heap_slot = record->heap_slot;
    heap_blocks[record->heap_slot] = moved;
    record->mark = XMEM_MARK_NEW;
  }
  std::memcpy(moved, block, record->size < size ? record->size : size);
  release(record);
  return moved;
}

void* reallocate(const char* file, int line, void* block, size_t size, bool may_refuse) {
  GameHeapPause tracked;
  if (!block)
    return allocate(file, line, size, may_refuse);
  MemoryRecord* record = live_record(block);
  if (!record) {
    report_untracked("Reallocation", block);
    return nullptr;
  }
  if (size == 0) {
    release(record);
    return nullptr;
  }
  if (record->reserved != record->size) {
    report_untracked("Reallocation", block);  // a reserved array never moves
    return nullptr;
  }
  // As specified, the block's old size still counts while the new size is tested.
  if (refused(size)) {
    report_refusal(size);
    if (may_refuse)
      return nullptr;
    size = kRefusedSize;
  }
  void* moved = block;
  if (!script_space_resize_in_place(block, size)) {
    moved = move_block(file, line, record, size);
    if (!moved) {
      report_full(size);
      if (may_refuse)
        return nullptr;
      size = kRefusedSize;
      record = live_record(block);
      moved = script_space_resize_in_place(block, size) ? block
                                                        : move_block(file, line, record, size);
      if (!moved)
        return nullptr;
    }
  }
  IndexEntry* position = nullptr;
  record = live_record_at(moved, &position);
  xmem_tracked_bytes -= record->size;
  record->size = static_cast<uint32_t>(size);
  record->reserved = static_cast<uint32_t>(size);
  sync_entry(position, record);
  record->file = file ? file : "";
  record->line = line;
  xmem_tracked_bytes += record->size;
  xmem_last_size = static_cast<uint32_t>(size);
  return moved;
}

}  // namespace

bool xmem_init() {
  if (pelMaxGameMem)
    return true;
  if (!script_space_init())
    return false;
  pelMaxGameMem = static_cast<uint32_t*>(script_space_alloc(sizeof(uint32_t)));
  if (!pelMaxGameMem)
    return false;
  *pelMaxGameMem = XMEM_DEFAULT_LIMIT;
  return true;
}

uint64_t xmem_game_bytes() {
  return uint64_t(xmem_tracked_bytes) + GameHeapHeldBytes();
}

uint64_t xmem_object_limit() {
  ensure_ready();
  return *pelMaxGameMem < XMEM_OBJECT_CEILING ? *pelMaxGameMem : XMEM_OBJECT_CEILING;
}

bool xmem_game_memory_fits(uint64_t bytes) {
  if (!xmem_game_running)
    return true;
  uint64_t limit = xmem_object_limit();
  uint64_t used = xmem_game_bytes();
  return used <= limit && bytes <= limit - used;
}

void* xmem_alloc(const char* file, int line, size_t size) {
  return allocate(file, line, size, false);
}

void* xmem_try_alloc(const char* file, int line, size_t size) {
  return allocate(file, line, size, true);
}

void* xmem_try_alloc_host(const char* file, int line, size_t size) {
  return allocate(file, line, size, true, true);
}

void* xmem_realloc(const char* file, int line, void* block, size_t size) {
  return reallocate(file, line, block, size, false);
}

void* xmem_try_realloc(const char* file, int line, void* block, size_t size) {
  return reallocate(file, line, block, size, true);
}

void xmem_free(const char*, int, void* block) {
  if (!block)
    return;
  IndexEntry* position = block == last_block ? last_position : index_position(block);
  if (!position) {
    report_untracked("Free", block);
    return;
  }
  IndexEntry entry = *position;
  uint32_t slot = entry.slot_plus_one - 1;
  if (entry.size == kMixedSize) {
    release(&buckets[bucket_of(block)].records[slot], position);
    return;
  }
  // The record itself is only written, not read: the index knows its size.
  last_block = nullptr;
  xmem_tracked_bytes -= entry.size;
  xmem_item_count--;
  Bucket& bucket = buckets[bucket_of(block)];
  index_erase_at(position);
  MemoryRecord& record = bucket.records[slot];
  record.address = nullptr;
  record.mark = -1;
  bucket.free_slots[bucket.free_count++] = slot;
  raw_free(block, entry.size);
}

void xmem_host_slabs_rewind() {
  for (FreeHostBlock*& list : free_host_blocks_array())
    list = nullptr;
  slab_index = 0;
  slab_next = slab_count ? slabs[0] : nullptr;
  slab_end = slab_count ? slab_next + kSlabBytes : nullptr;
}

void* xmem_try_alloc_node_slow(size_t size) {
  GameHeapPause tracked;
  ensure_ready();
  if (refused(size)) {
    report_refusal(size);
    return nullptr;
  }
  void* block = raw_alloc(size, true);
  if (!block) {
    report_full(size);
    return nullptr;
  }
  xmem_tracked_bytes += static_cast<uint32_t>(size);
  xmem_item_count++;
  xmem_sequence++;
  xmem_last_size = static_cast<uint32_t>(size);
  return block;
}

void xmem_free_node_slow(void* block, size_t size) {
  if (!block)
    return;
  xmem_tracked_bytes -= static_cast<uint32_t>(size);
  xmem_item_count--;
  raw_free(block, size);
}

int xmem_find(const void* address) {
  if (!address)
    return -1;
  return find_in(buckets[bucket_of(address)], address);
}

MemoryRecord* xmem_record(const void* address) {
  return live_record(address);
}

int xmem_set_mark(const char* file, int line, const void* address, int mark) {
  IndexEntry* position = nullptr;
  MemoryRecord* record = nullptr;
  if (address && address == last_block) {
    record = last_record;
    position = last_position;
  } else {
    record = live_record_at(address, &position);
  }
  if (!record)
    return 0;
  bool was_heap = record->mark == XMEM_MARK_SCRIPT_HEAP;
  bool is_heap = mark == XMEM_MARK_SCRIPT_HEAP;
  if (is_heap && !was_heap) {
    if (!heap_room())
      return 0;
    heap_add(record);
  } else if (was_heap && !is_heap) {
    heap_remove(record);
  }
  record->mark = static_cast<int8_t>(mark);
  record->file = file ? file : "";
  record->line = line;
  sync_entry(position, record);
  return 1;
}

void xmem_free_range(uint32_t first, uint32_t end) {
  if (block_log_whole && first >= block_log_first) {
    // The blocks made or moved since `first`; those that stay (code, or
    // made later than the range) keep their entries for an outer range.
    uint32_t from = uint32_t(std::lower_bound(logged_blocks, logged_blocks + logged_count, first,
                                              [](const LoggedBlock& entry, uint32_t time) {
                                                return entry.time < time;
                                              }) -
                             logged_blocks);
    uint32_t kept = from;
    for (uint32_t i = from; i < logged_count; i++) {
      MemoryRecord* record = live_record(logged_blocks[i].address);
      if (!record)
        continue;
      if (record->mark != XMEM_MARK_CODE && record->sequence >= first && record->sequence < end)
        release(record);
      else
        logged_blocks[kept++] = logged_blocks[i];
    }
    logged_count = kept;
    return;
  }
  for (Bucket& bucket : buckets)
    for (uint32_t i = 0; i < bucket.used; i++) {
      MemoryRecord& record = bucket.records[i];
      if (record.address && record.mark != XMEM_MARK_CODE && record.sequence >= first &&
          record.sequence < end)
        release(&record);
    }
}

void xmem_log_open(uint32_t first) {
  block_log_whole = true;
  block_log_first = first;
  logged_count = 0;
}

void xmem_log_close() {
  block_log_whole = false;
  logged_count = 0;
  if (logged_capacity > kKeptLogCapacity) {
    GameHeapPause tracked;
    engine_free(logged_blocks);
    logged_blocks = nullptr;
    logged_capacity = 0;
  }
}

void* xmem_try_reserve(const char* file, int line, size_t reserved, size_t size) {
  GameHeapPause tracked;
  ensure_ready();
  if (size > reserved || reserved > UINT32_MAX)
    return nullptr;
  if (refused(size)) {
    report_refusal(size);
    return nullptr;
  }
  void* block = recorded_block(file, line, size, reserved, false, XMEM_MARK_NEW, xmem_sequence + 1);
  if (!block) {
    report_full(size);
    return nullptr;
  }
  xmem_sequence++;
  xmem_last_size = static_cast<uint32_t>(size);
  return block;
}

bool xmem_try_resize_reserved(const char* file, int line, void* block, size_t size) {
  IndexEntry* position = nullptr;
  MemoryRecord* record = block ? live_record_at(block, &position) : nullptr;
  if (!record || size > record->reserved)
    return false;
  if (size > record->size && refused(size - record->size)) {
    report_refusal(size - record->size);
    return false;
  }
  xmem_tracked_bytes -= record->size;
  record->size = static_cast<uint32_t>(size);
  record->file = file ? file : "";
  record->line = line;
  xmem_tracked_bytes += record->size;
  sync_entry(position, record);
  return true;
}

namespace {

char* save_text(const char* text, bool host) {
  if (!text)
    return nullptr;
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(host ? xmem_try_alloc_host("", __LINE__, length + 1)
                                       : xmem_try_alloc("", __LINE__, length + 1));
  if (copy)
    std::memcpy(copy, text, length);
  return copy;
}

}  // namespace

char* string_save(const char* text) {
  return save_text(text, false);
}

char* string_save_host(const char* text) {
  return save_text(text, true);
}

namespace {

// The script heap never takes the region's last pages: the engine keeps
// them for the blocks it must place there while a game runs (the variable
// blocks of new actors), which it cannot refuse. So a script that raised
// pelMaxGameMem past the region still gets NULL, and the game goes on.
constexpr uint64_t kEngineReserve = uint64_t(64) << 20;

bool takes_engine_reserve(size_t added) {
  // Pages given up but not yet decommitted count as free.
  script_space_decommit_freed();
  uint64_t used = script_space_stats().committed_pages << SCRIPT_SPACE_PAGE_SHIFT;
  return used + added + kEngineReserve > SCRIPT_SPACE_SIZE;
}

}  // namespace

void* xmem_script_alloc(size_t size) {
  ensure_ready();
  // The list of script-heap blocks has room for this one before it is made.
  if (takes_engine_reserve(size) || !heap_room()) {
    report_full(size);
    return nullptr;
  }
  void* block = xmem_try_alloc("", __LINE__, size);
  if (block && !xmem_set_mark("", __LINE__, block, XMEM_MARK_SCRIPT_HEAP)) {
    xmem_free("", __LINE__, block);
    return nullptr;
  }
  return block;
}

void* xmem_script_realloc(void* block, size_t size) {
  if (!block)
    return xmem_script_alloc(size);
  MemoryRecord* record = live_record(block);
  if (!record || record->mark != XMEM_MARK_SCRIPT_HEAP) {
    report_untracked("Reallocation", block);
    return nullptr;
  }
  if (size > record->size && takes_engine_reserve(size)) {
    report_full(size);
    return nullptr;
  }
  void* moved = xmem_try_realloc("", __LINE__, block, size);
  // A script's use of what it gave up faults from here on.
  script_space_decommit_freed();
  return moved;
}

void xmem_script_free(void* block) {
  if (!block)
    return;
  MemoryRecord* record = live_record(block);
  if (!record || record->mark != XMEM_MARK_SCRIPT_HEAP) {
    report_untracked("Free", block);
    return;
  }
  release(record);
  script_space_decommit_freed();
}

namespace {

// Between two looks at the stop: this many blocks, or this many bytes (the
// pages of large blocks go back to the system at every such look).
constexpr uint32_t kReleaseStride = uint32_t(1) << 14;
constexpr uint64_t kReleaseBytes = uint64_t(64) << 20;

}  // namespace

bool xmem_release_script_heap(bool (*stop)()) {
  uint32_t blocks = 0;
  uint64_t bytes = 0;
  while (heap_count) {
    if (++blocks == kReleaseStride || bytes >= kReleaseBytes) {
      if (bytes >= kReleaseBytes)
        script_space_decommit_freed();
      if (stop && stop())
        return false;
      blocks = 0;
      bytes = 0;
    }
    IndexEntry* position = nullptr;
    MemoryRecord* record = live_record_at(heap_blocks[heap_count - 1], &position);
    bytes += record->reserved;
    release(record, position);
  }
  // The list of a game that held millions of blocks goes with them.
  engine_free(heap_blocks);
  heap_blocks = nullptr;
  heap_capacity = 0;
  return true;
}

uint32_t xmem_script_heap_count() {
  return heap_count;
}
