// Macro expansion against gcc's `cpp -P` as an oracle: the macro examples of
// the C standard and a corpus of game-like macros must give the same token
// sequences. The dialect's known differences are tested one by one: each
// case shows the dialect's result and that cpp's differs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "runaway_macros.h"
#include "script_text_fixture.h"

namespace {

bool cpp_available() {
  static const bool available = std::system("command -v cpp >/dev/null 2>&1") == 0;
  return available;
}

// cpp -P of a text written to a temporary file; nullopt when cpp failed.
std::optional<std::string> run_cpp(const std::string& text) {
  static int counter = 0;
  auto path = std::filesystem::temp_directory_path() /
              ("pel_cpp_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".c");
  {
    std::ofstream file(path);
    file << text << "\n";
  }
  std::string command = "cpp -P -undef -w " + path.string() + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  }
  int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(path);
  if (status != 0) return std::nullopt;
  return output;
}

// Calls `take(start, length)` for each C token of a text, punctuators by
// maximal munch; spacing is not compared.
template <typename Take>
void for_each_c_token(const std::string& text, Take take) {
  static const char* const punctuators[] = {">>=", "<<=", "...", "->", "++", "--", "<<", ">>", "<=", ">=", "==",
                                            "!=",  "&&",  "||",  "*=", "/=", "%=", "+=", "-=", "&=", "^=", "|=", "##"};
  size_t i = 0;
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '"' || c == '\'') {
      size_t start = i++;
      while (i < text.size() && text[i] != c) i += text[i] == '\\' ? 2 : 1;
      take(start, std::min(i + 1, text.size()) - start);
      ++i;
    } else if (ident(c) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t start = i++;
      while (i < text.size() && (ident(text[i]) || text[i] == '.' ||
                                 ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
                                  std::isdigit(static_cast<unsigned char>(text[start])))))
        ++i;
      take(start, i - start);
    } else {
      size_t length = 1;
      if (std::strchr("<>.-+&|=!*/%^#", c))
        for (const char* p : punctuators)
          if (text.compare(i, std::strlen(p), p) == 0) {
            length = std::strlen(p);
            break;
          }
      take(i, length);
      i += length;
    }
  }
}

std::vector<std::string> c_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  for_each_c_token(text, [&](size_t start, size_t length) { tokens.push_back(text.substr(start, length)); });
  return tokens;
}

std::string joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& token : tokens) out += (out.empty() ? "" : " ") + token;
  return out;
}

// joined(c_tokens(text)) without the list, for texts of megabytes.
std::string joined_tokens(const std::string& text) {
  std::string out;
  for_each_c_token(text, [&](size_t start, size_t length) {
    if (!out.empty()) out += ' ';
    out.append(text, start, length);
  });
  return out;
}

class PreprocCppOracleTest : public ScriptTextTest {
 protected:
  // Our tokens and cpp's for the same text; the test is skipped without cpp.
  void expect_agreement(const std::string& text) {
    std::string ours = preprocess(text);
    EXPECT_EQ(messages(), "");
    auto theirs = run_cpp(text);
    ASSERT_TRUE(theirs.has_value()) << "cpp refused:\n" << text;
    EXPECT_EQ(joined(c_tokens(ours)), joined(c_tokens(*theirs))) << text;
  }

  // A listed difference: the dialect gives `expected`, and cpp does not.
  void expect_difference(const std::string& text, const std::string& expected, const char* message = "") {
    TearDown();
    SetUp();
    std::string ours = preprocess(text);
    EXPECT_EQ(joined(c_tokens(ours)), joined(c_tokens(expected))) << text;
    if (*message) {
      EXPECT_NE(messages().find(message), std::string::npos) << messages();
    }
    if (!cpp_available()) return;
    auto theirs = run_cpp(text);
    if (theirs) {
      EXPECT_NE(joined(c_tokens(*theirs)), joined(c_tokens(ours))) << text;
    }
  }

  void SetUp() override {
    ScriptTextTest::SetUp();
    if (!cpp_available()) GTEST_SKIP() << "cpp is not installed";
  }
};

// The first macro example of the C standard. The call `m` at the end of the
// second line originally takes its arguments from the next line; here the two
// lines are one (see FunctionLikeNameAtALineEndTakesNoArgumentsFromTheNextLine).
TEST_F(PreprocCppOracleTest, StandardExampleOfRescanning) {
  expect_agreement(
      "#define x 3\n"
      "#define f(a) f(x * (a))\n"
      "#undef x\n"
      "#define x 2\n"
      "#define g f\n"
      "#define z z[0]\n"
      "#define h g(~\n"
      "#define m(a) a(w)\n"
      "#define w 0,1\n"
      "#define t(a) a\n"
      "#define p() int\n"
      "#define q(x) x\n"
      "#define r(x,y) x ## y\n"
      "#define str(x) # x\n"
      "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
      "g(x+(3,4)-w) | h 5) & m(f)^m(m);\n"
      "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
      "char c[2][6] = { str(hello), str() };\n");
}

// The second example: stringizing and pasting. Its `str(: @\n)` and
// `#include xstr(...)` lines are the dialect differences tested below.
TEST_F(PreprocCppOracleTest, StandardExampleOfStringizingAndPasting) {
  expect_agreement(
      "#define str(s) # s\n"
      "#define xstr(s) str(s)\n"
      "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n"
      " x ## s, x ## t)\n"
      "#define INCFILE(n) vers ## n\n"
      "#define glue(a, b) a ## b\n"
      "#define xglue(a, b) glue(a, b)\n"
      "#define HIGHLOW \"hello\"\n"
      "#define LOW LOW \", world\"\n"
      "debug(1, 2);\n"
      "fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n"
      " == 0) str(: @), s);\n"
      "xstr(INCFILE(2).h)\n"
      "glue(HIGH, LOW);\n"
      "xglue(HIGH, LOW)\n");
}

TEST_F(PreprocCppOracleTest, StandardExampleOfEmptyArgumentsInPastes) {
  expect_agreement(
      "#define t(x,y,z) x ## y ## z\n"
      "int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
      "  t(10,,), t(,11,), t(,,12), t(,,) };\n");
}

TEST_F(PreprocCppOracleTest, StandardExampleOfRedefinitions) {
  expect_agreement(
      "#define OBJ_LIKE (1-1)\n"
      "#define OBJ_LIKE /* white space */ (1-1) /* other */\n"
      "#define FUNC_LIKE(a) ( a )\n"
      "#define FUNC_LIKE( a )( /* note the white space */ \\\n"
      "  a /* other stuff on this line\n"
      "  */ )\n"
      "OBJ_LIKE FUNC_LIKE(z)\n");
}

TEST_F(PreprocCppOracleTest, GameLikeCorpus) {
  expect_agreement(
      "#define SQ(x) ((x)*(x))\n"
      "#define CUBE(x) (SQ(x)*(x))\n"
      "#define PI 3.14159\n"
      "#define AREA(r) (PI*SQ(r))\n"
      "#define MIN(a,b) ((a)<(b)?(a):(b))\n"
      "#define MIN3(a,b,c) MIN(MIN(a,b),c)\n"
      "#define STR(x) #x\n"
      "#define XSTR(x) STR(x)\n"
      "#define CAT(a,b) a##b\n"
      "#define XCAT(a,b) CAT(a,b)\n"
      "#define VERSION 42\n"
      "#define EMPTY\n"
      "#define CALL(f, x) f(x)\n"
      "#define ID(x) x\n"
      "#define TWICE(f) f f\n"
      "#define APPLY(m, a) m(a)\n"
      "#define NEG(x) -x\n"
      "#define COMMA ,\n"
      "#define ACT_SPEED 5\n"
      "#define SET(actor, field, value) actor.field = value\n"
      "#define LOOP(n) for (i = 0; i < (n); i++)\n"
      "#define SWAP(a, b) { int t_ = a; a = b; b = t_; }\n"
      "int a = SQ(2+1);\n"
      "int b = CUBE(y);\n"
      "double c = AREA(r+1);\n"
      "int d = MIN3(1, 2, 3);\n"
      "char *e = STR(hello   world);\n"
      "char *f = XSTR(VERSION);\n"
      "char *g = STR(\"quoted\" 'c');\n"
      "int CAT(var, 1) = XCAT(VER, SION);\n"
      "int h = CALL(SQ, 3) + CALL(ID, ID(4));\n"
      "TWICE(x;)\n"
      "int i = APPLY(NEG, -1);\n"
      "int j = - NEG(1);\n"
      "int k EMPTY = EMPTY 3;\n"
      "SET(hero, x, hero.x + ACT_SPEED);\n"
      "int l = ID(MIN)(1, 2);\n"
      "int n = CAT(0x, 1F);\n"
      "int o = XCAT(ACT_, SPEED);\n"
      "int p = ID(1 COMMA 2);\n"
      "LOOP(VERSION) SWAP(x, y)\n"
      "if (MIN(x.a, SQ(y[2])) > PI) { SET(enemy, y, -ACT_SPEED); }\n"
      "char *q = STR( leading and trailing  );\n"
      "int r = ID( ID ) ( 7 );\n");
}

TEST_F(PreprocCppOracleTest, SelfReferenceAndPaintedNames) {
  expect_agreement(
      "#define foo foo\n"
      "#define a a b\n"
      "#define bar(x) x\n"
      "#define f(x) x f\n"
      "#define g(x) f(x) g\n"
      "#define A B\n"
      "#define B A\n"
      "foo bar(foo) a bar(a) f(1)(2) g(3)(4) A B bar(A)\n");
}

// Heavy texts within the expansion budgets expand whole, as cpp expands
// them: a nest that hands 78 KB down 48 levels, rescanning far more than it
// makes (alone, and four times in one text), 12 MB of output from many lines
// or from one, and 4 MB of game-like text that uses its macros on every line.
TEST_F(PreprocCppOracleTest, HeavyExpansionsWithinTheBudgetsExpandWhole) {
  for (const runaway::Shape& shape : runaway::heavy_shapes()) {
    SCOPED_TRACE(shape.name);
    TearDown();
    SetUp();
    std::string text = shape.text();
    std::string ours = preprocess(text);
    EXPECT_EQ(messages(), "");
    auto theirs = run_cpp(text);
    ASSERT_TRUE(theirs.has_value());
    // Compared whole, shown by their sizes and beginnings.
    std::string expected = joined_tokens(*theirs), got = joined_tokens(ours);
    EXPECT_GT(got.size(), size_t(64) << 10);
    EXPECT_TRUE(got == expected) << got.size() << " bytes: " << got.substr(0, 80) << "...\n"
                                 << expected.size() << " bytes: " << expected.substr(0, 80) << "...";
  }
  // The largest make the 12 MB they are meant to.
  TearDown();
  SetUp();
  EXPECT_GT(preprocess(runaway::twelve_mb_on_one_line()).size(), size_t(12000000));
  EXPECT_EQ(messages(), "");
}

// What the budgets must let through, as cpp expands it: the usual counters
// at 255 and 256 in head and tail forms and a chain of 1,024 expansions
// live at once (the counters stopped at 255, the chain at 256). The runner's
// corpus builds a macro used a thousand times (macro_used_a_thousand_times.c)
// with gcc.
TEST_F(PreprocCppOracleTest, CountersAndChainsExpandAsCppExpandsThem) {
  const std::string texts[] = {
      runaway::repeat_counters(256, false) + "#define M(i) i,\nREPEAT(255, M) REPEAT(256, M)\n",
      runaway::repeat_counters(256, true) + "#define M(i) i,\nREPEAT(255, M) REPEAT(256, M)\n",
      runaway::macro_chain(1024) + "C0\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    TearDown();
    SetUp();
    std::string ours = preprocess(text);
    EXPECT_EQ(messages(), "");
    auto theirs = run_cpp(text);
    ASSERT_TRUE(theirs.has_value());
    std::string expected = joined_tokens(*theirs), got = joined_tokens(ours);
    EXPECT_GT(got.size(), size_t(1000));
    EXPECT_TRUE(got == expected) << got.size() << " bytes: " << got.substr(0, 80) << "...\n"
                                 << expected.size() << " bytes: " << expected.substr(0, 80) << "...";
  }
}

// ---------------------------------------------------------------------------
// The dialect's listed differences, one by one.

TEST_F(PreprocCppOracleTest, BracesProtectCommasInArguments) {
  expect_difference("#define F(a) [a]\nF({1,2})", "[{1,2}]");
}

TEST_F(PreprocCppOracleTest, PasteInAnObjectLikeMacroStaysText) {
  expect_difference("#define OBJ a ## b\nOBJ", "a ## b");
  expect_difference(
      "#define hash_hash # ## #\n#define mkstr(a) # a\n#define in_between(a) mkstr(a)\n"
      "#define join(c, d) in_between(c hash_hash d)\nchar p[] = join(x, y);",
      "char p[] = \"x # ## # y\";");
}

TEST_F(PreprocCppOracleTest, StringizingEscapesEveryBackslash) {
  expect_difference("#define str(s) # s\nstr(: @\\n)", "\": @\\\\n\"");
}

TEST_F(PreprocCppOracleTest, FunctionLikeNameAtALineEndTakesNoArgumentsFromTheNextLine) {
  expect_difference("#define m(a) [a]\nx m\n(1)", "x m (1)");
}

TEST_F(PreprocCppOracleTest, NoVariadicMacros) {
  expect_difference("#define V(...) __VA_ARGS__\nV(1,2)", "V(1,2)", "Illegal macro definition");
}

TEST_F(PreprocCppOracleTest, NoFileInclusion) {
  expect_difference("#define str(s) # s\n#define xstr(s) str(s)\n#define INCFILE(n) vers ## n\n"
                    "#include xstr(INCFILE(2).h)\nok",
                    "ok", "failed to open include file \"vers2.h\"");
}

TEST_F(PreprocCppOracleTest, ConditionalArithmeticGroupsFromTheRight) {
  expect_difference("#if 10 - 3 - 2 == 9\nright\n#else\nleft\n#endif", "right");
}

// A name written right after a number (no blank between) is not replaced by
// 0 in a condition: the condition is refused, where cpp reads it as 0.
TEST_F(PreprocCppOracleTest, ConditionalNamesGluedToANumberAreNotReplaced) {
  std::string text = "#if 1+UNDEFINED\nyes\n#endif";
  preprocess(text);
  EXPECT_NE(messages().find("Illegal constant expression"), std::string::npos);
  EXPECT_TRUE(run_cpp(text).has_value());
}

}  // namespace
