// Fuzz target: any bytes as a game text through the whole compiler; a text
// that compiles is run. The harness bounds the run: before it runs, every
// backward jump and every function entry of the compiled code is routed
// through a trampoline appended to its code record, which calls a host
// function that counts steps and halts the run when the budget is spent.
// Every text is rolled back afterwards (as a failed text is), so nothing
// piles up between inputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/compiler/code_flow.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/statements.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/clean_text.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

namespace {

constexpr int kStepBudget = 20000;
int steps_left = 0;
uint32_t budget_handle = 0;

void ignore_message(const char*) {}

ScriptValue* spend_step(ScriptValue* result) {
  result->w[0] = steps_left > 0 ? 1 : 0;
  if (steps_left > 0)
    steps_left--;
  return result;
}

ScriptValue* print_value(ScriptValue* result) {
  return result;
}

// Appends the budget check; returns its index. It ends with a jump to
// `target` when the budget allows, else it halts the run.
int32_t append_check(CodeRecord* code, int32_t target) {
  int32_t start = code->count;
  ScriptValue handle{};
  handle.w[0] = budget_handle;
  code_emit(code, OP_PTR_CONST, &handle, 0);
  code_emit_int(code, OP_BUMP, 1, 0);
  code_emit_int(code, OP_INT_CONST, 0, 0);
  code_emit_int(code, OP_CALL_HOST, 0, 1);
  code_emit_int(code, OP_JZ_INT, 2, 0);
  int32_t jump = code->count;
  code_emit_int(code, OP_JUMP, target - jump, 0);
  code_emit_int(code, OP_HALT, 0, 0);
  return start;
}

bool is_jump(int opcode) {
  return opcode >= OP_JUMP && opcode <= OP_JNZ_LLONG;
}

// Routes backward jumps (and, for a function, its entry) through checks.
void add_budget(CodeRecord* code, bool function_entry) {
  int32_t count = code->count;
  if (count == 0)
    return;
  for (int32_t i = 0; i < count; i++) {
    Instruction& instruction = code->instructions[i];
    if (!is_jump(instruction.opcode) || instruction.value.i[0] > 0)
      continue;
    int32_t target = i + instruction.value.i[0];
    int32_t check = append_check(code, target);
    code->instructions[i].value.i[0] = check - i;
  }
  if (function_entry) {
    // Instruction 0 moves into the check's place; the entry jumps there.
    Instruction first = code->instructions[0];
    int32_t moved = code->count;
    if (is_jump(first.opcode))
      first.value.i[0] -= moved;  // keeps its target
    code_emit(code, first.opcode, &first.value, first.extra);
    append_check(code, 1);
    code->instructions[0] = Instruction{};
    code->instructions[0].opcode = OP_JUMP;
    code->instructions[0].value.i[0] = moved;
  }
}

bool start() {
  if (!xmem_init())
    return false;
  script_set_message_callback(ignore_message);
  if (!environment_create() || preproc_startup() != 1)
    return false;
  Symbol* budget = add_builtin_function("fuzz_budget", spend_step);
  if (!budget)
    return false;
  budget_handle = budget->value.w[0];
  add_builtin_function("out_i", print_value);
  add_builtin_function("out_d", print_value);
  define_macro_text("ENGINE_CONSTANT=4096");
  // Prototypes an engine would declare, so texts can call host functions.
  std::string prelude = "void out_i(long v); void out_d(double v);";
  preproc_push_string(prelude.data(), static_cast<int32_t>(prelude.size()), "STRING", SCRIPT_TEXT_ENGINE);
  lex_reset();
  compile_state_reset();
  parse_top_level(&script_environment->top_level);
  code_free_top_level();
  script_error_flag = 0;
  script_recovery_flag = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = start();
  if (!ready || size == 0)
    return 0;
  ScriptEnvironment* environment = script_environment;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool engine = data[0] & 2;
  if (data[0] & 1)
    script_clean_text(text.data());
  int32_t length = (data[0] & 1) ? static_cast<int32_t>(std::char_traits<char>::length(text.c_str()))
                                 : static_cast<int32_t>(text.size());

  int32_t symbol_mark = symbol_counter + 1;
  int32_t string_mark = environment->strings->count();
  uint32_t memory_mark = xmem_sequence + 1;
  PreprocMark mark = preproc_mark();
  script_error_flag = 0;
  script_recovery_flag = 0;
  script_compile_flag = 1;
  preproc_push_string(text.data(), length, "STRING", engine ? SCRIPT_TEXT_ENGINE : SCRIPT_TEXT_GAME);
  lex_reset();
  tokens_reset();
  compile_state_reset();
  parse_top_level(&environment->top_level);
  code_thread_jumps(&environment->top_level);
  if (!script_error_flag && environment->top_level.count > 0) {
    for (Symbol* chain : symbol_table)
      for (Symbol* symbol = chain; symbol; symbol = symbol->next)
        if (symbol->sequence >= symbol_mark)
          if (CodeRecord* code = code_of_function(symbol))
            add_budget(code, true);
    add_budget(&environment->top_level, false);
    steps_left = kStepBudget;
    vm_run(environment);
  }
  code_free_top_level();
  symbol_remove_temporaries();
  // Every text is undone, as a failed one is.
  vm_release_levels();
  symbol_remove_since(symbol_mark);
  intern_table_truncate(environment->strings, string_mark);
  preproc_reset_to_mark(mark);
  if (environment->free_globals.items)
    xmem_set_mark("", __LINE__, environment->free_globals.items, XMEM_MARK_CODE);
  xmem_free_range(memory_mark, xmem_sequence + 1);
  environment->local_count = 0;
  script_error_flag = 0;
  script_recovery_flag = 0;
  script_compile_flag = 0;
  script_message_count = 0;
  script_message_bytes = 0;
  return 0;
}
