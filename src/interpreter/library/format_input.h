// The formatted-input engine of the script C library (sscanf, fscanf).
//
// Like the output engine it is the library's own: `%d` reads a leading 0 as
// octal, `b` reads binary, a suppressed conversion (`*`) still counts, `%%`
// reads nothing, and a scan set has no ranges. Every store goes through the
// room of its destination pointer: `%s`, `%c` and `%[` keep what fits (with
// the terminator where one is added) and consume the rest of their input; a
// number or `%n` whose destination cannot hold it ends the engine.
#pragma once

#include "interpreter/library/script_pointer.h"

#include <cstddef>
#include <string_view>

// Where the engine's characters come from. get returns 0 to 255, or -1 at
// the end; unget gives back the character get returned last (any number of
// them, most recent first).
class ScanSource {
 public:
  virtual int get() = 0;
  virtual void unget(int c) = 0;

 protected:
  ~ScanSource() = default;
};

// Reads the format's conversions from the source into the destinations from
// argument `first` on. Returns the number of conversions, or -1 when the
// input ends before the first. Characters read ahead and not used are given
// back to the source.
int format_input(ScanSource& source, std::string_view format, const ScriptArguments& arguments,
                 int first);

// Longest number text a conversion collects; the rest stays in the input.
constexpr size_t SCAN_NUMBER_LIMIT = 4095;
