// Initialisers.
//
// Aggregate initialisers walk the type and an InitTarget together: every
// scalar found in the braces is converted at compile time and written at its
// byte offset, by its type. The outermost unsized array grows while its list
// is read (geometrically in its storage, by one element in its size), so a
// long list costs linear time. A static pointer may be initialised from the
// address of a global object plus a constant offset; that address is folded
// from the expression's code, and anything else is refused rather than
// silently dropped.
#include "interpreter/compiler/initialisers.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/conversions.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/declarators.h"
#include "interpreter/compiler/expressions.h"
#include "interpreter/compiler/load_store.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

// The declaration whose initialiser is being read (run-time code and stores
// go to it).
Operand* declared = nullptr;

// An expression that a struct or union without braces of its own inside a
// list read to see whether it is a whole value of its type. When it is not,
// it is its first scalar's, so the readers on the way down take no token
// while it is set.
Operand* read_ahead = nullptr;

bool fold_static_address(const Operand* expression, ScriptValue* out);

// The sizes of the arrays of the type being initialised, each found once:
// every level of a nest of dimensions asks for the size of its array and of
// its element, which type_sizeof finds by a walk of all the dimensions
// below, and the nest would cost the square of its depth. Kept while one
// initialiser is read, whose type's nodes live as long.
std::unordered_map<const TypeNode*, uint32_t>& array_sizes = *new std::unordered_map<const TypeNode*, uint32_t>;

void forget_array_sizes() {
  std::unordered_map<const TypeNode*, uint32_t>().swap(array_sizes);
}

// Sets `declared` and `read_ahead` for an initialiser and puts the outer
// ones back when it ends, also when the parse leaves half-way (a stop
// request), so that neither is left pointing at an operand that is gone.
class InitialiserScope {
 public:
  explicit InitialiserScope(Operand* operand) : declared_(declared), read_ahead_(read_ahead) {
    declared = operand;
    read_ahead = nullptr;
    forget_array_sizes();
  }
  ~InitialiserScope() {
    declared = declared_;
    read_ahead = read_ahead_;
    forget_array_sizes();
  }
  InitialiserScope(const InitialiserScope&) = delete;
  InitialiserScope& operator=(const InitialiserScope&) = delete;

 private:
  Operand* declared_;
  Operand* read_ahead_;
};

// type_sizeof of a type met in the initialiser: the sizes of a run of
// arrays are found together, from the innermost out, and kept.
uint32_t initialised_sizeof(const TypeNode* type) {
  if (!type || type->code != TYPE_ARRAY)
    return type_sizeof(type);
  auto known = array_sizes.find(type);
  if (known != array_sizes.end())
    return known->second;
  try {
    std::vector<const TypeNode*> run;
    const TypeNode* inner = type;
    for (; inner && inner->code == TYPE_ARRAY; inner = inner->next) {
      if (inner != type && array_sizes.count(inner))
        break;
      run.push_back(inner);
    }
    uint32_t size = inner && inner->code == TYPE_ARRAY ? array_sizes[inner] : type_sizeof(inner);
    for (size_t i = run.size(); i-- > 0;) {
      size = type_array_size(size, run[i]->length);
      array_sizes[run[i]] = size;
    }
    return size;
  } catch (const std::bad_alloc&) {
    forget_array_sizes();
    return type_sizeof(type);
  }
}

// A scalar's initialiser may stand in braces of its own, `{ 5 }` or
// `{ 5, }`, as a whole one or an element's.
class ScalarBraces {
 public:
  ScalarBraces() : open_(!read_ahead && peek_token() == '{') {
    if (open_)
      next_token();
  }
  // After the value.
  void close() {
    if (!open_)
      return;
    open_ = false;
    if (next_token() != ',')
      unread_token();
    expect_token('}', " }");
  }
  ScalarBraces(const ScalarBraces&) = delete;
  ScalarBraces& operator=(const ScalarBraces&) = delete;

 private:
  bool open_;
};

// The string literal just read, into an array of char; an unsized array
// takes its length from it. Its text goes with the statement.
void string_initialiser(TypeNode* type, InitTarget* target, uint32_t position, bool unsized) {
  uint32_t address = lex_token->value.w[0];
  uint32_t length = address ? lex_token->value.w[2] - address - 1 : 0;
  const char* text = address ? static_cast<const char*>(script_space_pointer(address)) : "";
  if (head_code(type->next) != TYPE_CHAR) {
    report_error("Illegal initialisation");
  } else {
    uint32_t size = char_array_from_string(target, position, unsized ? 0 : initialised_sizeof(type), length, text);
    if (unsized)
      type_set_length(type, size);
  }
  if (address)
    xmem_free("", __LINE__, script_space_pointer(address));
}

// The next initialiser expression: the one read ahead, else a new one.
void next_initialiser_value(Operand* value) {
  if (read_ahead) {
    std::swap(*value, *read_ahead);
    read_ahead = nullptr;
    return;
  }
  parse_assignment_expression(value);
}

// The object type of a value (an element or member reached by code is an
// indirection to it).
const TypeNode* object_type(const Operand* value) {
  const TypeNode* type = value->type;
  return head_code(type) == TYPE_INDIRECTION ? type->next : type;
}

// The storage of a struct or union value of the type that a file-scope const
// object holds: the object itself, or a member or element of one at a
// constant offset. Its bytes are fixed when it is compiled, so they may be
// copied into an image; any other object's bytes may change before the
// image is used.
bool const_object_storage(Operand* value, const TypeNode* type, ScriptValue* out) {
  const TypeNode* from = object_type(value);
  if (!code_is_struct(head_code(from)) || !type_equal(from, type))
    return false;
  if (!value->loaded && operand_is_constant(value)) {
    *out = value->value;
    return true;
  }
  const Symbol* symbol = value->symbol;
  if (!symbol || symbol->level != 1 || !code_is_aggregate(head_code(symbol->type)))
    return false;
  // A const object, or an array of const elements.
  const TypeNode* held = symbol->type;
  while (head_code(held) == TYPE_ARRAY && !(held->flags & TYPE_FLAG_CONSTANT))
    held = held->next;
  if (!held || !(held->flags & TYPE_FLAG_CONSTANT) || !fold_static_address(value, out))
    return false;
  ScriptValue whole = aggregate_pointer(symbol);
  return out->w[0] >= whole.w[0] && out->w[0] <= whole.w[2];
}

// Copies a const object's bytes into the target.
void copy_const_object(const TypeNode* type, InitTarget* target, uint32_t position, const ScriptValue& source) {
  uint32_t size = type_sizeof(type);
  bool in_bounds = source.w[0] >= source.w[1] && source.w[0] <= source.w[2] && source.w[2] - source.w[0] >= size &&
                   script_space_accessible(source.w[0], size);
  if (!in_bounds) {
    report_error("Illegal initialisation");
    return;
  }
  if (target->discard || !target->data || position > target->size || target->size - position < size)
    return;
  std::memcpy(target->data + position, script_space_pointer(source.w[0]), size);
}

// A static aggregate's storage moved: its record follows at once, so that
// its address read later in the same initialiser is the new one.
void record_moved_storage(Symbol* symbol, void* block) {
  if (!symbol)
    return;
  if (symbol->type->flags & TYPE_FLAG_CONSTANT)
    symbol->value.w[0] = script_space_address(block);
  else
    global_cell_move_storage(symbol->value.i[0], block);
}

// Makes room for `size` bytes in a growable target (zero-filled).
bool target_reserve(InitTarget* target, uint32_t size) {
  if (target->discard)
    return true;
  if (size <= target->size)
    return true;
  if (size > target->capacity) {
    if (!target->growable)
      return false;
    uint64_t capacity = target->capacity ? target->capacity : 16;
    while (capacity < size)
      capacity *= 2;
    if (capacity > 0x7FFFFFFFu)
      capacity = size;
    void* grown = xmem_try_realloc("", __LINE__, target->data, capacity);
    if (!grown) {
      report_error("Not enough memory for %lu bytes of storage", static_cast<unsigned long>(size));
      return false;
    }
    target->data = static_cast<uint8_t*>(grown);
    record_moved_storage(target->owner, target->data);
    std::memset(target->data + target->capacity, 0, capacity - target->capacity);
    target->capacity = static_cast<uint32_t>(capacity);
  }
  target->size = size;
  return true;
}

uint32_t scalar_bytes(const TypeNode* type) {
  switch (head_code(type)) {
    case TYPE_CHAR: case TYPE_UCHAR: return 1;
    case TYPE_SHORT: case TYPE_USHORT: return 2;
    case TYPE_INT: case TYPE_UNSIGNED: case TYPE_LONG: case TYPE_ULONG: case TYPE_LLONG: case TYPE_FLOAT: return 4;
    case TYPE_DOUBLE: return 8;
    case TYPE_POINTER: return (type->flags & TYPE_FLAG_UNSAFE) ? 4 : 12;
    default: return 0;
  }
}

// Writes a scalar value at a position by the target type.
void write_scalar(InitTarget* target, uint32_t position, const TypeNode* type, const ScriptValue& value) {
  if (target->discard)
    return;
  uint32_t bytes = scalar_bytes(type);
  if (bytes == 0 || uint64_t(position) + bytes > target->size)
    return;
  uint8_t* at = target->data + position;
  if (head_code(type) == TYPE_FLOAT) {
    float f = static_cast<float>(value.d);
    std::memcpy(at, &f, 4);
  } else if (head_code(type) == TYPE_DOUBLE) {
    std::memcpy(at, &value.d, 8);
  } else {
    std::memcpy(at, value.w, bytes);
  }
}

// A type without its constant and read-only marks (the target of a conversion).
TypeNode* plain_copy(const TypeNode* type) {
  TypeNode* copy = type_copy(type);
  type_flags_clear(&copy, TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY | TYPE_FLAG_TEMPORARY);
  return copy;
}

bool is_integer_constant_load(int opcode) {
  return opcode == OP_INT_CONST || opcode == OP_UNSIGNED_CONST || opcode == OP_LONG_CONST ||
         opcode == OP_ULONG_CONST;
}

// Folds the address an expression computes when it is a global object's
// address plus constant offsets: a pointer constant, the address of a global
// cell, or a global aggregate's storage, then steps by constants.
bool fold_static_address(const Operand* expression, ScriptValue* out) {
  const CodeRecord& code = expression->code;
  if (code.count == 0)
    return false;
  const Instruction* in = code.instructions;
  ScriptEnvironment* environment = script_environment;
  ScriptValue value{};
  const Instruction& first = in[0];
  if (first.opcode == OP_PTR_CONST) {
    value = first.value;
  } else if (first.opcode == OP_ADDRESS_OF && first.extra == 0 && environment && first.value.i[0] >= 0 &&
             first.value.i[0] < environment->globals_in_use) {
    uint32_t address = script_space_address(&environment->global_cells[first.value.i[0]]);
    value.w[0] = value.w[1] = address;
    value.w[2] = address + first.value.w[2];
  } else if ((first.opcode == OP_LOAD_SAFE_PTR || first.opcode == OP_LOAD_UNSAFE_PTR) && first.extra == 0 &&
             expression->symbol && code_is_aggregate(head_code(expression->symbol->type)) &&
             expression->symbol->value.i[0] == first.value.i[0]) {
    value = aggregate_pointer(expression->symbol);
    if (!value.w[0])
      return false;
  } else {
    return false;
  }
  value.w[3] = 0;
  for (int32_t i = 1; i < code.count;) {
    const Instruction& step = in[i];
    if (step.opcode == OP_PTR_ADD_IMM) {
      value.w[0] += step.value.w[0];
      i++;
    } else if (step.opcode == OP_PTR_SUB_IMM) {
      value.w[0] -= step.value.w[0];
      i++;
    } else if (step.opcode == OP_BUMP && step.value.i[0] == 1 && i + 2 < code.count &&
               is_integer_constant_load(in[i + 1].opcode)) {
      uint32_t amount = in[i + 1].value.w[0];
      int opcode = in[i + 2].opcode;
      if (opcode == 628 || opcode == 629) {
        value.w[0] += amount;
      } else if (opcode == OP_SCALED_STEP) {
        value.w[0] += amount * in[i + 2].value.w[0];
      } else {
        return false;
      }
      i += 3;
    } else {
      return false;
    }
  }
  *out = value;
  return true;
}

// A function's address: its handle as a pointer constant (a function's name
// or `&` and the name, loaded).
bool is_function_address(const Operand* value) {
  const TypeNode* type = value->type;
  return value->loaded && head_code(type) == TYPE_POINTER && type->next && code_is_function(type->next->code) &&
         value->code.count == 1 && value->code.instructions[0].opcode == OP_PTR_CONST;
}

// An operand for the declared object, to store into.
void declared_object(Operand* object) {
  object->symbol = declared->symbol;
  object->value = declared->symbol ? declared->symbol->value : ScriptValue{};
  object->storage = declared->storage;
  object->type = plain_copy(declared->symbol ? declared->symbol->type : declared->type);
}

bool skip_braced_list();

}  // namespace

void struct_copy_code(Operand* target, Operand* source) {
  OperandScope object;
  declared_object(object.get());
  const TypeNode* type = object->type;
  emit_value(target, OP_LOAD_SAFE_PTR, object->value, operand_is_local(object.get()));
  emit(target, OP_BUMP, 1);
  operand_join_code(target, source);
  emit(target, OP_BLOCK_COPY, static_cast<int32_t>(type_sizeof(type)));
}

// scalar = expression | "{" expression ","? "}"
void scalar_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, bool run_time) {
  OperandScope value;
  ScalarBraces braces;
  next_initialiser_value(value.get());
  braces.close();
  if (!value->type || !type)
    return;
  decay_array(value.get());
  TypeNode* target_type = plain_copy(type);
  ScriptValue source{};
  if (code_is_struct(head_code(type)) && const_object_storage(value.get(), type, &source)) {
    copy_const_object(type, target, position, source);
  } else if (!value->loaded && operand_is_constant(value.get())) {
    convert_constant(value.get(), target_type, false);
    int code = head_code(type);
    if (code == TYPE_ENUM || (!code_is_arithmetic(code) && code != TYPE_POINTER))
      report_error("Unknown initialiserXXX");
    else
      write_scalar(target, position, type, value->value);
  } else if (run_time && declared) {
    decay_array(value.get());
    load_value(value.get());
    convert_value(value.get(), target_type, false);
    if (code_is_struct(head_code(type))) {
      struct_copy_code(declared, value.get());
    } else {
      operand_join_code(declared, value.get());
      OperandScope object;
      declared_object(object.get());
      store_value(object.get());
      operand_join_code(declared, object.get());
    }
  } else {
    // A function's name stands for its address: the handle that a run-time
    // assignment of the name stores, loaded as the same pointer constant.
    if (head_code(type) == TYPE_POINTER && !value->loaded && code_is_function(head_code(value.get())))
      load_value(value.get());
    Symbol* symbol = value->symbol;
    bool reference = symbol && head_code(symbol->type) == TYPE_REFERENCE;
    ScriptValue address{};
    if (!symbol || (operand_is_local(value.get()) == 1 && !is_function_address(value.get()))) {
      report_error("Illegal initialization: illegal address operation");
    } else if (head_code(type) == TYPE_POINTER && reference) {
      uint32_t bound = address_of(value.get());
      address.w[0] = address.w[1] = bound;
      address.w[2] = bound + type_sizeof(type->next);
      write_scalar(target, position, type, address);
    } else if (head_code(type) == TYPE_POINTER) {
      if (!fold_static_address(value.get(), &address)) {
        report_error("Expected constant expression as an initialiser");
      } else {
        const TypeNode* from = value->type;
        if (head_code(from) == TYPE_INDIRECTION)
          from = from->next;
        if (!type_equal(from, type))
          report_warning("Suspicious pointer conversion");
        write_scalar(target, position, type, address);
      }
    } else {
      report_error("Expected constant expression as an initialiser");
    }
  }
  type_free_chain(target_type);
}

void initialise_scalar_at(Operand* operand, const TypeNode* type, uint8_t* data, uint32_t size) {
  InitialiserScope scope(operand);
  InitTarget target;
  target.data = data;
  target.size = target.capacity = size;
  scalar_initialiser(type, &target, 0, false);
}

void aggregate_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, int depth) {
  CompileDepth guard;
  if (!guard.ok)
    return;
  switch (head_code(type)) {
    case TYPE_STRUCT:
      struct_initialiser(type, target, position, depth);
      return;
    case TYPE_UNION:
      struct_initialiser(type, target, position, depth + 1);
      return;
    case TYPE_ARRAY:
      array_initialiser(const_cast<TypeNode*>(type), target, position, depth);
      return;
    default:
      scalar_initialiser(type, target, position, false);
      return;
  }
}

// struct = "{" members ","? "}" | expression | members (nested)
// Nested without braces, an expression that is a whole value of the type
// initialises it; any other begins its members.
void struct_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, int depth) {
  if (!read_ahead) {
    int32_t token = next_token();
    if (token == '{') {
      struct_members_initialiser(type, target, position, depth);
      if (next_token() != ',')
        unread_token();
      expect_token('}', " }");
      return;
    }
    unread_token();
    if (depth == 0) {
      scalar_initialiser(type, target, position, true);
      return;
    }
    // A string literal is a char array member's, never a struct value.
    if (token == TOK_STRING_LITERAL) {
      struct_members_initialiser(type, target, position, depth);
      return;
    }
  }
  OperandScope value;
  next_initialiser_value(value.get());
  if (code_is_struct(head_code(object_type(value.get()))) && type_equal(object_type(value.get()), type)) {
    read_ahead = value.get();
    scalar_initialiser(type, target, position, false);
    return;
  }
  read_ahead = value.get();
  struct_members_initialiser(type, target, position, depth);
  if (read_ahead == value.get()) {
    read_ahead = nullptr;
    report_error("Illegal initialisation");
  }
}

void struct_members_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, int depth) {
  const StructInfo* info = type->struct_info;
  if (!info)
    return;
  // A union initialises its first member only.
  int32_t count = type->code == TYPE_UNION ? (info->member_count > 0 ? 1 : 0) : info->member_count;
  for (int32_t i = 0; i < count; i++) {
    if (!read_ahead) {
      int32_t token = peek_token();
      if (token == '}' || token == TOK_END)
        return;
    }
    uint64_t before = tokens_consumed();
    aggregate_initialiser(info->member_types[i], target, position + static_cast<uint32_t>(info->member_offsets[i]),
                          depth + 1);
    if (i + 1 == count)
      return;
    if (next_token() != ',') {
      unread_token();  // a missing comma is tolerated
      // A member with bytes that read nothing failed (and said so): the
      // rest would fail alike, as many times as the struct has scalars.
      if (tokens_consumed() == before && type_sizeof(info->member_types[i]) > 0)
        return;
    }
  }
}

// array = "{" elements "}" | string-literal | "{" string-literal ","? "}"
//       | elements (nested, no braces)
void array_initialiser(TypeNode* type, InitTarget* target, uint32_t position, int depth) {
  // Each dimension of a nest recurses, with braces or without.
  CompileDepth guard;
  if (!guard.ok)
    return;
  if (head_code(type) != TYPE_ARRAY) {
    aggregate_initialiser(type, target, position, depth + 1);
    return;
  }
  const TypeNode* element = type->next;
  uint32_t element_size = initialised_sizeof(element);
  bool unsized = type->length == 0 && depth == 0;
  int32_t token = read_ahead ? TOK_END : next_token();
  if (token == '{' && head_code(element) == TYPE_CHAR && peek_token() == TOK_STRING_LITERAL) {
    // The string may stand in braces: { "text" }.
    next_token();
    string_initialiser(type, target, position, unsized);
    if (next_token() != ',')
      unread_token();
    expect_token('}', " }");
    return;
  }
  if (token == '{') {
    uint32_t size = initialised_sizeof(type);
    uint32_t reached =
        array_elements_initialiser(element, target, position, size, depth, unsized ? element_size : 0, true);
    if (unsized) {
      if (element_size == 0)
        report_error("Ilegal array domain in initialisation");
      else
        type_set_length(type, reached / element_size);
    }
    expect_token('}', " }");
    return;
  }
  if (token == TOK_STRING_LITERAL) {
    string_initialiser(type, target, position, unsized);
    return;
  }
  if (!read_ahead)
    unread_token();
  if (depth > 0) {
    array_elements_initialiser(element, target, position, initialised_sizeof(type), depth, 0, false);
    return;
  }
  report_error("missing { in initialisation of an array");
  // Read the value all the same, so the parse goes on behind it.
  OperandScope ignored;
  next_initialiser_value(ignored.get());
}

// elements = element ("," element)* ","?
uint32_t array_elements_initialiser(const TypeNode* element, InitTarget* target, uint32_t position, uint32_t size,
                                    int depth, uint32_t growth, bool braced) {
  uint32_t element_size = initialised_sizeof(element);
  uint32_t offset = 0;
  InitTarget discard;
  discard.discard = true;
  for (uint64_t count = 0;; count++) {
    if (braced && peek_token() == '}')
      break;
    if (!braced && offset >= size)
      break;
    InitTarget* into = target;
    if (offset >= size || element_size == 0) {
      if (growth && element_size) {
        if (!target_reserve(target, position + size + growth)) {
          into = &discard;
        } else {
          size += growth;
        }
      } else {
        if (size == 0)
          report_error("Illegal domain for initialisation");
        else
          report_error("Too many initialisers");
        into = &discard;
      }
    }
    array_initialiser(const_cast<TypeNode*>(element), into, into == target ? position + offset : 0, depth + 1);
    if (into == target || element_size == 0)
      offset += element_size;
    if (element_size == 0 && count > 0x7FFFFFFF)
      break;
    if (!braced && offset >= size)
      break;
    if (next_token() != ',') {
      unread_token();
      break;
    }
    if (braced && peek_token() == '}')
      break;
    if (script_recovery_flag && peek_token() == TOK_END)
      break;
  }
  return offset;
}

uint32_t char_array_from_string(InitTarget* target, uint32_t position, uint32_t size, uint32_t length,
                                const char* text) {
  if (size == 0) {
    if (!target_reserve(target, position + length + 1))
      return length + 1;
    if (!target->discard) {
      std::memcpy(target->data + position, text, length);
      target->data[position + length] = 0;
    }
    return length + 1;
  }
  uint32_t copied = length + 1;
  if (length >= size) {
    report_warning("Array of chars is too long");
    copied = size;
  }
  if (!target->discard && uint64_t(position) + copied <= target->size) {
    std::memcpy(target->data + position, text, copied > length ? length : copied);
    if (copied > length)
      target->data[position + length] = 0;
  }
  return size;
}

namespace {

// Reads and drops an initialiser that cannot be stored.
bool skip_braced_list() {
  if (peek_token() == '{') {
    int depth = 0;
    for (;;) {
      int32_t token = next_token();
      if (token == '{') depth++;
      else if (token == '}' && --depth == 0) break;
      else if (token == TOK_END) break;
      else if (token == TOK_STRING_LITERAL && lex_token->value.w[0])
        xmem_free("", __LINE__, script_space_pointer(lex_token->value.w[0]));
    }
    return true;
  }
  OperandScope ignored;
  parse_assignment_expression(ignored.get());
  return true;
}

// The frame grows by what an unsized local array gained.
void grow_frame(uint32_t bytes) {
  int64_t offset = int64_t(compiler.frame_offset) + bytes;
  if (offset > INT32_MAX) {
    report_error("Ilegal array size specified (max=%ld bytes)", 2147483647L);
    return;
  }
  compiler.frame_offset = static_cast<int32_t>(offset);
  if (compiler.frame_offset > compiler.frame_max)
    compiler.frame_max = compiler.frame_offset;
}

void add_template(FunctionInfo* info, void* block) {
  void** grown = static_cast<void**>(code_array_room(info->templates, size_t(info->template_count + 1) * sizeof(void*)));
  if (!grown) {
    xmem_free("", __LINE__, block);
    return;
  }
  info->templates = grown;
  info->templates[info->template_count++] = block;
}

// The initialiser of an automatic aggregate inside a function: a
// compile-time image copied into the object each time.
void automatic_aggregate(Operand* operand, Symbol* symbol) {
  TypeNode* function = compiler.current_function ? function_node_of(compiler.current_function->type) : nullptr;
  FunctionInfo* info = function ? function->function_info : nullptr;
  uint32_t before = type_sizeof(symbol->type);
  InitTarget target;
  target.growable = true;
  target.host = true;
  target.capacity = before ? before : 16;
  void* block = xmem_try_alloc_host("", __LINE__, target.capacity);
  if (!block || !info) {
    xmem_free("", __LINE__, block);
    skip_braced_list();
    return;
  }
  xmem_set_mark("", __LINE__, block, XMEM_MARK_CODE);
  target.data = static_cast<uint8_t*>(block);
  target.size = before;
  // The image is code memory, which a roll-back leaves to its owner: until
  // the function holds it, it goes back if the parse leaves half-way.
  struct ImageOwner {
    InitTarget* target;
    ~ImageOwner() {
      if (target)
        xmem_free("", __LINE__, target->data);
    }
  } owner{&target};
  aggregate_initialiser(symbol->type, &target, 0, 0);
  owner.target = nullptr;
  uint32_t after = type_sizeof(symbol->type);
  if (after > before)
    grow_frame(after - before);
  add_template(info, target.data);
  emit_pointer(operand, OP_INIT_COPY, target.data, static_cast<int32_t>(after));
}

// The initialiser of a static aggregate, written into its storage.
void static_aggregate(Symbol* symbol) {
  void* block = script_space_pointer(aggregate_pointer(symbol).w[0]);
  const MemoryRecord* record = block ? xmem_record(block) : nullptr;
  InitTarget target;
  if (!record) {
    target.discard = true;
    aggregate_initialiser(symbol->type, &target, 0, 0);
    return;
  }
  target.data = static_cast<uint8_t*>(block);
  target.capacity = record->size;
  target.size = type_sizeof(symbol->type);
  if (target.size > target.capacity)
    target.size = target.capacity;
  target.growable = head_code(symbol->type) == TYPE_ARRAY && symbol->type->length == 0;
  target.owner = symbol;
  aggregate_initialiser(symbol->type, &target, 0, 0);
  uint32_t size = type_sizeof(symbol->type);
  if (target.growable && target.capacity > (size ? size : 1)) {
    if (void* shrunk = xmem_try_realloc("", __LINE__, target.data, size ? size : 1))
      target.data = static_cast<uint8_t*>(shrunk);
  }
  if (target.data != block)
    record_moved_storage(symbol, target.data);
}

// Widens a constant's stored bytes back into the word form constants use.
void widen_constant(Symbol* symbol) {
  ScriptValue& value = symbol->value;
  switch (head_code(symbol->type)) {
    case TYPE_CHAR: value.i[0] = static_cast<int8_t>(value.w[0]); break;
    case TYPE_UCHAR: value.w[0] = static_cast<uint8_t>(value.w[0]); break;
    case TYPE_SHORT: value.i[0] = static_cast<int16_t>(value.w[0]); break;
    case TYPE_USHORT: value.w[0] = static_cast<uint16_t>(value.w[0]); break;
    case TYPE_FLOAT: {
      float f;
      std::memcpy(&f, &value.w[0], 4);
      value.d = f;
      break;
    }
    default:
      break;
  }
}

}  // namespace

void parse_initialiser(Operand* operand) {
  Symbol* symbol = operand->symbol;
  if (!symbol || !symbol->type || operand->storage == STORAGE_TYPEDEF) {
    if (operand->storage == STORAGE_TYPEDEF)
      report_error("Illegal initialisation");
    skip_braced_list();
    return;
  }
  InitialiserScope scope(operand);
  // An unsized array gets its length from the list, in the symbol's own
  // head (a typedef's stays unsized).
  if (head_code(symbol->type) == TYPE_ARRAY && symbol->type->length == 0 && !symbol_type_own(symbol))
    return;
  TypeNode* type = symbol->type;
  int code = head_code(type);
  bool is_static = symbol->level == 1 || (symbol->storage & STORAGE_STATIC);
  bool constant = type->flags & TYPE_FLAG_CONSTANT;
  if (is_static) {
    if (code_is_aggregate(code)) {
      static_aggregate(symbol);
    } else if (!constant) {
      ValueCell* cell = global_cell(symbol);
      InitTarget target;
      if (cell) {
        target.data = reinterpret_cast<uint8_t*>(&cell->value);
        target.size = target.capacity = sizeof(ScriptValue);
      } else {
        target.discard = true;
      }
      scalar_initialiser(type, &target, 0, !(symbol->storage & STORAGE_STATIC));
    } else {
      symbol->value = ScriptValue{};
      InitTarget target;
      target.data = reinterpret_cast<uint8_t*>(&symbol->value);
      target.size = target.capacity = sizeof(ScriptValue);
      scalar_initialiser(type, &target, 0, false);
      widen_constant(symbol);
    }
  } else if (code_is_aggregate(code) && (code == TYPE_ARRAY || peek_token() == '{')) {
    if (!compiler.defining_function) {
      report_error("Initialisation not supported for non scalar local types");
      skip_braced_list();
    } else {
      automatic_aggregate(operand, symbol);
    }
  } else if (constant) {
    symbol->value = ScriptValue{};
    InitTarget target;
    target.data = reinterpret_cast<uint8_t*>(&symbol->value);
    target.size = target.capacity = sizeof(ScriptValue);
    scalar_initialiser(type, &target, 0, false);
    widen_constant(symbol);
  } else {
    OperandScope value;
    ScalarBraces braces;
    parse_assignment_expression(value.get());
    braces.close();
    if (value->type) {
      TypeNode* target_type = plain_copy(type);
      // A constant struct or union (a file-scope const one) is copied from
      // its storage as any other struct value is.
      if (!value->loaded && operand_is_constant(value.get()) && !code_is_struct(code)) {
        convert_constant(value.get(), target_type, false);
        emit_value(value.get(), OP_CONST16, value->value);
        value->loaded = 1;
        operand_join_code(operand, value.get());
        OperandScope object;
        declared_object(object.get());
        store_value(object.get());
        operand_join_code(operand, object.get());
      } else {
        decay_array(value.get());
        load_value(value.get());
        convert_value(value.get(), target_type, false);
        if (code_is_struct(code)) {
          struct_copy_code(operand, value.get());
        } else {
          operand_join_code(operand, value.get());
          OperandScope object;
          declared_object(object.get());
          store_value(object.get());
          operand_join_code(operand, object.get());
        }
      }
      type_free_chain(target_type);
    }
  }
  // The operand follows the symbol's type (an unsized array got its length).
  operand_set_type(operand, symbol->type);
  operand->value = symbol->value;
}
