// The #if evaluator: value table with the dialect's grouping, signedness,
// shifts, character constants, names and every message; division by zero
// is reported, never trapped.
#include <gtest/gtest.h>

#include "interpreter/text/preproc_expr.h"
#include "script_text_fixture.h"

namespace {

// Keeps a small set of macros defined for the expressions. Y and UNDEFINED_NAME must stay
// undefined, because table rows rely on them evaluating to 0.
class PreprocExprTest : public ScriptTextTest {
 protected:
  void SetUp() override {
    ScriptTextTest::SetUp();
    define_macro_text("X=3");
    define_macro_text("NEG=-1");
    define_macro_text("EMPTY=");
    // With X=3, F(X) becomes ((3)+1), so the table row F(X) == 4 yields 1.
    define_macro_text("F(a)=((a)+1)");
  }

  // Clears the message log before evaluating, so a following message check sees this expression
  // alone. The macros from SetUp stay in place between calls.
  int32_t eval(const char* text) {
    script_messages().clear();
    std::string copy = text;
    return if_expression_eval(copy);
  }
};

struct ExprCase {
  const char* text;
  int32_t value;
  const char* message;  // substring, or "" for none
};

// Additive and multiplicative operators group from the right: 10 - 3 - 2 is 10 - (3 - 2) = 9, and
// 100 / 10 / 5 is 100 / (10 / 5) = 50. Relational operators group from the left: 3 > 2 > 1 is (3 >
// 2) > 1, hence 1 > 1 = 0.
TEST_F(PreprocExprTest, ValueTable) {
  // Only the low eight bits of a shift count matter: 0x101 shifts by 1. Counts of 32 or more shift
  // all bits out, leaving 0, or -1 for a negative signed value. One unsigned operand makes a
  // comparison unsigned, so -1 < 0u is 0.
  const ExprCase cases[] = {
      {"1", 1, ""},
      {"0", 0, ""},
      {"defined(X) && X > 2", 1, ""},
      {"defined X && X > 2", 1, ""},
      {"defined(Y) && Y > 2", 0, ""},
      {"defined ( X )", 1, ""},
      {"!defined(Y)", 1, ""},
      {"0xFFFFFFFF > 0", 1, ""},
      {"-1 < 0", 1, ""},
      {"-1 < 0u", 0, ""},
      {"NEG < 0", 1, ""},
      {"10 - 3 - 2 == 9", 1, ""},
      {"10 - 3 - 2", 9, ""},
      {"100 / 10 / 5", 50, ""},
      {"2 * 3 + 1 == 7", 1, ""},
      {"1 + 2 * 3", 7, ""},
      {"2 * 3 - 4 * 5 + 1", 2 * 3 - (4 * 5 + 1), ""},
      {"6 & 3", 2, ""},
      {"5 ^ 5", 0, ""},
      {"5 | 2", 7, ""},
      {"1 || 0", 1, ""},
      {"2 && 3", 1, ""},
      {"1 < 2 == 1", 1, ""},
      {"3 > 2 > 1", 0, ""},
      {"'\\n' == 10", 1, ""},
      {"'a'", 97, ""},
      {"'\\377'", -1, ""},
      {"'\\x41'", 65, ""},
      {"'ab'", 97, "Missing closing single quote '"},
      {"'\\q'", 'q', "Illegal character escape sequence `\\q'"},
      {"'\\x100'", 0, "Illegal character hex value"},
      {"'\\400'", 0, "Illegal character octal value"},
      {"UNDEFINED_NAME", 0, ""},
      {"sizeof(int)", 0, "Illegal sizeof operator"},
      {"1 << 32", 0, ""},
      {"1 << 31", INT32_MIN, ""},
      {"-16 >> 2", -4, ""},
      {"-16 >> 40", -1, ""},
      {"0x80000000 >> 40", 0, ""},
      {"1 << 0x101", 2, ""},
      {"010 + 0x10 + 10", 34, ""},
      {"10u + 5L", 15, ""},
      {"~0", -1, ""},
      {"!5", 0, ""},
      {"- -3", 3, ""},
      {"+4", 4, ""},
      {"(1 + 2) * 3", 9, ""},
      {"F(X) == 4", 1, ""},
      {"EMPTY 1", 1, ""},
      {"1 trailing junk", 1, ""},
      {"(1 + 2", 3, "Unbalanced parenthesis"},
      {"++1", 1, "++ not allowed in operand of #if"},
      {"--1", 1, "-- not allowed in operand of #if"},
      {"* 2", 0, "Illegal constant expression"},
      {"defined", 0, "Missing identifier"},
      {"defined(X", 1, "Missing ')'"},
      {"1 / 0", 0, "Division by zero in #if"},
      {"7 % 0", 0, "Division by zero in #if"},
      {"(-2147483647 - 1) / -1", INT32_MIN, ""},
      {"(-2147483647 - 1) % -1", 0, ""},
      {"-7 / 2", -3, ""},
      {"0xFFFFFFF9 / 2", 0x7FFFFFFC, ""},
      // Division by zero where C would not evaluate it is not reported.
      {"0 && 1 / 0", 0, ""},
      {"1 || 1 % 0", 1, ""},
      {"defined(Y) && 10 / Y", 0, ""},
  };
  for (const ExprCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(eval(c.text), c.value);
    expect_message(c.message);
  }
}

// A taken #if keeps the later #elif 1/0 from being evaluated, so no message appears. After #if 0
// the same #elif is evaluated, reports its error and counts as false, which selects #else.
TEST_F(PreprocExprTest, DirectivesUseTheEvaluator) {
  EXPECT_EQ(preprocess("#if X == 3 && defined(F)\nyes\n#elif 1/0\nno\n#endif"), "yes");
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(preprocess("#if 0\n#elif 1/0\nno\n#else\nelse\n#endif"), "else");
  EXPECT_NE(messages().find("Error: line 2: Division by zero in #if"), std::string::npos);
}

TEST_F(PreprocExprTest, HostileExpressionsAreBounded) {
  // As deep as the stack allows: a thousand parentheses and unary operators
  // evaluate (a count of 256 levels stopped at 127 parentheses); a hundred
  // thousand are refused.
  std::string nested = std::string(1000, '(') + "7" + std::string(1000, ')') + " -";
  for (int i = 0; i < 1000; ++i) nested += " -";
  nested += " 2";
  EXPECT_EQ(eval(nested.c_str()), 5);
  EXPECT_EQ(messages(), "");

  std::string deep(100000, '(');
  deep += "1";
  EXPECT_EQ(eval(deep.c_str()), 0);
  EXPECT_NE(messages().find("#if expression nested too deeply"), std::string::npos);

  std::string unary(100000, '-');
  eval(unary.c_str());
  EXPECT_NE(messages().find("nested too deeply"), std::string::npos);

  // Length is not depth: 100,000 additions in a row must not trip the nesting limit, although +
  // groups from the right.
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += " + 1";
  EXPECT_EQ(eval(sum.c_str()), 100001);
  EXPECT_EQ(messages(), "");

  std::string ors = "0";
  for (int i = 0; i < 100000; ++i) ors += " || 0";
  EXPECT_EQ(eval(ors.c_str()), 0);
}

}  // namespace
