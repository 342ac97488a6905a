// The script heap and number conversions.
#include "interpreter/library/stdlib_library.h"

#include "interpreter/driver/environment.h"
#include "interpreter/library/number_conversion.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

ScriptValue block_value(void* block, size_t size) {
  if (block == nullptr)
    return ScriptValue{};
  return pointer_value(pointer_to_block(script_space_address(block), static_cast<uint32_t>(size)));
}

bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
    return (c | 0x20) - 'a' + 10;
  return -1;
}

// A short text that the host's conversion reads as it reads the whole
// number at the start of `text`, however long its runs of blanks, zeros and
// digits: a conversion of a text of any length costs a bounded host call,
// with the skipped runs walked in metered pieces. `real`: strtod's grammar
// (a decimal or hexadecimal mantissa keeps its first significant digits,
// enough for exact rounding, with a sticky 1 for any non-zero digit after
// them and the exponent moved by the digits left out; inf and nan keep a
// bounded piece); else strtol's in base 10 (12 significant digits saturate
// as any more would). Empty when the time ran out.
class NumberText {
 public:
  NumberText(std::string_view text, bool real) : text_(text) {
    if (!skip([](char c) { return is_blank(c); }))
      return;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
      out_ += text_[at_++];
    if (!real) {
      integer_mantissa();
      return;
    }
    bool hex = at_ + 1 < text_.size() && text_[at_] == '0' && (text_[at_ + 1] | 0x20) == 'x';
    size_t mantissa = hex ? at_ + 2 : at_;
    bool decimal_start = mantissa < text_.size() && (digit_value(text_[mantissa], hex) >= 0 ||
                                                     (text_[mantissa] == '.' && mantissa + 1 < text_.size() &&
                                                      digit_value(text_[mantissa + 1], hex) >= 0));
    if (!decimal_start) {
      // inf, nan, nan(...), "0x" alone, or no number: a bounded piece.
      out_.append(text_.substr(at_, kOtherLength));
      return;
    }
    if (hex) {
      out_ += text_.substr(at_, 2);
      at_ += 2;
    }
    real_mantissa(hex);
  }

  // The text for the host's conversion; empty when the time ran out.
  const std::string& text() const { return out_; }
  bool timed_out() const { return timed_out_; }

 private:
  static constexpr size_t kOtherLength = 4096;
  static constexpr int kIntegerDigits = 12;
  static constexpr int kDecimalDigits = 800;  // over the 767 a double can need
  static constexpr int kHexDigits = 32;

  // Passes the characters that `accept` takes; false when the time ran out.
  template <typename Accept>
  bool skip(Accept accept) {
    constexpr size_t piece = LIBRARY_STEP / LIBRARY_CHARACTER_COST;
    for (;;) {
      size_t end = std::min(text_.size(), at_ + piece);
      while (at_ < end && accept(text_[at_]))
        at_++;
      if (at_ < end || at_ == text_.size())
        return true;
      if (!meter_.characters(uint32_t(piece))) {
        timed_out_ = true;
        out_.clear();
        return false;
      }
    }
  }

  void integer_mantissa() {
    if (!skip([](char c) { return c == '0'; }))
      return;
    out_ += '0';
    for (int kept = 0; kept < kIntegerDigits && at_ < text_.size() && digit_value(text_[at_], false) >= 0; kept++)
      out_ += text_[at_++];
  }

  void real_mantissa(bool hex) {
    const int limit = hex ? kHexDigits : kDecimalDigits;
    std::string digits;
    int64_t exponent = 0;  // in digits of the mantissa's base
    bool sticky = false;
    auto is_zero = [](char c) { return c == '0'; };
    if (!skip(is_zero))
      return;
    auto integer = [&](char c) {
      if (digit_value(c, hex) < 0)
        return false;
      if (int(digits.size()) < limit) {
        digits += c;
      } else {
        exponent++;
        sticky = sticky || c != '0';
      }
      return true;
    };
    if (!skip(integer))
      return;
    if (at_ < text_.size() && text_[at_] == '.') {
      at_++;
      auto fraction = [&](char c) {
        if (digit_value(c, hex) < 0)
          return false;
        if (digits.empty() && c == '0') {
          exponent--;
        } else if (int(digits.size()) < limit) {
          digits += c;
          exponent--;
        } else {
          sticky = sticky || c != '0';
        }
        return true;
      };
      if (!skip(fraction))
        return;
    }
    int64_t written = 0;
    char letter = hex ? 'p' : 'e';
    if (at_ < text_.size() && (text_[at_] | 0x20) == letter) {
      size_t mark = at_++;
      bool negative = false;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
        negative = text_[at_++] == '-';
      if (at_ < text_.size() && digit_value(text_[at_], false) >= 0) {
        auto exponent_digit = [&](char c) {
          if (digit_value(c, false) < 0)
            return false;
          if (written < kExponentCap)
            written = written * 10 + (c - '0');
          return true;
        };
        if (!skip(exponent_digit))
          return;
        if (negative)
          written = -written;
      } else {
        at_ = mark;  // an 'e' without digits is no part of the number
      }
    }
    if (sticky) {
      digits += '1';
      exponent--;
    }
    if (digits.empty()) {
      out_ += '0';
      return;
    }
    out_ += digits;
    out_ += letter;
    out_ += std::to_string(written + (hex ? 4 : 1) * exponent);
  }

  static constexpr int64_t kExponentCap = int64_t(1) << 40;

  std::string_view text_;
  size_t at_ = 0;
  std::string out_;
  bool timed_out_ = false;
  LibraryMeter meter_;
};

}  // namespace

ScriptValue stdlib_malloc(const ScriptArguments& arguments) {
  uint32_t size = arguments.word(0);
  return block_value(xmem_script_alloc(size), size);
}

ScriptValue stdlib_calloc(const ScriptArguments& arguments) {
  // The product in 64 bits: one above 32 bits is refused by the allocator.
  uint64_t size = uint64_t(arguments.word(0)) * arguments.word(1);
  return block_value(xmem_script_alloc(static_cast<size_t>(size)), static_cast<size_t>(size));
}

ScriptValue stdlib_realloc(const ScriptArguments& arguments) {
  uint32_t address = arguments.pointer(0).address;
  uint32_t size = arguments.word(1);
  if (address == 0)
    return block_value(xmem_script_alloc(size), size);
  return block_value(xmem_script_realloc(script_space_pointer(address), size), size);
}

ScriptValue stdlib_free(const ScriptArguments& arguments) {
  uint32_t address = arguments.pointer(0).address;
  if (address != 0)
    xmem_script_free(script_space_pointer(address));
  return integer_value(0);
}

ScriptValue stdlib_atoi(const ScriptArguments& arguments) {
  ScriptText text = pointer_text(arguments.pointer(0));
  if (text.stopped)
    return integer_value(0);
  NumberText number(text.text, false);
  return integer_value(number.timed_out() ? 0 : atoi32(number.text().c_str()));
}

ScriptValue stdlib_atof(const ScriptArguments& arguments) {
  ScriptText text = pointer_text(arguments.pointer(0));
  if (text.stopped)
    return real_value(0);
  NumberText number(text.text, true);
  return real_value(number.timed_out() ? 0 : std::strtod(number.text().c_str(), nullptr));
}

ScriptValue stdlib_atol(const ScriptArguments& arguments) {
  return stdlib_atoi(arguments);
}

void register_stdlib() {
  add_builtin_function("malloc", library_builtin<stdlib_malloc>);
  add_builtin_function("calloc", library_builtin<stdlib_calloc>);
  add_builtin_function("realloc", library_builtin<stdlib_realloc>);
  add_builtin_function("free", library_builtin<stdlib_free>);
  add_builtin_function("atoi", library_builtin<stdlib_atoi>);
  add_builtin_function("atof", library_builtin<stdlib_atof>);
  add_builtin_function("atol", library_builtin<stdlib_atol>);
}
