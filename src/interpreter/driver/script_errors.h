// The interpreter's message path: compile errors, warnings and run-time
// messages all end in one callback (stderr until the engine installs its
// own). This is the error sink the allocator and the machine report through;
// the compile driver owns the flags it sets (it reads and clears them around
// each text and keeps the current line up to date).
#pragma once

#include <cstddef>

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
// Bytes of the messages the current text's compile has sent (the driver
// clears it with the count). The messages of one text are held whole by the
// binding until its compile ends, and all go to the terminal: a text whose
// every line is an error would otherwise make some 50 bytes of them a line,
// and go on compiling to its end to make them.
extern size_t script_message_bytes;
// What one text's compile messages may take: some 20,000 messages, far
// more than anyone reads, and under 1% of the game's memory cap however
// often the binding copies them. The one that would pass it is replaced by
// kTooManyMessagesText, an error of the text, whose parse then leaves as a
// refused text's does; nothing more of the text is sent. A text that has
// shown only warnings may still compile: past the bound they are left out
// (kWarningsLeftOutText, once) until an error stops it the same way.
constexpr size_t SCRIPT_MESSAGE_BYTES_LIMIT = 1 << 20;
inline constexpr const char kTooManyMessagesText[] =
    "Too many messages (max=1048576 bytes); compilation stopped";
inline constexpr const char kWarningsLeftOutText[] =
    "Warning: the text's further warnings are left out (max=1048576 bytes)\n";

// Installs the message callback; NULL restores the stderr writer.
void script_set_message_callback(ScriptMessageCallback callback);

// "Error line %d: %s\n" with the current line: counted, sets the error and
// recovery flags; nothing while recovering. The formatted text is bounded.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Warning line %d: %s\n": always sent and counted, no flags.
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A run-time message, cut to 1023 characters, which ends its line (a line
// end is added where the text has none); not counted, no flags.
void message_forward(const char* format, ...) __attribute__((format(printf, 1, 2)));
