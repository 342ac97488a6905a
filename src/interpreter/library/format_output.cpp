// The formatted-output engine. Each conversion builds its text in one buffer
// sized for the largest field (FORMAT_FIELD_LIMIT digits plus the 309 digits
// of the largest double), as a prefix (sign, `0x`) and a body, then writes
// it with its padding. Zero padding goes between the prefix and the body and
// only before the text: "%05d" of -7 is -0007, and a left-justified or
// centred field gets blanks after its text, never zeros that would read as
// more digits.
#include "interpreter/library/format_output.h"

#include "interpreter/library/exact_decimal.h"

#include <cmath>
#include <cstring>

namespace {

constexpr size_t kTextSize = 2 * FORMAT_FIELD_LIMIT + 512;

struct Writer {
  FormatSink& sink;
  int count = 0;
  bool stopped = false;

  bool put(char c) {
    if (stopped || !sink.put(c)) {
      stopped = true;
      return false;
    }
    count++;
    return true;
  }
  bool write(std::string_view text) {
    if (stopped)
      return false;
    if (text.empty())  // an empty text may have no bytes at all
      return true;
    size_t done = sink.write(text);
    count += int(done);
    if (done < text.size())
      stopped = true;
    return !stopped;
  }
  bool repeat(char c, size_t times) {
    for (size_t i = 0; i < times; i++)
      if (!put(c))
        return false;
    return true;
  }
};

struct Directive {
  bool left = false;          // -
  bool plus = false;          // +
  bool zero = false;          // 0
  bool alternate = false;     // #
  bool centre = false;        // |
  bool point_centre = false;  // !
  size_t width = 0;
  int precision = -1;         // -1: none given
};

size_t clamp_field(int64_t value) {
  return value > FORMAT_FIELD_LIMIT ? FORMAT_FIELD_LIMIT : static_cast<size_t>(value);
}

// The decimal number at format[i] (none reads as 0), capped at the field
// limit; i ends past its digits.
size_t read_field_number(std::string_view format, size_t& i) {
  int64_t value = 0;
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; i++)
    if (value <= FORMAT_FIELD_LIMIT)
      value = value * 10 + (format[i] - '0');
  return clamp_field(value);
}

// Writes the digits of `value` in `base` so that they end at `end`; returns
// the first.
char* digits_of(uint32_t value, unsigned base, bool upper, char* end) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    *--end = digits[value % base];
    value /= base;
  } while (value != 0);
  return end;
}

// Rounds a digit string half up on the digit that follows it; true when the
// carry ran out of the first digit (the digits are then all '0').
bool round_digits(char* digits, size_t count, int following) {
  if (following < 5)
    return false;
  size_t i = count;
  while (i > 0 && digits[i - 1] == '9')
    digits[--i] = '0';
  if (i == 0)
    return true;
  digits[i - 1]++;
  return false;
}

// "ddd.ddd" of a finite magnitude with `precision` digits after the point.
std::string_view fixed_text(double magnitude, int precision, char* out) {
  ExactDecimal decimal(magnitude);
  std::string_view whole = decimal.integer_digits();
  char* digits = out + 1;  // out[0] takes a carry out of the first digit
  size_t count = whole.size();
  std::memcpy(digits, whole.data(), count);
  for (int i = 0; i < precision; i++)
    digits[count++] = static_cast<char>('0' + decimal.next_fraction_digit());
  size_t integer_length = whole.size();
  if (round_digits(digits, count, decimal.next_fraction_digit())) {
    *--digits = '1';
    count++;
    integer_length++;
  }
  if (precision > 0) {
    std::memmove(digits + integer_length + 1, digits + integer_length, count - integer_length);
    digits[integer_length] = '.';
    count++;
  }
  return {digits, count};
}

// "d.ddde+XX" of a finite magnitude with `precision` digits after the point.
std::string_view exponent_text(double magnitude, int precision, char letter, char* out) {
  size_t wanted = static_cast<size_t>(precision) + 1;
  char* digits = out + 1;
  int exponent = 0;
  if (magnitude == 0) {
    std::memset(digits, '0', wanted);
  } else {
    ExactDecimal decimal(magnitude);
    std::string_view whole = decimal.integer_digits();
    size_t count = 0;
    if (whole != "0") {
      exponent = static_cast<int>(whole.size()) - 1;
      for (; count < wanted && count < whole.size(); count++)
        digits[count] = whole[count];
    } else {
      int digit;
      exponent = -1;
      while ((digit = decimal.next_fraction_digit()) == 0)
        exponent--;
      digits[count++] = static_cast<char>('0' + digit);
    }
    for (; count < wanted; count++)
      digits[count] = static_cast<char>('0' + decimal.next_fraction_digit());
    int following;
    if (whole != "0" && wanted < whole.size())
      following = whole[wanted] - '0';
    else
      following = decimal.next_fraction_digit();
    if (round_digits(digits, wanted, following)) {
      digits[0] = '1';  // 9.99 -> 10.0 is written 1.00 with the next exponent
      exponent++;
    }
  }
  char* text = digits - 1;
  size_t length = 0;
  text[length++] = digits[0];
  if (precision > 0) {
    text[length++] = '.';
    length += wanted - 1;  // the digits after the first are already in place
  }
  text[length++] = letter;
  text[length++] = exponent < 0 ? '-' : '+';
  char exponent_digits[8];
  char* end = exponent_digits + sizeof exponent_digits;
  char* first = digits_of(static_cast<uint32_t>(exponent < 0 ? -exponent : exponent), 10, false, end);
  if (end - first < 2)
    text[length++] = '0';
  for (char* p = first; p < end; p++)
    text[length++] = *p;
  return {text, length};
}

// %g and %G: e style for values whose decimal logarithm is below -4 or not
// below the precision (and for 0 with a precision of at most 1), else f style;
// the precision stays the digits after the point.
std::string_view general_text(double magnitude, int precision, bool alternate, bool upper,
                              char* out) {
  if (alternate && precision == 0)
    precision = 1;
  bool exponent_style;
  if (magnitude != 0) {
    double logarithm = std::log10(magnitude);
    exponent_style = logarithm < -4 || logarithm >= precision;
  } else {
    exponent_style = precision <= 1;
  }
  std::string_view text = exponent_style ? exponent_text(magnitude, precision, upper ? 'E' : 'e', out)
                                         : fixed_text(magnitude, precision, out);
  if (alternate || text.find('.') == std::string_view::npos)
    return text;
  size_t mantissa_end = exponent_style ? text.find(upper ? 'E' : 'e') : text.size();
  size_t cut = mantissa_end;
  while (text[cut - 1] == '0')
    cut--;
  if (text[cut - 1] == '.')
    cut--;
  if (cut == mantissa_end)
    return text;
  char* start = const_cast<char*>(text.data());
  std::memmove(start + cut, start + mantissa_end, text.size() - mantissa_end);
  return {start, text.size() - (mantissa_end - cut)};
}

// Writes one field: the prefix and body with the width's padding.
bool write_field(Writer& out, const Directive& directive, std::string_view prefix, std::string_view body,
                 bool zero_pad) {
  size_t length = prefix.size() + body.size();
  size_t padding = directive.width > length ? directive.width - length : 0;
  size_t before = padding;
  if (directive.left) {
    before = 0;
  } else if (directive.centre) {
    before = padding / 2;
  } else if (directive.point_centre) {
    size_t point = body.find('.');
    if (point != std::string_view::npos) {
      int64_t wanted = int64_t(directive.width / 2) - int64_t(prefix.size() + point);
      before = wanted < 0 ? 0 : wanted > int64_t(padding) ? padding : static_cast<size_t>(wanted);
    }
  }
  size_t after = padding - before;
  if (zero_pad) {
    if (!out.write(prefix) || !out.repeat('0', before))
      return false;
  } else if (!out.repeat(' ', before) || !out.write(prefix)) {
    return false;
  }
  return out.write(body) && out.repeat(' ', after);
}

// The sign part of a field: the text's own '-' or, with the + flag, a '+'.
std::string_view sign_prefix(const Directive& directive, bool negative) {
  if (negative)
    return "-";
  return directive.plus ? "+" : "";
}

}  // namespace

int format_output(FormatSink& sink, std::string_view format, const ScriptArguments& arguments,
                  int first, bool* run_stopped) {
  Writer out{sink};
  bool stopped_run = false;
  // Literal text goes in runs unless the output may rewrite the format.
  const bool runs = !sink.overlaps(format);
  int next = first;
  size_t i = 0;
  const size_t end = format.size();
  char buffer[kTextSize];
  // A conversion writes at most a field's characters: the time is looked at
  // between them, by the characters written so far.
  LibraryMeter meter;
  int metered = 0;
  while (i < end && !out.stopped) {
    if (!meter.characters(uint32_t(out.count - metered) + 1)) {
      stopped_run = true;
      break;
    }
    metered = out.count;
    if (format[i] != '%' && !runs) {
      out.put(format[i++]);
      continue;
    }
    if (format[i] != '%') {
      size_t run = format.find('%', i);
      if (run == std::string_view::npos)
        run = end;
      out.write(format.substr(i, run - i));
      i = run;
      continue;
    }
    i++;
    if (i < end && format[i] == '%') {
      i++;
      out.put('%');
      continue;
    }

    Directive directive;
    for (; i < end; i++) {
      char flag = format[i];
      if (flag == '-') directive.left = true;
      else if (flag == '+') directive.plus = true;
      else if (flag == '0') directive.zero = true;
      else if (flag == '#') directive.alternate = true;
      else if (flag == '|') directive.centre = true;
      else if (flag == '!') directive.point_centre = true;
      else break;
    }
    if (i < end && format[i] == '*') {
      i++;
      int64_t width = arguments.integer(next++);
      if (width < 0) {  // as in C: a negative width left-justifies
        directive.left = true;
        width = -width;
      }
      directive.width = clamp_field(width);
    } else {
      directive.width = read_field_number(format, i);
    }
    if (i < end && format[i] == '.') {
      i++;
      if (i < end && format[i] == '*') {
        i++;
        int32_t precision = arguments.integer(next++);
        directive.precision = precision < 0 ? -1 : static_cast<int>(clamp_field(precision));
      } else {
        directive.precision = static_cast<int>(read_field_number(format, i));
      }
    }
    while (i < end && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L'))
      i++;  // int and long are both 32 bits; h and L change nothing
    if (i >= end)
      break;
    char conversion = format[i++];

    char* buffer_end = buffer + kTextSize;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'b':
      case 'p': {
        uint32_t word = arguments.word(next++);
        bool negative = false;
        unsigned base = 10;
        if (conversion == 'd' || conversion == 'i') {
          negative = static_cast<int32_t>(word) < 0;
          if (negative)
            word = 0u - word;
        } else if (conversion == 'o') {
          base = 8;
        } else if (conversion == 'x' || conversion == 'X' || conversion == 'p') {
          base = 16;
        } else if (conversion == 'b') {
          base = 2;
        }
        char* digits = digits_of(word, base, conversion == 'X', buffer_end);
        size_t length = buffer_end - digits;
        bool minimum_digits = conversion != 'b' && conversion != 'p';
        if (minimum_digits && directive.precision > 0 && length < size_t(directive.precision)) {
          size_t zeros = directive.precision - length;
          digits -= zeros;
          std::memset(digits, '0', zeros);
          length += zeros;
        } else if (!minimum_digits && directive.precision >= 0 && length > size_t(directive.precision)) {
          length = directive.precision;
        }
        char prefix[4];
        size_t prefix_length = 0;
        std::string_view sign = sign_prefix(directive, negative);
        std::memcpy(prefix, sign.data(), sign.size());
        prefix_length += sign.size();
        if (directive.alternate && (conversion == 'o' || conversion == 'x' || conversion == 'X')) {
          prefix[prefix_length++] = '0';
          if (conversion != 'o')
            prefix[prefix_length++] = conversion;
        }
        bool zero_pad = directive.zero || (minimum_digits && directive.precision >= 0);
        write_field(out, directive, {prefix, prefix_length}, {digits, length}, zero_pad);
        break;
      }
      case 'c': {
        char character = static_cast<char>(arguments.word(next++));
        std::string_view body(&character, directive.precision == 0 ? 0 : 1);
        bool negative = !body.empty() && character == '-';
        write_field(out, directive, negative ? "" : sign_prefix(directive, false), body, directive.zero);
        break;
      }
      case 's': {
        // A precision bounds what is read as well as what is written.
        ScriptPointer pointer = arguments.pointer(next++);
        ScriptText read = directive.precision >= 0 ? pointer_text(pointer, uint32_t(directive.precision))
                                                   : pointer_text(pointer);
        if (read.stopped) {
          out.stopped = stopped_run = true;
          break;
        }
        std::string_view text = read.text;
        bool negative = !text.empty() && text[0] == '-';
        write_field(out, directive, negative ? "" : sign_prefix(directive, false), text, directive.zero);
        break;
      }
      case 'n': {
        int32_t count = out.count;
        ScriptPointer target = arguments.pointer(next++);
        // A refused store stops the output; one the room cuts is left out.
        if (pointer_store(target, &count, sizeof count) == STORE_REFUSED)
          out.stopped = stopped_run = true;
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        double value = arguments.real(next++);
        bool negative = std::signbit(value);
        double magnitude = std::fabs(value);
        bool upper = conversion == 'E' || conversion == 'G';
        std::string_view body;
        bool finite = std::isfinite(value);
        if (!finite) {
          body = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        } else {
          int precision = directive.precision < 0 ? 6 : directive.precision;
          if (conversion == 'f')
            body = fixed_text(magnitude, precision, buffer);
          else if (conversion == 'e' || conversion == 'E')
            body = exponent_text(magnitude, precision, conversion, buffer);
          else
            body = general_text(magnitude, precision, directive.alternate, upper, buffer);
        }
        write_field(out, directive, sign_prefix(directive, negative), body, directive.zero && finite);
        break;
      }
      default:
        // Not a conversion: the letter and the rest of the format as they stand.
        out.write(format.substr(i - 1));
        i = end;
        break;
    }
  }
  if (run_stopped != nullptr)
    *run_stopped = stopped_run;
  return out.count;
}
