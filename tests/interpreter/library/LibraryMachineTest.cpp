// The C library as the machine sees it: every built-in registered under its
// name in its order, and calls through the host-call convention with
// integer, double and pointer arguments (the first argument nearest).
#include "../machine/VmFixture.h"

#include "interpreter/library/math_library.h"
#include "interpreter/library/stdio_library.h"
#include "interpreter/library/stdlib_library.h"
#include "interpreter/library/string_library.h"
#include "interpreter/memory/script_handles.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Calls the C library the way a script does, through the machine's call instructions rather than
// as host functions. SetUp registers the four groups of built-ins; call_named then looks a name
// up, assembles a short program that pushes the handle, the arguments and their count, and runs
// it. Buffers and texts live in script memory, so a test passes their bounded addresses in and
// reads results back from the same blocks.
class LibraryMachine : public VmFixture {
 protected:
  void SetUp() override {
    VmFixture::SetUp();
    // The order of these four calls matters: the registration test expects sequence numbers to
    // rise through stdio, stdlib, math and string.
    register_stdio();
    register_stdlib();
    register_math();
    register_string();
  }

  // Calls the built-in of a name with the argument values (first first).
  ScriptValue call_named(const char* name, std::initializer_list<ScriptValue> arguments) {
    Symbol* symbol = symbol_lookup(NAME_SPACE_ORDINARY, name);
    EXPECT_NE(symbol, nullptr) << name;
    // A fatal assertion cannot be used in a function that returns a value, so a missing name is
    // reported above and the call is skipped here.
    if (symbol == nullptr)
      return ScriptValue{};
    std::vector<ScriptValue> values(arguments);
    ScriptAssembler code;
    code.pointer_const(symbol->value.w[0], 0, 0);
    code.bump(1);
    code.op(OP_LOCAL_RESERVE, int32_t(values.size()), 1);
    // Pushes the last argument first, so the first one ends up nearest. The test comes before the
    // decrement, so an empty list makes no pass although the index is unsigned.
    for (size_t i = values.size(); i-- > 0;) {
      code.op_value(OP_PTR_CONST, values[i]);
      code.op(OP_PUSH_ARG, 0, 0);
    }
    code.int_const(int32_t(values.size()));
    code.op(OP_CALL, 0, 1);
    code.halt();
    return run(code);
  }

  // The three words are the address, the lower bound and the upper bound, which is one past the
  // last byte.
  static ScriptValue pointer(uint32_t address, uint32_t size) {
    return words(address, address, address + size);
  }
  // Copies only the characters; the block's extra last byte serves as the terminator and must
  // already be zero.
  uint32_t text(const std::string& content) {
    uint32_t address = script_block(uint32_t(content.size() + 1));
    std::memcpy(&at<char>(address), content.data(), content.size());
    return address;
  }
  ScriptValue text_value(const std::string& content) {
    return pointer(text(content), uint32_t(content.size() + 1));
  }
};

TEST_F(LibraryMachine, EveryBuiltInIsRegisteredInItsOrder) {
  const std::vector<std::vector<const char*>> groups = {
      {"feof", "ftell", "freopen", "fopen", "fprintf", "sprintf", "fgetc", "fputc", "fputs", "fgets",
       "fread", "fwrite", "fclose", "fscanf", "sscanf", "rename", "fseek"},
      {"malloc", "calloc", "realloc", "free", "atoi", "atof", "atol"},
      {"div", "ldiv", "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "cosh", "sinh", "tanh", "exp",
       "frexp", "ldexp", "log", "log10", "modf", "pow", "sqrt", "ceil", "floor", "fmod"},
      {"memcpy", "memmove", "memcmp", "memset", "strcpy", "strncpy", "strcat", "strncat", "strcmp",
       "strncmp", "strchr", "strcspn", "strlen"},
  };
  // Carried across the groups, so the first name of a group must also come after the last name of
  // the group before.
  int32_t last = 0;
  size_t count = 0;
  for (const auto& group : groups)
    for (const char* name : group) {
      Symbol* symbol = symbol_lookup(NAME_SPACE_ORDINARY, name);
      ASSERT_NE(symbol, nullptr) << name;
      EXPECT_GT(symbol->sequence, last) << name;
      last = symbol->sequence;
      EXPECT_EQ(symbol->level, 1) << name;
      EXPECT_EQ(script_handle_kind(symbol->value.w[0]), SCRIPT_HANDLE_HOST_FUNCTION) << name;
      count++;
    }
  EXPECT_EQ(count, 17u + 7u + 23u + 13u);
}

TEST_F(LibraryMachine, ArgumentsArriveInOrder) {
  uint32_t destination = script_block(64);
  ScriptValue written = call_named(
      "sprintf", {pointer(destination, 64), text_value("%d|%s|%.2f|%c"), words(42), text_value("xy"), real(2.5),
                  words('!')});
  // "42|", "xy|", "2.50|" and "!" make 3 + 3 + 5 + 1 = 12 characters, without the terminator.
  EXPECT_EQ(written.i[0], 12);
  EXPECT_STREQ(&at<char>(destination), "42|xy|2.50|!");
  EXPECT_EQ(call_named("strlen", {pointer(destination, 64)}).i[0], 12);
  // Pins the exact value 1, where the C standard promises only a positive number.
  EXPECT_EQ(call_named("strcmp", {text_value("b"), text_value("a")}).i[0], 1);

  // div returns its structure through the hidden result argument first.
  ScriptValue quotient = call_named("div", {words(0), words(7), words(uint32_t(-2))});
  // The bounds span two 32-bit integers, quotient then remainder. Division truncates toward zero:
  // 7 / -2 gives -3, and 7 - (-3 * -2) leaves 1.
  ASSERT_EQ(quotient.w[2] - quotient.w[1], 8u);
  EXPECT_EQ(at<int32_t>(quotient.w[0]), -3);
  EXPECT_EQ(at<int32_t>(quotient.w[0] + 4), 1);

  ScriptValue block = call_named("malloc", {words(24)});
  EXPECT_NE(block.w[0], 0u);
  EXPECT_EQ(block.w[1], block.w[0]);
  EXPECT_EQ(block.w[2], block.w[0] + 24);
  EXPECT_EQ(call_named("free", {block}).i[0], 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(LibraryMachine, MathPassesThroughToLibm) {
  struct Unary {
    const char* name;
    double (*function)(double);
  };
  const Unary unary[] = {
      {"acos", [](double a) { return std::acos(a); }}, {"asin", [](double a) { return std::asin(a); }},
      {"atan", [](double a) { return std::atan(a); }}, {"cos", [](double a) { return std::cos(a); }},
      {"sin", [](double a) { return std::sin(a); }},   {"tan", [](double a) { return std::tan(a); }},
      {"cosh", [](double a) { return std::cosh(a); }}, {"sinh", [](double a) { return std::sinh(a); }},
      {"tanh", [](double a) { return std::tanh(a); }}, {"exp", [](double a) { return std::exp(a); }},
      {"log", [](double a) { return std::log(a); }},   {"log10", [](double a) { return std::log10(a); }},
      {"sqrt", [](double a) { return std::sqrt(a); }}, {"ceil", [](double a) { return std::ceil(a); }},
      {"floor", [](double a) { return std::floor(a); }},
  };
  struct Binary {
    const char* name;
    double (*function)(double, double);
  };
  const Binary binary[] = {
      {"atan2", [](double a, double b) { return std::atan2(a, b); }},
      {"pow", [](double a, double b) { return std::pow(a, b); }},
      {"fmod", [](double a, double b) { return std::fmod(a, b); }},
  };
  // Comparing bytes tells 0.0 from -0.0. NaNs match whatever their bits, since inputs such as a
  // negative number for sqrt or log produce them.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
  std::mt19937 random(5);
  std::uniform_real_distribution<double> spread(-4, 4);
  for (int round = 0; round < 40; round++) {
    // Round 0 tests zero itself; rounds 3, 6, 9 and so on widen the range to about ±400.
    double a = round == 0 ? 0.0 : spread(random) * (round % 3 == 0 ? 100 : 1);
    double b = round == 1 ? 0.0 : spread(random);
    for (const Unary& f : unary)
      EXPECT_TRUE(same(call_named(f.name, {real(a)}).d, f.function(a))) << f.name << "(" << a << ")";
    for (const Binary& f : binary)
      EXPECT_TRUE(same(call_named(f.name, {real(a), real(b)}).d, f.function(a, b))) << f.name;
    // Exponents run from -20 to 19, negative ones passed as their two's complement word.
    EXPECT_EQ(call_named("ldexp", {real(a), words(uint32_t(round - 20))}).d, std::ldexp(a, round - 20));
  }
  uint32_t exponent = script_block(4);
  // 48 is 0.75 * 2^6, with the fraction kept in [0.5, 1).
  EXPECT_EQ(call_named("frexp", {real(48.0), pointer(exponent, 4)}).d, 0.75);
  EXPECT_EQ(at<int32_t>(exponent), 6);
  uint32_t whole = script_block(8);
  EXPECT_EQ(call_named("modf", {real(-3.25), pointer(whole, 8)}).d, -0.25);
  EXPECT_EQ(at<double>(whole), -3.0);
  // A store that does not fit its pointer is left out; the result stays.
  at<double>(whole) = 7;
  // The bounds leave 4 bytes for an 8-byte double, so the 7 placed there must survive.
  EXPECT_EQ(call_named("modf", {real(2.5), pointer(whole, 4)}).d, 0.5);
  EXPECT_EQ(at<double>(whole), 7.0);
  EXPECT_EQ(call_named("frexp", {real(8.0), words(0)}).d, 0.5);
}

}  // namespace
