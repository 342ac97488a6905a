// The cleaning step every script text goes through before the preprocessor
// reads it: outside double quotes, control characters (tabs included) and
// bytes above the tilde are deleted, so the rest of the front end sees plain
// printable text, line breaks and the 0xFF end marker only.
#pragma once

#include <cstddef>

// Cleans a NUL-terminated text in place.
void script_clean_text(char* text);

// Cleaning a text a piece at a time (a long text between looks at a stop
// request): the quoted state carries from one piece to the next.
struct CleanState {
  bool quoted = false;
};
// Writes the cleaned form of `length` bytes at `in` (no NUL among them) to
// `out`, which may be `in` itself or lie anywhere before it; the bytes
// written.
size_t script_clean_piece(const char* in, size_t length, char* out, CleanState& state);
