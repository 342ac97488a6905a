// Binary operators: the table of allowed operand types, the handler of each
// type family that brings both operands to one type and chooses the
// instruction, and the checked folding of two constants.
//
// The left operand receives the result; the operator's instruction goes at
// the end of the right operand's code, and the parser joins left code, a
// one-cell bump and right code in that order.
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

// Checks and codes one binary operator (token code); 1 when a handler ran or
// the constants were folded, 0 when the operand types do not fit it.
int binary_operator_code(int op, Operand* left, Operand* right);
// The path taken when either operand is a constant.
int binhconst(int op, Operand* left, Operand* right);
// Compile-time evaluation of two constants into the left operand.
void fold_constants(Operand* left, Operand* right, int op);

void int_binary_code(int op, Operand* left, Operand* right);
void unsigned_binary_code(int op, Operand* left, Operand* right);
void long_binary_code(int op, Operand* left, Operand* right);
void ulong_binary_code(int op, Operand* left, Operand* right);
void long_long_binary_code(int op, Operand* left, Operand* right);
void double_binary_code(int op, Operand* left, Operand* right);
void pointer_binary_code(int op, Operand* left, Operand* right);

// `*` by the constant 1 (1.0 for float and double): the parser leaves the
// multiplication out.
bool is_multiply_by_one(const Operand* operand, int op);

// 64-bit sum, difference, product, quotient or remainder; false (reported)
// for a zero divisor.
bool checked_arith64(int64_t a, int64_t b, int64_t* result, int op);
// Range-checked folding of + - * / %; false when refused (reported).
bool fold_int_checked(int32_t a, int32_t b, int32_t* result, int op);
bool fold_unsigned_checked(uint32_t a, uint32_t b, uint32_t* result, int op);

// The left side of || and &&: loaded, followed by its conditional jump with
// the placeholder offset (patched by the parser at the end of the chain).
void logical_or_code(Operand* operand);
void logical_and_code(Operand* operand);
constexpr int32_t JUMP_PLACEHOLDER = 2147483647;

// Jump if zero / nonzero for a condition of the type (Undefined type for
// relational operation is reported for others, and the int forms given).
int jump_if_zero_opcode(const Operand* condition);
int jump_if_nonzero_opcode(const Operand* condition);
