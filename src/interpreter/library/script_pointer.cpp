// Script pointers and host-call arguments of the C library.
#include "interpreter/library/script_pointer.h"

#include "interpreter/machine/script_access.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_space.h"

#include <cstring>

namespace {

constexpr uint32_t kPageSize = uint32_t(1) << SCRIPT_SPACE_PAGE_SHIFT;
// Pages a scan or a cursor passes between its looks at the time limit.
constexpr uint32_t kTimedPages = LIBRARY_STEP / kPageSize;

// Whether the byte at `address` lies in the region on a committed page.
bool byte_held(uint32_t address) {
  return script_space_contains(address, 1) &&
         script_space_page_committed((address - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT);
}

uint32_t page_left(uint32_t address) {
  return kPageSize - (address & (kPageSize - 1));
}

// Whether the address lies within the pointer's own bounds (at the upper
// bound included); always for a pointer without bounds.
bool within_bounds(const ScriptPointer& pointer) {
  ScriptPointerKind kind = pointer_kind(pointer);
  if (kind == POINTER_UNSAFE || pointer.upper == 0)
    return true;
  if (kind == POINTER_UNBOUNDED)
    return pointer.address == pointer.upper;
  return pointer.address >= pointer.lower && pointer.address <= pointer.upper;
}

}  // namespace

bool pointer_refuses(const ScriptPointer& pointer) {
  if (pointer.address == 0 || (within_bounds(pointer) && byte_held(pointer.address)))
    return false;
  vm_refuse_access(pointer.address, 1);
  return true;
}

ScriptText pointer_text(const ScriptPointer& pointer, uint32_t limit) {
  if (pointer.address == 0 || limit == 0)
    return {std::string_view(), false, false};
  uint32_t room = pointer_room(pointer);
  if (limit < room)
    room = limit;
  if (room == 0)
    return {std::string_view(), false, pointer_refuses(pointer)};
  const char* bytes = reinterpret_cast<const char*>(static_cast<uintptr_t>(pointer.address));
  // Most texts end on the page they start on: one look at the map, one scan.
  uint32_t length = page_left(pointer.address) < room ? page_left(pointer.address) : room;
  if (!byte_held(pointer.address)) {
    vm_refuse_access(pointer.address, 1);
    return {std::string_view(), false, true};
  }
  size_t found = strnlen(bytes, length);
  if (found < length)
    return {std::string_view(bytes, found), true, false};
  for (uint32_t pages = 2; length < room; pages++) {
    uint32_t at = pointer.address + length;
    if (!byte_held(at)) {
      vm_refuse_access(at, 1);
      return {std::string_view(), false, true};
    }
    if (pages % kTimedPages == 0 && vm_time_expired())
      return {std::string_view(), false, true};
    uint32_t piece = page_left(at) < room - length ? page_left(at) : room - length;
    found = strnlen(bytes + length, piece);
    if (found < piece)
      return {std::string_view(bytes, length + found), true, false};
    length += piece;
  }
  return {std::string_view(bytes, room), false, false};
}

char* ScriptCursor::reach(uint32_t offset) {
  while (checked_ <= offset) {
    uint32_t at = address_ + checked_;
    if (!byte_held(at)) {
      vm_refuse_access(at, 1);
      return nullptr;
    }
    if (++pages_ % kTimedPages == 0 && vm_time_expired())
      return nullptr;
    checked_ += page_left(at);
  }
  return host(offset);
}

StoreOutcome pointer_store(const ScriptPointer& pointer, const void* bytes, uint32_t size) {
  if (size > pointer_room(pointer))
    return pointer_refuses(pointer) ? STORE_REFUSED : STORE_CUT;
  char* destination = pointer_bytes(pointer, size);
  if (destination == nullptr)
    return size == 0 ? STORE_CUT : STORE_REFUSED;
  std::memcpy(destination, bytes, size);
  return STORE_DONE;
}

ScriptArguments ScriptArguments::machine() {
  return ScriptArguments(nullptr, vm_argument_count());
}
