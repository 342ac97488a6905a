// Struct, union and enum specifiers: tags, member lists with their layout,
// and enumerators with their values. Struct layout matters beyond the
// compiler: host records are read through script structs, so offsets,
// alignment and padding follow fixed rules (each member at its size rounded
// up to its alignment, the whole rounded up to the largest alignment).
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

struct StructInfo;

// After `struct` or `union`: the type of the specifier (a copy that shares a
// tag's descriptor, or an anonymous struct's own chain).
TypeNode* struct_specifier(Operand* operand, int32_t keyword);
// After `enum`: the enum node (or a copy of the tag's chain).
TypeNode* enum_specifier(Operand* operand);

void struct_member_list(TypeNode* node);
void struct_member_declaration(TypeNode* node, int32_t token, bool was_complete);
void struct_member_declarators(TypeNode* node, Operand* members, bool was_complete);
// Adds a member of the type (shared, but for a last node that names the
// struct itself, which the member keeps uncounted in a copy of its own).
void struct_add_member(StructInfo* info, bool is_union, const char* name, const TypeNode* type);
