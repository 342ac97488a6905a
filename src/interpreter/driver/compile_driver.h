// The compile driver: the one way every C text reaches the interpreter, be it
// a declaration the engine composes, a game action or a global-code unit.
// The text is cleaned, pushed as the newest preprocessor input and parsed
// whole; its top-level statements run when running is allowed and nothing
// failed; a text with any compile error is undone completely, so the
// interpreter stands as it stood before it (symbols, macros, include paths,
// source names, string literals, tracked memory). A stop request ends the
// parse of a game text where it stands (CompileStopped, caught here), and
// the text fails with that one error; in a host that ends the process on a
// stop, the text is then left as it stands (script_set_stop_ends_process).
//
// Trust: texts compiled through script_parse_formatted are the engine's own
// and may use interpreter commands (":rm", ":-I", ...) and address bindings
// ("@"); texts given to script_compile_text and script_compile_named come
// from the game and get a compile error for either.
//
// Texts nest: a host function called by a running text may compile another
// text. Each compile call keeps the environment's top-level record, the
// compiler's local-cell count and the message flags of the text around it,
// and gives them back afterwards.
//
// Ownership of top-level code: a text's top-level statements are freed after
// it ran, unless their array is the captured one (code_capture_begin), which
// then belongs to whoever took the capture. Functions a text defines keep
// their code in their symbols. After a compile call, vm_result() still holds
// the value of the text's last expression statement, but vm_result_type()
// points into the freed code: callers that need the type take it from a
// declaration.
#pragma once

#include "interpreter/driver/environment.h"
#include "interpreter/text/preprocessor.h"

#include <cstdint>
#include <string>
#include <vector>

// 1 at start: top-level statements of a text run only while it is set. The
// engine clears it for actions and sets it around its own statement texts.
extern int script_execute_flag;

// The state a text is rolled back to, taken when the text begins.
struct ScriptTextMarks {
    int32_t symbol = 0;     // first symbol sequence number of the text
    int32_t strings = 0;    // string-literal count of the environment
    uint32_t memory = 0;    // first tracked-memory sequence number of the text
    PreprocMark preproc;    // macros, include paths, inputs, source names
};

// Engine texts: formats printf-style (the buffer holds the whole formatted
// text, however long), cleans it and compiles it as source "STRING".
// 1 when the text compiled without an error, else 0 (it was rolled back).
int script_parse_formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Game texts (actions, unnamed global code): a cleaned copy compiled as
// source "STRING". Nothing for NULL (returns 1). 1 when no error.
// first_line is the number of the text's first line in messages and
// __LINE__: a text that opens with a line of its host's (an action's
// function head) numbers that line 0, so that the lines after it keep the
// numbers they have in the game.
int script_compile_text(const char *text, int32_t first_line = 1);
// A game text compiled as the source `name`, so that the symbols and macros
// it defines can later be removed by that name (global-code units).
int script_compile_named(const char *text, const char *name);
// The shared frame of the three calls above, for a text of a given origin.
int script_compile_source(const char *text, const char *file_name, ScriptTextOrigin origin,
                          int32_t first_line = 1);

// The driver proper: compiles the input pushed last, runs its top level,
// rolls it back when it failed. 1 when no error.
int script_run_text();

// Marks of the interpreter's state now. The preprocessor's part stays open
// until rollback_after_error (a failed text) or script_release_marks (a good
// one) closes it; marks nest.
ScriptTextMarks script_text_marks();
void script_release_marks(const ScriptTextMarks &marks);
// Undoes everything since the marks (a failed text) and closes them.
void rollback_after_error(const ScriptTextMarks &marks);

// Records the base state, once the engine has declared its prelude.
void interpreter_checkpoint();
// The base marks and the global cells in use at the checkpoint (empty before).
const ScriptTextMarks &interpreter_base_marks();
const std::vector<ValueCell> &interpreter_base_cells();

// A game's end: the files its scripts left open are closed (put in place,
// as at the player's end), the blocks they took with malloc, calloc and
// realloc are freed, and the string literals the texts compiled since the
// last game's end kept go (outside every text only); the pages freed go
// back to the system. What the player declared before stays. A stop request
// ends it between bounded steps, and a text that a stop left to the process's
// end keeps all: false, the rest left to the process's end.
bool interpreter_release_game();

// Resets the driver's own state (the end of the interpreter, tests).
void compile_driver_reset();

// Whether the host ends the process once a stop is requested (the player,
// the script runner; off at start). Then a text that a stop cut short, or
// whose roll-back a stop met, is not undone object by object: it is left as
// it stands for the process's end, which takes its memory back at once, and
// the interpreter compiles no text after it (a game text fails with the
// stop's message, an engine text without a word). Off, a failed text is
// always undone whole.
void script_set_stop_ends_process(bool ends);
// True once a text was left to the process's end (until interpreter_shutdown).
bool script_left_to_process_end();

// Holds the calling thread's heap arena from giving freed pages back to the
// system for its lifetime. The roll-back of a stopped text, and a teardown
// after a stop, free everything just before the process ends: each give-back
// on the way would flush the address translations of every CPU the process
// runs on, which costs milliseconds a time on a busy machine, for memory the
// end of the process gives back at once anyway.
class FreedPagesKept {
 public:
  FreedPagesKept();
  ~FreedPagesKept();
  FreedPagesKept(const FreedPagesKept &) = delete;
  FreedPagesKept &operator=(const FreedPagesKept &) = delete;

 private:
  std::string name(int i) const;
  unsigned arena_ = 0;
  long saved_[2] = {0, 0};
  bool held_[2] = {false, false};
};
