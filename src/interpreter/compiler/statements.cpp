// The top level and the statements.
//
// Each statement function is named after the statement it reads and emits
// its instructions at the end of the code of the operand it is given. Jumps
// are relative: a jump's offset is its target's index minus its own. Jumps
// whose target is not known yet (breaks, continues, the end of an `if`) are
// emitted with a placeholder and patched by index when the target is
// reached; gotos go to the code's goto list and are resolved when the
// function ends.
#include "interpreter/compiler/statements.h"

#include "foundation/Allocation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interpreter/compiler/commands.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/conversions.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/expressions.h"
#include "interpreter/compiler/load_store.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/compiler/type_check.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"

namespace {

struct LoopMarks {
  size_t breaks;
  size_t continues;
};

LoopMarks enter_loop(bool with_continue) {
  compiler.break_depth++;
  if (with_continue)
    compiler.continue_depth++;
  return LoopMarks{compiler.breaks.size(), compiler.continues.size()};
}

void leave_loop(bool with_continue) {
  compiler.break_depth--;
  if (with_continue)
    compiler.continue_depth--;
}

void set_jump(Operand* statement, int32_t index, int32_t target) {
  if (index >= 0 && index < statement->code.count)
    statement->code.instructions[index].value.i[0] = target - index;
}

// Points the pending jumps above the mark to the target and drops them.
void patch_jumps(Operand* statement, std::vector<int32_t>* pending, size_t mark, int32_t target) {
  for (size_t i = mark; i < pending->size(); i++)
    set_jump(statement, (*pending)[i], target);
  pending->resize(mark);
}

// Emits a jump with a placeholder offset; its index.
int32_t emit_jump(Operand* statement, int opcode) {
  int32_t index = code_here(statement);
  emit(statement, opcode, 0);
  return index;
}

bool is_store(int opcode) {
  switch (opcode) {
    case OP_STORE_CHAR: case OP_STORE_SHORT: case OP_STORE_INT: case OP_STORE_UNSIGNED: case OP_STORE_LONG:
    case OP_STORE_ULONG: case OP_STORE_LLONG: case OP_STORE_UNSAFE_PTR: case OP_STORE_SAFE_PTR:
    case OP_STORE_FLOAT: case OP_STORE_DOUBLE: case OP_STORE_CHAR_AT: case OP_STORE_SHORT_AT: case 473:
    case 535: case 566: case 596: case OP_STORE_FLOAT_AT: case 449: case OP_PTR_STORE: case OP_STORE_UNSAFE_PTR_AT:
      return true;
    default:
      return false;
  }
}

bool is_step_back(int opcode) {
  switch (opcode) {
    case 469: case 470: case 501: case 502: case 531: case 532: case 562: case 563: case 592: case 593:
    case 445: case 446: case OP_PTR_ADD_IMM: case OP_PTR_SUB_IMM:
      return true;
    default:
      return false;
  }
}

// A value nobody reads: a postfix ++ or -- that ends the expression gives
// back the old value with one more step, which is left out.
void drop_unused_postfix_step(Operand* expression) {
  CodeRecord& code = expression->code;
  int32_t last = code.count - 1;
  if (last < 1 || !is_step_back(code.instructions[last].opcode) || !is_store(code.instructions[last - 1].opcode))
    return;
  // Nothing may jump to the end, where the step's value would be expected.
  for (int32_t i = 0; i < code.count; i++) {
    int opcode = code.instructions[i].opcode;
    if (opcode >= OP_JUMP && opcode <= OP_JNZ_LLONG && int64_t(i) + code.instructions[i].value.i[0] >= last)
      return;
  }
  code.instructions[last] = Instruction{};
  code.count = last;
}

// A condition of if, while, do and for: every value loaded, checked.
void parse_condition(Operand* condition, bool for_condition) {
  parse_expression_loaded(condition);
  int code = head_code(condition);
  if (code == TYPE_VOID) {
    // An empty for condition loops for ever; a void expression is an error
    // everywhere (it would loop for ever as well).
    if (!for_condition || condition->code.count > 0) {
      report_error("Void expression");
      operand_set_single(condition, TYPE_INT);  // no second message for the jump
    }
    return;
  }
  if (!condition->type || code < TYPE_CHAR || code > TYPE_POINTER)
    report_warning("Possible non relational operation");
}

void parse_if(Operand* statement) {
  expect_token('(', " ( ");
  OperandScope condition;
  parse_condition(condition.get(), false);
  expect_token(')', " ) ");
  int opcode = jump_if_zero_opcode(condition.get());
  operand_join_code(statement, condition.get());
  int32_t skip = emit_jump(statement, opcode);
  parse_statement(statement);
  if (peek_token() == TOK_ELSE) {
    next_token();
    int32_t over = emit_jump(statement, OP_JUMP);
    set_jump(statement, skip, code_here(statement));
    parse_statement(statement);
    set_jump(statement, over, code_here(statement));
  } else {
    set_jump(statement, skip, code_here(statement));
  }
}

void parse_while(Operand* statement) {
  LoopMarks marks = enter_loop(true);
  int32_t entry = emit_jump(statement, OP_JUMP);
  expect_token('(', " ( ");
  OperandScope condition;
  parse_condition(condition.get(), false);
  expect_token(')', " ) ");
  int opcode = jump_if_nonzero_opcode(condition.get());
  parse_statement(statement);
  set_jump(statement, entry, code_here(statement));
  int32_t test = code_here(statement);
  operand_join_code(statement, condition.get());
  emit(statement, opcode, entry + 1 - code_here(statement));
  patch_jumps(statement, &compiler.breaks, marks.breaks, code_here(statement));
  patch_jumps(statement, &compiler.continues, marks.continues, test);
  leave_loop(true);
}

void parse_do(Operand* statement) {
  LoopMarks marks = enter_loop(true);
  int32_t body = code_here(statement);
  parse_statement(statement);
  if (next_token() != TOK_WHILE) {
    report_error("Missing while in do while statement");
    unread_token();
  }
  expect_token('(', " (");
  patch_jumps(statement, &compiler.continues, marks.continues, code_here(statement));
  OperandScope condition;
  parse_condition(condition.get(), false);
  expect_token(')', " )");
  expect_token(';', " ;");
  int opcode = jump_if_nonzero_opcode(condition.get());
  operand_join_code(statement, condition.get());
  emit(statement, opcode, body - code_here(statement));
  patch_jumps(statement, &compiler.breaks, marks.breaks, code_here(statement));
  leave_loop(true);
}

void parse_for(Operand* statement) {
  expect_token('(', " ( ");
  OperandScope initial;
  parse_expression_loaded(initial.get());
  drop_unused_postfix_step(initial.get());
  operand_join_code(statement, initial.get());
  expect_token(';', " ; ");
  LoopMarks marks = enter_loop(true);
  int32_t entry = emit_jump(statement, OP_JUMP);
  OperandScope condition;
  parse_condition(condition.get(), true);
  expect_token(';', " ; ");
  OperandScope step;
  parse_expression_loaded(step.get());
  drop_unused_postfix_step(step.get());
  expect_token(')', " ) ");
  bool forever = head_code(condition.get()) == TYPE_VOID;
  int opcode = forever ? OP_JUMP : jump_if_nonzero_opcode(condition.get());
  parse_statement(statement);
  patch_jumps(statement, &compiler.continues, marks.continues, code_here(statement));
  operand_join_code(statement, step.get());
  set_jump(statement, entry, code_here(statement));
  operand_join_code(statement, condition.get());
  emit(statement, opcode, entry + 1 - code_here(statement));
  patch_jumps(statement, &compiler.breaks, marks.breaks, code_here(statement));
  leave_loop(true);
}

void parse_switch(Operand* statement) {
  LoopMarks marks = enter_loop(false);
  compiler.switch_depth++;
  expect_token('(', " (");
  OperandScope value;
  parse_expression_loaded(value.get());
  expect_token(')', " )");
  int code = head_code(value.get());
  if (code < TYPE_CHAR || code > TYPE_ULONG)
    report_error("Switch expression not integral");
  operand_join_code(statement, value.get());
  int32_t at = code_here(statement);
  emit(statement, OP_SWITCH, 0);
  SwitchState state;
  SwitchState* outer = compiler.current_switch;
  compiler.current_switch = &state;
  parse_statement(statement);
  compiler.current_switch = outer;
  int32_t end = code_here(statement);
  patch_jumps(statement, &compiler.breaks, marks.breaks, end);
  std::stable_sort(state.cases.begin(), state.cases.end(),
                   [](const SwitchCase& a, const SwitchCase& b) { return a.value.i[0] < b.value.i[0]; });
  SwitchTable* table = code_new_switch_table(static_cast<int32_t>(state.cases.size()));
  if (table && at < statement->code.count) {
    table->entries[0].i[0] = (state.default_index >= 0 ? state.default_index : end) - at;
    for (size_t i = 0; i < state.cases.size(); i++) {
      table->entries[1 + 2 * i] = state.cases[i].value;
      table->entries[2 + 2 * i] = ScriptValue{};
      table->entries[2 + 2 * i].i[0] = state.cases[i].index - at;
    }
    statement->code.instructions[at].value.ptr = table;
  }
  compiler.switch_depth--;
  leave_loop(false);
}

// "case" constant ":"
void parse_case(Operand* statement) {
  OperandScope value;
  parse_assignment_expression(value.get());
  expect_token(':', " :");
  SwitchState* state = compiler.current_switch;
  if (!state) {
    report_error("Illegal label");
    return;
  }
  int code = head_code(value.get());
  if (value->loaded || !operand_is_constant(value.get())) {
    report_error("Must be const_expr type");
    return;
  }
  if (code < TYPE_CHAR || code > TYPE_UNSIGNED) {
    report_error("Must be integer type");
    return;
  }
  ScriptValue case_value{};
  case_value.w[0] = value->value.w[0];
  if (!state->seen.insert(case_value.w[0]).second) {
    report_error("Duplicate case in switch");
    return;
  }
  state->cases.push_back(SwitchCase{case_value, code_here(statement)});
}

// "default" ":"
void parse_default(Operand* statement) {
  SwitchState* state = compiler.current_switch;
  if (!state) {
    report_error("Illegal label");
    expect_token(':', " :");
    return;
  }
  if (state->default_index >= 0)
    report_error("Duplicate default in switch");
  expect_token(':', " :");
  state->default_index = code_here(statement);
}

void parse_break_or_continue(Operand* statement, bool is_break) {
  if ((is_break ? compiler.break_depth : compiler.continue_depth) == 0) {
    report_error(is_break ? "Misplaced break statement" : "Misplaced continue statement");
  } else {
    int32_t index = emit_jump(statement, OP_JUMP);
    (is_break ? compiler.breaks : compiler.continues).push_back(index);
  }
  expect_token(';', " ;");
}

void parse_goto(Operand* statement) {
  bool allowed = inside_function();
  if (!allowed)
    report_error("Misplaced goto statement");
  int32_t token = next_token();
  if (token != TOK_IDENTIFIER) {
    if (allowed)
      report_error("expected goto label");
    unread_token();
    return;
  }
  Symbol* name = token_symbol();
  if (allowed) {
    int32_t index = emit_jump(statement, OP_JUMP);
    code_add_label(&statement->code.gotos, name->name, index);
  }
  if (head_code(name->type) == TYPE_IDENTIFIER)
    defer_lexer_symbol(name);
}

// The result type of the function being defined.
const TypeNode* return_type() {
  const TypeNode* function = compiler.current_function ? compiler.current_function->type : nullptr;
  return function ? function->next : nullptr;
}

void parse_return(Operand* statement) {
  if (!inside_function()) {
    report_error("Misplaced return statement");
    OperandScope ignored;
    parse_expression(ignored.get());
    expect_token(';', " ;");
    return;
  }
  const TypeNode* result = return_type();
  bool returns_void = head_code(result) == TYPE_VOID;
  if (peek_token() == ';') {
    next_token();
    if (!returns_void)
      report_warning("missing return value");
    emit(statement, OP_RETURN);
    return;
  }
  OperandScope value;
  parse_expression(value.get());
  int code = head_code(value.get());
  if (code == TYPE_POINTER || (code == TYPE_INDIRECTION && head_code(value->type->next) == TYPE_POINTER)) {
    const Symbol* symbol = value->symbol;
    if (symbol && operand_is_local(value.get()) == 1) {
      int own = head_code(symbol->type);
      if (own != TYPE_POINTER && own != TYPE_ARRAY)
        report_warning("Possible dangling pointer");
    }
  }
  if (returns_void) {
    if (code != TYPE_VOID)
      report_error("Illegal return type, expected void");
    expect_token(';', " ;");
    operand_join_code(statement, value.get());
    emit(statement, OP_RETURN);
    return;
  }
  TypeNode* target = type_copy(result);
  type_flags_clear(&target, TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY);
  if (!value->loaded && operand_is_constant(value.get())) {
    convert_constant(value.get(), target, false);
    decay_array(value.get());
    load_value(value.get());
  } else {
    decay_array(value.get());
    load_value(value.get());
    convert_value(value.get(), target, false);
  }
  if (code_is_struct(head_code(result))) {
    ScriptValue hidden{};
    hidden.i[0] = -1;
    emit_value(statement, OP_LOAD_SAFE_PTR, hidden, 1);
    emit(statement, OP_BUMP, 1);
    operand_join_code(statement, value.get());
    emit(statement, OP_BLOCK_COPY, static_cast<int32_t>(type_sizeof(result)));
  } else {
    operand_join_code(statement, value.get());
  }
  type_free_chain(target);
  // After the conversion, so that its message stays the statement's first.
  expect_token(';', " ;");
  emit(statement, OP_RETURN);
}

// "{" declaration* statement* "}"
void parse_compound(Operand* statement) {
  compiler.scope_level++;
  int32_t saved_cells = local_cells_in_use();
  int32_t saved_frame = compiler.frame_offset;
  for (;;) {
    int32_t token = peek_token();
    if (!token_starts_declaration(token))
      break;
    OperandScope declaration;
    parse_declaration(declaration.get());
    operand_join_code(statement, declaration.get());
  }
  for (;;) {
    int32_t token = peek_token();
    if (token == '}' || token == TOK_END) {
      next_token();
      if (token == TOK_END)
        report_error("Expected }");
      break;
    }
    uint64_t before = tokens_consumed();
    parse_statement(statement);
    if (tokens_consumed() == before)
      next_token();  // nothing read: step over the token
  }
  release_statement_temporaries();
  set_local_cells_in_use(saved_cells);
  compiler.frame_offset = saved_frame;
  scope_remove_level(compiler.scope_level);
  compiler.scope_level--;
}

// A label `name:` inside a function.
void parse_label(Operand* statement, Symbol* name) {
  if (!inside_function()) {
    report_error("Misplaced label statement");
  } else {
    // The statement is the function's body, whose labels the names hold.
    if (!compiler.labels.insert(name->name).second)
      report_error("Duplicate label %s", name->name);
    code_add_label(&statement->code.labels, name->name, code_here(statement));
  }
  if (head_code(name->type) == TYPE_IDENTIFIER)
    defer_lexer_symbol(name);
}

// expression-statement = expression? ";"
void parse_expression_statement(Operand* statement) {
  OperandScope expression;
  parse_expression_loaded(expression.get());
  if (expression->token == TOK_IDENTIFIER && expression->code.count == 1 &&
      expression->code.instructions[0].opcode == OP_PTR_CONST && head_code(expression.get()) == TYPE_POINTER &&
      code_is_function(head_code(expression->type->next)) && peek_token() == ';')
    report_warning(
        "Trying access a function without arguments. The function won't execute.\nTry use: function();");
  expect_token(';', " ; ");
  // A top-level statement's value is the text's result; a function's is not read.
  if (inside_function())
    drop_unused_postfix_step(expression.get());
  operand_join_code(statement, expression.get());
  operand_free_type(statement);
  statement->type = expression->type;
  expression->type = nullptr;
}

}  // namespace

void label_list_free(CodeLabel* list) {
  while (list) {
    CodeLabel* next = list->next;
    engine_free(list->name);
    engine_free(list);
    list = next;
  }
}

// statement = "{" compound | "if" ... | "switch" ... | "case" ... | "default" ...
//           | "while" ... | "do" ... | "for" ... | "break" ";" | "continue" ";"
//           | "goto" identifier | "return" expression? ";" | identifier ":" statement
//           | expression? ";"
void parse_statement(Operand* statement) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  bool expression_statement = false;
  // Labels (case, default, names) are followed by the statement they label.
  for (bool labelled = true; labelled;) {
    labelled = false;
    int32_t token = next_token();
    switch (token) {
      case '{':
        parse_compound(statement);
        break;
      case TOK_IF:
        parse_if(statement);
        break;
      case TOK_SWITCH:
        parse_switch(statement);
        break;
      case TOK_WHILE:
        parse_while(statement);
        break;
      case TOK_DO:
        parse_do(statement);
        break;
      case TOK_FOR:
        parse_for(statement);
        break;
      case TOK_BREAK:
        parse_break_or_continue(statement, true);
        break;
      case TOK_CONTINUE:
        parse_break_or_continue(statement, false);
        break;
      case TOK_GOTO:
        parse_goto(statement);
        break;
      case TOK_RETURN:
        parse_return(statement);
        break;
      case TOK_CASE:
        parse_case(statement);
        labelled = peek_token() != '}';
        break;
      case TOK_DEFAULT:
        parse_default(statement);
        labelled = peek_token() != '}';
        break;
      case TOK_IDENTIFIER: {
        Symbol* name = token_symbol();
        if (peek_token() == ':') {
          next_token();
          parse_label(statement, name);
          labelled = peek_token() != '}';
          break;
        }
        unread_token();
        parse_expression_statement(statement);
        expression_statement = true;
        break;
      }
      default:
        if (token_starts_declaration(token)) {
          if (token == TOK_TYPE_NAME)
            report_error("Unexpected declaration %s", token_symbol()->name);
          else
            report_error("Unexpected declaration");
          unread_token();
          OperandScope declaration;
          parse_declaration(declaration.get());
          operand_join_code(statement, declaration.get());
          break;
        }
        unread_token();
        parse_expression_statement(statement);
        expression_statement = true;
        break;
    }
  }
  if (!expression_statement) {
    operand_free_type(statement);
    statement->type = type_node_new(TYPE_VOID, nullptr);
  }
  release_statement_temporaries();
}

namespace {

// The prologue and epilogue of a frame that uses local cells: room for the
// locals (and the frame block's cell), the block itself when aggregates live
// in it, and the release of both at the end.
// A body's frame reservation (658, 663, 664) goes in front of its code, which
// is only known once the body is read. Copying a body of millions of
// instructions behind a prologue of three would be one long step, so the
// body is compiled behind PROLOGUE_SLOTS no-operations that the prologue
// then fills from the end. The slots it leaves empty are dropped from a body
// of ordinary size (a short move, after which the code is as if the
// prologue had been joined in front) and stay as no-operations in front of a
// longer one.
constexpr int32_t PROLOGUE_SLOTS = 3;
constexpr int32_t PROLOGUE_MOVE_LIMIT = 1 << 14;

void add_frame_reservation(Operand* statement) {
  int32_t cells = compiler.local_max;
  int32_t bytes = compiler.frame_max;
  compiler.local_max = 0;
  compiler.frame_max = 0;
  compiler.frame_offset = 0;
  CodeRecord& code = statement->code;
  if (code.count < PROLOGUE_SLOTS)
    return;  // the parse gave up (memory)
  // The frame block's address takes the cell after the last local, which
  // the code must still reach.
  if (bytes != 0 && cells >= ENV_FRAME_REACH) {
    report_error("Too many local variables (max=%ld)", static_cast<long>(ENV_FRAME_REACH - 1));
    return;
  }
  OperandScope prologue;
  if (cells != 0 || bytes != 0) {
    emit(prologue.get(), OP_LOCAL_RESERVE, bytes ? cells + 1 : cells, 0);
    if (bytes) {
      emit(prologue.get(), OP_INT_CONST, bytes);
      emit(prologue.get(), OP_FRAME_ALLOC, cells, 1);
      for (int32_t i = 0; i < code.count; i++)
        if (code.instructions[i].opcode == OP_AGGREGATE_ADDRESS && code.instructions[i].value.i[0] == -1)
          code.instructions[i].value.i[0] = cells;
      emit(statement, OP_FRAME_FREE, cells, 1);
    }
    emit(statement, OP_LOCAL_RELEASE, cells);
  }
  int32_t filled = prologue->code.count;
  int32_t spare = PROLOGUE_SLOTS - filled;
  if (filled > 0)
    std::memcpy(code.instructions + spare, prologue->code.instructions, size_t(filled) * sizeof(Instruction));
  if (spare > 0 && code.count - spare <= PROLOGUE_MOVE_LIMIT)
    code_drop_front(&code, spare);
}

}  // namespace

void parse_function_body(Operand* operand) {
  compiler.statement_nesting++;
  bool frame = compiler.statement_nesting == 1 && compiler.scope_level == 1;
  if (frame) {
    compiler.local_max = 0;
    compiler.frame_max = 0;
    compiler.frame_offset = 0;
    set_local_cells_in_use(0);
    for (int32_t i = 0; i < PROLOGUE_SLOTS; i++)
      emit(operand, OP_NOP);
  }
  parse_statement(operand);
  compiler.statement_nesting--;
  if (frame)
    add_frame_reservation(operand);
}

void parse_top_level(CodeRecord* record) {
  // The type of the last statement's value, which the halt carries.
  TypeChainScope last;
  for (;;) {
    int32_t token = next_token();
    if (token == TOK_END)
      break;
    if (token == ':') {
      parse_command();
      free_deferred_symbols();
      continue;
    }
    if (token == '?') {
      std::fputs("\t If you want help, enter :help\n\n", stdout);
      continue;
    }
    unread_token();
    uint64_t before = tokens_consumed();
    OperandScope item;
    if (token_starts_declaration(token)) {
      parse_declaration(item.get());
    } else {
      parse_function_body(item.get());
      type_free_chain(last.chain);
      last.chain = item->type;
      item->type = nullptr;
    }
    if (tokens_consumed() == before)
      next_token();  // nothing read: step over the token
    code_append(record, &item->code);
    free_deferred_symbols();
  }
  ScriptValue halt{};
  halt.ptr = last.chain ? last.release() : type_node_new(TYPE_VOID, nullptr);
  code_emit(record, OP_HALT, &halt, 0);
}
