// The formatted-output engine through sprintf: thousands of random formats
// against glibc's snprintf with 32-bit int and long, the engine's own
// conversions and flags, every place where it differs from C by design
// (each named, with glibc's output beside it), and its bounds: field limits,
// destination rooms, %n stores.
#include "LibraryFixture.h"

#include "interpreter/library/format_output.h"
#include "interpreter/library/stdio_library.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

namespace {

struct Printed {
  std::string text;
  int count;
};

// glibc's output for one conversion with one argument.
template <typename T>
std::string glibc(const std::string& format, T value) {
  std::vector<char> buffer(16384);
  int n = std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
  return std::string(buffer.data(), n < 0 ? 0 : size_t(n));
}

// Whether |value| lies exactly halfway between two results of %.{precision}
// in the style ('f' or 'e'): glibc then rounds to even and the engine up.
bool exact_tie(double value, char style, int precision) {
  if (!std::isfinite(value))
    return false;
  char buffer[1600];
  std::snprintf(buffer, sizeof buffer, style == 'f' ? "%.1100f" : "%.1100e", std::fabs(value));
  const char* rest = std::strchr(buffer, '.') + 1 + precision;
  if (*rest != '5')
    return false;
  for (rest++; *rest >= '0' && *rest <= '9'; rest++)
    if (*rest != '0')
      return false;
  return true;
}

// C's padding of a numeric text (sign included): blanks before, blanks after
// with -, zeros after the sign with 0 (not for inf and nan).
std::string pad_number(const std::string& text, size_t width, bool left, bool zero) {
  if (text.size() >= width)
    return text;
  size_t padding = width - text.size();
  if (left)
    return text + std::string(padding, ' ');
  bool finite = text.find_first_of("0123456789") != std::string::npos;
  if (zero && finite) {
    size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return text.substr(0, sign) + std::string(padding, '0') + text.substr(sign);
  }
  return std::string(padding, ' ') + text;
}

// The engine's %g: e style when the decimal logarithm is below -4 or not
// below the precision (0: when the precision is at most 1), else f style,
// the precision counting digits after the point, then trailing zeros and
// point removed. Built from glibc's %e and %f.
std::string part_general(double value, int precision, bool upper, bool plus) {
  if (!std::isfinite(value))
    return glibc(std::string(plus ? "%+" : "%") + (upper ? "G" : "g"), value);
  double magnitude = std::fabs(value);
  bool exponent_style = magnitude != 0
                            ? std::log10(magnitude) < -4 || std::log10(magnitude) >= precision
                            : precision <= 1;
  std::string format = std::string(plus ? "%+." : "%.") + std::to_string(precision) +
                       (exponent_style ? (upper ? "E" : "e") : "f");
  std::string text = glibc(format, value);
  size_t mantissa_end = exponent_style ? text.find(upper ? 'E' : 'e') : text.size();
  if (text.find('.') < mantissa_end) {
    size_t cut = mantissa_end;
    while (text[cut - 1] == '0')
      cut--;
    if (text[cut - 1] == '.')
      cut--;
    text.erase(cut, mantissa_end - cut);
  }
  return text;
}

class FormatOutput : public LibraryFixture {
 protected:
  // sprintf into a 16 KiB destination bounded to it.
  Printed print(const std::string& format, const ArgumentList& values = {}) {
    ScriptPointer destination = block(16384);
    return print_into(destination, format, values);
  }

  Printed print_into(const ScriptPointer& destination, const std::string& format,
                     const ArgumentList& values) {
    ArgumentList arguments;
    arguments.add(destination).add(text(format));
    ScriptArguments rest = values.arguments();
    for (int i = 0; i < rest.count(); i++)
      arguments.add(rest.value(i));
    int count = stdio_sprintf(arguments).i[0];
    return {string_at(destination), count};
  }
};

TEST_F(FormatOutput, ExamplesOfTheEngine) {
  struct Case {
    const char* format;
    ArgumentList values;
    const char* expected;
  };
  const ScriptPointer two = text("ab");
  const Case cases[] = {
      {"%5.1f|%-4d|%04x", {real_arg(3.14159), int_arg(7), int_arg(255)}, "  3.1|7   |00ff"},
      {"%.3d", {int_arg(7)}, "007"},
      {"%.2d", {int_arg(12345)}, "12345"},
      {"%#o", {int_arg(8)}, "010"},
      {"%b", {int_arg(5)}, "101"},
      {"%|7s", {pointer_arg(two)}, "  ab   "},
      {"%e", {real_arg(12345.678)}, "1.234568e+04"},
      {"%g", {real_arg(0.0001)}, "0.0001"},
      {"%g", {real_arg(1234567.0)}, "1.234567e+06"},
      {"%#g", {real_arg(1.5)}, "1.500000"},        // # keeps the zeros
      {"%#.0g", {real_arg(2.0)}, "2.0"},           // # with precision 0 uses 1
      {"%G", {real_arg(1e-5)}, "1E-05"},
      {"%.3g", {real_arg(1234.5678)}, "1.235e+03"},  // log 3.09 is not below 3
      {"%.3g", {real_arg(999.9996)}, "1000"},  // f style chosen before rounding; zeros dropped
      {"100%% %c%c", {int_arg('o'), int_arg('k')}, "100% ok"},
      {"%ld %lu %lx", {int_arg(-1), int_arg(-1), int_arg(-1)}, "-1 4294967295 ffffffff"},
      {"%*d|%-*d|%.*f", {int_arg(4), int_arg(7), int_arg(3), int_arg(8), int_arg(1), real_arg(2.25)},
       "   7|8  |2.3"},
  };
  for (const Case& c : cases) {
    Printed printed = print(c.format, c.values);
    EXPECT_EQ(printed.text, c.expected) << c.format;
    EXPECT_EQ(printed.count, int(std::strlen(c.expected))) << c.format;
  }
}

// One random conversion in the domain where the engine and C agree, with
// glibc's text for it.
struct Conversion {
  std::string format;    // the engine's
  std::string expected;  // glibc's
  std::vector<ScriptValue> values;
};

class RandomConversions {
 public:
  explicit RandomConversions(uint32_t seed) : random_(seed) {}

  Conversion next(const std::function<ScriptPointer(std::string_view)>& make_text) {
    static const char conversions[] = "diuoxXbcseEfgG";
    char conversion = conversions[pick(sizeof conversions - 1)];
    bool integer = std::strchr("diuoxXb", conversion) != nullptr;
    bool real = std::strchr("eEfgG", conversion) != nullptr;
    bool left = coin(), plus = false, zero = false, alternate = false;
    if (conversion == 'd' || conversion == 'i' || real)
      plus = coin();
    if (integer || real)
      zero = coin();
    int width = coin() ? int(pick(24)) : -1;
    int precision = -1;
    if (conversion != 'c' && conversion != 'b' && coin())
      precision = int(pick(real ? 18 : 12));
    // The engine pads an integer field that has a precision with zeros: keep
    // precision with width only when the field is left-justified.
    if (integer && precision >= 0 && width > 0 && !left)
      precision = -1;
    bool star_width = width >= 0 && pick(4) == 0;
    bool star_precision = precision >= 0 && pick(4) == 0;
    bool long_length = integer && coin();

    Conversion result;
    uint32_t word = random_word();
    double number = random_real();
    std::string shown;  // the string of %s
    if (conversion == 'o' || conversion == 'x' || conversion == 'X')
      alternate = word != 0 && (conversion != 'o' || precision < 0) && pick(3) == 0;
    if (precision == 0 && word == 0)
      word = 1;  // %.0d of 0 prints 0 here, nothing in C
    if (conversion == 'c')
      word = uint32_t(' ' + 1 + pick(94));
    if (conversion == 's') {
      size_t length = pick(20);
      for (size_t i = 0; i < length; i++)
        shown += char(' ' + 1 + pick(94));
    }
    if (real)
      for (int guard = 0; guard < 100; guard++) {
        char style = conversion == 'f' ? 'f' : 'e';
        int p = precision < 0 ? 6 : precision;
        if (conversion == 'g' || conversion == 'G') {
          double m = std::fabs(number);
          style = m != 0 && (std::log10(m) < -4 || std::log10(m) >= p) ? 'e' : 'f';
        }
        if (!exact_tie(number, style, p))
          break;
        number = random_real();
      }

    std::string flags;
    if (left) flags += '-';
    if (plus) flags += '+';
    if (zero) flags += '0';
    if (alternate) flags += '#';
    std::string engine = "%" + flags;
    std::string host = "%" + flags;
    if (star_width) {
      engine += '*';
      bool negative = coin();
      result.values.push_back(int_arg(negative ? -width : width));
      if (negative && !left)
        host = "%-" + flags;
      host += std::to_string(width);
    } else if (width >= 0) {
      engine += std::to_string(width);
      host += std::to_string(width);
    }
    if (precision >= 0) {
      engine += star_precision ? ".*" : "." + std::to_string(precision);
      host += "." + std::to_string(precision);
      if (star_precision)
        result.values.push_back(int_arg(precision));
    }
    if (long_length)
      engine += 'l';
    engine += conversion;
    bool host_left = left || host.find('-') != std::string::npos;

    if (integer) {
      result.values.push_back(int_arg(int32_t(word)));
      host += conversion;
      result.expected = conversion == 'd' || conversion == 'i' ? glibc(host, int32_t(word))
                                                              : glibc(host, word);
    } else if (conversion == 'c') {
      result.values.push_back(int_arg(int32_t(word)));
      result.expected = glibc(host + 'c', int(word));
    } else if (conversion == 's') {
      result.values.push_back(pointer_arg(make_text(shown)));
      result.expected = glibc(host + 's', shown.c_str());
    } else {
      result.values.push_back(real_arg(number));
      if (conversion == 'g' || conversion == 'G')
        result.expected = pad_number(part_general(number, precision < 0 ? 6 : precision, conversion == 'G', plus),
                                     size_t(width < 0 ? 0 : width), host_left, zero);
      else
        result.expected = glibc(host + conversion, number);
    }
    result.format = engine;
    return result;
  }

  std::string literal() {
    std::string text;
    size_t length = pick(6);
    for (size_t i = 0; i < length; i++) {
      char c = char(' ' + pick(95));
      if (c == '%')
        text += "%%";
      else
        text += c;
    }
    return text;
  }

 private:
  bool coin() { return random_() & 1; }
  size_t pick(size_t n) { return size_t(random_() % n); }

  uint32_t random_word() {
    static const uint32_t special[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 255, 256, 1000000};
    if (pick(4) == 0)
      return special[pick(sizeof special / sizeof special[0])];
    return random_() >> pick(32);
  }

  double random_real() {
    static const double special[] = {0.0, -0.0, 0.5, 1.0, 9.5, 99.99, 1e300, -1e300, 1e-300, 4.9e-324,
                                     1.7976931348623157e308, 123456789.0, 0.1, 1e21, 1e-5,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN()};
    if (pick(6) == 0)
      return special[pick(sizeof special / sizeof special[0])];
    double mantissa = std::uniform_real_distribution<double>(-10, 10)(random_);
    return mantissa * std::pow(10.0, int(pick(41)) - 20);
  }

  std::mt19937 random_;
};

TEST_F(FormatOutput, RandomFormatsEqualGlibc) {
  RandomConversions random(20240611);
  std::mt19937 shape(7);
  int compared = 0;
  for (int round = 0; round < 4000; round++) {
    std::string format, expected;
    ArgumentList values;
    int pieces = 1 + int(shape() % 4);
    for (int piece = 0; piece < pieces; piece++) {
      std::string literal = random.literal();
      format += literal;
      std::string unescaped;
      for (size_t i = 0; i < literal.size(); i++) {
        unescaped += literal[i];
        if (literal[i] == '%')
          i++;
      }
      expected += unescaped;
      Conversion conversion = random.next([&](std::string_view content) { return text(content); });
      format += conversion.format;
      expected += conversion.expected;
      for (const ScriptValue& value : conversion.values)
        values.add(value);
      compared++;
    }
    Printed printed = print(format, values);
    ASSERT_EQ(printed.text, expected) << "format \"" << format << "\"";
    ASSERT_EQ(printed.count, int(expected.size())) << format;
  }
  EXPECT_GT(compared, 9000);
}

// Where the engine differs from C on purpose; glibc's text is printed beside
// each so the difference shows.
TEST_F(FormatOutput, DifferencesFromC) {
  const ScriptPointer two = text("ab");
  struct Case {
    const char* difference;
    const char* format;
    ScriptValue value;
    const char* engine;
    std::string c;
  };
  const Case cases[] = {
      {"+ signs every text that does not begin with -", "%+u", int_arg(5), "+5", glibc("%+u", 5u)},
      {"+ signs every text that does not begin with -", "%+x", int_arg(255), "+ff", glibc("%+x", 255u)},
      {"+ signs every text that does not begin with -", "%+s", pointer_arg(two), "+ab", glibc("%+s", "ab")},
      {"# always prefixes, also 0", "%#x", int_arg(0), "0x0", glibc("%#x", 0u)},
      {"# always prefixes, also 0", "%#o", int_arg(0), "00", glibc("%#o", 0u)},
      {"# prefixes octal digits that a precision padded", "%#.4o", int_arg(8), "00010", glibc("%#.4o", 8u)},
      {"an integer precision pads the field with zeros", "%6.3d", int_arg(7), "000007", glibc("%6.3d", 7)},
      {"an integer precision pads the field with zeros", "%6.3d", int_arg(-7), "-00007", glibc("%6.3d", -7)},
      {"a precision never shortens the text", "%.0d", int_arg(0), "0", glibc("%.0d", 0)},
      {"h and L are skipped", "%hd", int_arg(70000), "70000", glibc("%hd", 70000)},
      {"h and L are skipped", "%hhu", int_arg(300), "300", glibc("%hhu", 300u)},
      {"a null %s prints nothing", "[%s]", pointer_arg({0, 0, 0}), "[]", glibc("[%s]", static_cast<char*>(nullptr))},
      {"%p is bare hexadecimal", "%p", pointer_arg({0x10000040, 0, 0}), "10000040", glibc("%p", reinterpret_cast<void*>(0x10000040))},
      {"0 pads strings with zeros", "%05s", pointer_arg(two), "000ab", glibc("%05s", "ab")},
      {"a precision caps %c", "[%.0c]", int_arg('x'), "[]", glibc("[%.0c]", 'x')},
      {"a precision caps %b", "%.2b", int_arg(5), "10", glibc("%.2b", 5u)},
      {"a blank is not a flag: the rest is written as it stands", "% d|", int_arg(5), " d|", glibc("% d|", 5)},
      {"%g counts the precision after the point", "%g", real_arg(3.14159265), "3.141593", glibc("%g", 3.14159265)},
      {"%g counts the precision after the point", "%g", real_arg(0.000123456), "0.000123", glibc("%g", 0.000123456)},
      {"%g of 0 with a precision of at most 1 is e style", "%.1g", real_arg(0.0), "0e+00", glibc("%.1g", 0.0)},
      {"# with f keeps no point", "%#.0f", real_arg(3.0), "3", glibc("%#.0f", 3.0)},
      {"halfway digits round up", "%.0f", real_arg(2.5), "3", glibc("%.0f", 2.5)},
      {"halfway digits round up", "%.2f", real_arg(0.125), "0.13", glibc("%.2f", 0.125)},
      {"halfway digits round up", "%.0e", real_arg(-2.5), "-3e+00", glibc("%.0e", -2.5)},
      {"halfway digits round up", "%.0f", real_arg(0.5), "1", glibc("%.0f", 0.5)},
      {"no F conversion: the rest is written as it stands", "%F and %d", real_arg(1.0), "F and %d", glibc("%F and %%d", 1.0)},
  };
  for (const Case& c : cases) {
    ArgumentList values{c.value};
    Printed printed = print(c.format, values);
    EXPECT_EQ(printed.text, c.engine) << c.difference << ": " << c.format << " (C gives \"" << c.c << "\")";
    EXPECT_NE(printed.text, c.c) << c.difference << ": " << c.format << " is no difference";
  }
}

TEST_F(FormatOutput, ZerosNeverFollowTheTextAndGoAfterTheSign) {
  // Zero padding that went wherever the padding goes would print these as
  // 000-7, 70000 and 000x00ff; the sign and prefix come first and trailing
  // padding is blank, as in C.
  struct Case {
    const char* format;
    int32_t value;
    const char* expected;
  };
  const Case cases[] = {
      {"%05d", -7, "-0007"},     {"%-05d", 7, "7    "},      {"%#08x", 255, "0x0000ff"},
      {"%+06d", 7, "+00007"},    {"%|06d", 7, "007   "},     {"%-6.3d", -7, "-007  "},
      {"%08.3x", 255, "000000ff"}, {"%#08o", 8, "00000010"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(print(c.format, {int_arg(c.value)}).text, c.expected) << c.format;
  EXPECT_EQ(print("%-07.2f|", {real_arg(-1.5)}).text, "-1.50  |");
  EXPECT_EQ(print("%08.2f", {real_arg(-1.5)}).text, "-0001.50");
  EXPECT_EQ(print("%08f", {real_arg(-INFINITY)}).text, "    -inf");
}

TEST_F(FormatOutput, CentringFlags) {
  const ScriptPointer two = text("ab");
  struct Case {
    const char* format;
    ScriptValue value;
    const char* expected;
  };
  const Case cases[] = {
      {"[%|7s]", pointer_arg(two), "[  ab   ]"},   // the odd blank goes after
      {"[%|6s]", pointer_arg(two), "[  ab  ]"},
      {"[%|2s]", pointer_arg(two), "[ab]"},
      {"[%|7d]", int_arg(-12), "[  -12  ]"},
      {"[%|+7d]", int_arg(12), "[  +12  ]"},
      {"[%!9.2f]", real_arg(3.25), "[   3.25  ]"},     // the point at the field's centre (4)
      {"[%!9.2f]", real_arg(-123.25), "[-123.25  ]"},  // as far as the text allows
      {"[%!9.1f]", real_arg(1234.5), "[1234.5   ]"},
      {"[%!9.3e]", real_arg(1.5), "[1.500e+00]"},
      {"[%!6d]", int_arg(42), "[    42]"},             // no point: padding before
  };
  for (const Case& c : cases)
    EXPECT_EQ(print(c.format, {c.value}).text, c.expected) << c.format;
}

TEST_F(FormatOutput, LargeValuesAndLongFieldsFitTheEngine) {
  // The old 128-byte number buffer: %f of 1e300 has 301 digits.
  EXPECT_EQ(print("%f", {real_arg(1e300)}).text, glibc("%f", 1e300));
  EXPECT_EQ(print("%.60f", {real_arg(-1.7976931348623157e308)}).text, glibc("%.60f", -1.7976931348623157e308));
  EXPECT_EQ(print("%.80e", {real_arg(4.9e-324)}).text, glibc("%.80e", 4.9e-324));
  EXPECT_EQ(print("%.1074f", {real_arg(4.9e-324)}).text.size(), glibc("%.1074f", 4.9e-324).size());
  // Widths and precisions beyond the field limit count as the limit.
  EXPECT_EQ(print("%99999999999d", {int_arg(1)}).count, FORMAT_FIELD_LIMIT);
  EXPECT_EQ(print("%*d", {int_arg(INT32_MIN), int_arg(1)}).count, FORMAT_FIELD_LIMIT);
  Printed precise = print("%.9999f", {real_arg(0.1)});
  EXPECT_EQ(precise.count, 2 + FORMAT_FIELD_LIMIT);
  EXPECT_EQ(precise.text, glibc("%.4096f", 0.1));
  EXPECT_EQ(print("%.99999d", {int_arg(5)}).count, FORMAT_FIELD_LIMIT);
}

TEST_F(FormatOutput, SprintfStopsAtTheRoomOfItsDestination) {
  // Bounded: at most room - 1 characters and the terminator, nothing after.
  ScriptPointer eight = block(12);
  std::memset(bytes(eight), '#', 12);
  ScriptPointer inner = {eight.address + 2, eight.address + 2, eight.address + 10};
  Printed cut = print_into(inner, "%s-%d", {pointer_arg(text("abcdef")), int_arg(12345)});
  EXPECT_EQ(cut.count, 7);
  EXPECT_EQ(bytes_at(eight, 12), std::string("##abcdef-\0##", 12));

  // Unbounded: 254 characters and the terminator.
  ScriptPointer big = block(400);
  std::memset(bytes(big), '#', 400);
  Printed unbounded = print_into(unbounded_pointer(big.address), "%300d", {int_arg(1)});
  EXPECT_EQ(unbounded.count, 254);
  EXPECT_EQ(bytes(big)[254], 0);
  EXPECT_EQ(bytes(big)[255], '#');

  // Unsafe: up to the end of the script region.
  Printed unsafe = print_into(unsafe_pointer(big.address), "%300d", {int_arg(1)});
  EXPECT_EQ(unsafe.count, 300);

  // A pointer outside its own bounds is refused: it gets nothing, and the
  // refusal (which stops a run) is no empty string.
  ScriptPointer outside = {big.address + 20, big.address, big.address + 10};
  messages().clear();
  const std::string before = bytes_at(big, 400);
  EXPECT_EQ(print_into(outside, "x", {}).count, 0);
  EXPECT_EQ(bytes_at(big, 400), before);
  EXPECT_EQ(messages(), "");
}

TEST_F(FormatOutput, EmptyResultLeavesTheDestinationAndSendsAMessage) {
  ScriptPointer destination = text("keep");
  for (const char* format : {"", "%s"}) {
    messages().clear();
    Printed printed = print_into(destination, format, {pointer_arg(text(""))});
    EXPECT_EQ(printed.count, 0);
    EXPECT_EQ(printed.text, "keep");
    EXPECT_EQ(messages(), "sprintf creating an empty string\n");
  }
  EXPECT_EQ(print("%d", {}).text, "0");  // a missing argument reads as 0
}

TEST_F(FormatOutput, CountStoreGoesOnlyWhereAnIntFits) {
  ScriptPointer count = block(4);
  EXPECT_EQ(print("abc%n%d", {pointer_arg(count), int_arg(5)}).text, "abc5");
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(count)), 3);

  ScriptPointer small = block(8);
  std::memset(bytes(small), '#', 8);
  ScriptPointer two = {small.address + 2, small.address + 2, small.address + 4};
  EXPECT_EQ(print("abc%n!", {pointer_arg(two)}).text, "abc!");
  EXPECT_EQ(bytes_at(small, 8), "########");
  EXPECT_EQ(print("%n", {pointer_arg(unsafe_pointer(0x10))}).count, 0);  // outside the region
}

TEST_F(FormatOutput, TheSinkStopsTheEngine) {
  struct Limited final : FormatSink {
    std::string text;
    bool put(char c) override {
      if (text.size() == 5)
        return false;
      text += c;
      return true;
    }
  } sink;
  ArgumentList values{int_arg(123456)};
  EXPECT_EQ(format_output(sink, "ab%dcd", values, 0), 5);
  EXPECT_EQ(sink.text, "ab123");
}

}  // namespace

// Output into the script's own format or argument reads each character as it
// writes the one before: text that the output overtakes is read as written,
// never copied as a block from bytes it overlaps.
TEST_F(FormatOutput, OutputOverlappingItsTextIsReadAsItIsWritten) {
  ScriptPointer buffer = block(16);
  std::memcpy(bytes(buffer), "abcd", 4);
  ScriptPointer ahead = {buffer.address + 1, buffer.address, buffer.address + 16};
  ArgumentList arguments;
  arguments.add(ahead).add(text("%s")).add(buffer);
  EXPECT_EQ(stdio_sprintf(arguments.arguments()).i[0], 4);
  EXPECT_EQ(bytes_at(buffer, 6), std::string("aaaaa\0", 6));

  // The format itself overtaken: its own bytes, as they are rewritten.
  ScriptPointer format = block(16);
  std::memcpy(bytes(format), "xy%dz", 5);
  ScriptPointer over = {format.address + 1, format.address, format.address + 16};
  ArgumentList into_format;
  into_format.add(over).add(format).add_integer(7);
  EXPECT_EQ(stdio_sprintf(into_format.arguments()).i[0], 5);
  EXPECT_EQ(bytes_at(format, 7), std::string("xxxxxx\0", 7));
}
