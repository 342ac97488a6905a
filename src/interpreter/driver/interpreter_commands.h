// The interpreter's commands, obeyed while the text that holds them compiles
// (only in texts the engine composes; the parser refuses them elsewhere):
//
//   :rm item, item, ...   removes symbols by name (an ordinary name, else a
//                         struct, union or enum tag); a number names a
//                         tracked memory item, which is never freed
//   :-I path              adds an include search path
//   :-R path              removes an include search path
//   :-L                   prints every include search path on stdout
//
// A switch path runs from the first non-blank character to the next blank
// or the end of the line; a backslash takes the next character literally;
// at most PATH_LIMIT characters are kept.
#pragma once

enum { COMMAND_PATH_LIMIT = 255 };

// Registers `rm` and the handler of the switches (interpreter start-up).
void register_interpreter_commands();

// The command handlers, reading their operands from the token stream.
void command_rm();
void command_switch();
