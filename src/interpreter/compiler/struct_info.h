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
  // From STRUCT_INDEXED_MEMBERS members on, an index of the member names:
  // open addressing over a power-of-two number of slots, each 0 (free) or a
  // member's number plus one, the first member of a name only.
  int32_t* member_slots;
  int32_t slot_count;
  uint8_t read_only_members;  // 1 when a member's type is const or read-only
  uint8_t compared;           // has results in the comparison tables (type_nodes.cpp)
};

// Members a descriptor holds before its names are indexed: a shorter list is
// looked through.
constexpr int32_t STRUCT_INDEXED_MEMBERS = 16;

// A zeroed descriptor (tracked code memory), or NULL when refused.
StructInfo* struct_info_new();
// Frees a descriptor with its member types, names and offsets and its nested
// types.
void struct_info_free(StructInfo* info);
// The number of the first member of the name, or -1.
int32_t struct_member_find(const StructInfo* info, const char* name);
// Takes the member just stored at the end of the arrays into the index (and
// the read-only mark). Without memory for the index the names are looked
// through, as in a short list.
void struct_member_added(StructInfo* info);
