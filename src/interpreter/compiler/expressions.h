// The expression parser: one recursive-descent function per precedence
// level, each compiling into an Operand whose code computes the expression
// into the top cell of the machine's evaluation stack and whose type chain is
// the expression's type.
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

// Comma expression; the last element is not loaded (return, casts,
// parentheses).
void parse_expression(Operand* operand);
// Comma expression with every element loaded (conditions, statements).
void parse_expression_loaded(Operand* operand);
void parse_assignment_expression(Operand* operand);
void parse_conditional_expression(Operand* operand);
// The argument list of a call into `arguments`; returns the argument count
// (the hidden result pointer of a struct-returning function included).
int parse_call_arguments(Operand* callee, Operand* arguments);
// Array decay where a value is used: array_to_pointer (load_store.h),
// unless the operand of sizeof or & is being read.
void decay_array(Operand* operand);
// Interns a string literal of the top level (its text outlives the run) or
// hands it to the function being defined; the operand's value follows.
void string_literal_keep(Operand* operand);
