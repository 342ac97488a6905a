// 32-bit conversions over the host's 64-bit ones: strtoll and strtoull accept
// exactly the text strtol and strtoul accept, so only the range differs.
#include "interpreter/library/number_conversion.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int32_t strtol32(const char* text, const char** end, int base, bool* range_error) {
  char* stop = nullptr;
  int saved = errno;
  errno = 0;
  long long value = std::strtoll(text, &stop, base);
  errno = saved;
  if (end != nullptr)
    *end = stop;
  bool saturated = value > INT32_MAX || value < INT32_MIN;
  if (range_error != nullptr)
    *range_error = saturated;
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t strtoul32(const char* text, const char** end, int base, bool* range_error) {
  char* stop = nullptr;
  int saved = errno;
  errno = 0;
  unsigned long long value = std::strtoull(text, &stop, base);
  bool overflow = errno == ERANGE;
  errno = saved;
  if (end != nullptr)
    *end = stop;
  // strtoull negates a '-' magnitude in 64 bits; take the magnitude back and
  // negate it in 32.
  const char* p = text;
  while (is_blank(*p))
    p++;
  bool negative = stop != text && *p == '-';
  unsigned long long magnitude = negative ? 0ull - value : value;
  if (overflow || magnitude > UINT32_MAX) {
    if (range_error != nullptr)
      *range_error = true;
    return UINT32_MAX;
  }
  if (range_error != nullptr)
    *range_error = false;
  uint32_t result = static_cast<uint32_t>(magnitude);
  return negative ? 0u - result : result;
}
