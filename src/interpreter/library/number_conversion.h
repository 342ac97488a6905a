// Text-to-number conversions with the sizes scripts see: `long` is 32 bits,
// so a value out of range saturates at the 32-bit limits, as the C library of
// a 32-bit platform does. The grammar (blanks, sign, base prefixes) is the
// host C library's own.
#pragma once

#include <cstdint>

// strtol and strtoul of a 32-bit long; `end` (may be NULL) receives the end
// of the converted text, or `text` when nothing was converted. `range_error`
// (may be NULL) is set when the value saturated.
int32_t strtol32(const char* text, const char** end, int base, bool* range_error = nullptr);
uint32_t strtoul32(const char* text, const char** end, int base, bool* range_error = nullptr);

// atoi and atol: strtol32 in base 10.
inline int32_t atoi32(const char* text) { return strtol32(text, nullptr, 10); }
