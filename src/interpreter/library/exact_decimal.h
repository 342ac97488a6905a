// The exact decimal expansion of a double. Every finite double is a whole
// number times a power of two, so its decimal expansion ends; the output
// engine rounds on these digits, and no value is too large or too long for
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class ExactDecimal {
 public:
  // The digits of |value|; value must be finite.
  explicit ExactDecimal(double value);

  // Digits of the integer part, most significant first; "0" below 1.
  std::string_view integer_digits() const {
    return {integer_ + integer_start_, static_cast<size_t>(integer_end_ - integer_start_)};
  }

  // The next digit after the point (0 once the fraction is used up).
  int next_fraction_digit();
  bool fraction_is_zero() const;

 private:
  static constexpr int kWords = 36;  // 1152 bits: a double's widest fraction or integer part
  static constexpr int kIntegerDigits = 320;

  void refill_fraction();

  char integer_[kIntegerDigits];
  int integer_start_ = kIntegerDigits;
  int integer_end_ = kIntegerDigits;

  // The fraction is `fraction_ / 2^shift_`: one 64-bit word while the shift
  // is at most 60, else little-endian 32-bit words.
  int shift_ = 0;
  uint64_t small_ = 0;
  uint32_t words_[kWords] = {};
  int word_count_ = 0;
  bool big_ = false;
  char pending_[9];  // the digits of the last 10^9 step, used from the front
  int pending_next_ = 9;
};
