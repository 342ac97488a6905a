// Pointers that scripts hand to the C library, and the arguments they come
// in. A script pointer is three words (address, lower bound, upper bound);
// the library reads and writes script memory only through the room such a
// pointer grants and only on memory the script region holds for it.
//
// Three kinds of pointer:
// - bounded: lower < upper, as allocations, arrays and string literals
//   carry; the room is the distance from the address to the upper bound;
// - unbounded: lower >= upper; the C library gives such destinations its
//   255-character rules. With an upper bound of 0 (the bounds 0 and 0 record
//   none) the room has no end of its own; any other such range is an empty
//   block at its upper bound;
// - unsafe: the bounds 0 and 0xFFFFFFFF that unsafe pointers arrive with;
//   the room has no end of its own.
//
// The bounds cut a call; the memory refuses it. A call cuts what it reads or
// writes to its pointers' rooms as the library's rules say (a fill cut to its
// destination, a strcpy that does not fit writing nothing, a text ending at
// its bound), silently. The bytes it then touches must lie in the script
// region on pages an allocation holds; an access that does not, and a call
// through a non-null pointer whose own address is refused (outside the
// region, on a page no allocation holds, or outside the pointer's own
// bounds) however its bounds cut it, stops the run that made the call with
// an illegal-access message (vm_refuse_access), as the machine's own loads
// and stores do. The call then touches nothing more: no refused access ends
// as a silent success.
#pragma once

#include "interpreter/machine/code.h"
#include "interpreter/machine/script_access.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_space.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ScriptPointer {
  uint32_t address;
  uint32_t lower;
  uint32_t upper;
};

enum ScriptPointerKind { POINTER_BOUNDED, POINTER_UNBOUNDED, POINTER_UNSAFE };

inline ScriptPointer pointer_from_value(const ScriptValue& value) {
  return {value.w[0], value.w[1], value.w[2]};
}

// The 16-byte value of a pointer (word 3 zero).
inline ScriptValue pointer_value(const ScriptPointer& pointer) {
  ScriptValue value = {};
  value.w[0] = pointer.address;
  value.w[1] = pointer.lower;
  value.w[2] = pointer.upper;
  return value;
}

// A pointer whose three words are the address and the bounds of a block of
// `size` bytes at it.
inline ScriptPointer pointer_to_block(uint32_t address, uint32_t size) {
  return {address, address, address + size};
}

inline ScriptPointerKind pointer_kind(const ScriptPointer& pointer) {
  if (pointer.lower == 0 && pointer.upper == 0xFFFFFFFFu)
    return POINTER_UNSAFE;
  return pointer.lower < pointer.upper ? POINTER_BOUNDED : POINTER_UNBOUNDED;
}

// Bytes from the pointer's address that its bounds let a call read or write:
// up to the upper bound when it is bounded (0 at the bound itself and
// outside the bounds), up to the end of the 32-bit space when it has no
// bounds of its own, 0 for null and for an empty block. The region's end is
// no part of the room: reaching past it is refused, not cut.
inline uint32_t pointer_room(const ScriptPointer& pointer) {
  ScriptPointerKind kind = pointer_kind(pointer);
  if (kind == POINTER_UNSAFE || pointer.upper == 0)  // no bounds recorded
    return 0u - pointer.address;
  if (kind == POINTER_UNBOUNDED || pointer.address < pointer.lower || pointer.address > pointer.upper)
    return 0;  // an empty or inverted range, or outside its own bounds
  return pointer.upper - pointer.address;
}

// For a call that would read or write through a non-null pointer more than
// its room holds: true, with the run stopped, when the pointer's own address
// is refused (outside the region, on a page no allocation holds, outside its
// own bounds); false when the cut stands and the call goes on with its room.
bool pointer_refuses(const ScriptPointer& pointer);

// Cuts `count` to the pointer's room; false, with the run stopped, when the
// cut hides a refused address (pointer_refuses).
inline bool pointer_cut(const ScriptPointer& pointer, uint32_t& count) {
  uint32_t room = pointer_room(pointer);
  if (count <= room)
    return true;
  count = room;
  return !pointer_refuses(pointer);
}

// Reading and writing through a script pointer: the one way the library
// reaches script memory. A range of known length (memset, fread, a stored
// number) is checked whole before the call touches it; a text whose end is
// found by scanning, and output whose length grows as it is written, are
// checked a page at a time as they go.
//
// Work that grows with a call's input looks at the run's stop flag
// (vm_time_expired) at least once a LIBRARY_STEP bytes of bulk work (a fill,
// a copy, a scan, a file transfer) or LIBRARY_STEP / LIBRARY_CHARACTER_COST
// characters handled one at a time (formatting, scanning input, a byte
// loop), well under a millisecond of work even in a sanitizer build, and
// gives up at true: the run stops within its limit plus that. Calls shorter
// than one step never look.
constexpr uint32_t LIBRARY_STEP = uint32_t(1) << 16;
constexpr uint32_t LIBRARY_TIMED = LIBRARY_STEP;
constexpr uint32_t LIBRARY_CHARACTER_COST = 16;

// The work of one host call, counted in bytes of bulk work: spend() looks at
// the stop flag each time another LIBRARY_STEP has been spent.
class LibraryMeter {
 public:
  // Counts `units`; false when the run's time is up (the run then stops and
  // the call gives up).
  bool spend(uint32_t units) {
    if (units < left_) {
      left_ -= units;
      return true;
    }
    left_ = LIBRARY_STEP;
    return !vm_time_expired();
  }
  // `count` characters handled one at a time.
  bool characters(uint32_t count) {
    return spend(count < LIBRARY_STEP ? count * LIBRARY_CHARACTER_COST : LIBRARY_STEP);
  }

 private:
  uint32_t left_ = LIBRARY_STEP;
};

// Host bytes of the first `size` bytes at the pointer, all on committed
// pages. NULL when size is 0 or above the pointer's room (callers cut sizes
// to the room first; a room that hides a refused address stops the run), and
// NULL with the run stopped when the bytes reach a page no allocation holds
// or pass the region's end.
inline char* pointer_bytes(const ScriptPointer& pointer, uint32_t size) {
  if (size == 0)
    return nullptr;
  if (size > pointer_room(pointer)) {
    pointer_refuses(pointer);
    return nullptr;
  }
  if (!script_range_accessible(pointer.address, size)) {
    vm_refuse_access(pointer.address, size);
    return nullptr;
  }
  return reinterpret_cast<char*>(static_cast<uintptr_t>(pointer.address));
}

struct ScriptText {
  std::string_view text;
  bool terminated;
  bool stopped;
};
// The text at a pointer, reading at most `limit` bytes: its bytes up to the
// first 0 byte within the room, or the whole room when no 0 byte lies in it
// (`terminated` then false). An empty view for null and for a limit of 0.
// `stopped`: the pointer's address is refused, or the scan reached a page no
// allocation holds or the region's end, or the time limit passed, before
// the text ended; the run stops and the caller gives up its call.
ScriptText pointer_text(const ScriptPointer& pointer, uint32_t limit);
inline ScriptText pointer_text(const ScriptPointer& pointer) {
  return pointer_text(pointer, UINT32_MAX);
}

// Bytes at a pointer taken one at a time from its start on (formatted
// output, a scanned field), checked a page at a time as the offset grows.
// Callers keep offsets below the pointer's room.
class ScriptCursor {
 public:
  explicit ScriptCursor(const ScriptPointer& pointer) : address_(pointer.address) {}
  // Host byte at `offset`, the bytes before it checked as well; NULL, with
  // the run stopped, when a page up to its own is not committed or lies past
  // the region's end, or the time limit passed.
  char* at(uint32_t offset) {
    return offset < checked_ ? host(offset) : reach(offset);
  }
  // Bytes from the start known to lie on committed pages.
  uint32_t checked() const { return checked_; }

 private:
  char* host(uint32_t offset) const {
    return reinterpret_cast<char*>(static_cast<uintptr_t>(address_ + offset));
  }
  char* reach(uint32_t offset);

  uint32_t address_;
  uint32_t checked_ = 0;  // bytes from the start known to lie on committed pages
  uint32_t pages_ = 0;    // pages checked, for the look at the time limit
};

// Runs step(offset, length) over [0, size) in pieces of at most LIBRARY_STEP
// bytes, from the end down when `backward` (a move to a higher overlapping
// address). For a size of LIBRARY_TIMED or more the time limit is looked at
// before each piece: false when it passed (the run stops).
template <typename Step>
bool library_steps(uint32_t size, bool backward, Step step) {
  if (size < LIBRARY_TIMED) {
    if (size != 0)
      step(0, size);
    return true;
  }
  for (uint32_t done = 0; done < size;) {
    if (vm_time_expired())
      return false;
    uint32_t length = size - done < LIBRARY_STEP ? size - done : LIBRARY_STEP;
    step(backward ? size - done - length : done, length);
    done += length;
  }
  return true;
}

// The arguments of a host call, the first at index 0: the cells of the
// machine's host call in progress, or an array of values (tests and
// benchmarks call the library's functions directly). A missing argument
// reads as zero, so a call with too few arguments never reads the caller's
// own cells.
class ScriptArguments {
 public:
  // The arguments of the host call the machine is making.
  static ScriptArguments machine();
  ScriptArguments(const ScriptValue* values, int count) : values_(values), count_(count) {}

  int count() const { return count_; }
  ScriptValue value(int index) const {
    if (index < 0 || index >= count_)
      return ScriptValue{};
    if (values_ != nullptr)
      return values_[index];
    return vm_argument(index + 1)->value;
  }
  int32_t integer(int index) const { return value(index).i[0]; }
  uint32_t word(int index) const { return value(index).w[0]; }
  double real(int index) const { return value(index).d; }
  ScriptPointer pointer(int index) const { return pointer_from_value(value(index)); }

 private:
  const ScriptValue* values_;  // NULL: the machine's cells
  int count_;
};

// Stores `size` bytes at a pointer when its room holds them: STORE_CUT
// (nothing stored) when it does not, STORE_REFUSED (nothing stored, the run
// stopped) when the store is refused.
enum StoreOutcome { STORE_DONE, STORE_CUT, STORE_REFUSED };
StoreOutcome pointer_store(const ScriptPointer& pointer, const void* bytes, uint32_t size);

inline ScriptValue integer_value(int32_t number) {
  ScriptValue value = {};
  value.i[0] = number;
  return value;
}

inline ScriptValue real_value(double number) {
  ScriptValue value = {};
  value.d = number;
  return value;
}

// The BuiltinHandler of a library function: the function reads the
// arguments of the machine's host call and gives its 16-byte result.
template <ScriptValue (*Function)(const ScriptArguments&)>
ScriptValue* library_builtin(ScriptValue* result) {
  *result = Function(ScriptArguments::machine());
  return result;
}
