// Exact decimal digits of a double: the integer part by repeated division of
// a big number by 10^9, the fraction by repeated multiplication (by 10 while
// it fits one 64-bit word, by 10^9 on big numbers).
#include "interpreter/library/exact_decimal.h"

#include <cstring>

namespace {

constexpr uint32_t kBillion = 1000000000u;

// Divides a little-endian big number by 10^9 in place; returns the remainder.
uint32_t divide_billion(uint32_t* words, int& count) {
  uint64_t remainder = 0;
  for (int i = count - 1; i >= 0; i--) {
    uint64_t part = (remainder << 32) | words[i];
    words[i] = static_cast<uint32_t>(part / kBillion);
    remainder = part % kBillion;
  }
  while (count > 0 && words[count - 1] == 0)
    count--;
  return static_cast<uint32_t>(remainder);
}

}  // namespace

ExactDecimal::ExactDecimal(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  int exponent_bits = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
  int exponent;
  if (exponent_bits == 0) {
    exponent = -1074;
  } else {
    mantissa |= uint64_t(1) << 52;
    exponent = exponent_bits - 1075;
  }
  // value = mantissa * 2^exponent

  uint32_t integer_words[kWords] = {};
  int integer_count = 0;
  if (exponent >= 0) {
    int word = exponent / 32, bit = exponent % 32;
    unsigned __int128 shifted = static_cast<unsigned __int128>(mantissa) << bit;
    for (int i = 0; i < 3 && word + i < kWords; i++)
      integer_words[word + i] = static_cast<uint32_t>(shifted >> (32 * i));
    integer_count = word + 3 < kWords ? word + 3 : kWords;
  } else if (exponent > -64) {
    uint64_t whole = mantissa >> -exponent;
    integer_words[0] = static_cast<uint32_t>(whole);
    integer_words[1] = static_cast<uint32_t>(whole >> 32);
    integer_count = 2;
  }
  while (integer_count > 0 && integer_words[integer_count - 1] == 0)
    integer_count--;
  if (integer_count == 0) {
    integer_[--integer_start_] = '0';
  } else {
    while (integer_count > 0) {
      uint32_t chunk = divide_billion(integer_words, integer_count);
      for (int i = 0; i < 9; i++) {
        integer_[--integer_start_] = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
        if (integer_count == 0 && chunk == 0)
          break;
      }
    }
  }

  if (exponent >= 0)
    return;
  shift_ = -exponent;
  if (shift_ <= 60) {
    small_ = mantissa & ((uint64_t(1) << shift_) - 1);
    return;
  }
  big_ = true;
  // The fraction is the mantissa (all of it once the shift reaches 64).
  uint64_t fraction = shift_ >= 64 ? mantissa : mantissa & ((uint64_t(1) << shift_) - 1);
  word_count_ = shift_ / 32 + 2;
  words_[0] = static_cast<uint32_t>(fraction);
  words_[1] = static_cast<uint32_t>(fraction >> 32);
}

bool ExactDecimal::fraction_is_zero() const {
  if (pending_next_ < 9)
    for (int i = pending_next_; i < 9; i++)
      if (pending_[i] != 0)
        return false;
  if (!big_)
    return small_ == 0;
  for (int i = 0; i < word_count_; i++)
    if (words_[i] != 0)
      return false;
  return true;
}

void ExactDecimal::refill_fraction() {
  uint64_t carry = 0;
  for (int i = 0; i < word_count_; i++) {
    uint64_t part = uint64_t(words_[i]) * kBillion + carry;
    words_[i] = static_cast<uint32_t>(part);
    carry = part >> 32;
  }
  // The digits are the bits at and above the shift; the product stays below
  // 2^(shift + 30), so they fit the two words around the shift.
  int word = shift_ / 32, bit = shift_ % 32;
  uint64_t high = (uint64_t(words_[word + 1]) << 32 | words_[word]) >> bit;
  uint32_t chunk = static_cast<uint32_t>(high);
  words_[word] &= bit == 0 ? 0u : (uint32_t(1) << bit) - 1;
  words_[word + 1] = 0;
  for (int i = 8; i >= 0; i--) {
    pending_[i] = static_cast<char>(chunk % 10);
    chunk /= 10;
  }
  pending_next_ = 0;
}

int ExactDecimal::next_fraction_digit() {
  if (!big_) {
    if (shift_ == 0 || small_ == 0)
      return 0;
    uint64_t product = small_ * 10;
    small_ = product & ((uint64_t(1) << shift_) - 1);
    return static_cast<int>(product >> shift_);
  }
  if (pending_next_ == 9)
    refill_fraction();
  return pending_[pending_next_++];
}
