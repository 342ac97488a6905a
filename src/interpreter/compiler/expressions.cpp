// The expression parser.
//
// Each function is named after the grammar symbol it reads and compiles it
// into the operand it is given: the operand's code computes the value into
// the top cell of the evaluation stack, and a binary operator joins the left
// code, a one-cell bump and the right code (which ends with the operator's
// instruction), so that the right operand is computed in the cell above the
// left one. Operands that are constants stay without code until they are
// needed, so that constant subexpressions fold.
//
// Arguments of a call are pushed last first: the machine finds the first
// argument nearest to the frame (and a struct-returning function's hidden
// result pointer nearer still). They are compiled left to right, each into
// an operand of its own, and their code is joined in reverse.
#include "interpreter/compiler/expressions.h"

#include <cstring>
#include <vector>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/conversions.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/declarators.h"
#include "interpreter/compiler/load_store.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/compiler/type_check.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/source_table.h"

namespace {

void parse_logical_or(Operand* operand);
void parse_cast_expression(Operand* operand);
void parse_unary_expression(Operand* operand);
void parse_postfix_operators(Operand* operand);
void parse_primary(Operand* operand);

bool unloaded_constant(const Operand* operand) {
  return !operand->loaded && operand_is_constant(operand);
}

void make_read_only(Operand* operand) {
  type_flags_add(&operand->type, TYPE_FLAG_READ_ONLY);
}

// Joins `right` behind `left`'s code, the right operand in the cell above:
// left code, bump 1, right code.
void join_binary(Operand* left, Operand* right) {
  load_value(left);
  emit(left, OP_BUMP, 1);
  operand_join_code(left, right);
}

// One step of a binary level: `left op right`.
// An empty expression: void, without code.
bool is_empty(const Operand* operand) {
  return head_code(operand) == TYPE_VOID && operand->code.count == 0;
}

void binary_step(int op, Operand* left, Operand* right) {
  if (!right->type || !left->type || is_empty(right)) {
    report_error("Illegal operator");
    return;
  }
  decay_array(left);
  decay_array(right);
  if (!operand_is_constant(left))
    load_value(left);
  if (!operand_is_constant(right))
    load_value(right);
  bool both_constant = unloaded_constant(left) && unloaded_constant(right);
  // The operators take unsigned as unsigned long; the multiplication by one
  // too, so x * 1 has the type x * 2 has.
  if (op == '*') {
    for (Operand* side : {left, right})
      if (head_code(side) == TYPE_UNSIGNED)
        relabel(side, TYPE_ULONG);
  }
  bool one_right = is_multiply_by_one(right, op) && code_is_arithmetic(head_code(left));
  bool one_left = !one_right && is_multiply_by_one(left, op) && code_is_arithmetic(head_code(right));
  if (one_right || one_left) {
    Operand* one = one_right ? right : left;
    Operand* other = one == right ? left : right;
    if (head_code(one) > head_code(other)) {
      TypeNode* target = type_copy(one->type);
      type_flags_set(&target, 0);
      convert_operand(other, target, true);
      type_free_chain(target);
    }
    if (other != left)
      operand_move(left, other);
    return;
  }
  binary_operator_code(op, left, right);
  if (both_constant && unloaded_constant(left))
    return;  // folded: a constant without code
  join_binary(left, right);
}

// The level of a binary operator token (0 bit-or .. 7 multiplicative), -1
// for any other token.
int binary_level(int32_t token) {
  switch (token) {
    case TOK_BIT_OR: return 0;
    case TOK_XOR: return 1;
    case TOK_BIT_AND: return 2;
    case TOK_EQ: case TOK_NE: return 3;
    case TOK_LT: case TOK_LE: case TOK_GT: case TOK_GE: return 4;
    case TOK_SHL: case TOK_SHR: return 5;
    case '+': case '-': return 6;
    case '*': case '/': case '%': return 7;
    default: return -1;
  }
}

// bit-or     = bit-xor ("|" bit-xor)*
// bit-xor    = bit-and ("^" bit-and)*
// bit-and    = equality ("&" equality)*
// equality   = relational (("==" | "!=") relational)*
// relational = shift (("<" | "<=" | ">" | ">=") shift)*
// shift      = additive (("<<" | ">>") additive)*
// additive   = multiplicative (("+" | "-") multiplicative)*
// multiplicative = cast (("*" | "/" | "%") cast)*
//
// Parsed by precedence: the operand holds a cast expression; operators of
// `level` or tighter combine into it, each right operand first taking the
// operators tighter than its own. The steps come in the order of the rules
// above, with one look at the token after each operand instead of one per
// level.
void parse_binary_tail(Operand* operand, int level) {
  for (;;) {
    int32_t token = peek_token();
    int found = binary_level(token);
    if (found < level)
      return;
    next_token();
    OperandScope right;
    parse_cast_expression(right.get());
    if (found < 7)
      parse_binary_tail(right.get(), found + 1);
    binary_step(token, operand, right.get());
  }
}

void parse_binary_level(Operand* operand, int level) {
  parse_cast_expression(operand);
  if (level <= 7)
    parse_binary_tail(operand, level);
}

// Sets every jump of the chain that still holds the placeholder to the end.
void patch_logical_chain(Operand* operand) {
  CodeRecord& code = operand->code;
  for (int32_t i = 0; i < code.count; i++) {
    Instruction& instruction = code.instructions[i];
    if (instruction.opcode >= OP_JZ_INT && instruction.opcode <= OP_JNZ_POINTER &&
        instruction.opcode != OP_JZ_LLONG && instruction.value.i[0] == JUMP_PLACEHOLDER)
      instruction.value.i[0] = code.count - i;
  }
}

// logical-and = bit-or ("&&" bit-or)*
void parse_logical_and(Operand* operand) {
  parse_binary_level(operand, 0);
  if (peek_token() != TOK_LOGICAL_AND)
    return;
  decay_array(operand);
  logical_and_code(operand);
  while (peek_token() == TOK_LOGICAL_AND) {
    next_token();
    OperandScope right;
    parse_binary_level(right.get(), 0);
    decay_array(right.get());
    logical_and_code(right.get());
    operand_join_code(operand, right.get());
  }
  patch_logical_chain(operand);
  operand_set_single(operand, TYPE_INT);
  operand->loaded = 1;
}

// logical-or = logical-and ("||" logical-and)*
void parse_logical_or(Operand* operand) {
  parse_logical_and(operand);
  if (peek_token() != TOK_LOGICAL_OR)
    return;
  decay_array(operand);
  logical_or_code(operand);
  while (peek_token() == TOK_LOGICAL_OR) {
    next_token();
    OperandScope right;
    parse_logical_and(right.get());
    decay_array(right.get());
    logical_or_code(right.get());
    operand_join_code(operand, right.get());
  }
  patch_logical_chain(operand);
  operand_set_single(operand, TYPE_INT);
  operand->loaded = 1;
}

// Loads a branch of ?: (a constant is converted first, by the balancing).
void load_branch(Operand* branch) {
  decay_array(branch);
  load_value(branch);
}

// cast = "(" type-name ")" cast | unary
void parse_cast_expression(Operand* operand) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  if (peek_token() != '(') {
    parse_unary_expression(operand);
    return;
  }
  next_token();
  int32_t token = peek_token();
  if (!token_starts_type_name(token)) {
    // "(" expression ")" and the postfix operators that follow it.
    parse_expression(operand);
    expect_token(')', " ) ");
    parse_postfix_operators(operand);
    return;
  }
  OperandScope cast_type;
  parse_type_name(cast_type.get());
  expect_token(')', " )");
  parse_cast_expression(operand);
  if (!cast_type->type || !operand->type)
    return;
  if (unloaded_constant(operand)) {
    convert_constant(operand, cast_type->type, true);
    return;
  }
  decay_array(operand);
  load_value(operand);
  convert_value(operand, cast_type->type, true);
}

// The size of a sizeof operand; 0 when it has none.
uint32_t operand_size(Operand* operand) {
  if (operand->token == TOK_STRING_LITERAL && operand_is_constant(operand) && head_code(operand) == TYPE_POINTER)
    return operand->value.w[2] - operand->value.w[0];
  const TypeNode* type = operand->type;
  if (type && type->code == TYPE_INDIRECTION)
    type = type->next;
  return type_sizeof(type);
}

// sizeof = "sizeof" ( "(" type-name ")" | unary )
void parse_sizeof(Operand* operand) {
  uint32_t size = 0;
  bool typed = false;
  int32_t token = next_token();
  if (token == '(') {
    int32_t after = peek_token();
    if (token_starts_type_name(after)) {
      OperandScope type_name;
      parse_type_name(type_name.get());
      expect_token(')', " )");
      size = type_sizeof(type_name->type);
      typed = type_name->type != nullptr;
    } else {
      unread_token();
    }
  } else {
    unread_token();
  }
  if (!typed) {
    OperandScope operand_of;
    compiler.no_decay++;
    parse_unary_expression(operand_of.get());
    compiler.no_decay--;
    size = operand_size(operand_of.get());
    typed = operand_of->type != nullptr;
  }
  if (size == 0 || !typed)
    report_error("Invalid argument to sizeof");
  operand_set_single(operand, TYPE_UNSIGNED);
  type_flags_set(&operand->type, TYPE_FLAG_CONSTANT);
  operand->value = value_of_int(static_cast<int32_t>(size));
}

// "&" cast
void parse_address_of(Operand* operand) {
  compiler.no_decay++;
  parse_cast_expression(operand);
  compiler.no_decay--;
  if (!operand->type)
    return;
  if (operand->symbol && (operand->storage & STORAGE_REGISTER) && !operand->loaded) {
    report_error("Cannot apply & to a register variable");
    return;
  }
  int code = head_code(operand);
  int segment = operand_is_local(operand);
  bool lvalue = !operand->loaded && !operand_is_constant(operand);
  if (lvalue && ((code >= TYPE_CHAR && code <= TYPE_INT) || (code >= TYPE_UNSIGNED && code <= TYPE_ULONG) ||
                 code == TYPE_FLOAT || code == TYPE_DOUBLE || code == TYPE_POINTER) && operand->symbol) {
    ScriptValue value = operand->value;
    value.w[1] = 0;
    value.w[2] = type_sizeof(operand->type);
    value.w[3] = 0;
    emit_value(operand, OP_ADDRESS_OF, value, segment);
  } else if (lvalue && code_is_aggregate(code) && operand->symbol) {
    emit_value(operand, OP_LOAD_SAFE_PTR, operand->value, segment);
  } else if (!operand->loaded && operand_is_constant(operand) && code_is_aggregate(code) && operand->symbol) {
    // A file-scope const aggregate holds its address itself.
    emit_value(operand, OP_PTR_CONST, operand->value);
  } else if (code == TYPE_INDIRECTION && !operand->loaded) {
    operand_pop_node(operand);
  } else if (code_is_function(code) && !operand->loaded) {
    load_value(operand);
    operand->loaded = 1;
    if (head_code(operand) == TYPE_POINTER)
      return;  // already a pointer to the function
  } else {
    report_error("Must have lvalue");
    return;
  }
  type_flags_clear(&operand->type, TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY);
  operand_push_node(operand, TYPE_POINTER);
  operand->loaded = 1;
}

// unary = ("*" | "+" | "-" | "~" | "!") cast | ("++" | "--") unary
//       | "sizeof" ... | "&" cast | postfix
void parse_unary_expression(Operand* operand) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  int32_t token = peek_token();
  switch (token) {
    case '*': case '+': case '-': case '~': case TOK_NOT:
    case TOK_INC: case TOK_DEC: case TOK_SIZEOF: case TOK_BIT_AND:
      next_token();
      break;
    default:
      parse_primary(operand);
      parse_postfix_operators(operand);
      return;
  }
  switch (token) {
    case '*': case '+': case '-': case '~': case TOK_NOT:
      parse_cast_expression(operand);
      if (!operand->type)
        return;
      if (token != '*')
        decay_array(operand);
      unary_operator_code(operand, token);
      return;
    case TOK_INC: case TOK_DEC:
      parse_unary_expression(operand);
      if (!operand->type)
        return;
      unary_operator_code(operand, token);
      return;
    case TOK_SIZEOF:
      parse_sizeof(operand);
      return;
    case TOK_BIT_AND:
      parse_address_of(operand);
      return;
  }
}

// The call of a postfix "(": the callee becomes an indirection over its
// function type; loading it emits the call.
void parse_call(Operand* callee) {
  if (unloaded_constant(callee)) {
    report_error("Function names cannot be constants");
  }
  bool in_memory = head_code(callee) == TYPE_INDIRECTION && head_code(callee->type->next) == TYPE_POINTER;
  if (in_memory) {
    // A function pointer held in memory (a member, an element): read it.
    operand_pop_node(callee);
    emit(callee, (callee->type->flags & TYPE_FLAG_UNSAFE) ? OP_LOAD_UNSAFE_PTR_AT : OP_PTR_LOAD);
    callee->loaded = 1;
  } else {
    // A function's name, a function pointer variable, or a call that
    // returns a function pointer.
    load_value(callee);
  }
  if (head_code(callee) == TYPE_POINTER && code_is_function(head_code(callee->type->next)))
    operand_pop_node(callee);
  if (!code_is_function(head_code(callee)) || !callee->type->function_info) {
    if (const char* name = operand_name(callee))
      report_error("Incorrect function usage: %s", name);
    else
      report_error("Incorrect function usage");
    // Skip the arguments so the parse goes on behind them.
    OperandScope ignored;
    int32_t token = next_token();
    if (token != ')') {
      unread_token();
      parse_expression(ignored.get());
    }
    expect_token(')', " )");
    operand_set_single(callee, TYPE_INT);
    callee->loaded = 1;
    return;
  }
  OperandScope arguments;
  emit(callee, OP_BUMP, 1);
  int count = parse_call_arguments(callee, arguments.get());
  if (count > 0)
    emit(callee, OP_LOCAL_RESERVE, count, 1);
  operand_join_code(callee, arguments.get());
  expect_token(')', " )");
  callee->loaded = 0;
  type_flags_clear(&callee->type, TYPE_FLAG_CONSTANT);
  operand_push_node(callee, TYPE_INDIRECTION);
  make_read_only(callee);
}

// "[" expression "]": the index added as a binary +, then *.
void parse_index(Operand* operand) {
  OperandScope index;
  parse_expression(index.get());
  expect_token(']', " ]");
  binary_step('+', operand, index.get());
  if (!operand->type)
    return;
  unary_operator_code(operand, '*');
}

// "." identifier | "->" identifier
// The member of a read-only struct is read-only: for ".", the struct the
// operand names; for "->", the struct the pointer points to, whatever the
// pointer value is (a const pointer, a call's or a conditional's result).
void parse_member(Operand* operand, int32_t token) {
  bool read_only = operand_is_read_only(operand);
  if (token == TOK_ARROW) {
    decay_array(operand);
    load_value(operand);
    if (head_code(operand) != TYPE_POINTER) {
      report_error("Pointer required");
    } else {
      operand_pop_node(operand);
      operand->loaded = 1;
    }
    read_only = operand->type && (operand->type->flags & (TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY));
  } else {
    load_value(operand);
  }
  int32_t name_token = next_token();
  Symbol* name = name_token == TOK_IDENTIFIER || name_token == TOK_TYPE_NAME ? token_symbol() : nullptr;
  if (!name) {
    report_error("Illegal structure operation");
    unread_token();
    return;
  }
  if (head_code(name->type) == TYPE_IDENTIFIER)
    defer_lexer_symbol(name);
  if (!code_is_struct(head_code(operand)) || !operand->type->struct_info) {
    report_error("Illegal structure operation");
    return;
  }
  const StructInfo* info = operand->type->struct_info;
  int member = struct_member_find(info, name->name);
  if (member < 0) {
    report_error("Illegal structure operation");
    return;
  }
  int32_t offset = info->member_offsets[member];
  if (offset != 0) {
    emit(operand, OP_BUMP, 1);
    emit(operand, OP_INT_CONST, offset);
    emit(operand, 628);
  }
  TypeNode* type = type_copy(info->member_types[member]);
  operand_free_type(operand);
  operand->type = type;
  operand_push_node(operand, TYPE_INDIRECTION);
  if (read_only)
    make_read_only(operand);
  operand->loaded = 0;
}

// postfix = primary ( "(" args ")" | "[" expr "]" | "." ident | "->" ident
//                   | "++" | "--" )*
void parse_postfix_operators(Operand* operand) {
  for (;;) {
    int32_t token = peek_token();
    if (token != '(' && token != '[' && token != '.' && token != TOK_ARROW && token != TOK_INC &&
        token != TOK_DEC)
      return;
    next_token();
    switch (token) {
      case '(':
        parse_call(operand);
        break;
      case '[':
        parse_index(operand);
        break;
      case '.':
      case TOK_ARROW:
        parse_member(operand, token);
        break;
      case TOK_INC:
      case TOK_DEC:
        if (!operand->type)
          return;
        unary_operator_code(operand, token);
        inc_dec_code(operand, token == TOK_INC ? TOK_DEC : TOK_INC);
        break;
    }
  }
}

// The value of an identifier: its symbol's type, value and storage class.
void primary_identifier(Operand* operand, Symbol* symbol) {
  operand->symbol = symbol;
  operand->storage = symbol->storage;
  operand->value = symbol->value;
  operand->type = type_copy(symbol->type);
  operand->name_space = symbol->name_space;
  if (head_code(operand) != TYPE_REFERENCE)
    return;
  ScriptEnvironment* environment = script_environment;
  int32_t index = symbol->value.i[0];
  ValueCell* cell = environment && index >= 0 && index < environment->globals_in_use
                        ? &environment->global_cells[index]
                        : nullptr;
  int bound = head_code(operand->type->next);
  if (bound == TYPE_PROTOTYPE || bound == TYPE_FUNCTION) {
    // A host function bound by address: a builtin whose handle is the address.
    operand_pop_node(operand);
    if (TypeNode* head = type_own(&operand->type))
      head->code = TYPE_BUILTIN;
    operand->value = ScriptValue{};
    operand->value.w[0] = cell ? cell->value.w[0] : 0;
  } else if (bound == TYPE_ARRAY) {
    operand_pop_node(operand);
    if (cell)
      cell->value.w[2] = cell->value.w[1] + type_sizeof(operand->type);
    decay_array(operand);
  } else {
    load_value(operand);
    operand_pop_node(operand);
    operand_push_node(operand, TYPE_INDIRECTION);
    operand->loaded = 0;
  }
}

// primary = "(" expression ")" | string-literal | constant | identifier | (empty)
void parse_primary(Operand* operand) {
  int32_t token = next_token();
  operand->token = token;
  int code = 0;
  switch (token) {
    case '(':
      parse_expression(operand);
      expect_token(')', " ) ");
      return;
    case TOK_STRING_LITERAL: {
      operand->value = lex_token->value;
      operand->type = type_node_new(TYPE_POINTER, type_node_new(TYPE_CHAR, nullptr));
      type_flags_set(&operand->type, TYPE_FLAG_CONSTANT);
      string_literal_keep(operand);
      return;
    }
    case TOK_CHAR_CONSTANT: code = TYPE_CHAR; break;
    case TOK_INT_CONSTANT: code = TYPE_INT; break;
    case TOK_UINT_CONSTANT: code = TYPE_UNSIGNED; break;
    case TOK_LONG_CONSTANT: code = TYPE_LONG; break;
    case TOK_ULONG_CONSTANT: code = TYPE_ULONG; break;
    case TOK_FLOAT_CONSTANT: code = TYPE_FLOAT; break;
    case TOK_DOUBLE_CONSTANT: code = TYPE_DOUBLE; break;
    case TOK_IDENTIFIER:
      primary_identifier(operand, token_symbol());
      return;
    default:
      unread_token();
      operand_set_single(operand, TYPE_VOID);
      return;
  }
  operand->value = lex_token->value;
  operand->type = type_node_new(code, nullptr);
  type_flags_set(&operand->type, TYPE_FLAG_CONSTANT);
}

// Adds one argument's code, pushed as argument `number` with the parameter's
// type code, to the list.
void push_argument(Operand* argument, int32_t number, int32_t parameter_code, bool variadic) {
  emit(argument, OP_PUSH_ARG, number, parameter_code);
  if (variadic && argument->type) {
    TypeNode* type = type_copy(argument->type);
    if (type)
      emit_pointer(argument, OP_SET_ARG_TYPE, type);
  }
}

// The address of a fresh temporary of the type, on the stack.
void temporary_address(Operand* into, const TypeNode* type) {
  OperandScope temp;
  temp_operand_create(temp.get(), type, compiler.scope_level);
  operand_join_code(into, temp.get());
  if (temp->symbol)
    emit_value(into, OP_LOAD_SAFE_PTR, temp->value, operand_is_local(temp.get()));
}

}  // namespace

void decay_array(Operand* operand) {
  if (!compiler.no_decay)
    array_to_pointer(operand);
}

// The longest top-level literal that is shared with its equals: hashing and
// copying it is a short step.
constexpr uint32_t LITERAL_SHARED_MAX = uint32_t(1) << 20;

void string_literal_keep(Operand* operand) {
  uint32_t address = operand->value.w[0];
  if (!address)
    return;
  char* block = static_cast<char*>(script_space_pointer(address));
  uint32_t length = operand->value.w[2] - address - 1;
  if (compiler.defining_function && compiler.current_function) {
    TypeNode* function = function_node_of(compiler.current_function->type);
    FunctionInfo* info = function ? function->function_info : nullptr;
    if (info) {
      void** grown = static_cast<void**>(
          code_array_room(info->literals, size_t(info->literal_count + 1) * sizeof(void*)));
      if (grown) {
        info->literals = grown;
        info->literals[info->literal_count++] = block;
        xmem_set_mark("", __LINE__, block, XMEM_MARK_CODE);
        return;
      }
    }
  }
  // The top level's literals are kept in the environment's table, one copy
  // per distinct text, so that a pointer to one outlives the run. A literal
  // longer than a piece keeps its own block, shared with no other.
  ScriptEnvironment* environment = script_environment;
  if (environment && environment->strings && length > LITERAL_SHARED_MAX) {
    literal_table_adopt(environment->strings, block, length);
    return;
  }
  const char* kept = environment && environment->strings
                         ? literal_table_add(environment->strings, block, length)
                         : nullptr;
  xmem_free("", __LINE__, block);
  if (!kept) {
    operand->value.w[0] = operand->value.w[1] = operand->value.w[2] = 0;
    return;
  }
  uint32_t copy = script_space_address(kept);
  operand->value.w[0] = copy;
  operand->value.w[1] = copy;
  operand->value.w[2] = copy + length + 1;
}

// expression = assignment ("," assignment)*
void parse_expression(Operand* operand) {
  parse_assignment_expression(operand);
  bool many = false;
  while (peek_token() == ',') {
    next_token();
    many = true;
    decay_array(operand);
    load_value(operand);
    OperandScope element;
    parse_assignment_expression(element.get());
    operand_join_code(operand, element.get());
    operand_free_type(operand);
    operand->type = element->type;
    element->type = nullptr;
    operand->loaded = element->loaded;
    operand->value = element->value;
    operand->symbol = element->symbol;
    operand->storage = element->storage;
    operand->token = element->token;
  }
  if (many) {
    // Side effects before a constant last element still run.
    if (unloaded_constant(operand) && operand->code.count > 0)
      load_value(operand);
    // The value of a comma expression is no object: an array is its
    // pointer, even as the operand of sizeof.
    if (head_code(operand) == TYPE_ARRAY || (head_code(operand) == TYPE_INDIRECTION &&
                                             head_code(operand->type->next) == TYPE_ARRAY))
      load_value(operand);
    make_read_only(operand);
  }
}

void parse_expression_loaded(Operand* operand) {
  parse_assignment_expression(operand);
  decay_array(operand);
  load_value(operand);
  bool many = false;
  while (peek_token() == ',') {
    next_token();
    many = true;
    OperandScope element;
    parse_assignment_expression(element.get());
    decay_array(element.get());
    load_value(element.get());
    operand_join_code(operand, element.get());
    operand_free_type(operand);
    operand->type = element->type;
    element->type = nullptr;
    operand->loaded = element->loaded;
    operand->value = element->value;
    operand->symbol = element->symbol;
    operand->token = element->token;
  }
  if (many)
    make_read_only(operand);
}

// conditional = logical-or ("?" expression ":" conditional)?
void parse_conditional_expression(Operand* operand) {
  // The third operand of a chain of conditionals recurses here alone.
  CompileDepth depth;
  if (!depth.ok)
    return;
  parse_logical_or(operand);
  if (peek_token() != '?')
    return;
  next_token();
  decay_array(operand);
  load_value(operand);
  OperandScope first, second;
  parse_expression(first.get());
  if (!unloaded_constant(first.get()))
    load_branch(first.get());
  expect_token(':', " :");
  parse_conditional_expression(second.get());
  if (!unloaded_constant(second.get()))
    load_branch(second.get());
  balance_operands(first.get(), second.get());
  load_branch(first.get());
  load_branch(second.get());
  int jump = jump_if_zero_opcode(operand);
  emit(operand, jump, code_here(first.get()) + 2);
  operand_join_code(operand, first.get());
  emit(operand, OP_JUMP, code_here(second.get()) + 1);
  operand_join_code(operand, second.get());
  operand_free_type(operand);
  operand->type = first->type;
  first->type = nullptr;
  operand->loaded = 1;
  operand->symbol = nullptr;
  make_read_only(operand);
}

namespace {

bool struct_has_read_only_member(const TypeNode* type) {
  if (!type || !code_is_struct(type->code) || !type->struct_info)
    return false;
  return type->struct_info->read_only_members != 0;
}

int compound_operator(int32_t token) {
  switch (token) {
    case TOK_ADD_ASSIGN: return '+';
    case TOK_SUB_ASSIGN: return '-';
    case TOK_MUL_ASSIGN: return '*';
    case TOK_DIV_ASSIGN: return '/';
    case TOK_MOD_ASSIGN: return '%';
    case TOK_SHR_ASSIGN: return TOK_SHR;
    case TOK_SHL_ASSIGN: return TOK_SHL;
    case TOK_AND_ASSIGN: return TOK_BIT_AND;
    case TOK_OR_ASSIGN: return TOK_BIT_OR;
    case TOK_XOR_ASSIGN: return TOK_XOR;
    default: return 0;
  }
}

// Pointer assignments: const data and pointer kinds.
void check_pointer_assignment(const Operand* left, const Operand* right) {
  const TypeNode* target = left->type;
  if (target && target->code == TYPE_INDIRECTION)
    target = target->next;
  if (head_code(target) != TYPE_POINTER || head_code(right) != TYPE_POINTER)
    return;
  const TypeNode* from = right->type->next;
  const TypeNode* to = target->next;
  uint8_t protected_data = TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY;
  if (from && (from->flags & protected_data) && !(to && (to->flags & protected_data)) &&
      !(right->type->flags & TYPE_FLAG_ARRAY_ADDRESS))
    report_error("Assignment loses a const qualifier");
  if (!type_same_pointer_kind(target, right->type))
    report_error("Casting between safe and unsafe address");
}

// The object type an assignment stores into.
const TypeNode* assigned_type(const Operand* left) {
  const TypeNode* type = left->type;
  if (type && type->code == TYPE_INDIRECTION)
    type = type->next;
  return type;
}

// Stores the value of `right` (its code computes it) into `left`; the
// code of left (an address for an indirection) is already in place, with
// `bumped` telling whether the cell for the value is reserved above it.
void assign_into(Operand* left, Operand* right, bool bumped) {
  const TypeNode* target = assigned_type(left);
  TypeNode* target_copy = type_copy(target);
  type_flags_clear(&target_copy, TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY);
  check_pointer_assignment(left, right);
  if (unloaded_constant(right)) {
    convert_constant(right, target_copy, false);
    load_value(right);
  } else {
    decay_array(right);
    load_value(right);
    convert_value(right, target_copy, false);
  }
  type_free_chain(target_copy);
  if (right->code.count == 0) {
    report_error("Invalid assignment");
    left->loaded = 1;
    return;
  }
  int code = head_code(target);
  bool indirect = head_code(left) == TYPE_INDIRECTION;
  if (code_is_struct(code)) {
    if (!indirect) {
      emit_value(left, OP_LOAD_SAFE_PTR, left->value, operand_is_local(left));
      emit(left, OP_BUMP, 1);
    } else if (!bumped) {
      emit(left, OP_BUMP, 1);
    }
    operand_join_code(left, right);
    emit(left, OP_BLOCK_COPY, static_cast<int32_t>(type_sizeof(target)));
    if (indirect)
      operand_pop_node(left);
    left->loaded = 1;
  } else {
    if (indirect && !bumped)
      emit(left, OP_BUMP, 1);
    operand_join_code(left, right);
    store_value(left);
  }
  type_flags_clear(&left->type, TYPE_FLAG_CONSTANT);
  make_read_only(left);
}

}  // namespace

// assignment = "__longjmp" | "__setjmp"
//            | conditional (assign-op assignment)*
void parse_assignment_expression(Operand* operand) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  int32_t token = peek_token();
  if (token == TOK_LONGJMP || token == TOK_SETJMP) {
    next_token();
    emit_value(operand, token == TOK_LONGJMP ? OP_LONGJMP : OP_SETJMP, operand->value, operand_is_local(operand));
    operand_set_single(operand, token == TOK_LONGJMP ? TYPE_VOID : TYPE_INT);
    operand->loaded = 1;
    return;
  }
  parse_conditional_expression(operand);
  for (;;) {
    token = peek_token();
    if (!token_is_assignment(token))
      return;
    next_token();
    if (!operand->type || operand->loaded || operand_is_constant(operand) || operand_is_read_only(operand) ||
        struct_has_read_only_member(assigned_type(operand)) ||
        (head_code(operand) != TYPE_INDIRECTION && !operand->symbol)) {
      report_error("Illegal assignment operation");
    }
    if (token == TOK_ASSIGN) {
      OperandScope right;
      parse_assignment_expression(right.get());
      assign_into(operand, right.get(), false);
      continue;
    }
    OperandScope copy;
    copy->type = type_copy(operand->type);
    copy->value = operand->value;
    copy->symbol = operand->symbol;
    copy->storage = operand->storage;
    bool indirect = head_code(operand) == TYPE_INDIRECTION;
    if (indirect || code_is_struct(head_code(operand)))
      emit(operand, OP_DUP, 1);
    operand_join_code(copy.get(), operand);
    OperandScope right;
    parse_assignment_expression(right.get());
    binary_step(compound_operator(token), copy.get(), right.get());
    assign_into(operand, copy.get(), indirect);
  }
}

int parse_call_arguments(Operand* callee, Operand* arguments) {
  TypeNode* function = callee->type;
  FunctionInfo* info = function->function_info;
  bool builtin = function->code == TYPE_BUILTIN;
  const TypeNode* result = function->next;
  // Each argument's code, in source order; what a parse that leaves
  // half-way has not joined goes with the list.
  struct ArgumentCodes {
    std::vector<Operand> list;
    ~ArgumentCodes() {
      for (Operand& code : list)
        operand_dispose(&code);
    }
  } arguments_code;
  std::vector<Operand>& pushed = arguments_code.list;
  int32_t number = 0;
  if (code_is_struct(head_code(result))) {
    Operand hidden{};
    temporary_address(&hidden, result);
    push_argument(&hidden, ++number, 26, false);
    operand_free_type(&hidden);
    pushed.push_back(hidden);
  }
  int32_t parameter_count = info->parameter_count;
  bool first_unspecified = parameter_count > 0 && head_code(info->parameters[0].type) == TYPE_ELLIPSIS;
  bool first_void = parameter_count > 0 && head_code(info->parameters[0].type) == TYPE_VOID;
  int32_t arguments_read = 0;
  int32_t token = peek_token();
  if (token != ')') {
    for (int32_t index = 0;; index++) {
      OperandScope argument;
      parse_assignment_expression(argument.get());
      // A call's struct result is a temporary already.
      bool call_result = head_code(argument.get()) == TYPE_INDIRECTION &&
                         code_is_function(head_code(argument->type->next));
      bool function_name = code_is_function(head_code(argument.get()));
      if (!unloaded_constant(argument.get()) && !function_name) {
        decay_array(argument.get());
        if (!(head_code(argument.get()) == TYPE_INDIRECTION && code_is_struct(head_code(argument->type->next))))
          load_value(argument.get());
      }
      const TypeNode* parameter = nullptr;
      bool variadic = false;
      if (index < parameter_count) {
        parameter = info->parameters[index].type;
        variadic = head_code(parameter) == TYPE_ELLIPSIS;
      } else if (parameter_count > 0 && head_code(info->parameters[parameter_count - 1].type) == TYPE_ELLIPSIS) {
        variadic = true;
      }
      if (variadic)
        parameter = nullptr;
      int32_t separator = next_token();
      if (head_code(argument.get()) == TYPE_VOID) {
        if (index == 0 && separator == ')') {
          // A sole void argument counts as none; its code still runs.
          unread_token();
          Operand kept{};
          kept.code = argument->code;
          argument->code = CodeRecord{};
          pushed.push_back(kept);
          break;
        }
        report_error("Illegal void parameter no [%d]", index + 1);
      }
      if (head_code(parameter) == TYPE_VOID)
        report_error("Illegal parameter no. [%d]", index + 1);
      if (builtin && function_name) {
        build_call_stub(argument.get());
        TypeNode* node = function_node_of(argument->type);
        uint32_t stub = node && node->function_info && node->function_info->call_stub
                            ? node->function_info->call_stub->word
                            : 0;
        code_dispose(&argument->code);
        ScriptValue value{};
        value.w[0] = stub;
        emit_value(argument.get(), OP_PTR_CONST, value);
        operand_push_node(argument.get(), TYPE_POINTER);
        argument->loaded = 1;
      }
      // A struct-returning call's result is a temporary already; other
      // struct arguments are copied into one, constant objects too (the
      // callee may write to its parameter).
      if (!call_result && (code_is_struct(head_code(argument.get())) ||
                           (head_code(argument.get()) == TYPE_INDIRECTION &&
                            code_is_struct(head_code(argument->type->next))))) {
        bool temporary = argument->type && (argument->type->flags & TYPE_FLAG_TEMPORARY);
        if (!temporary) {
          if (variadic) {
            if (const char* name = operand_name(callee))
              report_error("passing a struct/union to variadic function `%s'", name);
            else
              report_error("passing a struct/union to variadic function");
          }
          const TypeNode* object = argument->type->code == TYPE_INDIRECTION ? argument->type->next : argument->type;
          OperandScope copy;
          temporary_address(copy.get(), object);
          emit(copy.get(), OP_BUMP, 1, 26);
          load_value(argument.get());
          operand_join_code(copy.get(), argument.get());
          emit(copy.get(), OP_BLOCK_COPY, static_cast<int32_t>(type_sizeof(object)));
          operand_join_code(argument.get(), copy.get());
        }
      }
      if (unloaded_constant(argument.get())) {
        if (parameter && !variadic)
          convert_constant(argument.get(), parameter, false);
        decay_array(argument.get());
        load_value(argument.get());
      } else {
        decay_array(argument.get());
        load_value(argument.get());
        if (parameter && !variadic)
          convert_value(argument.get(), parameter, false);
      }
      arguments_read++;
      push_argument(argument.get(), ++number, variadic || !parameter ? -1 : parameter->code, variadic);
      Operand kept{};
      kept.code = argument->code;
      argument->code = CodeRecord{};
      pushed.push_back(kept);
      if (separator != ',') {
        unread_token();
        break;
      }
    }
  }
  // Last argument first.
  for (size_t i = pushed.size(); i-- > 0;) {
    operand_join_code(arguments, &pushed[i]);
    operand_dispose(&pushed[i]);
  }
  emit(arguments, OP_INT_CONST, number);
  bool accepted;
  int32_t fixed = parameter_count - (function_is_variadic(info) ? 1 : 0);
  if (arguments_read == 0)
    accepted = first_void || first_unspecified || parameter_count == 0 ||
               (function_is_variadic(info) && fixed == 0);
  else if (first_unspecified)
    accepted = true;
  else if (function_is_variadic(info))
    accepted = arguments_read >= fixed;
  else
    accepted = arguments_read == parameter_count;
  if (!accepted) {
    if (const char* name = operand_name(callee))
      report_error("Wrong number of arguments for %s", name);
    else
      report_error("Wrong number of arguments");
  }
  return number;
}
