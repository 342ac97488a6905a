// The compiler's state record and its recursion guard.
#include "interpreter/compiler/compile_state.h"

#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"

CompileState compiler;

void compile_state_reset() {
  compiler.scope_level = 1;
  compiler.statement_nesting = 0;
  compiler.definition_nesting = 0;
  compiler.defining_function = false;
  compiler.current_function = nullptr;
  compiler.parameter_depth = 0;
  compiler.abstract_depth = 0;
  compiler.no_decay = 0;
  compiler.address_binding = false;
  compiler.struct_depth = 0;
  compiler.frame_offset = 0;
  compiler.frame_max = 0;
  compiler.local_max = 0;
  compiler.temp_cells = 0;
  compiler.temp_bytes = 0;
  compiler.temp_cell_start = -1;
  compiler.temp_byte_start = -1;
  compiler.temp_buried = false;
  compiler.breaks.clear();
  compiler.continues.clear();
  compiler.break_depth = 0;
  compiler.continue_depth = 0;
  compiler.switch_depth = 0;
  compiler.current_switch = nullptr;
  compiler.struct_stack.clear();
  compiler.depth = 0;
  function_comment_target = nullptr;
  if (script_environment)
    script_environment->local_count = 0;
}

bool compile_enter() {
  if (++compiler.depth <= COMPILE_DEPTH_LIMIT)
    return true;
  if (compiler.depth == COMPILE_DEPTH_LIMIT + 1)
    report_error("Nesting too deep (max=%ld)", static_cast<long>(COMPILE_DEPTH_LIMIT));
  return false;
}

int32_t local_cells_in_use() {
  return script_environment ? script_environment->local_count : 0;
}

void set_local_cells_in_use(int32_t count) {
  if (script_environment)
    script_environment->local_count = count < 0 ? 0 : count;
}
