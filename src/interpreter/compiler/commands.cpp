// Interpreter commands at the top level of a text.
#include "interpreter/compiler/commands.h"

#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/text/preprocessor.h"

// Command names live as symbols in their own name space, each carrying its handler's address in
// its value, so the lexer's name lookup doubles as the dispatch. A name must be registered before
// a text uses it; the '-' form goes through command_switch_handler instead.
CommandHandler command_switch_handler = nullptr;

namespace {

// Skips the rest of a refused command: up to the end of its line.
void skip_command_line(int line) {
  for (;;) {
    int32_t token = next_token();
    if (token == TOK_END)
      return;
    // The line is known only after a token is read, so the first token of a later line is pushed
    // back for the parser.
    if (preproc_line() != line) {
      unread_token();
      return;
    }
  }
}

}  // namespace

Symbol* command_register(const char* name, CommandHandler handler) {
  Symbol* symbol = symbol_insert(NAME_SPACE_COMMAND, name, TYPE_COMMAND);
  if (!symbol)
    return nullptr;
  symbol->value = ScriptValue{};
  symbol->value.ptr = reinterpret_cast<void*>(handler);
  return symbol;
}

// command = ":" (command-name operands | "-" letter path)
void parse_command() {
  int line = preproc_line();
  if (preproc_text_origin != SCRIPT_TEXT_ENGINE) {
    report_error("Interpreter commands are not allowed in game scripts");
    skip_command_line(line);
    return;
  }
  uint8_t saved = symbol_name_space;
  // Only the command's name is read in this name space; it is restored before the handler runs,
  // because the handler reads its operands from the same token stream.
  symbol_name_space = NAME_SPACE_COMMAND;
  int32_t token = next_token();
  symbol_name_space = saved;
  if (token == TOK_IDENTIFIER) {
    Symbol* symbol = token_symbol();
    if (head_code(symbol->type) == TYPE_COMMAND && symbol->value.ptr) {
      reinterpret_cast<CommandHandler>(symbol->value.ptr)();
      return;
    }
    // An unknown name arrives as a placeholder symbol, which is unlinked before it is freed so
    // that the table keeps no pointer to it.
    if (head_code(symbol->type) == TYPE_IDENTIFIER) {
      symbol_unlink(symbol);
      symbol_free(symbol);
    }
    report_error("Unknown command");
    return;
  }
  if (token == '-') {
    if (command_switch_handler)
      command_switch_handler();
    else
      report_error("Unknown command switch");
    return;
  }
  report_error("Expected an command");
  unread_token();
}
