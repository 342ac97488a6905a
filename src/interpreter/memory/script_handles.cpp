// Handle tables: one table of slots per kind, in host memory (scripts never
// see it). A released slot goes on the table's free list and its generation
// moves on, so every number handed out before stays refused. Free slots are
// reused oldest first and only once enough of them wait, so a slot's 11-bit
// generation comes round again only after some 65000 releases.
#include "interpreter/memory/script_handles.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Allocation.h"

namespace {

constexpr uint32_t kHandleBit = 0x80000000u;
constexpr uint32_t kKindShift = 27;
constexpr uint32_t kKindMask = 0xF;
constexpr uint32_t kGenerationShift = 16;
constexpr uint32_t kGenerationMask = 0x7FF;
constexpr uint32_t kIndexMask = 0xFFFF;
// A released slot waits until this many are free before it is reused.
constexpr uint32_t kReuseDelay = 32;
constexpr uint32_t kMaxSlots = kIndexMask + 1;

struct HandleSlot {
  void* object;       // NULL while free
  uint32_t generation;
  uint32_t next_free;  // index + 1 of the next free slot, 0 at the end
};

struct HandleTable {
  HandleSlot* slots;
  uint32_t count;     // slots ever used
  uint32_t capacity;
  uint32_t free_head;  // index + 1 of the oldest free slot, 0 when none
  uint32_t free_tail;
  uint32_t free_count;
  uint32_t live;
};

HandleTable tables[SCRIPT_HANDLE_KIND_COUNT] = {};

HandleSlot* live_slot(uint32_t handle, uint32_t* kind_out) {
  if (!(handle & kHandleBit))
    return nullptr;
  uint32_t kind = (handle >> kKindShift) & kKindMask;
  if (kind == SCRIPT_HANDLE_NONE || kind >= SCRIPT_HANDLE_KIND_COUNT)
    return nullptr;
  HandleTable& table = tables[kind];
  uint32_t index = handle & kIndexMask;
  if (index >= table.count)
    return nullptr;
  HandleSlot& slot = table.slots[index];
  if (!slot.object || slot.generation != ((handle >> kGenerationShift) & kGenerationMask))
    return nullptr;
  *kind_out = kind;
  return &slot;
}

}  // namespace

uint32_t script_handle_new(ScriptHandleKind kind, void* object) {
  if (!object || kind == SCRIPT_HANDLE_NONE || kind >= SCRIPT_HANDLE_KIND_COUNT)
    return 0;
  HandleTable& table = tables[kind];
  uint32_t index;
  if (table.free_count > kReuseDelay || (table.free_count && table.count == kMaxSlots)) {
    index = table.free_head - 1;
    table.free_head = table.slots[index].next_free;
    if (!table.free_head)
      table.free_tail = 0;
    table.free_count--;
  } else {
    if (table.count == kMaxSlots)
      return 0;
    if (table.count == table.capacity) {
      uint32_t capacity = table.capacity ? table.capacity * 2 : 64;
      if (capacity > kMaxSlots)
        capacity = kMaxSlots;
      table.slots = static_cast<HandleSlot*>(
          engine_realloc(table.slots, capacity * sizeof(HandleSlot)));
      table.capacity = capacity;
    }
    index = table.count++;
    table.slots[index].generation = 0;
  }
  HandleSlot& slot = table.slots[index];
  slot.object = object;
  slot.next_free = 0;
  table.live++;
  return kHandleBit | (uint32_t(kind) << kKindShift) | (slot.generation << kGenerationShift) | index;
}

void* script_handle_get(uint32_t handle, ScriptHandleKind kind) {
  uint32_t found;
  HandleSlot* slot = live_slot(handle, &found);
  return slot && found == kind ? slot->object : nullptr;
}

ScriptHandleKind script_handle_kind(uint32_t handle) {
  uint32_t found;
  return live_slot(handle, &found) ? static_cast<ScriptHandleKind>(found) : SCRIPT_HANDLE_NONE;
}

void script_handle_release(uint32_t handle) {
  uint32_t kind;
  HandleSlot* slot = live_slot(handle, &kind);
  if (!slot)
    return;
  HandleTable& table = tables[kind];
  slot->object = nullptr;
  slot->generation = (slot->generation + 1) & kGenerationMask;
  slot->next_free = 0;
  uint32_t number = static_cast<uint32_t>(slot - table.slots) + 1;
  if (table.free_tail)
    table.slots[table.free_tail - 1].next_free = number;
  else
    table.free_head = number;
  table.free_tail = number;
  table.free_count++;
  table.live--;
}

void script_handle_order_free_slots() {
  for (HandleTable& table : tables) {
    if (table.live || !table.count)
      continue;
    for (uint32_t i = 0; i + 1 < table.count; i++)
      table.slots[i].next_free = i + 2;
    table.slots[table.count - 1].next_free = 0;
    table.free_head = 1;
    table.free_tail = table.count;
    table.free_count = table.count;
  }
}

void script_handle_rehome() {
  for (HandleTable& table : tables) {
    if (!table.slots)
      continue;
    auto* slots = static_cast<HandleSlot*>(engine_malloc(table.count * sizeof(HandleSlot)));
    if (!slots)
      continue;
    std::memcpy(slots, table.slots, table.count * sizeof(HandleSlot));
    engine_free(table.slots);
    table.slots = slots;
    table.capacity = table.count;
    // The free slots in slot order, as after a load: the next game finds
    // the table as every game before it did, whatever order the last one
    // released its handles in.
    table.free_head = table.free_tail = table.free_count = 0;
    for (uint32_t i = 0; i < table.count; i++) {
      if (slots[i].object)
        continue;
      slots[i].next_free = 0;
      if (table.free_tail)
        slots[table.free_tail - 1].next_free = i + 1;
      else
        table.free_head = i + 1;
      table.free_tail = i + 1;
      table.free_count++;
    }
  }
}

uint32_t script_handle_count(ScriptHandleKind kind) {
  return kind < SCRIPT_HANDLE_KIND_COUNT ? tables[kind].live : 0;
}
