// Pointers that scripts hand to the C library, and the arguments they come
// in. A script pointer is three words (address, lower bound, upper bound);
// the library reads and writes script memory only through the room such a
// pointer grants, so no call reaches outside the script region, and a call
// on a pointer with real bounds stays inside [lower, upper).
//
// Three kinds of pointer:
// - bounded: lower < upper, as allocations, arrays and string literals
//   carry; the room is the distance from the address to the upper bound, and
//   0 when the address lies outside its own bounds;
// - unbounded: lower >= upper; the C library gives such destinations its
//   255-character rules. With an upper bound of 0 (the bounds 0 and 0 record
//   none) the room reaches up to the end of the script region; any other
//   such range is empty (a block of 0 bytes) and has no room;
// - unsafe: the bounds 0 and 0xFFFFFFFF that unsafe pointers arrive with;
//   the room reaches up to the end of the script region.
#pragma once

#include "interpreter/machine/code.h"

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

ScriptPointerKind pointer_kind(const ScriptPointer& pointer);

// Bytes from the pointer's address that a call may read or write: cut to its
// bounds when it is bounded and to the end of the script region always; 0 for
// null and for an address outside the region.
uint32_t pointer_room(const ScriptPointer& pointer);

// Host address of the pointer's byte; only valid for offsets below its room.
inline char* pointer_bytes(const ScriptPointer& pointer) {
  return reinterpret_cast<char*>(static_cast<uintptr_t>(pointer.address));
}

// The text at a pointer: its bytes up to the first 0 byte within the room, or
// the whole room when no 0 byte lies in it (`terminated` then false). An empty
// view for null.
struct ScriptText {
  std::string_view text;
  bool terminated;
};
ScriptText pointer_text(const ScriptPointer& pointer);
// As pointer_text, reading at most `limit` bytes.
ScriptText pointer_text(const ScriptPointer& pointer, uint32_t limit);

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
  ScriptValue value(int index) const;
  int32_t integer(int index) const { return value(index).i[0]; }
  uint32_t word(int index) const { return value(index).w[0]; }
  double real(int index) const { return value(index).d; }
  ScriptPointer pointer(int index) const { return pointer_from_value(value(index)); }

 private:
  const ScriptValue* values_;  // NULL: the machine's cells
  int count_;
};

// Stores `size` bytes at a pointer when its room holds them; false (nothing
// stored) otherwise.
bool pointer_store(const ScriptPointer& pointer, const void* bytes, uint32_t size);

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
