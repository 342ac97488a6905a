// The message path. Messages are formatted into bounded buffers (a long
// argument is cut, never written past the buffer) and handed to the one
// callback; the callback never sees a format string built from script text.
#include "interpreter/driver/script_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "interpreter/memory/compile_memory.h"
#include "interpreter/text/preprocessor.h"

int script_error_flag = 0;
int script_recovery_flag = 0;
int script_message_count = 0;
int script_compile_flag = 0;
int script_error_line = 0;
size_t script_message_bytes = 0;

namespace {

constexpr size_t kMessageSize = 1024;

void write_stderr(const char* text) {
  std::fputs(text, stderr);
}

ScriptMessageCallback message_callback = write_stderr;

// Past the bound, a text's warnings are not even written.
bool warnings_left_out() { return script_compile_flag && script_message_bytes > SCRIPT_MESSAGE_BYTES_LIMIT; }

// Sends a message; during a compile, within the text's bound of bytes.
void deliver(const char* text) {
  if (!script_compile_flag) {
    message_callback(text);
    return;
  }
  size_t length = std::strlen(text);
  if (script_message_bytes <= SCRIPT_MESSAGE_BYTES_LIMIT && length <= SCRIPT_MESSAGE_BYTES_LIMIT - script_message_bytes) {
    script_message_bytes += length;
    message_callback(text);
    return;
  }
  // A text whose messages are all warnings may still compile: only they go.
  bool error = script_error_flag != 0 || std::strncmp(text, "Error", 5) == 0;
  if (!error) {
    if (script_message_bytes <= SCRIPT_MESSAGE_BYTES_LIMIT) {
      script_message_bytes = SCRIPT_MESSAGE_BYTES_LIMIT + 1;
      message_callback(kWarningsLeftOutText);
    }
    return;
  }
  if (script_message_bytes > SCRIPT_MESSAGE_BYTES_LIMIT + 1)
    return;
  script_message_bytes = SCRIPT_MESSAGE_BYTES_LIMIT + 2;
  script_message_count++;
  script_error_flag = 1;
  script_recovery_flag = 1;
  // The line read now: a run of directives reports no token.
  int line = preproc_line() > 0 ? int(preproc_line()) : script_error_line;
  char stop[128];
  std::snprintf(stop, sizeof stop, "Error line %d: %s\n", line, kTooManyMessagesText);
  message_callback(stop);
  compile_refuse();
}

void send_line_message(const char* kind, const char* format, va_list args) {
  char body[kMessageSize];
  std::vsnprintf(body, sizeof body, format, args);
  char text[kMessageSize + 32];
  std::snprintf(text, sizeof text, "%s line %d: %s\n", kind, script_error_line, body);
  deliver(text);
}

}  // namespace

void script_set_message_callback(ScriptMessageCallback callback) {
  message_callback = callback ? callback : write_stderr;
}

void report_error(const char* format, ...) {
  if (script_recovery_flag)
    return;
  script_message_count++;
  script_error_flag = 1;
  script_recovery_flag = 1;
  va_list args;
  va_start(args, format);
  send_line_message("Error", format, args);
  va_end(args);
}

void report_warning(const char* format, ...) {
  script_message_count++;
  if (warnings_left_out())
    return;
  va_list args;
  va_start(args, format);
  send_line_message("Warning", format, args);
  va_end(args);
}

void message_forward(const char* format, ...) {
  if (warnings_left_out() && std::strncmp(format, "Warning", 7) == 0)
    return;
  char text[kMessageSize];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Every message ends its line, a cut one too: the runner writes what a
  // program prints right after it, and the player joins a compile's
  // messages into one text.
  size_t length = written < 0 ? 0 : std::strlen(text);
  if (length > 0 && text[length - 1] != '\n') {
    if (length == sizeof text - 1)
      length--;
    text[length] = '\n';
    text[length + 1] = 0;
  }
  deliver(text);
}
