// Operands: the records in which the compiler carries an expression,
// statement or declaration between its stages, with the helpers every stage
// shares: emitting into an operand's code, disposing of an operand, and the
// type-code classes the checks are written in.
//
// An operand owns its code record (instruction array, label lists and the
// tables its 404 and 656 instructions carry) and its type chain. Whatever is
// still in an operand when it goes out of use is given back by
// operand_dispose, so a parse that stops half-way through an expression
// leaves nothing behind; OperandScope does that at the end of a C++ scope.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interpreter/compiler/type_nodes.h"

// Frees the operand's code (with the tables its instructions own) and its
// type chain; the operand is left empty.
void operand_dispose(Operand* operand);
// Frees a code record with the tables its instructions own.
void code_dispose(CodeRecord* record);

// Moves the whole content (code, type, value, flags) of `from` into `to`,
// disposing of what `to` held; `from` is left empty.
void operand_move(Operand* to, Operand* from);
// Exchanges two operands.
void operand_swap(Operand* a, Operand* b);

// An operand that is disposed of when the scope ends.
struct OperandScope {
  Operand op{};
  OperandScope() = default;
  OperandScope(const OperandScope&) = delete;
  OperandScope& operator=(const OperandScope&) = delete;
  ~OperandScope() { operand_dispose(&op); }
  Operand* operator->() { return &op; }
  Operand* get() { return &op; }
};

// A type chain that is freed when the scope ends unless it was released:
// a chain being built while tokens are read goes back if the parse leaves
// half-way (a stop request).
struct TypeChainScope {
  TypeNode* chain = nullptr;
  TypeChainScope() = default;
  explicit TypeChainScope(TypeNode* held) : chain(held) {}
  TypeChainScope(const TypeChainScope&) = delete;
  TypeChainScope& operator=(const TypeChainScope&) = delete;
  ~TypeChainScope() { type_free_chain(chain); }
  TypeNode* release() {
    TypeNode* held = chain;
    chain = nullptr;
    return held;
  }
};

// Emission into an operand's code.
Instruction* emit(Operand* operand, int opcode, int32_t value = 0, int32_t extra = 0);
Instruction* emit_value(Operand* operand, int opcode, const ScriptValue& value, int32_t extra = 0);
Instruction* emit_pointer(Operand* operand, int opcode, void* pointer, int32_t extra = 0);
// Appends the source's code to the target's and empties the source's code
// (the types are left alone).
void operand_join_code(Operand* target, Operand* source);
// Index the next instruction of the operand's code will get.
inline int32_t code_here(const Operand* operand) { return operand->code.count; }

// Type chain helpers.
inline int head_code(const TypeNode* type) { return type ? type->code : 0; }
inline int head_code(const Operand* operand) { return head_code(operand->type); }
// Replaces the operand's type by a copy of `type`.
void operand_set_type(Operand* operand, const TypeNode* type);
// Puts a new node of the code in front of the operand's type.
TypeNode* operand_push_node(Operand* operand, int code);
// Removes the head node of the operand's type.
void operand_pop_node(Operand* operand);
// Replaces the operand's type by a single node of the code.
void operand_set_single(Operand* operand, int code);

bool operand_is_constant(const Operand* operand);
bool operand_is_read_only(const Operand* operand);

// Type-code classes.
bool code_is_integral(int code);    // char .. long long, enum
bool code_is_arithmetic(int code);  // integral, float, double
bool code_is_scalar(int code);      // arithmetic, pointer, array
bool code_is_unsigned(int code);    // unsigned char, short, int, long
bool code_is_function(int code);    // 20, 21, 24
bool code_is_aggregate(int code);   // struct, union, array
inline bool code_is_struct(int code) { return code == TYPE_STRUCT || code == TYPE_UNION; }
inline bool code_is_address(int code) { return code == TYPE_POINTER || code == TYPE_ARRAY; }
inline bool code_is_floating(int code) { return code == TYPE_FLOAT || code == TYPE_DOUBLE; }

// Values.
inline ScriptValue value_of_int(int32_t v) {
  ScriptValue value{};
  value.i[0] = v;
  return value;
}
inline ScriptValue value_of_double(double d) {
  ScriptValue value{};
  value.d = d;
  return value;
}

// The name of the operand's symbol, or NULL.
const char* operand_name(const Operand* operand);

// True for the integer type codes the machine converts a double to as
// signed (it saturates those to the int range at both ends).
inline bool signed_conversion_target(int code) {
  return code == 2 || code == 4 || code == 6 || code == 7 || code == 9 || code == 11;
}

// Grows an array of host data that a code record, descriptor or other code
// memory owns (NULL allocates): host memory, marked as code so a roll-back
// leaves it to its owner. NULL when refused (the old array is kept).
void* code_array_grow(void* array, size_t bytes);
// As code_array_grow, for an array that grows an entry at a time: the array
// itself while its block holds `bytes`, else one of at least twice its size,
// so that a long array is copied a logarithmic number of times.
void* code_array_room(void* array, size_t bytes);
