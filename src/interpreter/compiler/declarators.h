// Declarators: the part of a declaration that names an object and wraps its
// base type in pointers, arrays and functions; parameter lists; and the type
// names of casts and `sizeof`.
//
// While a declarator is read its nodes stand in front of the base-type nodes
// in reverse order; type_reverse_declarator puts them in order before the
// name is declared.
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

void declarator(Operand* operand, int32_t token);
void direct_declarator(Operand* operand, int32_t token);
void declarator_suffixes(Operand* operand);
// Pointer nodes of a run of `*` (with const, volatile, safe, unsafe); the
// first `*` written is outermost after the reversal.
TypeNode* pointer_declarators();
void array_declarator(Operand* operand);
void function_declarator(Operand* operand);
void parameter_list(FunctionInfo* info);
// After a parameter: true when another follows ("..." ends the list).
bool parameter_list_more(FunctionInfo* info);
void parameter_specifiers(Operand* operand);
void parameter_declarator(Operand* operand);
void parameter_direct_declarator(Operand* operand);
void parameter_paren_declarator(Operand* operand);

// A type name after `(` of a cast or sizeof; 1 when one was read.
int parse_type_name(Operand* operand);
void abstract_declarator(Operand* operand, int32_t token);
void abstract_after_pointer(Operand* operand);
void abstract_paren(Operand* operand);
void abstract_suffixes(Operand* operand);
void more_specifiers(Operand* operand);

// The function node of a type (past pointers), or NULL.
TypeNode* function_node_of(TypeNode* type);
