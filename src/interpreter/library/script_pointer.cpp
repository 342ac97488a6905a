// Script pointers and host-call arguments of the C library.
#include "interpreter/library/script_pointer.h"

#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_space.h"

#include <cstring>

ScriptPointerKind pointer_kind(const ScriptPointer& pointer) {
  if (pointer.lower == 0 && pointer.upper == 0xFFFFFFFFu)
    return POINTER_UNSAFE;
  return pointer.lower < pointer.upper ? POINTER_BOUNDED : POINTER_UNBOUNDED;
}

uint32_t pointer_room(const ScriptPointer& pointer) {
  if (!script_space_contains(pointer.address, 1))
    return 0;
  uint32_t room = script_space_hi - pointer.address;
  ScriptPointerKind kind = pointer_kind(pointer);
  if (kind == POINTER_UNSAFE || pointer.upper == 0)  // no bounds recorded
    return room;
  if (kind == POINTER_UNBOUNDED || pointer.address < pointer.lower || pointer.address > pointer.upper)
    return 0;  // an empty or inverted range, or outside its own bounds
  uint32_t span = pointer.upper - pointer.address;
  return span < room ? span : room;
}

ScriptText pointer_text(const ScriptPointer& pointer, uint32_t limit) {
  uint32_t room = pointer_room(pointer);
  if (limit < room)
    room = limit;
  if (room == 0)
    return {std::string_view(), false};
  const char* bytes = pointer_bytes(pointer);
  size_t length = strnlen(bytes, room);
  return {std::string_view(bytes, length), length < room};
}

ScriptText pointer_text(const ScriptPointer& pointer) {
  return pointer_text(pointer, UINT32_MAX);
}

bool pointer_store(const ScriptPointer& pointer, const void* bytes, uint32_t size) {
  if (pointer_room(pointer) < size || size == 0)
    return false;
  std::memcpy(pointer_bytes(pointer), bytes, size);
  return true;
}

ScriptArguments ScriptArguments::machine() {
  return ScriptArguments(nullptr, vm_argument_count());
}

ScriptValue ScriptArguments::value(int index) const {
  if (index < 0 || index >= count_)
    return ScriptValue{};
  if (values_ != nullptr)
    return values_[index];
  return vm_argument(index + 1)->value;
}
