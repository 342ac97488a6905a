// Handles for host objects that scripts hold and pass back (host functions,
// symbols, code records, stdio streams). A script value never carries a host
// pointer: it carries a 32-bit handle that names a slot of the table of one
// kind. A handle holds its kind and the slot's generation, so a handle of
// another kind, a released one or a forged number is refused by lookup.
//
// Layout: bit 31 set (a handle is never a script address), kind in bits
// 27..30, generation in bits 16..26, slot index in bits 0..15 (65536 live
// handles of each kind).
#pragma once
#include <cstdint>

enum ScriptHandleKind : uint32_t {
  SCRIPT_HANDLE_NONE = 0,
  SCRIPT_HANDLE_HOST_FUNCTION = 1,
  SCRIPT_HANDLE_SYMBOL = 2,
  SCRIPT_HANDLE_CODE = 3,
  SCRIPT_HANDLE_STREAM = 4,
  SCRIPT_HANDLE_KIND_COUNT
};

// A new handle for a non-NULL object, or 0 when the table is full or the
// kind is unknown.
uint32_t script_handle_new(ScriptHandleKind kind, void* object);

// The object of a live handle of that kind; NULL for 0, for a released or
// forged handle and for a handle of another kind.
void* script_handle_get(uint32_t handle, ScriptHandleKind kind);

// The kind of a live handle, SCRIPT_HANDLE_NONE for anything else.
ScriptHandleKind script_handle_kind(uint32_t handle);

// Releases a live handle; its slot is reused under a new generation, so the
// old number stays refused. Anything else is ignored.
void script_handle_release(uint32_t handle);

// Relinks the free slots of every kind that has no live handle in slot
// order, so that the next run of allocations walks the table front to back
// instead of in the order a shutdown released it. Generations are kept, so
// every released number stays refused.
void script_handle_order_free_slots();

// Moves every table to a block of its own size taken now, its free slots
// in slot order: at a game's clear, the table the game's handles grew no
// longer counts as the game's, and the next game finds it as the last one
// did. The slots stay, each with its generation, so every number handed out
// before stays refused.
void script_handle_rehome();

// Number of live handles of a kind (tests and leak checks).
uint32_t script_handle_count(ScriptHandleKind kind);
