// The preprocessor: turns the in-memory texts the engine hands to the
// interpreter into logical lines for the lexer. It keeps a stack of input
// sources, joins continued lines, removes comments, runs the directives with
// their conditional groups, keeps the macro table and expands macros with
// arguments, `#` and `##`. There is no file inclusion: `#include` always
// fails. Lines that begin with `:` are interpreter commands and pass through
// unexpanded; whether a command (or an address binding `@`) is allowed is
// decided later from the origin of the text (engine-composed or game text),
// which every text source carries. Every macro keeps the origin of the text
// that defined it; an engine text sees only the engine's macros, so what a
// game defines, redefines or removes with #undef cannot change the meaning of
// the engine's own texts. A game text's #undef of an engine macro hides that
// macro from game texts until the game's macros are dropped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/compile_memory.h"

enum : int32_t {
  INPUT_TEXT = -2,    // an in-memory text
  INPUT_CONSOLE = 0,  // the bottom source; it never yields a character
};

// Who wrote a text: commands and address bindings are accepted only in texts
// the engine composes itself, never in a game's own texts.
enum ScriptTextOrigin : uint8_t {
  SCRIPT_TEXT_GAME = 0,
  SCRIPT_TEXT_ENGINE = 1,
};

struct InputSource {
  int32_t kind;
  const char* file_name;  // the source-file table's copy
  int32_t line;           // raised at every newline read and every continuation
  const char* text;       // owned by the pusher
  int32_t position;
  int32_t left;           // exhausted at 0 or less
  ScriptTextOrigin origin;
  InputSource* previous;
  // Macro expansion while reading this source: the text its lines produced
  // and scanned on the way (every rescan and argument), against budgets that
  // grow with the source's length, besides each line's own. Past any, the
  // expansion is refused (reported once) and the source's later lines are
  // no longer expanded.
  uint64_t produced_bytes = 0;
  uint64_t expanded_bytes = 0;
  bool expansion_refused = false;
};

// The current (top) source and the number of sources pushed on the console.
extern InputSource* preproc_input;
extern int32_t preproc_input_depth;

// Origin of the text being read: that of the newest text source, kept after
// the source ends so the parser can still ask about its last tokens.
extern ScriptTextOrigin preproc_text_origin;

// Called with the text of every comment while set (the compiler sets it
// while a function body is compiled, to collect the function's comment).
extern void (*preproc_comment_hook)(const char* text);

// Pushes the console source and resets the line buffers; on the first call
// also defines __FILE__, __LINE__, __DATE__, __TIME__ and __STDC__. 1 on
// success, 0 when the source file name cannot be stored.
int preproc_startup();
// Frees every source, macro, include path and buffer (end of the process,
// tests); preproc_startup may be called again afterwards.
void preproc_shutdown();

// Pushes a new source of the kind whose file name is interned in the
// source-file table; the caller sets text, position and length. The display
// name is not used. NULL when the name cannot be stored.
InputSource* preproc_push_text(int32_t kind, const char* file_name, const char* display_name);
// Convenience: pushes an in-memory text of the given length and origin.
InputSource* preproc_push_string(const char* text, int32_t length, const char* file_name,
                                 ScriptTextOrigin origin);

// The next preprocessed line, NUL-terminated; when the text has been read to
// its end the line ends with the byte 0xFF. Valid until the next call.
char* preproc_next_line();
// Line number of the current source.
inline int32_t preproc_line() { return preproc_input ? preproc_input->line : 0; }

// Defines a macro from "name=value" (the first '=' becomes a blank) or a bare
// name (defined as 1). 1 when no error was reported.
int define_macro_text(const char* text);
// Removes every macro defined by the named file, newest first.
void macro_remove_file(const char* file_name);
// As macro_remove_file for every one of the `count` named files, in one walk
// of the macros; `give_up`, when given, is asked every few thousand macros,
// and at true the walk ends where it stands (false).
bool macro_remove_files(const char* const* file_names, size_t count, bool (*give_up)() = nullptr);
// Drops every macro a game text defined and every removal a game text made
// of an engine macro, so that the next game starts from the engine's macros.
void macro_remove_game();
// True when the name is a macro the text being read sees (`defined`, tools).
bool macro_defined(const char* name);
// The replacement text of the object-like macro the text being read sees,
// as stored, or NULL when there is none or it takes parameters (tests, tools).
const char* macro_text(const char* name);
int32_t macro_count();
// Every live macro and removal in table order as "name(parameter count) file: text",
// the text of __FILE__, __LINE__, __DATE__ and __TIME__ left out (tests of
// the roll-back, tools).
std::vector<std::string> macro_listing();

// Macro-expands a text that stands alone (no further lines are read),
// as the `#if` evaluator and the `error`, `pragma` and `include` directives do.
std::string preproc_expand_text(const std::string& text);

// Roll-back marks of one compile: macros (including the ones a text removed
// with #undef), include paths, source file names and the pointer-kind stack.
struct PreprocMark {
  int32_t macros = 0;
  int32_t macro_log = 0;
  int32_t include_paths = 0;
  int32_t file_names = 0;
  std::vector<uint8_t> pointer_kinds;
  bool pointer_unsafe = false;
};
// Takes the marks at the start of a text. Every mark must be closed with
// preproc_reset_to_mark (failed text) or preproc_release_mark (good text).
PreprocMark preproc_mark();
// Roll-back: clears the conditional state, restores the macro table as it
// was at the mark, pops every source above the console, removes the include
// paths and file names added since, and restores the pointer-kind stack.
void preproc_reset_to_mark(const PreprocMark& mark);
void preproc_release_mark(const PreprocMark& mark);
// Gives back the line buffers once they outgrew an ordinary line (the end of
// a text that held a long one), so that no text leaves its lines' memory
// to the next.
void preproc_release_buffers();
// At a game's clear, once its macros went: the macro table, its indexes and
// the line buffers are built again at the size the engine's macros need, so
// that nothing the game's texts grew stays.
void preproc_trim();
// Drops the inputs pushed above `depth` that the parse left unread (a text
// whose parse stopped before its end), so that none outlives its text.
void preproc_drop_inputs_above(int32_t depth);

// Include search paths (the command switches I, R and L). No operation opens
// a file through them.
int include_path_add(const char* path);
int include_path_remove(const char* path);
const std::vector<std::string>& include_paths();

// "Error: line %d: %s\n" with the current source's line: counted, sets the
// error flag. The formatted text is bounded.
void preproc_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Current default pointer kind: 1 safe, 0 unsafe (also in type_default_unsafe).
int preproc_pointer_kind();
// True while lines are being skipped by a conditional group.
bool preproc_skipping();
// Thrown out of the reading of a game text once a stop was requested
// (vm_request_stop), at the next token, line or step of a macro expansion:
// every parser loop is left at once, as it stands. The compile driver
// catches it and fails the text, which rolls back as any failed text does.
struct CompileStopped {};
// What a game text's compile cut short by a stop reports, as an error of the
// text (after "Error: " or "Error: line N: "), so that the text fails.
inline constexpr const char kCompileStoppedText[] = "compilation stopped: a stop was requested";
// Leaves the compile of a game text when a stop was requested (taking a
// look that waits, which alone leaves nothing): reports kCompileStoppedText
// (at the current line) and throws CompileStopped. Nothing without a request, or while an engine text
// is read: the engine's own texts compile as usual (the shutdown after a
// stop needs them). A text refused for what it would cost (compile_refused,
// reported already) leaves the same way.
void preproc_stop_compile();
inline void preproc_check_stop() {
  if (__builtin_expect(vm_stop_or_look_waits() || compile_refused, 0))
    preproc_stop_compile();
}
