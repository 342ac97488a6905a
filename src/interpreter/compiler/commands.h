// Interpreter commands: lines of script text that begin with ':' and are
// obeyed while the text is compiled. A command is a symbol of name space 0
// whose type is a command node and whose value holds its handler; the
// handler reads its own operands from the token stream. Commands are
// accepted only in texts the engine composes itself.
#pragma once

struct Symbol;

typedef void (*CommandHandler)();

// Registers a command name; returns its symbol (NULL when refused).
Symbol* command_register(const char* name, CommandHandler handler);
// Handler of the command switches (":-" and a letter), or NULL.
extern CommandHandler command_switch_handler;

// Runs the command after a ':' at the start of a top-level item.
void parse_command();
