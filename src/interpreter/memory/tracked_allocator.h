// The tracked allocator: every interpreter block and every block a script
// allocates has a record (size, address, mark, sequence number) in a table
// of 203 buckets chosen by address. The records let a failed compile free
// exactly what it created (by sequence range), let code memory (mark 2)
// survive that roll-back, and keep a running total that stays below
// *pelMaxGameMem while the game runs. Blocks live in the script address
// space, except the interpreter's own records (xmem_try_alloc_host).
//
// The plain xmem_alloc/xmem_realloc hand out a 4-byte block when the limit
// refuses a request; internal users (arrays that grow, records) and scripts
// use the xmem_try_ forms, which return NULL instead, so nobody writes past
// the 4 bytes. free and realloc never pass a block without a live record to
// the heap: such calls are ignored with a run-time message.
//
// A block whose record or host memory cannot be had (the host refuses the
// growth of the record list or of the slab list, or a slab, which happens
// only while the player shuts down) is refused like an allocation over the
// limit: the try forms give NULL and leave an old block intact and tracked;
// the plain forms give NULL too, in that state only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Fields ordered for a 40-byte record: a game holds hundreds of thousands.
struct MemoryRecord {
  void* address;     // NULL for a free slot
  const char* file;
  uint32_t size;
  int32_t line;
  uint32_t sequence;
  uint32_t reserved;  // bytes the block can hold without moving (reserved blocks)
  uint32_t heap_slot;  // a script-heap block's place in the list of them
  int8_t mark;        // -1 for a free slot
};
static_assert(sizeof(MemoryRecord) <= 40, "a game holds hundreds of thousands of records");

enum : int8_t {
  XMEM_MARK_NEW = 0,
  XMEM_MARK_TEMPORARY = 1,
  XMEM_MARK_CODE = 2,         // survives xmem_free_range
  XMEM_MARK_SCRIPT_HEAP = 3,  // a script's malloc; the only blocks its free accepts
};

constexpr uint32_t XMEM_BUCKETS = 203;
constexpr uint32_t XMEM_DEFAULT_LIMIT = 134217728;

// The script-visible limit word, inside the script address space (bound to
// the script variable pelMaxGameMem by the engine). NULL until the first
// tracked allocation or xmem_init.
extern uint32_t* pelMaxGameMem;
// Mirror of the engine's game-running byte; the limit applies only while set.
extern bool xmem_game_running;

extern uint32_t xmem_tracked_bytes;
extern uint32_t xmem_item_count;
extern uint32_t xmem_sequence;   // the last sequence number given out
extern uint32_t xmem_last_size;  // size of the most recent allocation, after the limit

// Reserves the script space and creates the limit word; idempotent. False
// when the script space cannot be reserved.
bool xmem_init();

// What a game holds against *pelMaxGameMem: its tracked blocks and the host
// memory of its objects (the game heap, GameHeap.h), as the allocators that
// hold them measure it. A game whose objects hold the limit gets no more
// script memory, and the other way round.
uint64_t xmem_game_bytes();
// Whatever pelMaxGameMem says, a game's objects never take what it holds
// past this: a game cannot raise its limit beyond the size of the script
// region for the host memory of its objects.
constexpr uint64_t XMEM_OBJECT_CEILING = uint64_t(1) << 30;
// The limit of what a game's objects hold: *pelMaxGameMem, at most
// XMEM_OBJECT_CEILING.
uint64_t xmem_object_limit();
// Whether `bytes` more for a game's objects fit: always while the game is
// not running; while it runs, what the game holds with them stays within
// xmem_object_limit().
bool xmem_game_memory_fits(uint64_t bytes);

void* xmem_alloc(const char* file, int line, size_t size);
void* xmem_realloc(const char* file, int line, void* block, size_t size);
void xmem_free(const char* file, int line, void* block);

// As xmem_alloc, but NULL when the limit (or the space) refuses the request.
void* xmem_try_alloc(const char* file, int line, size_t size);
// As xmem_try_alloc, but in host memory, outside the script space: for the
// interpreter's own records that hold host pointers (type nodes,
// descriptors, symbols), so that no script store can reach them. Tracked,
// limited, rolled back and reallocated like every other block.
void* xmem_try_alloc_host(const char* file, int line, size_t size);
// As xmem_realloc, but on a refusal NULL is returned and the block stays
// intact and tracked. A block without a live record: message, NULL.
void* xmem_try_realloc(const char* file, int line, void* block, size_t size);

// Host code memory that only its owner frees, whole, and that nobody looks
// up, resizes or frees by range: the compiler's type nodes, made and dropped
// by the hundred thousand while a game loads. Such a block counts like every
// tracked block (bytes, items, sequence number, the limit, the refusal
// messages) but has no record, so xmem_free, xmem_record and the marks do not
// know it: it goes back through xmem_free_node with the size it was asked
// with. Zero-filled; NULL when refused.
inline void* xmem_try_alloc_node(size_t size);
inline void xmem_free_node(void* block, size_t size);

// A block of the script space that holds `reserved` bytes and never moves,
// of which only `size` count as tracked (and against the limit); for arrays
// whose elements other code holds addresses of. NULL when refused.
void* xmem_try_reserve(const char* file, int line, size_t reserved, size_t size);
// Changes the counted size of a reserved block (at most its reserved
// bytes); growth passes the limit test for the added bytes. False when
// refused or when the block is not a reserved block.
bool xmem_try_resize_reserved(const char* file, int line, void* block, size_t size);

// Index of the live record of an address in its bucket, or -1.
int xmem_find(const void* address);
// The live record of an address, or NULL.
MemoryRecord* xmem_record(const void* address);
int xmem_set_mark(const char* file, int line, const void* address, int mark);
// Frees every live block with a sequence number in [first, end) whose mark
// is not XMEM_MARK_CODE.
void xmem_free_range(uint32_t first, uint32_t end);
// The block log: while it is open, every recorded block made or moved is
// noted, so that xmem_free_range from a sequence number at or after the
// one the log opened with visits the blocks made since rather than every
// record (a game's many small texts, each failing, would pay for every
// record each). The compile driver opens it for its outermost text and
// closes it at that text's end; a range from before the log, or with no log
// open (or one the host refused room for), walks every record.
void xmem_log_open(uint32_t first);
void xmem_log_close();

// Tracked zero-filled copy of a text; NULL when the limit refuses it.
char* string_save(const char* text);
// As string_save, in host memory: for names the host uses as keys, which no
// script store may change.
char* string_save_host(const char* text);

// The script heap (malloc, calloc, realloc and free of scripts): blocks are
// marked XMEM_MARK_SCRIPT_HEAP; a refusal (the limit, or a block that would
// reach into the last 64 MiB of the region, which the engine keeps for its
// own blocks) gives NULL and keeps the old block; a pointer that is not a
// live script-heap block is refused with a run-time message and never
// reaches the heap.
void* xmem_script_alloc(size_t size);
void* xmem_script_realloc(void* block, size_t size);
void xmem_script_free(void* block);
// Frees every live script-heap block (a game's end), in time linear in their
// number, whatever else is tracked. `stop` is looked at between bounded
// steps; when it answers true the release ends there, the rest staying
// tracked, and false is returned.
bool xmem_release_script_heap(bool (*stop)());
// The number of live script-heap blocks.
uint32_t xmem_script_heap_count();

// Small blocks are kept when freed and handed out again, unless a sanitizer
// should see every block come and go.
#if defined(__SANITIZE_ADDRESS__)
#define PEL_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_BLOCK_CACHE 0
#endif
#endif
#ifndef PEL_BLOCK_CACHE
#define PEL_BLOCK_CACHE 1
#endif

// Freed small host blocks by class of 16 bytes (up to 128 bytes), linked
// through their first word (host memory, which no script reaches); the
// inline node functions below take from and give to them.
struct XmemFreeHostBlock {
  XmemFreeHostBlock* next;
};
constexpr size_t XMEM_HOST_CLASS_BYTES = 16;
constexpr size_t XMEM_HOST_CLASSES = 8;
extern XmemFreeHostBlock* xmem_free_host_blocks[XMEM_HOST_CLASSES];
// Small host blocks handed out and not given back; when the last comes back
// (the interpreter has shut down), xmem_host_slabs_rewind empties the lists
// and hands the slabs out again from their start, so that the blocks of the
// next load lie in the order they are made rather than in the order the last
// load's were freed.
extern size_t xmem_live_host_blocks;
void xmem_host_slabs_rewind();

void* xmem_try_alloc_node_slow(size_t size);
void xmem_free_node_slow(void* block, size_t size);

// The common case inline: a freed block of the class is waiting and no
// limit applies (the limit is tested on the other path).
inline void* xmem_try_alloc_node(size_t size) {
  size_t cls = (size - 1) / XMEM_HOST_CLASS_BYTES;
  if (PEL_BLOCK_CACHE && cls < XMEM_HOST_CLASSES && !xmem_game_running) {
    if (XmemFreeHostBlock* block = xmem_free_host_blocks[cls]) {
      xmem_free_host_blocks[cls] = block->next;
      xmem_live_host_blocks++;
      std::memset(static_cast<void*>(block), 0, (cls + 1) * XMEM_HOST_CLASS_BYTES);
      xmem_tracked_bytes += static_cast<uint32_t>(size);
      xmem_item_count++;
      xmem_sequence++;
      xmem_last_size = static_cast<uint32_t>(size);
      return block;
    }
  }
  return xmem_try_alloc_node_slow(size);
}

inline void xmem_free_node(void* block, size_t size) {
  size_t cls = (size - 1) / XMEM_HOST_CLASS_BYTES;
  if (PEL_BLOCK_CACHE && block && cls < XMEM_HOST_CLASSES) {
    xmem_tracked_bytes -= static_cast<uint32_t>(size);
    xmem_item_count--;
    XmemFreeHostBlock* freed = static_cast<XmemFreeHostBlock*>(block);
    freed->next = xmem_free_host_blocks[cls];
    xmem_free_host_blocks[cls] = freed;
    if (--xmem_live_host_blocks == 0)
      xmem_host_slabs_rewind();
    return;
  }
  xmem_free_node_slow(block, size);
}
