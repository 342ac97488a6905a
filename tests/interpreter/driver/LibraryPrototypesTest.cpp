// Every function of the C library that the interpreter registers has the
// prototype a script calls it by, and a script's call gives what glibc
// gives.
#include "DriverFixture.h"

#include "interpreter/compiler/type_nodes.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Tests the builtins from two sides: a walk of the symbol table looks for their prototypes, then
// script calls are set against the same calls made here in C++. The compared scripts go through
// value_of, which also fails on any message, so a call must compile without a warning as well as
// give the right number.
class LibraryPrototypes : public DriverFixture {};

// Gives -1, 0 or 1, since the C standard fixes only the sign of a comparison's result: 5 gives 1 -
// 0, -3 gives 0 - 1.
int sign_of(int v) {
  return (v > 0) - (v < 0);
}

TEST_F(LibraryPrototypes, EveryRegisteredFunctionHasAPrototype) {
  int builtins = 0;
  for (Symbol* chain : symbol_table)
    for (Symbol* s = chain; s; s = s->next) {
      if (!s->type || s->type->code != TYPE_BUILTIN)
        continue;
      builtins++;
      EXPECT_NE(s->type->function_info, nullptr) << s->name;
    }
  // The exact total, 61, keeps the loop from passing because it met too few builtins; registering
  // another function means changing this sum.
  EXPECT_EQ(builtins, 17 + 7 + 23 + 13 + 1);  // the library's groups and out
}

TEST_F(LibraryPrototypes, ScriptCallsEqualGlibc) {
  // These are pasted between quotes into script source unescaped, so a text added here must hold
  // no quote, backslash or newline.
  const char* const texts[] = {"", "a", "abc", "hello, world", "xyzzy", " ", "a,b;c"};
  for (const char* a : texts)
    for (const char* b : texts) {
      SCOPED_TRACE(std::string("\"") + a + "\" \"" + b + "\"");
      std::string args = std::string("\"") + a + "\", \"" + b + "\"";
      EXPECT_EQ(value_of("strcspn(" + args + ");"), int32_t(std::strcspn(a, b)));
      EXPECT_EQ(value_of("strlen(\"" + std::string(a) + "\");"), int32_t(std::strlen(a)));
      EXPECT_EQ(sign_of(value_of("strcmp(" + args + ");")), sign_of(std::strcmp(a, b)));
    }
  // The functions that write, on a buffer of the script's and one of ours.
  ASSERT_TRUE(game("char buf[64];")) << messages();
  // Both sides must make the same calls in the same order; the script's last expression is the
  // value compared with the lambda's return.
  struct Case {
    const char* script;
    std::function<int(char*)> glibc;
  } cases[] = {
      {"strcpy(buf, \"abcdef\"); strncpy(buf, \"xy\", 4); memcmp(buf, \"xy\\0\\0ef\", 7);",
       [](char* b) { std::strcpy(b, "abcdef"); std::strncpy(b, "xy", 4); return std::memcmp(b, "xy\0\0ef", 7); }},
      {"strcpy(buf, \"ab\"); strcat(buf, \"cd\"); strncat(buf, \"efgh\", 2); strcmp(buf, \"abcdef\");",
       [](char* b) { std::strcpy(b, "ab"); std::strcat(b, "cd"); std::strncat(b, "efgh", 2); return std::strcmp(b, "abcdef"); }},
      {"strcpy(buf, \"hello\"); strchr(buf, 'l') - buf;",
       [](char* b) { std::strcpy(b, "hello"); return int(std::strchr(b, 'l') - b); }},
      {"strcpy(buf, \"0123456789\"); memmove(buf + 2, buf, 5); memcpy(buf + 8, \"ab\", 2); strcmp(buf, \"0101234ab\");",
       [](char* b) {
         std::strcpy(b, "0123456789");
         // Source and destination overlap: "0123456789" becomes "0101234789", and the next copy
         // makes it "01012347ab".
         std::memmove(b + 2, b, 5);
         std::memcpy(b + 8, "ab", 2);
         return std::strcmp(b, "0101234ab");
       }},
      {"memset(buf, 'z', 3); buf[3] = 0; strncmp(buf, \"zzzy\", 4);",
       [](char* b) { std::memset(b, 'z', 3); b[3] = 0; return std::strncmp(b, "zzzy", 4); }},
  };
  // Shared by all cases, as buf is on the script's side, so each case first writes the bytes it
  // later reads.
  char ours[64] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Comparisons by their sign, the strchr case by its offset.
    int expected = c.glibc(ours), got = value_of(c.script);
    // strchr's offset is fully defined (2 for the first 'l' of "hello"), so it is compared
    // exactly.
    if (std::strstr(c.script, "strchr"))
      EXPECT_EQ(got, expected);
    else
      EXPECT_EQ(sign_of(got), sign_of(expected));
  }

  // The signs cover truncation towards zero: 7 / -2 is -3 remainder 1, -7 / 2 is -3 remainder -1.
  // No pair divides by zero or overflows, which std::div leaves undefined.
  const int pairs[][2] = {{7, -2}, {-7, 2}, {7, 2}, {-7, -2}, {0, 5}, {2147483647, 10}, {-2147483647, 3}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::to_string(p[0]) + " / " + std::to_string(p[1]));
    std::string args = std::to_string(p[0]) + ", " + std::to_string(p[1]);
    std::div_t d = std::div(p[0], p[1]);
    EXPECT_EQ(value_of("div(" + args + ").quot;"), d.quot);
    EXPECT_EQ(value_of("div(" + args + ").rem;"), d.rem);
    // The int result serves for ldiv too, as both operands fit in an int.
    EXPECT_EQ(value_of("ldiv(" + args + ").quot;"), d.quot);
    EXPECT_EQ(value_of("ldiv(" + args + ").rem;"), d.rem);
  }
  // Into variables of the two types.
  EXPECT_EQ(value_of("div_t d; ldiv_t l; d = div(-9, 4); l = ldiv(9, -4); d.quot * 100 + d.rem * 10 + l.rem;"),
            std::div(-9, 4).quot * 100 + std::div(-9, 4).rem * 10 + std::div(9, -4).rem);
}

}  // namespace
