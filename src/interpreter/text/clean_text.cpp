// Text cleaning. A tab is deleted, not turned into a blank ("int<TAB>x"
// becomes "intx"), and every double quote toggles the quoted state, even an
// escaped one: both are long-standing behaviours that existing game texts
// were written against.
#include "interpreter/text/clean_text.h"

static bool kept_outside_quotes(unsigned char c) {
  if (c == '\n' || c == '\r' || c == 0xFF) return true;
  return c >= ' ' && c <= '~';
}

void script_clean_text(char* text) {
  if (!text) return;
  bool quoted = false;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"' || kept_outside_quotes(c)) *out++ = static_cast<char>(c);
  }
  *out = 0;
}
