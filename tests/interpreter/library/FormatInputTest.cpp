// The formatted-input engine through sscanf, and the number conversions it
// and atoi, atol and atof rest on, against a gcc -m32 build of glibc (int
// and long of 32 bits, as scripts have them): tables with overflow and
// garbage, the engine's own conversions and differences from C (named, each
// with the oracle's answer beside it), and stores bounded by their
// destinations.
#include "LibraryFixture.h"
#include "Oracle32.h"

#include "interpreter/library/format_input.h"
#include "interpreter/library/number_conversion.h"
#include "interpreter/library/stdio_library.h"
#include "interpreter/library/stdlib_library.h"

#include <cinttypes>
#include <cmath>

namespace {

// scan passes this many destinations whatever the format asks for, so a case may convert up to ten
// values.
constexpr int kDestinations = 10;
constexpr uint32_t kDestinationSize = 64;
// Bytes of each destination that are compared. Anything stored beyond the first 32 of the 64 would
// go unnoticed.
constexpr size_t kShown = 32;

// The outcome of one scan in a form both sides can produce. Comparing raw bytes covers ints, reals
// and texts alike.
struct Scanned {
  int result;
  std::string destinations[kDestinations];  // the first 32 bytes of each, hex
};

std::string hex_bytes(const char* bytes, size_t size) {
  return oracle32::hex(std::string_view(bytes, size));
}

// Splits an answer made of a decimal result followed by ten runs of 64 hex digits with blanks
// between them. All ten runs must be there: substr throws if the text ends before one begins.
Scanned parse_oracle(const std::string& answer) {
  Scanned scanned{};
  char* rest = nullptr;
  scanned.result = int(std::strtol(answer.c_str(), &rest, 10));
  std::string tail(rest);
  size_t at = 0;
  for (std::string& destination : scanned.destinations) {
    at = tail.find_first_not_of(' ', at);
    destination = tail.substr(at, 2 * kShown);
    at += 2 * kShown;
  }
  return scanned;
}

class FormatInput : public LibraryFixture {
 protected:
  // Runs the engine with the arguments in sscanf's order: input, format, then the destinations.
  // Each call takes new blocks, so no case sees what another stored.
  Scanned scan(const std::string& format, const std::string& input) {
    ArgumentList arguments;
    arguments.add(text(input)).add(text(format));
    ScriptPointer destinations[kDestinations];
    for (ScriptPointer& destination : destinations) {
      destination = block(kDestinationSize);
      arguments.add(destination);
    }
    Scanned scanned;
    scanned.result = stdio_sscanf(arguments).i[0];
    for (int i = 0; i < kDestinations; i++)
      scanned.destinations[i] = hex_bytes(bytes(destinations[i]), kShown);
    return scanned;
  }

  // Rebuilds an int from the first four bytes, lowest byte first, by starting at the highest:
  // "08000000" gives 8.
  int32_t scanned_int(const Scanned& scanned, int index) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
      value = value * 256 + uint32_t(std::stoul(scanned.destinations[index].substr(2 * i, 2), nullptr, 16));
    return int32_t(value);
  }
};

// Holds no expected value, since that comes from the oracle. A new case needs just a format and an
// input, using no more than ten destinations.
struct ScanCase {
  const char* format;
  const char* input;
};

TEST_F(FormatInput, ConversionsEqualThe32BitLibrary) {
  SKIP_WITHOUT_RUN32();
  const ScanCase cases[] = {
      // integers: signs, limits, overflow, garbage
      {"%d", "42"}, {"%d", "-42"}, {"%d", "+7"}, {"%d", "  \t\n12"}, {"%d", "2147483647"},
      {"%d", "2147483648"}, {"%d", "-2147483648"}, {"%d", "-2147483649"},
      {"%d", "99999999999999999999999"}, {"%d", "-99999999999999999999999"}, {"%d", "abc"},
      {"%d", ""}, {"%d", "   "}, {"%d", "12abc"}, {"%d", "-"}, {"%d", "+"}, {"%d", "0"}, {"%d", "-0"},
      {"%ld", "3000000000"}, {"%i", "017"}, {"%i", "-12"},
      {"%u", "4294967295"}, {"%u", "4294967296"}, {"%u", "-1"}, {"%u", "-4294967295"},
      {"%u", "-4294967296"}, {"%u", "99999999999999999999"},
      {"%x", "ff"}, {"%x", "0xff"}, {"%X", "0XFFFFFFFF"}, {"%x", "100000000"}, {"%x", "-1"},
      {"%x", "g"}, {"%o", "777"}, {"%o", "8"}, {"%o", "-7"}, {"%o", "40000000000"},
      {"%hd", "70000"}, {"%hd", "-1"}, {"%hu", "65535"}, {"%hx", "12345"},
      {"%p", "10000040"}, {"%p", "0x7fff"},
      // widths
      {"%2d%3d", "12345"}, {"%1d%d", "-5"}, {"%3x", "0xfff"}, {"%4s%s", "abcdefgh"},
      // reals
      {"%f", "3.25"}, {"%f", "-1e10"}, {"%f", "1e39"}, {"%f", "1e-50"}, {"%f", ".5"}, {"%f", "5."},
      {"%f", "1e"}, {"%f%s", "1e+x"}, {"%f%s", "100ergs"}, {"%f", "abc"}, {"%f", "-.e5"},
      {"%f", "0.1"}, {"%e", "-2.5E-3"}, {"%g", "6.02e23"}, {"%E", "+1.5"}, {"%G", "7"},
      {"%lf", "3.14159265358979"}, {"%lf", "1e308"}, {"%lf", "1e309"}, {"%lf", "4.9e-324"},
      {"%lf", "2.4e-324"}, {"%lf", "123456789012345678901234567890"}, {"%le", "-0"},
      {"%5f", "1234567"}, {"%3lf%d", "1.25"},
      // texts
      {"%s", "hello world"}, {"%s", "  spaced"}, {"%s", ""}, {"%5s", "abcdefgh"}, {"%s%s", "a b"},
      {"%c", "x"}, {"%c", " y"}, {"%3c", "abcdef"}, {"%3c", "ab"}, {"%c%c", "a"},
      {"%[abc]", "abcabd"}, {"%[^,],%d", "name,5"}, {"%[]x]", "]]x]a"}, {"%[^\n]", "a line\nnext"},
      {"%2[ab]", "abab"}, {"%[^]]", "ab]c"},
      // literals, blanks, counts
      {"%d %d", "1 2"}, {"%d %d", "1"}, {"%d %d", "1 x"}, {"%d,%d", "1,2"}, {"%d,%d", "1;2"},
      {"x%d", "x5"}, {"x%d", "y5"}, {"x%d", ""}, {"%d%n", "123"}, {"%d %n", "12   "},
      {"%n", ""}, {"%d%hn", "1234"}, {" %d", "  8"}, {"%d %s %c", "3 word !"},
      {"%d%d%d%d%d%d%d%d%d%d", "1 2 3 4 5 6 7 8 9 10"}, {"%y", "1"},
  };
  // The questions go to the oracle in one batch, and answers[i] belongs to cases[i]. Formats and
  // inputs travel as hex because they contain blanks and line ends, which would break up a
  // request.
  std::vector<std::string> requests;
  for (const ScanCase& c : cases)
    requests.push_back(std::string("sscanf ") + oracle32::hex(c.format) + " " + oracle32::hex(c.input));
  std::vector<std::string> answers = oracle32::ask(requests);
  for (size_t i = 0; i < std::size(cases); i++) {
    Scanned expected = parse_oracle(answers[i]);
    Scanned got = scan(cases[i].format, cases[i].input);
    EXPECT_EQ(got.result, expected.result) << cases[i].format << " on \"" << cases[i].input << "\"";
    // Compares the destinations a format does not reach as well, so a store that C would not make
    // also fails the case.
    for (int d = 0; d < kDestinations; d++)
      EXPECT_EQ(got.destinations[d], expected.destinations[d])
          << cases[i].format << " on \"" << cases[i].input << "\", destination " << d;
  }
}

// The engine's own rules where C differs; the oracle's answer shows C's.
TEST_F(FormatInput, DifferencesFromC) {
  SKIP_WITHOUT_RUN32();
  // Here result and first are the engine's own values, written out because the oracle gives
  // different ones.
  struct Case {
    const char* difference;
    const char* format;
    const char* input;
    int result;
    // 0 also stands for a destination left untouched, as after "inf", or holding an empty text.
    int32_t first;  // the first destination as an int
  };
  // Some rows need tracing. "%b%d" on "1021" takes the binary digits 10 as 2 and leaves 21 for %d.
  // "[a-z]" is the set of a, - and z, so b matches nothing and an empty text is stored and
  // counted. "%x%s" on "0xg" converts the 0 and leaves "xg" for the text.
  const Case cases[] = {
      {"%d reads a leading 0 as octal", "%d", "010", 1, 8},
      {"%i has no hexadecimal prefix", "%i", "0x1A", 1, 0},
      {"the text after the converted part is given back", "%x%s", "0xg", 2, 0},
      {"a suppressed conversion still counts", "%*d %d", "1 2", 2, 2},
      {"a suppressed conversion still counts", "%*s %d", "skip 5", 2, 5},
      {"a suppressed conversion still counts", "%*3c%d", "abc7", 2, 7},
      {"a suppressed conversion still counts", "%*[ab]%d", "ab9", 2, 9},
      {"%% reads nothing", "%%%d", "%5", 0, 0},
      {"a scan set has no ranges", "%[a-z]", "b-c", 1, 0},
      {"a scan set matching nothing stores an empty text", "%[abc]%d", "x", 1, 0},
      {"no inf or nan", "%f", "inf", 0, 0},
      {"no hexadecimal floating text", "%lf%s", "0x1p3", 2, 0},
      {"%b reads binary", "%b", "1011", 1, 11},
      {"%b reads binary", "%b%d", "1021", 2, 2},
  };
  std::vector<std::string> requests;
  for (const Case& c : cases)
    requests.push_back(std::string("sscanf ") + oracle32::hex(c.format) + " " + oracle32::hex(c.input));
  std::vector<std::string> answers = oracle32::ask(requests);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    Scanned got = scan(c.format, c.input);
    Scanned glibc = parse_oracle(answers[i]);
    std::string label = std::string(c.difference) + ": " + c.format + " on \"" + c.input + "\"";
    EXPECT_EQ(got.result, c.result) << label;
    EXPECT_EQ(scanned_int(got, 0), c.first) << label;
    // Guards the table itself: a row fails once the engine and glibc agree on the result and the
    // first two destinations. The second is included because some differences show up there, in
    // what is left for the next conversion.
    EXPECT_TRUE(got.result != glibc.result || got.destinations[0] != glibc.destinations[0] ||
                got.destinations[1] != glibc.destinations[1])
        << label << " is no difference";
  }
}

// Asks no oracle, so unlike the table tests these expectations hold on their own.
TEST_F(FormatInput, ExamplesOfTheEngine) {
  EXPECT_EQ(scan("%d %s", "12 abc").result, 2);
  Scanned octal = scan("%d", "010");
  EXPECT_EQ(scanned_int(octal, 0), 8);
  EXPECT_EQ(scanned_int(scan("%d", "-010"), 0), -10);  // the first character is '-'
  Scanned wide = scan("%Lf", "2.5");  // long double is double
  EXPECT_EQ(wide.result, 1);
  // The eight bytes of 2.5 as a double, 0x4004000000000000, lowest byte first.
  EXPECT_EQ(wide.destinations[0].substr(0, 16), "0000000000000440");
  // Input that ends before the first conversion gives -1, not 0.
  EXPECT_EQ(scan("%d", "").result, -1);
  EXPECT_EQ(scan("%d%*n %d", "1 2").result, 2);  // %n never counts, suppressed or not
  Scanned text = scan("%d %s", "12 abc");
  // The trailing "00" checks that the terminator was stored too.
  EXPECT_EQ(text.destinations[1].substr(0, 8), oracle32::hex("abc") + "00");
}

TEST_F(FormatInput, StoresStayInsideTheirDestinations) {
  ScriptPointer guarded = block(16);
  std::memset(bytes(guarded), '#', 16);
  // A pointer made of its address and the two ends of the range it may touch. This one allows
  // bytes 4 to 7 of the block, so the '#' bytes on either side reveal a store outside it.
  ScriptPointer four = {guarded.address + 4, guarded.address + 4, guarded.address + 8};
  ScriptPointer number = block(4);
  // Passes two destinations even when the format uses one; the spare is simply not reached.
  auto scan_into = [&](const char* format, const char* input, ScriptPointer first, ScriptPointer second) {
    ArgumentList arguments;
    arguments.add(text(input)).add(text(format)).add(first).add(second);
    return stdio_sscanf(arguments).i[0];
  };
  // A text keeps what fits with its terminator and consumes the rest.
  EXPECT_EQ(scan_into("%s %d", "abcdefgh 42", four, number), 2);
  // The length is given explicitly because the expected text contains a 0 byte, where a plain
  // literal would end.
  EXPECT_EQ(bytes_at(guarded, 16), std::string("####abc\0########", 16));
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(number)), 42);
  // Refilled before each new check, or bytes from the previous store could pass for this one's.
  std::memset(bytes(guarded), '#', 16);
  // %6c consumes six characters but stores the four that fit, without a terminator, and %d then
  // goes on at the 7.
  EXPECT_EQ(scan_into("%6c%d", "abcdef7", four, number), 2);
  EXPECT_EQ(bytes_at(guarded, 16), "####abcd########");
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(number)), 7);
  std::memset(bytes(guarded), '#', 16);
  EXPECT_EQ(scan_into("%[abcdefgh]%d", "abcdefgh9", four, number), 2);
  EXPECT_EQ(bytes_at(guarded, 16), std::string("####abc\0########", 16));

  // A number whose destination cannot hold it ends the engine.
  ScriptPointer two = {guarded.address + 4, guarded.address + 4, guarded.address + 6};
  std::memset(bytes(guarded), '#', 16);
  // An int needs four bytes and two are allowed, so the scan stops at once: the result is 0 and
  // number is not reached either.
  EXPECT_EQ(scan_into("%d %d", "1 2", two, number), 0);
  EXPECT_EQ(scan_into("%lf", "1.5", four, number), 0);
  // Checked after both refused stores, so neither left part of a number behind.
  EXPECT_EQ(bytes_at(guarded, 16), "################");
  // A short does fit into two bytes: 513 is 0x0201, stored as 01 02, and the scan goes on to the
  // second number.
  EXPECT_EQ(scan_into("%hd %d", "513 2", two, number), 2);
  EXPECT_EQ(bytes_at(guarded, 8), std::string("####\x01\x02##", 8));
  // Null, outside the region, and outside its own bounds.
  EXPECT_EQ(scan_into("%d", "5", ScriptPointer{}, number), 0);
  EXPECT_EQ(scan_into("%s", "abc", unsafe_pointer(0x100), number), 0);
  // The address lies inside the block but past the end of its own range at byte 8, so belonging to
  // the same block is not enough to permit a store.
  ScriptPointer past = {guarded.address + 12, guarded.address, guarded.address + 8};
  EXPECT_EQ(scan_into("%s", "abc", past, number), 0);
  EXPECT_EQ(scan_into("%n", "abc", past, number), 0);
  EXPECT_EQ(bytes(guarded)[12], '#');
}

TEST_F(FormatInput, LongNumbersAndWordsAreRead) {
  std::string digits(10000, '7');
  ScriptPointer number = block(4);
  ArgumentList arguments;
  // Both conversions store into the same block, so the value checked below is the second one, also
  // saturated. The 5 after the blank is never reached.
  arguments.add(text(digits + " 5")).add(text("%d %d")).add(number).add(number);
  // The first SCAN_NUMBER_LIMIT digits make one saturated number, the rest
  // the next.
  EXPECT_EQ(stdio_sscanf(arguments).i[0], 2);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(number)), INT32_MAX);

  ScriptPointer word = block(8);
  ArgumentList long_word;
  // The block of 8 keeps seven letters and the terminator. The other letters must still be
  // consumed, otherwise %d would meet a w and not the 3.
  long_word.add(text(std::string(100000, 'w') + " 3")).add(text("%s %d")).add(word).add(number);
  EXPECT_EQ(stdio_sscanf(long_word).i[0], 2);
  EXPECT_EQ(string_at(word), "wwwwwww");
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(number)), 3);
}

TEST_F(FormatInput, CharactersReadAheadGoBackToTheSource) {
  // A source whose next shows how many characters the engine has really used up.
  struct Recorder final : ScanSource {
    std::string text;
    size_t next = 0;
    // The cast keeps bytes above 127 from looking like the -1 that marks the end. At the end next
    // does not move, so an end must not be given back.
    int get() override { return next < text.size() ? static_cast<unsigned char>(text[next++]) : -1; }
    // Steps back by one and ignores the character passed in.
    void unget(int) override { next--; }
  } source;
  source.text = "12abc rest";
  ScriptPointer number = block(4);
  ArgumentList values{pointer_arg(number)};
  EXPECT_EQ(format_input(source, "%d", values, 0), 1);
  // The a had to be read to find the end of the number; once it is given back, two characters are
  // used.
  EXPECT_EQ(source.next, 2u);
  source.next = 0;
  source.text = "0x";
  // The x could begin a prefix but no digit follows, so it goes back and just the 0 counts as
  // read.
  EXPECT_EQ(format_input(source, "%x", values, 0), 1);
  EXPECT_EQ(source.next, 1u);
}

// strtol and strtoul of a 32-bit long, atoi and atol: the oracle's values,
// ends and range errors.
TEST_F(FormatInput, IntegerConversionsEqualThe32BitLibrary) {
  SKIP_WITHOUT_RUN32();
  const char* texts[] = {
      "0", "1", "-1", "+1", "  42", "\t-42x", "2147483647", "2147483648", "-2147483648",
      "-2147483649", "4294967295", "4294967296", "-4294967295", "-4294967296",
      "18446744073709551615", "18446744073709551616", "-18446744073709551616",
      "99999999999999999999999999", "0x7fffffff", "0x80000000", "0xFFFFFFFF", "0x100000000",
      "-0x80000000", "-0x80000001", "0x", "0xg", "0X1f", "017", "08", "0b101", "z", "zz",
      "", " ", "-", "+-1", "- 1", "1e5", "12 34", "  +0", "\n\v\f\r 9", "100000000000",
      "777777777777", "11111111111111111111111111111111", "111111111111111111111111111111111",
  };
  // Base 0 lets the prefix choose the base; 36 accepts letters up to z, which makes "zz" a number
  // there.
  const int bases[] = {0, 2, 8, 10, 16, 36};
  std::vector<std::string> requests;
  // Remembers what requests[i] asked, so both vectors must grow in step. A base of -1 marks atoi
  // and -2 marks atol, neither of which takes a base.
  struct Asked {
    const char* text;
    int base;
    bool unsigned_;
  };
  std::vector<Asked> asked;
  for (const char* text : texts) {
    for (int base : bases)
      for (bool is_unsigned : {false, true}) {
        requests.push_back(std::string(is_unsigned ? "strtoul " : "strtol ") + std::to_string(base) +
                           " " + oracle32::hex(text));
        asked.push_back({text, base, is_unsigned});
      }
    requests.push_back(std::string("atoi ") + oracle32::hex(text));
    asked.push_back({text, -1, false});
    requests.push_back(std::string("atol ") + oracle32::hex(text));
    asked.push_back({text, -2, false});
  }
  std::vector<std::string> answers = oracle32::ask(requests);
  for (size_t i = 0; i < asked.size(); i++) {
    const Asked& a = asked[i];
    std::string label = std::string("\"") + a.text + "\" base " + std::to_string(a.base);
    if (a.base < 0) {
      ScriptValue value = a.base == -1 ? stdlib_atoi(ArgumentList{pointer_arg(text(a.text))})
                                       : stdlib_atol(ArgumentList{pointer_arg(text(a.text))});
      EXPECT_EQ(std::to_string(value.i[0]), answers[i]) << (a.base == -1 ? "atoi " : "atol ") << label;
      // atoi and atol report neither an end nor a range error, so there is nothing more to
      // compare.
      continue;
    }
    const char* end = nullptr;
    bool range = false;
    std::string got;
    if (a.unsigned_)
      got = std::to_string(strtoul32(a.text, &end, a.base, &range));
    else
      got = std::to_string(strtol32(a.text, &end, a.base, &range));
    // Appends the number of characters used and the range flag, to match the answer's form: "12
    // 34" in base 10 gives "12 2 0".
    got += " " + std::to_string(end - a.text) + " " + (range ? "1" : "0");
    EXPECT_EQ(got, answers[i]) << (a.unsigned_ ? "strtoul " : "strtol ") << label;
  }
}

TEST_F(FormatInput, RealConversionsEqualTheLibrary) {
  SKIP_WITHOUT_RUN32();
  // Some texts sit on rounding edges. 9007199254740993 is 2^53 + 1, halfway between two doubles,
  // and 2.4e-324 and 2.5e-324 lie on either side of half the smallest double, so one becomes 0 and
  // the other does not.
  const char* texts[] = {
      "0", "-0", "1", "3.25", "-1e10", "1e308", "1e309", "-1e309", "4.9e-324", "2.4e-324",
      "2.5e-324", "0.1", ".5", "5.", "1e", "1e+", "abc", "inf", "-Infinity", "nan", "0x1p3",
      "  +7.5e-3xyz", "123456789012345678901234567890", "1.7976931348623157e308",
      "2.2250738585072011e-308", "9007199254740993", "0.30000000000000004", "",
  };
  std::vector<std::string> requests;
  for (const char* text : texts)
    requests.push_back(std::string("strtod ") + oracle32::hex(text));
  std::vector<std::string> answers = oracle32::ask(requests);
  for (size_t i = 0; i < std::size(texts); i++) {
    double value = stdlib_atof(ArgumentList{pointer_arg(text(texts[i]))}).d;
    uint64_t bits;
    // The bits are compared, not the values: as doubles -0 would equal 0, and a nan would not even
    // equal itself.
    std::memcpy(&bits, &value, sizeof bits);
    char got[32];
    std::snprintf(got, sizeof got, "%016" PRIx64, bits);
    // The first 16 characters of the answer are the bits of the value; what follows them is not
    // compared.
    EXPECT_EQ(std::string(got), answers[i].substr(0, 16)) << "atof \"" << texts[i] << "\"";
  }
}

TEST_F(FormatInput, ConversionsOfTextsWithoutTerminatorStopAtTheirBounds) {
  ScriptPointer digits = block(8);
  // Copies the eight digits without a terminator, so nothing in the text itself marks an end.
  std::memcpy(bytes(digits), "12345678", 8);
  // The range ends after the fourth digit, so each conversion must yield 1234. Reading on would
  // bring in the 5.
  ScriptPointer four = {digits.address, digits.address, digits.address + 4};
  EXPECT_EQ(stdlib_atoi(ArgumentList{pointer_arg(four)}).i[0], 1234);
  EXPECT_EQ(stdlib_atof(ArgumentList{pointer_arg(four)}).d, 1234.0);
  ScriptPointer number = block(4);
  ArgumentList arguments{pointer_arg(four), pointer_arg(text("%d")), pointer_arg(number)};
  EXPECT_EQ(stdio_sscanf(arguments).i[0], 1);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(number)), 1234);
}

}  // namespace
