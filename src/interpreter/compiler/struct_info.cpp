// Struct and union descriptors: creation and release. The descriptor owns
// its member arrays, names and nested types; member type chains are freed
// node by node, so a member node that shares a descriptor leaves it alone.
#include "interpreter/compiler/struct_info.h"

#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/compiler/type_nodes.h"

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
  xmem_free("", __LINE__, info);
}
