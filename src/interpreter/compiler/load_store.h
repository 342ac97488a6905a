// Loads, stores, unary operators, increment and decrement, compile-time
// addresses and call stubs: where the code generator meets storage.
//
// An operand is one of: a constant (known at compile time), a named variable
// (its value lives in a cell: segment 0 the global cells, 1 the running
// frame), an indirection (code 18: the address of the object is on the
// evaluation stack) or a value already on the stack (loaded). load_value
// puts any of them on the stack; store_value writes the stack top into a
// variable or through an indirection.
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

// Segment of a named variable: 1 automatic local, 0 global or static, -1
// without a symbol. The extra word of variable loads, stores and addresses.
int operand_is_local(const Operand* operand);

// Array decay, the one place where an array-typed expression becomes a
// pointer to its first element, whatever lvalue made it: a named array (a
// global or static one's address is a constant, a local's is read from its
// cell), a constant array, and an array reached through an address or
// already read (a member, an element, a dereference, a call's or a
// conditional's result: the address on the stack is the pointer). Anything
// else is left as it is.
void array_to_pointer(Operand* operand);

void load_value(Operand* operand);
void store_value(Operand* operand);

// `*` `+` `-` `~` `!` `++` `--` (prefix forms).
void unary_operator_code(Operand* operand, int op);
// The step of ++ and -- shared by the prefix and postfix forms.
void inc_dec_code(Operand* operand, int op);
// `*` applied to a constant address.
void derefConst(Operand* operand);
// The compile-time address of an lvalue (initialisers of static pointers).
uint32_t address_of(Operand* operand);
// Builds, once, the call stub through which host code calls the function
// the operand names.
void build_call_stub(Operand* operand);

// The function value (symbol or host-function handle) of a function symbol.
uint32_t function_value_of(struct Symbol* symbol);
