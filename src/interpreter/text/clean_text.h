// The cleaning step every script text goes through before the preprocessor
// reads it: outside double quotes, control characters (tabs included) and
// bytes above the tilde are deleted, so the rest of the front end sees plain
// printable text, line breaks and the 0xFF end marker only.
#pragma once

// Cleans a NUL-terminated text in place.
void script_clean_text(char* text);
