// Struct and union descriptors: creation and release. The descriptor owns
// its member arrays, names and nested types; member type chains are freed
// node by node, so a member node that shares a descriptor leaves it alone.
#include "interpreter/compiler/struct_info.h"

#include <cstring>

#include "interpreter/compiler/name_index.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/compiler/type_nodes.h"

namespace {

uint32_t name_hash(const char* name) {
  return name_index_hash(name, std::strlen(name));
}

// Files member `member` under its name unless an earlier member has it.
void index_member(int32_t* slots, int32_t slot_count, const StructInfo* info, int32_t member) {
  const char* name = info->member_names[member];
  uint32_t mask = uint32_t(slot_count) - 1;
  for (uint32_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
    if (slots[at] == 0) {
      slots[at] = member + 1;
      return;
    }
    const char* held = info->member_names[slots[at] - 1];
    if (std::strcmp(held, name) == 0)
      return;
  }
}

// An index of the members stored so far, in slots for at least `members`
// at half load; false (the index dropped) when memory is refused.
bool rebuild_index(StructInfo* info, int32_t members) {
  int32_t slot_count = 2 * STRUCT_INDEXED_MEMBERS;
  while (slot_count < 2 * members)
    slot_count *= 2;
  xmem_free("", __LINE__, info->member_slots);
  info->member_slots = nullptr;
  info->slot_count = 0;
  auto* slots = static_cast<int32_t*>(xmem_try_alloc_host("", __LINE__, size_t(slot_count) * sizeof(int32_t)));
  if (!slots)
    return false;
  xmem_set_mark("", __LINE__, slots, XMEM_MARK_CODE);
  std::memset(slots, 0, size_t(slot_count) * sizeof(int32_t));
  for (int32_t i = 0; i < info->member_count; i++)
    if (info->member_names[i])
      index_member(slots, slot_count, info, i);
  info->member_slots = slots;
  info->slot_count = slot_count;
  return true;
}

}  // namespace

StructInfo* struct_info_new() {
  StructInfo* info =
      static_cast<StructInfo*>(xmem_try_alloc_host("", __LINE__, sizeof(StructInfo)));
  if (info) {
    xmem_set_mark("", __LINE__, info, XMEM_MARK_CODE);
    info->references = 1;  // the node it is given to
  }
  return info;
}

void struct_info_free(StructInfo* info) {
  if (!info)
    return;
  type_descriptor_changed(info, &info->compared);
  for (int i = 0; i < info->member_count; i++) {
    if (info->member_types)
      type_free_chain(info->member_types[i]);
    if (info->member_names)
      xmem_free("", __LINE__, info->member_names[i]);
  }
  xmem_free("", __LINE__, info->member_types);
  xmem_free("", __LINE__, info->member_names);
  xmem_free("", __LINE__, info->member_offsets);
  for (int i = 0; i < info->nested_count; i++)
    if (info->nested_types)
      type_free_chain(info->nested_types[i]);
  xmem_free("", __LINE__, info->nested_types);
  xmem_free("", __LINE__, info->member_slots);
  xmem_free("", __LINE__, info);
}

int32_t struct_member_find(const StructInfo* info, const char* name) {
  if (info->member_slots) {
    uint32_t mask = uint32_t(info->slot_count) - 1;
    for (uint32_t at = name_hash(name) & mask; info->member_slots[at]; at = (at + 1) & mask) {
      int32_t member = info->member_slots[at] - 1;
      if (std::strcmp(info->member_names[member], name) == 0)
        return member;
    }
    return -1;
  }
  for (int32_t i = 0; i < info->member_count; i++)
    if (info->member_names[i] && std::strcmp(info->member_names[i], name) == 0)
      return i;
  return -1;
}

void struct_member_added(StructInfo* info) {
  int32_t member = info->member_count - 1;
  if (member < 0)
    return;
  const TypeNode* type = info->member_types[member];
  if (type && (type->flags & (TYPE_FLAG_READ_ONLY | TYPE_FLAG_CONSTANT)))
    info->read_only_members = 1;
  int32_t count = info->member_count;
  if (count < STRUCT_INDEXED_MEMBERS)
    return;
  // Built once the list is long enough and again, twice the size, when it is
  // half full. Refused memory leaves the names to be looked through until
  // the count doubles, when it is tried again.
  if (!info->member_slots) {
    if (count == STRUCT_INDEXED_MEMBERS || (count & (count - 1)) == 0)
      rebuild_index(info, count);
    return;
  }
  if (int64_t(count) * 2 > info->slot_count) {
    rebuild_index(info, count);
    return;
  }
  if (info->member_names[member])
    index_member(info->member_slots, info->slot_count, info, member);
}
