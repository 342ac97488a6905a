// ScriptDriver: the binding's one door to the interpreter's compile driver.
// Every text the binding hands to the interpreter goes through here: the
// texts it composes itself (declarations, probes, ":rm" commands), which may
// use commands and the address binding "@", and the game's own texts
// (actions, global code), which may not. The interpreter's start-up and the
// registration of its C library go through here too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

union ScriptValue;

namespace ScriptDriver {

// Starts the interpreter once: environment, preprocessor, commands. False
// when the script space cannot be reserved.
bool Start();
bool Started();

// An engine text, formatted printf-style; 1 when it compiled without error
// (a failed text is rolled back).
int ParseFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A game text compiled as the source "STRING"; 1 when no error. Its first
// line is numbered firstLine in messages (0 for a line of the binding's own
// before the game's first line).
int CompileText(const char* text, int32_t firstLine = 1);
// A game text compiled as the source `name`, whose symbols and macros can
// later be removed by that name.
int CompileNamed(const char* text, const char* name);

// True while a text is being compiled: a message now is one of its compile
// messages; outside a compile messages are run-time messages.
bool Compiling();

// Top-level statements run only while the execute flag is set.
void SetExecute(bool on);
bool Execute();

// Everything declared so far becomes the interpreter's base state.
void Checkpoint();
// A game's end: what its scripts hold goes (interpreter_release_game).
void ReleaseGame();

// A macro from "name=value".
int DefineMacro(const char* text);
// Drops the macros of game texts and their removals of the engine's macros:
// the next game's texts see the engine's macros again.
void DropGameMacros();
// Binds a host function to a script name.
void AddBuiltin(const char* name, ScriptValue* (*handler)(ScriptValue*));

// While set, every macro text, built-in name and engine text is appended to
// the log as it reaches the interpreter (tests of the prelude's order); the
// C library's two declaration steps appear as one entry each.
void SetTextLog(std::vector<std::string>* log);

// The C library: the host functions bound to their names; then the
// prototypes of the math, memory and conversion functions; then the stdio
// macros and the stdio and string prototypes. The declaration steps give
// the number of texts that failed.
void RegisterLibrary();
inline constexpr const char* kLibraryPrototypesStep = "(the C library's prototypes)";
inline constexpr const char* kLibraryStdioStep = "(the C library's stdio)";
int DeclareLibraryPrototypes();
int DeclareStdio();

} // namespace ScriptDriver
