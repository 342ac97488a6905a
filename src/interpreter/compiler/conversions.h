// Conversions of values and constants: for casts, assignments, arguments,
// returns and the balancing of the two branches of a conditional
// expression. A value computed at run time is converted by an instruction
// appended to its own code (or by relabelling its type when the machine's
// word already holds it); a constant is converted at compile time.
#pragma once

#include "interpreter/compiler/operands.h"

// Converts a value on the stack (or about to be) to the target type.
// `explicit_cast` silences the conversion warnings.
void convert_value(Operand* value, const TypeNode* target, bool explicit_cast);
// Converts a constant at compile time; an operand already loaded is handed
// to convert_value.
void convert_constant(Operand* constant, const TypeNode* target, bool explicit_cast);
// Converts either way: convert_constant for an unloaded constant, else
// convert_value.
void convert_operand(Operand* operand, const TypeNode* target, bool explicit_cast);
// Emits an integer-to-pointer instruction and makes the value a pointer.
void convert_int_to_pointer(Operand* value, int opcode, const TypeNode* target, bool explicit_cast);
// Brings the two branches of ?: to one type.
void balance_operands(Operand* first, Operand* second);

// "Incompatible types: cannot convert from '%s' to '%s'" (error) and
// "Trying convert from '%s' to '%s'" (warning).
void incompatible_types_error(const TypeNode* from, const TypeNode* to);
void conversion_warning(const TypeNode* from, const TypeNode* to);

// Relabels the operand's base type: the code of the last node of its chain.
void relabel(Operand* operand, int code);
