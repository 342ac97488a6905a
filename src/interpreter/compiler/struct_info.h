// The descriptor of a struct or union type: its members with their types,
// names and offsets, its size and alignment, and the tagged types declared
// inside its body, which it owns. Type nodes point at it (type_nodes.h);
// the struct specifier reader fills it.
#pragma once
#include <cstdint>

struct TypeNode;

struct StructInfo {
  uint8_t complete;          // 1 once the member list is closed
  int32_t member_count;
  int32_t size;
  int32_t alignment;
  TypeNode** member_types;   // owned per the descriptor-sharing rule
  char** member_names;       // tracked copies
  int32_t* member_offsets;
  int32_t nested_count;
  TypeNode** nested_types;   // owned
  int32_t references;        // type nodes that point at it (see type_nodes.h)
  int32_t member_capacity;   // room in the three member arrays (0: exactly member_count)
};

// A zeroed descriptor (tracked code memory), or NULL when refused.
StructInfo* struct_info_new();
// Frees a descriptor with its member types, names and offsets and its nested
// types.
void struct_info_free(StructInfo* info);
