// Token dumps of the lexer: constant classes at the 32-bit boundaries,
// floats, character constants and escapes, string literals with their
// bounds, keywords, operators, the push-back ring, and hostile texts.
#include <gtest/gtest.h>

#include "interpreter/text/clean_text.h"
#include "script_text_fixture.h"

namespace {

// One row of a token table: a source text, the token codes and value texts it must give, and a
// message to look for. Values are compared as text, so integers and characters are listed in
// decimal whatever base the source uses: 0x1F is listed as "31". The text is a C string and
// therefore ends at its first NUL.
struct LexCase {
  const char* text;
  std::vector<TokenDump> expected;
  const char* message;  // substring of the messages, or "" for none
};

// Messages and the recovery flag live outside the fixture and carry over from one text to the next
// within a test. The check helpers therefore clear them first, so that a message left by one row
// cannot satisfy the next.
class LexerTest : public ScriptTextTest {
 protected:
  void check(const LexCase& c) {
    SCOPED_TRACE(c.text);
    clear_messages();
    EXPECT_EQ(tokens(c.text), c.expected);
    expect_message(c.message);
  }

  // One floating constant, compared by value: printf's %.9g forms differ in
  // exponent width.
  void check_floating(const LexCase& c) {
    // Expected values need the nine significant digits of the dump, because both sides are parsed
    // as doubles and must be nearly identical: 0.1f is listed as 0.100000001, and 0.1 would fail.
    SCOPED_TRACE(c.text);
    clear_messages();
    auto got = tokens(c.text);
    // Guards the indexing of got[0]. A failure returns from this helper only, so the caller's
    // remaining rows still run.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, c.expected[0].code);
    EXPECT_DOUBLE_EQ(std::stod(got[0].value), std::stod(c.expected[0].value));
    expect_message(c.message);
  }

  void clear_messages() {
    script_messages().clear();
    script_recovery_flag = 0;
  }
};

constexpr int32_t I = TOK_INT_CONSTANT, U = TOK_UINT_CONSTANT, L = TOK_LONG_CONSTANT,
                  UL = TOK_ULONG_CONSTANT, F = TOK_FLOAT_CONSTANT, D = TOK_DOUBLE_CONSTANT,
                  C = TOK_CHAR_CONSTANT, S = TOK_STRING_LITERAL, ID = TOK_IDENTIFIER;

TEST_F(LexerTest, IntegerConstantClasses) {
  // An unsuffixed decimal goes from int straight to unsigned long at 2147483648, while hex and
  // octal go to unsigned int, as 0x80000000 and 020000000000 show. With an l suffix the value is
  // shown as signed 32 bits, so 4294967294l gives 4294967294 - 4294967296 = -2, but 4294967295L
  // turns unsigned. Suffix order matters: ul is one suffix, lu leaves the u as an identifier. An
  // octal constant stops at the first digit that is not octal, so 09 is two tokens. Anything above
  // 4294967295 gives a message and an int 0.
  const LexCase cases[] = {
      {"0", {{I, "0"}}, ""},
      {"123", {{I, "123"}}, ""},
      {"2147483647", {{I, "2147483647"}}, ""},
      {"2147483648", {{UL, "2147483648"}}, ""},
      {"0x7FFFFFFF", {{I, "2147483647"}}, ""},
      {"0x80000000", {{U, "2147483648"}}, ""},
      {"020000000000", {{U, "2147483648"}}, ""},
      {"4294967295", {{UL, "4294967295"}}, ""},
      {"0xFFFFFFFF", {{U, "4294967295"}}, ""},
      {"4294967295u", {{U, "4294967295"}}, ""},
      {"4294967295ul", {{UL, "4294967295"}}, ""},
      {"10U", {{U, "10"}}, ""},
      {"10l", {{L, "10"}}, ""},
      {"2147483648L", {{L, "-2147483648"}}, ""},
      {"4294967294l", {{L, "-2"}}, ""},
      {"4294967295L", {{UL, "4294967295"}}, ""},
      {"017", {{I, "15"}}, ""},
      {"09", {{I, "0"}, {I, "9"}}, ""},
      {"10lu", {{L, "10"}, {ID, "u"}}, ""},
      {"0x1F", {{I, "31"}}, ""},
      {"0X", {{I, "0"}}, ""},
      {"4294967296", {{I, "0"}}, "Value is too large (max=4294967295)"},
      {"0x100000000", {{I, "0"}}, "Value is too large (max=4294967295)"},
      {"0x10000000000000000", {{I, "0"}}, "Value is too large (max=4294967295)"},
      {"99999999999999999999999", {{I, "0"}}, "Value is too large (max=4294967295)"},
  };
  for (const LexCase& c : cases) check(c);
}

TEST_F(LexerTest, FloatingConstantClasses) {
  // The f suffix gives a float only while the value fits one: 1e39f is beyond the float maximum of
  // about 3.4e38 and stays a double. An l suffix leaves a double. In 010f the digits are still
  // read as octal, giving 8 along with the message.
  const LexCase cases[] = {
      {"1.5", {{D, "1.5"}}, ""},
      {"1.5f", {{F, "1.5"}}, ""},
      {"0.1f", {{F, "0.100000001"}}, ""},
      {"1e39f", {{D, "1.00000000e+39"}}, ""},
      {"10f", {{F, "10"}}, ""},
      {"1.5l", {{D, "1.5"}}, ""},
      {".5", {{D, "0.5"}}, ""},
      {"0.25", {{D, "0.25"}}, ""},
      {"1e10", {{D, "1e+10"}}, ""},
      {"1E+2", {{D, "100"}}, ""},
      {"2.5e-1", {{D, "0.25"}}, ""},
      {"3.", {{D, "3"}}, ""},
      {"0e0", {{D, "0"}}, ""},
      {"3.4028234663852886e38f", {{F, "3.40282347e+38"}}, ""},
      // The float flag classes digits as floating before any integer range.
      {"4294967296f", {{F, "4.2949673e+09"}}, ""},
      {"99999999999999999999f", {{F, "1.00000002e+20"}}, ""},
      {"999999999999999999999999999999999999999f", {{D, "1.00000000e+39"}}, ""},
      {"010f", {{F, "8"}}, "Declaration syntax error"},
      {"1.5u", {{D, "1.5"}}, "Declaration syntax error"},
      // A bare exponent drops the number; the character after the e is the token.
      {"1ex", {{'x', ""}}, ""},
      {"1e", {{I, "0"}}, "Declaration syntax error"},
  };
  for (const LexCase& c : cases) {
    // Rows that expect one floating token are compared by value, the others by exact dump. "1ex"
    // and "1e" belong to the second kind, as they end in a character token and an int.
    if (c.expected.size() == 1 && (c.expected[0].code == F || c.expected[0].code == D)) check_floating(c);
    else check(c);
  }
}

TEST_F(LexerTest, CharacterConstantsAndEscapes) {
  // Values are those of a signed char, so octal 377 is 255 - 256 = -1. An escape that is too large
  // reports a message and keeps its low byte: hex 141 is 321, and 321 - 256 = 65. The very long
  // hex escape gives 0 instead of its last byte. An unknown escape stands for the character
  // itself, q being 113.
  const LexCase cases[] = {
      {"'a'", {{C, "97"}}, ""},
      {"'\\x41'", {{C, "65"}}, ""},
      {"'\\377'", {{C, "-1"}}, ""},
      {"'\\0'", {{C, "0"}}, ""},
      {"'\\n' '\\t' '\\a' '\\b' '\\f' '\\r' '\\v'", {{C, "10"}, {C, "9"}, {C, "7"}, {C, "8"}, {C, "12"}, {C, "13"}, {C, "11"}}, ""},
      {"'\\'' '\\\"' '\\?' '\\\\'", {{C, "39"}, {C, "34"}, {C, "63"}, {C, "92"}}, ""},
      {"'\\q'", {{C, "113"}}, "Illegal character escape sequence `\\q'"},
      {"'\\x141'", {{C, "65"}}, "Illegal character hex value"},
      {"'\\xFFFFFFFFFFFFFFFF41'", {{C, "0"}}, "Illegal character hex value"},
      {"'\\777'", {{C, "-1"}}, "Illegal character octal value"},
      {"'a", {{C, "97"}}, "Missing single quote '"},
  };
  for (const LexCase& c : cases) check(c);
}

TEST_F(LexerTest, StringLiteralsJoinAndCarryBounds) {
  push("\"ab\"  \"cd\"\n\"ef\" x");
  lex_reset();
  ASSERT_EQ(lex_next_token(), S);
  // Copied before the next token is read, since lex_token then refers to another token. The first
  // two words both hold the start of the block and the third the address just past its NUL.
  ScriptValue value = lex_token->value;
  EXPECT_EQ(value.w[1], value.w[0]);
  EXPECT_EQ(value.w[2], value.w[0] + 7);  // "abcdef" and its NUL
  char* block = static_cast<char*>(script_space_pointer(value.w[0]));
  EXPECT_STREQ(block, "abcdef");
  EXPECT_GE(xmem_find(block), 0);
  // The test releases the joined literal's block itself, so this must follow the last read of its
  // characters.
  xmem_free("", __LINE__, block);
  // The x that ended the run of adjacent literals is not lost; it arrives as the next token.
  EXPECT_EQ(lex_next_token(), ID);

  // The row with an embedded NUL gives its length of 3, because a std::string built from the bare
  // literal would stop after the a.
  const LexCase cases[] = {
      {"\"\"", {{S, ""}}, ""},
      {"\"a\\0b\"", {{S, std::string("a\0b", 3)}}, ""},
      {"\"say \\\"hi\\\"\"", {{S, "say \"hi\""}}, ""},
      {"\"tab\\there\"", {{S, "tab\there"}}, ""},
      {"\"open", {{S, "open"}}, "String literal error"},
  };
  for (const LexCase& c : cases) check(c);
}

TEST_F(LexerTest, KeywordsAndIdentifiers) {
  // Codes are written as numbers so that renumbering a keyword fails here. They run from 300 to
  // 336, and no word in the table has 317.
  const std::pair<const char*, int32_t> keywords[] = {
      {"__longjmp", 309}, {"__setjmp", 310}, {"auto", 300}, {"break", 301}, {"case", 302},
      {"char", 303}, {"const", 304}, {"continue", 305}, {"default", 306}, {"do", 307},
      {"double", 308}, {"else", 311}, {"enum", 312}, {"extern", 313}, {"float", 314},
      {"for", 315}, {"goto", 316}, {"if", 318}, {"int", 319}, {"long", 320},
      {"register", 321}, {"return", 322}, {"safe", 323}, {"short", 324}, {"signed", 325},
      {"sizeof", 326}, {"static", 327}, {"struct", 328}, {"switch", 329}, {"typedef", 330},
      {"union", 331}, {"unsigned", 332}, {"unsafe", 333}, {"void", 334}, {"volatile", 335},
      {"while", 336}};
  for (const auto& [word, code] : keywords) check({word, {{code, ""}}, ""});

  // A keyword matches only as a whole word, so sizeofx is an identifier. The dollar sign counts as
  // a letter.
  check({"sizeofx $cash _x1", {{ID, "sizeofx"}, {ID, "$cash"}, {ID, "_x1"}}, ""});
  std::string name64(64, 'n');
  check({name64.c_str(), {{ID, name64}}, ""});
  std::string name65(65, 'n');
  // Sixty-four characters are the longest name accepted. One more ends the token stream, so the
  // word after it is not delivered either. The temporary string lives until the call returns,
  // which keeps the pointer in the row valid.
  check({(name65 + " after").c_str(), {}, "Identifier is too large"});
}

TEST_F(LexerTest, IdentifiersShareTheirSymbolAndTypedefsAreTypeNames) {
  auto first = tokens("alpha alpha");
  ASSERT_EQ(first.size(), 2u);
  Symbol* symbol = symbol_lookup(NAME_SPACE_ORDINARY, "alpha");
  ASSERT_NE(symbol, nullptr);
  // The change is made on the symbol itself and seen by a later run, so the symbol table has to
  // survive between calls of tokens within a test.
  symbol->storage = STORAGE_TYPEDEF;
  check({"alpha", {{TOK_TYPE_NAME, "alpha"}}, ""});
}

TEST_F(LexerTest, OperatorsAndSingleCharacters) {
  check({"++ -- -> << >> < <= == != > >= || | ^ && & ! =",
         {{367, ""}, {368, ""}, {369, ""}, {370, ""}, {371, ""}, {374, ""}, {375, ""}, {376, ""}, {377, ""},
          {378, ""}, {379, ""}, {380, ""}, {381, ""}, {382, ""}, {383, ""}, {384, ""}, {386, ""}, {388, ""}},
         ""});
  check({"+= -= *= /= %= >>= <<= &= |= ^=",
         {{389, ""}, {390, ""}, {391, ""}, {392, ""}, {393, ""}, {394, ""}, {395, ""}, {396, ""}, {397, ""}, {398, ""}},
         ""});
  check({"% * + - . / ( ) [ ] { } , ; : ? ~ @ # `",
         {{'%', ""}, {'*', ""}, {'+', ""}, {'-', ""}, {'.', ""}, {'/', ""}, {'(', ""}, {')', ""}, {'[', ""},
          {']', ""}, {'{', ""}, {'}', ""}, {',', ""}, {';', ""}, {':', ""}, {'?', ""}, {'~', ""}, {'@', ""},
          {'#', ""}, {'`', ""}},
         ""});
  // A run of three '<' is one shift token; the compound forms read whole.
  check({"<<<x <<= <= >>>= a->b", {{370, ""}, {ID, "x"}, {395, ""}, {375, ""}, {394, ""}, {ID, "a"}, {369, ""}, {ID, "b"}}, ""});
  // A byte above 127 that reached the lexer is its own, sign-extended code.
  check({"\xC3", {{-61, ""}}, ""});
  // Walks the whole numeric range, so the assignment codes must stay contiguous, with nothing else
  // placed between the two ends.
  for (int32_t code = TOK_ASSIGN; code <= TOK_XOR_ASSIGN; ++code) EXPECT_TRUE(token_is_assignment(code));
  EXPECT_FALSE(token_is_assignment(TOK_EQ));
}

TEST_F(LexerTest, PushBackRingReturnsTokensInReadingOrder) {
  push("a b c d");
  lex_reset();
  lex_unread_token();  // nothing read yet: no effect
  ASSERT_EQ(lex_next_token(), ID);
  ASSERT_EQ(lex_next_token(), ID);
  ASSERT_EQ(lex_next_token(), ID);
  EXPECT_STREQ(static_cast<Symbol*>(lex_token->value.ptr)->name, "c");
  // Stepping back also moves lex_token to the token before, so the current token can be examined
  // without reading again. After two steps back from c, the next reads replay b and c and only
  // then take d from the text.
  lex_unread_token();
  EXPECT_STREQ(static_cast<Symbol*>(lex_token->value.ptr)->name, "b");
  lex_unread_token();
  EXPECT_STREQ(static_cast<Symbol*>(lex_token->value.ptr)->name, "a");
  ASSERT_EQ(lex_next_token(), ID);
  EXPECT_STREQ(static_cast<Symbol*>(lex_token->value.ptr)->name, "b");
  ASSERT_EQ(lex_next_token(), ID);
  EXPECT_STREQ(static_cast<Symbol*>(lex_token->value.ptr)->name, "c");
  ASSERT_EQ(lex_next_token(), ID);
  EXPECT_STREQ(static_cast<Symbol*>(lex_token->value.ptr)->name, "d");
  EXPECT_EQ(lex_next_token(), TOK_END);
  EXPECT_EQ(lex_next_token(), TOK_END);  // stays at the end
}

TEST_F(LexerTest, TokensFollowTheTextAcrossLinesAndDirectives) {
  check({"int x =\n#define V 7\n  V;\n\n y", {{TOK_INT, ""}, {ID, "x"}, {TOK_ASSIGN, ""}, {I, "7"}, {';', ""}, {ID, "y"}}, ""});
  // The byte 0xFF ends the input even in the middle of a line.
  check({"a \xFF b", {{ID, "a"}}, ""});
}

TEST_F(LexerTest, LinesOfErrorsAreThoseOfTheSource) {
  tokens("x\ny\n'\\q'");
  // Compares the whole message text, which also shows that nothing else was reported.
  EXPECT_EQ(messages(), "Error line 3: Illegal character escape sequence `\\q'\n");
}

TEST_F(LexerTest, HostileTextsAreBounded) {
  // A 10 KB identifier: refused, read in one pass.
  std::string long_name(10 * 1024, 'q');
  auto result = tokens(long_name + " x");
  EXPECT_TRUE(result.empty());
  EXPECT_NE(messages().find("Identifier is too large"), std::string::npos);

  // A 100,000-character literal is one token of that length.
  clear_messages();
  std::string literal = "\"" + std::string(100000, 'z') + "\"";
  result = tokens(literal);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].value.size(), 100000u);
  EXPECT_EQ(messages(), "");

  // A 1 MB line of tokens.
  std::string line;
  while (line.size() < (1u << 20)) line += "a+1.5*0x10-";
  line += "0";
  result = tokens(line, 10000000);
  // Each 11-character group holds six tokens: a, +, 1.5, *, 0x10 and -. The division drops the
  // final 0, which the added 1 counts. The line has 95326 groups, so 571957 tokens are expected.
  EXPECT_EQ(result.size(), line.size() / 11 * 6 + 1);
  EXPECT_EQ(messages(), "");

  // A long run of digits.
  result = tokens(std::string(100000, '7'));
  EXPECT_EQ(result.size(), 1u);
  EXPECT_NE(messages().find("Value is too large"), std::string::npos);
}

TEST_F(LexerTest, CleanedTextLosesTabsAndHighBytesOutsideQuotes) {
  std::string text = "int\tx = \"a\tb\xE9\"; \x01y\xC3;";
  script_clean_text(text.data());
  // Cleaning shortens the text in place while the std::string keeps its old size, so the result is
  // read through c_str up to its new NUL. Removing the tab fuses int and x into one identifier,
  // and the keyword is gone.
  EXPECT_STREQ(text.c_str(), "intx = \"a\tb\xE9\"; y;");
  check({text.c_str(), {{ID, "intx"}, {TOK_ASSIGN, ""}, {S, "a\tb\xE9"}, {';', ""}, {ID, "y"}, {';', ""}}, ""});
}

}  // namespace
