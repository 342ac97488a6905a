// The formatted-output engine of the script C library (sprintf, fprintf).
//
// It is the library's own printf, not the host's: besides C's conversions it
// has `b` (binary) and the centring flags `|` and `!`, and it differs from C
// where scripts have always seen it differ (`%g` keeps the precision as the
// digits after the point, `%p` prints bare hexadecimal, `h` and `L` are
// skipped, a null `%s` prints nothing, rounding of floating text is half up
// on the exact decimal digits). Fields are bounded: a width or precision
// above FORMAT_FIELD_LIMIT counts as that limit, so every conversion's text
// fits the engine's own buffer.
#pragma once

#include "interpreter/library/script_pointer.h"

#include <cstddef>
#include <string_view>

constexpr int FORMAT_FIELD_LIMIT = 4096;

// Where the engine's characters go; put returns false to stop the engine.
// write takes a run of characters at once and answers how many it took, all
// of them unless it stopped, exactly as that many puts would have.
// `overlaps` tells whether bytes the sink writes may lie in the text (a
// script's sprintf into its own format or argument): the engine then reads
// and writes such text a character at a time, as it always did.
class FormatSink {
 public:
  virtual bool put(char c) = 0;
  virtual size_t write(std::string_view text) {
    size_t done = 0;
    while (done < text.size() && put(text[done]))
      done++;
    return done;
  }
  virtual bool overlaps(std::string_view) const { return false; }

 protected:
  ~FormatSink() = default;
};

// Writes the format with the arguments from `first` on (read one cell a
// conversion, `*` widths included); returns the characters written, up to
// the point where the sink stopped. `%n` stores the count into the int its
// pointer argument names when the pointer's room holds 4 bytes. A `%s` or
// `%n` access that is refused, or the run's time running out, stops the
// engine and the run; `run_stopped` (may be NULL) then receives true.
int format_output(FormatSink& sink, std::string_view format, const ScriptArguments& arguments,
                  int first, bool* run_stopped = nullptr);
