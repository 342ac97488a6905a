// The compiler's state record and its recursion guard.
#include "interpreter/compiler/compile_state.h"

#include "interpreter/compiler/declarations.h"

#include <string>

#include "foundation/Refit.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/environment.h"
#include "interpreter/text/lexer.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/stack_room.h"

// Holds the one state record that the compile stages share, and brings it back to its
// between-texts values. Reset is the common base: release also gives back storage, and abandon
// also restores the lexer's name space. The local-cell counter lives in the script environment, so
// the accessors tolerate having none. Removing a scope also repairs the lexer's pushed-back
// tokens.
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
  // -1 marks that no temporary has come yet, since 0 is a valid cell count and frame offset.
  compiler.temp_cell_start = -1;
  compiler.temp_byte_start = -1;
  compiler.temp_buried = false;
  compiler.breaks.clear();
  compiler.continues.clear();
  compiler.break_depth = 0;
  compiler.continue_depth = 0;
  compiler.switch_depth = 0;
  compiler.current_switch = nullptr;
  compile_forget_labels();
  compiler.struct_stack.clear();
  compiler.text_static_cells.clear();
  compiler.nesting_refused = false;
  function_comment_target = nullptr;
  forget_deferred_symbols();
  if (script_environment)
    script_environment->local_count = 0;
}

void compile_forget_labels() {
  // Swapped rather than cleared: a function of many labels leaves no table
  // behind.
  std::unordered_set<std::string>().swap(compiler.labels);
}

void compile_state_release() {
  compile_state_reset();
  Refit(compiler.breaks);
  Refit(compiler.continues);
  Refit(compiler.struct_stack);
  Refit(compiler.text_static_cells);
  compile_forget_labels();
  release_deferred_symbols();
}

void compile_state_abandon() {
  compile_state_reset();
  // A stop during the read of a command's name would otherwise leave later names being looked up
  // among the commands.
  symbol_name_space = NAME_SPACE_ORDINARY;
}

bool compile_enter() {
  if (stack_has_room())
    return true;
  // The flag lasts until the next reset, so the refusals of all the enclosing grammar functions
  // yield one error per text.
  if (!compiler.nesting_refused)
    report_error("Nesting too deep for the compiler's stack");
  compiler.nesting_refused = true;
  return false;
}

int32_t local_cells_in_use() {
  return script_environment ? script_environment->local_count : 0;
}

void set_local_cells_in_use(int32_t count) {
  if (script_environment)
    script_environment->local_count = count < 0 ? 0 : count;
}

void scope_remove_level(int level) {
  // Pushed-back tokens naming symbols that are about to go.
  int pending = lex_pending_count();
  // Names are copied, not pointed to, because symbol_remove_level frees the symbols that own them.
  // An empty entry marks a token that needs no repair.
  std::string names[3];
  uint8_t spaces[3] = {};
  for (int i = 0; i < pending && i < 3; i++) {
    const Operand* token = lex_pending_token(i);
    if (token->token != TOK_IDENTIFIER && token->token != TOK_TYPE_NAME)
      continue;
    const Symbol* symbol = static_cast<const Symbol*>(token->value.ptr);
    if (symbol && symbol->level >= level) {
      names[i] = symbol->name;
      spaces[i] = symbol->name_space;
    }
  }
  symbol_remove_level(level);
  for (int i = 0; i < pending && i < 3; i++) {
    if (names[i].empty())
      continue;
    Operand* token = lex_pending_token(i);
    // Looked up after the removal, so the name finds an outer meaning if one exists; otherwise a
    // fresh placeholder stands in.
    Symbol* symbol = symbol_lookup(spaces[i], names[i].c_str());
    if (!symbol)
      symbol = symbol_insert(spaces[i], names[i].c_str(), TYPE_IDENTIFIER);
    token->value.ptr = symbol;
    // The token's kind must follow the new symbol: if a local T hid a typedef T, a pushed-back T
    // turns from TOK_IDENTIFIER into TOK_TYPE_NAME. With no symbol at all it becomes TOK_END, so
    // no identifier token carries a null pointer.
    if (!symbol)
      token->token = TOK_END;
    else
      token->token = (symbol->storage & ~STORAGE_FILE_PRIVATE) == STORAGE_TYPEDEF ? TOK_TYPE_NAME : TOK_IDENTIFIER;
  }
}
