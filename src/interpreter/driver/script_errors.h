// The interpreter's message path: compile errors, warnings and run-time
// messages all end in one callback (stderr until the engine installs its
// own). This is the error sink the allocator and the machine report through;
// the compile driver owns the flags it sets (it reads and clears them around
// each text and keeps the current line up to date).
#pragma once

typedef void (*ScriptMessageCallback)(const char* text);

// Set by the first reported compile error of a text; the driver clears it.
extern int script_error_flag;
// While set, further compile errors are neither reported nor counted.
extern int script_recovery_flag;
// Compile errors and warnings of the current text.
extern int script_message_count;
// 1 while a text is being compiled (set by the driver). Refusals that happen
// outside a compile are run-time messages, not compile errors.
extern int script_compile_flag;
// Line number of the input being compiled, used in "Error line %d: ...".
extern int script_error_line;

// Installs the message callback; NULL restores the stderr writer.
void script_set_message_callback(ScriptMessageCallback callback);

// "Error line %d: %s\n" with the current line: counted, sets the error and
// recovery flags; nothing while recovering. The formatted text is bounded.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Warning line %d: %s\n": always sent and counted, no flags.
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A run-time message, cut to 1023 characters; not counted, no flags.
void message_forward(const char* format, ...) __attribute__((format(printf, 1, 2)));
