// Operand helpers shared by every stage of the compiler.
#include "interpreter/compiler/operands.h"

#include <algorithm>
#include <utility>

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"

void code_dispose(CodeRecord* record) {
  // Capacity, not the instructions pointer, tells who owns the array: at zero the array is only
  // forgotten, never freed.
  if (record->capacity == 0) {
    // Nothing owned (a record that only borrows an array keeps it).
    code_free_labels(record);
    record->instructions = nullptr;
    record->count = 0;
    return;
  }
  code_free_tables(record);
  code_free(record);
}

void operand_dispose(Operand* operand) {
  code_dispose(&operand->code);
  operand_free_type(operand);
}

void operand_move(Operand* to, Operand* from) {
  // Moving an operand onto itself must stop here, since the dispose below would free the code and
  // type about to be copied.
  if (to == from)
    return;
  // The target is disposed of first, so it must already be a valid operand, if only an empty one.
  operand_dispose(to);
  *to = *from;
  *from = Operand{};
}

void operand_swap(Operand* a, Operand* b) {
  std::swap(*a, *b);
}

Instruction* emit(Operand* operand, int opcode, int32_t value, int32_t extra) {
  return code_emit_int(&operand->code, opcode, value, extra);
}

Instruction* emit_value(Operand* operand, int opcode, const ScriptValue& value, int32_t extra) {
  return code_emit(&operand->code, opcode, &value, extra);
}

Instruction* emit_pointer(Operand* operand, int opcode, void* pointer, int32_t extra) {
  ScriptValue value{};
  value.ptr = pointer;
  return code_emit(&operand->code, opcode, &value, extra);
}

// Only the code records are passed on; the type and symbol of both operands stay as they were.
void operand_join_code(Operand* target, Operand* source) {
  code_append(&target->code, &source->code);
}

void operand_set_type(Operand* operand, const TypeNode* type) {
  // Copied before the old type is freed, because the caller may pass this operand's own type or a
  // part of it.
  TypeNode* copy = type_copy(type);
  operand_free_type(operand);
  operand->type = copy;
}

TypeNode* operand_push_node(Operand* operand, int code) {
  TypeNode* node = type_node_new(code, operand->type);
  // When no node could be made, the operand keeps the type it had.
  if (node)
    operand->type = node;
  return node;
}

void operand_pop_node(Operand* operand) {
  if (operand->type)
    operand->type = type_free(operand->type);
}

// The old type goes first, so a failed allocation leaves the operand without a type, unlike
// operand_push_node.
void operand_set_single(Operand* operand, int code) {
  operand_free_type(operand);
  operand->type = type_node_new(code, nullptr);
}

bool operand_is_constant(const Operand* operand) {
  return operand->type && (operand->type->flags & TYPE_FLAG_CONSTANT);
}

bool operand_is_read_only(const Operand* operand) {
  return operand->type && (operand->type->flags & TYPE_FLAG_READ_ONLY);
}

// A range test: it relies on the type codes being numbered in order from TYPE_CHAR to TYPE_LLONG.
bool code_is_integral(int code) {
  return code >= TYPE_CHAR && code <= TYPE_LLONG;
}

bool code_is_arithmetic(int code) {
  return code >= TYPE_CHAR && code <= TYPE_DOUBLE;
}

bool code_is_scalar(int code) {
  return code_is_arithmetic(code) || code_is_address(code);
}

bool code_is_unsigned(int code) {
  return code == TYPE_UCHAR || code == TYPE_USHORT || code == TYPE_UNSIGNED || code == TYPE_ULONG;
}

bool code_is_function(int code) {
  return code == TYPE_FUNCTION || code == TYPE_PROTOTYPE || code == TYPE_BUILTIN;
}

bool code_is_aggregate(int code) {
  return code == TYPE_STRUCT || code == TYPE_UNION || code == TYPE_ARRAY;
}

const char* operand_name(const Operand* operand) {
  return operand->symbol ? operand->symbol->name : nullptr;
}

// Returns an array of at least the given bytes, which may have moved, so the caller must store the
// result.
void* code_array_room(void* array, size_t bytes) {
  if (!array)
    return code_array_grow(nullptr, bytes);
  const MemoryRecord* record = xmem_record(array);
  size_t held = record ? record->size : 0;
  if (held >= bytes)
    return array;
  // At least doubling keeps repeated appends cheap: with 100 bytes held, a need of 120 gives 200
  // and a need of 300 gives 300.
  return code_array_grow(array, std::max(bytes, 2 * held));
}

void* code_array_grow(void* array, size_t bytes) {
  if (array)
    return xmem_try_realloc("", __LINE__, array, bytes);
  void* block = xmem_try_alloc_host("", __LINE__, bytes);
  // Only a new block is marked here; a failed allocation is returned as null.
  if (block)
    xmem_set_mark("", __LINE__, block, XMEM_MARK_CODE);
  return block;
}
