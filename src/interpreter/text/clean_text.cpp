// Text cleaning. A tab is deleted, not turned into a blank ("int<TAB>x"
// becomes "intx"), and every double quote toggles the quoted state, even an
// escaped one: both are long-standing behaviours that existing game texts
// were written against.
#include "interpreter/text/clean_text.h"

#include <array>
#include <cstring>

namespace {

bool kept_outside_quotes(unsigned char c) {
  if (c == '\n' || c == '\r' || c == 0xFF) return true;
  return c >= ' ' && c <= '~';
}

// Bytes kept outside quotes, the quote itself and the end excepted.
const auto plain_bytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 1; c < 256; c++) plain[c] = c != '"' && kept_outside_quotes(static_cast<unsigned char>(c));
  return plain;
}();

}  // namespace

void script_clean_text(char* text) {
  if (!text) return;
  // Nearly every text is clean: nothing moves up to the first byte that goes.
  char* in = text;
  for (;;) {
    while (plain_bytes[static_cast<unsigned char>(*in)]) ++in;
    if (*in != '"') break;
    char* close = std::strchr(in + 1, '"');
    if (!close) return;  // an unclosed quote keeps the rest
    in = close + 1;
  }
  bool quoted = false;
  char* out = in;
  for (; *in; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"' || kept_outside_quotes(c)) *out++ = static_cast<char>(c);
  }
  *out = 0;
}

size_t script_clean_piece(const char* in, size_t length, char* out, CleanState& state) {
  const char* end = in + length;
  char* start = out;
  while (in < end) {
    if (!state.quoted) {
      // Runs of kept bytes go as they are.
      const char* run = in;
      while (run < end && plain_bytes[static_cast<unsigned char>(*run)]) ++run;
      if (out != in) std::memmove(out, in, size_t(run - in));
      out += run - in;
      in = run;
      if (in == end) break;
      unsigned char c = static_cast<unsigned char>(*in++);
      if (c == '"') {
        state.quoted = true;
        *out++ = '"';
      } else if (kept_outside_quotes(c)) {
        *out++ = static_cast<char>(c);
      }
      continue;
    }
    // Inside quotes everything is kept up to the closing quote.
    const char* close = static_cast<const char*>(std::memchr(in, '"', size_t(end - in)));
    const char* stop = close ? close + 1 : end;
    if (out != in) std::memmove(out, in, size_t(stop - in));
    out += stop - in;
    in = stop;
    if (close) state.quoted = false;
  }
  return size_t(out - start);
}
