// The preprocessor: conditional groups, directives, macro definition and
// expansion, messages, roll-back and hostile texts.
#include <gtest/gtest.h>
#include <algorithm>

#include "interpreter/compiler/type_nodes.h"
#include "script_text_fixture.h"

namespace {

class PreprocessorTest : public ScriptTextTest {};

struct PreprocCase {
  const char* text;
  const char* expected;  // output lines joined by '\n'
  const char* message;   // substring of the messages, or "" for none
};

// Blank runs shrink to one blank and lines lose their edge blanks: comments
// become blanks, and the tables are about tokens, not spacing.
std::string normalise(const std::string& text) {
  // Example: "  a   b \n c " becomes "a b\nc". Only the blank character is treated this way, and
  // blanks inside quoted literals shrink too, so a table row cannot test spacing there.
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
    if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class PreprocessorTableTest : public PreprocessorTest {
 protected:
  // Rows reuse names such as X and F with different bodies, so each one needs a fresh
  // preprocessor. The leading TearDown closes the SetUp that gtest ran, or the one from the
  // previous row, and the last SetUp is closed by gtest's own TearDown.
  void check(const PreprocCase& c) {
    SCOPED_TRACE(c.text);
    TearDown();
    SetUp();
    EXPECT_EQ(normalise(preprocess(c.text)), c.expected);
    expect_message(c.message);
  }
};

// Skipped groups still track nested conditionals, so an inner #else or #endif belongs to the inner
// #if. Open quotes and #error are ignored there, but an unknown directive is still reported. An
// #if or #ifdef with a bad operand skips its group. A stray #else or #endif is reported while a
// stray #elif is not, and the text after them is read normally.
TEST_F(PreprocessorTableTest, ConditionalGroups) {
  const PreprocCase cases[] = {
      {"#if 1\na\n#else\nb\n#endif\nz", "a\nz", ""},
      {"#if 0\na\n#else\nb\n#endif\nz", "b\nz", ""},
      {"#if 0\na\n#elif 1\nb\n#else\nc\n#endif", "b", ""},
      {"#if 0\na\n#elif 0\nb\n#else\nc\n#endif", "c", ""},
      {"#if 1\na\n#elif 1\nb\n#else\nc\n#endif", "a", ""},
      {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#endif", "b", ""},
      // A nested group inside an untaken #elif must not end the skipping.
      {"#if 1\na\n#elif 1\n#if 1\nx\n#endif\ny\n#endif\nz", "a\nz", ""},
      {"#if 1\na\n#else\n#if 1\nx\n#else\nw\n#endif\ny\n#endif\nz", "a\nz", ""},
      {"#if 0\n#if 1\na\n#else\nb\n#endif\nc\n#elif 1\nd\n#endif", "d", ""},
      {"#if 0\n#if 1\na\n#elif 1\nb\n#endif\n#else\ne\n#endif", "e", ""},
      {"#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif\n#ifdef Y\nc\n#else\nd\n#endif", "a\nd", ""},
      {"#ifndef Y\n#ifdef Y\nno\n#elif 1\nyes\n#endif\n#endif", "yes", ""},
      {"  #  if 1\n   a\n # endif", "a", ""},
      {"#if 0\nit's \"open\n#endif\nok", "ok", ""},
      {"#if 0\n:cmd x\n#endif\n:cmd y", ":cmd y", ""},
      {"#define cmd nothing\n:cmd x", ":cmd x", ""},
      {"#\na", "a", ""},
      {"#if 0\na", "", "unterminated `#if' conditional"},
      {"#else\na", "a", "Unmatched #else"},
      {"#endif\na", "a", "Unmatched #endif"},
      {"#elif 1\na", "a", ""},
      {"#if\na\n#endif", "", "empty '#if' directive"},
      {"#ifdef 1x\na\n#endif", "", "Illegal macro identifier"},
      {"#if 0\n#bogus\n#endif\na", "a", "undefined or invalid # directive"},
      {"#abcdefghijklmnopqrstuvwxyzabcdef\na", "a", "undefined or invalid # directive"},
  };
  for (const PreprocCase& c : cases) check(c);
}

TEST_F(PreprocessorTableTest, LinesCommentsAndContinuations) {
  const PreprocCase cases[] = {
      {"a/* one\ntwo */b", "a b", ""},
      {"/* lead */a", "a", ""},
      {"a/**/b /*/ still */c", "a b c", ""},
      {"a // rest\nb", "a\nb", ""},
      {"a // rest \\\nstill comment\nb", "a\nb", ""},
      {"a \\\nb", "a b", ""},
      {"\"x//y\" '/*'", "\"x//y\" '/*'", ""},
      {"a / b", "a / b", ""},
      // A quote right after '/' still opens a literal.
      {"x = a/\"s\";", "x = a/\"s\";", ""},
      {"c = '/'/'\\'';", "c = '/'/'\\'';", ""},
      {"a \"open\nb", "a \"open\nb", "unbalanced \""},
      {"a 'x\nb", "a 'x\nb", "unbalanced '"},
      {"a \\", "a", "Unexpected end of file"},
      {"x\r\ny\r\n", "x\ny", ""},
      {"\n\n   \nx", "x", ""},
  };
  for (const PreprocCase& c : cases) check(c);
}

// Operands of ## are pasted unexpanded, so CAT(x,1) gives x1 even though x is defined as y. A
// replacement is rescanned with the text after it: g becomes f, which then takes (1). A name
// produced by its own expansion stays as it is, so f(1)(2) ends as 1 f(2). A conflicting
// redefinition is reported and the first body stays; a malformed call is left in the output.
TEST_F(PreprocessorTableTest, MacroDefinitionAndExpansion) {
  // Blanks keep neighbouring tokens from fusing: -N with N as -1 must give - -1, not a decrement.
  // Number tokens are taken whole, so the X in 1e+X is not replaced, while the X after .5e-X+ is.
  const PreprocCase cases[] = {
      {"#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX(x,\ny)", "((x)>(y)?(x):(y))", ""},
      {"#define STR(x) #x\nSTR(a \"b\" \\c)", "\"a \\\"b\\\" \\\\c\"", ""},
      {"#define x y\n#define CAT(a,b) a##b\nCAT(x,1) CAT(x, 1) CAT( x , y )", "x1 x1 xy", ""},
      {"#define A A+1\nA", "A+1", ""},
      {"#define F(ab) a+ab\nF(3)", "a+3", ""},
      {"#define X 1\n#define X 1\nX", "1", ""},
      {"#define X 1\n#define X 2\nX", "1", "Re-declaration of macro X"},
      // Parameters are compared by position: renaming one is no new definition.
      {"#define F(a) a\n#define F(b) b\nF(1)", "1", ""},
      {"#define F(a) a\n#define F(a) (a)\nF(1)", "1", "Re-declaration of macro F"},
      {"#define E\na E b", "a b", ""},
      {"#define p() int\np() i", "int i", ""},
      {"#define F(a) [a]\nF({1,2}) F((1,2))", "[{1,2}] [(1,2)]", ""},
      {"#define F(a) a\nF", "F", ""},
      {"#define F(a) a\nF (1)", "1", ""},
      {"#define F(a,b) a\nF(1)", "F(1)", "Macro syntax error"},
      {"#define F(a) a\nF(1", "F(1", "Missing `)'"},
      // Reported at the line of the call, not after the text has ended.
      {"#define F(a) a\n\nF(1,\n2", "F(1, 2", "line 3: Missing `)'"},
      {"#define F(a,) x", "", "Illegal macro definition"},
      {"#define F(a x", "", "Illegal macro definition"},
      {"#define F(a) ## a", "", "macro definition begins with ##"},
      {"#define F(a) a ##", "", "macro definition ends with ##"},
      {"#define F(a) \"a", "", "Missing end \" in macro token sequence"},
      {"#define F(a) 'a", "", "Missing end ' in macro token sequence"},
      {"#define", "", "empty '#define' directive"},
      {"#define N -1\n-N", "- -1", ""},
      {"#define F(a) a\nF(x)y", "x y", ""},
      {"#define Q \"a b\"\nQ 'Q' \"Q\"", "\"a b\" 'Q' \"Q\"", ""},
      {"#define N 5\n#undef N\nN", "N", ""},
      {"#define f(x) x f\nf(1)(2)", "1 f(2)", ""},
      {"#define g f\n#define f(a) [a]\ng(1)", "[1]", ""},
      {"#define L __LINE__\na\nL __FILE__", "a\n3 \"STRING\"", ""},
      {"__STDC__ __TIME__", "1 \"00:00:00\"", ""},
      {"#define OBJ a ## b\nOBJ", "a ## b", ""},
      {"#define F(a) a ## _x + a\n#define y Y\nF(y)", "y_x + Y", ""},
      // A name is found after numbers and literals that hold it or look like it.
      {"#define X 5\n1e+X X 0x1e X X1 _X", "1e+X 5 0x1e 5 X1 _X", ""},
      {"#define X 5\n\"a\\\"X\" 'X' '\\'' X", "\"a\\\"X\" 'X' '\\'' 5", ""},
      {"#define X 5\n.5e-X+X", ".5e-X+5", ""},
  };
  for (const PreprocCase& c : cases) check(c);
}

// Operands of #include and #error are macro-expanded. A file name that came from a macro keeps its
// quotes in the message, while a directly written one loses them. The % in the #error text must
// come through unchanged, so it may not be used as a format string.
TEST_F(PreprocessorTableTest, OtherDirectives) {
  const PreprocCase cases[] = {
      {"#include \"x.h\"", "", "Error: line 1: failed to open include file x.h\n"},
      {"#include <sys/y.h>", "", "failed to open include file sys/y.h"},
      {"#define H \"h.h\"\n#include H", "", "failed to open include file \"h.h\""},
      {"#include \"x.h", "", "Missing \""},
      {"#include <x.h", "", "Missing >"},
      {"#include", "", "empty '#include' directive"},
      {"#define W world\n#error hello W 100%s", "", "Error: line 2: hello world 100%s\n"},
      {"#if 0\n#error no\n#include \"x\"\n#endif", "", ""},
  };
  for (const PreprocCase& c : cases) check(c);
}

TEST_F(PreprocessorTest, ErrorsAreCountedAndSetTheFlag) {
  preprocess("#else\n");
  EXPECT_EQ(messages(), "Error: line 1: Unmatched #else\n");
  EXPECT_EQ(script_message_count, 1);
  EXPECT_EQ(script_error_flag, 1);
}

TEST_F(PreprocessorTest, UnknownPragmaIsAnUncountedWarning) {
  preprocess("\n#pragma pack 4\n");
  EXPECT_EQ(messages(), "Warning: Unrecognised pragma (pack 4): STRING line  2\n");
  EXPECT_EQ(script_message_count, 0);
  EXPECT_EQ(script_error_flag, 0);
}

TEST_F(PreprocessorTest, PointerPragmasChangeTheDefaultKind) {
  EXPECT_EQ(preproc_pointer_kind(), 1);
  preprocess("#pragma push_unsafeptr");
  EXPECT_EQ(preproc_pointer_kind(), 0);
  EXPECT_TRUE(type_default_unsafe);
  preprocess("#pragma pop_ptr");
  EXPECT_EQ(preproc_pointer_kind(), 1);
  preprocess("#pragma pop_ptr");
  EXPECT_EQ(preproc_pointer_kind(), 1);
  preprocess("#define KIND push_unsafeptr\n#pragma KIND\n#pragma push_safeptr");
  EXPECT_EQ(preproc_pointer_kind(), 1);
  preprocess("#pragma pop_ptr");
  EXPECT_EQ(preproc_pointer_kind(), 0);
  preprocess("#pragma pop_ptr");
  EXPECT_EQ(preproc_pointer_kind(), 1);
  EXPECT_EQ(messages(), "");
}

TEST_F(PreprocessorTest, EngineDefinitionsAndRemovalByFile) {
  EXPECT_EQ(define_macro_text("SPEED=5"), 1);
  // A definition without an equals sign gets the body 1, as the expansion below shows.
  EXPECT_EQ(define_macro_text("FLAG"), 1);
  EXPECT_EQ(define_macro_text("TWICE(a)=((a)*2)"), 1);
  EXPECT_EQ(preprocess("SPEED FLAG TWICE(3)"), "5 1 ((3)*2)");
  // The literal is split before b because \x01b would otherwise be read as one hexadecimal escape.
  // With both bytes gone the body is the single name ab, so the parameter a is not replaced.
  EXPECT_EQ(define_macro_text("MARKS(a)=a\x02\x01" "b"), 1);  // marker bytes are dropped
  EXPECT_EQ(preprocess("MARKS(1)"), "ab");  // one name, no parameter in it
  EXPECT_EQ(define_macro_text("SPEED=6"), 0);
  EXPECT_NE(messages().find("Re-declaration of macro SPEED"), std::string::npos);

  std::string unit = "#define UNIT_A 1\n#define UNIT_B 2\n";
  ASSERT_NE(preproc_push_string(unit.data(), static_cast<int32_t>(unit.size()), "unit1", SCRIPT_TEXT_GAME), nullptr);
  // The end of the text is marked by a line ending in the byte 0xFF. The empty check must come
  // first, since back() on an empty string is undefined.
  for (std::string line; line.empty() || line.back() != '\xFF';) line = preproc_next_line();
  EXPECT_TRUE(macro_defined("UNIT_A"));
  EXPECT_TRUE(source_file_known("unit1"));
  int32_t count = macro_count();
  macro_remove_file("unit1");
  // The count was taken after the unit was read, so removing its two macros lowers it by exactly
  // 2. SPEED was defined outside the unit and stays.
  EXPECT_EQ(macro_count(), count - 2);
  EXPECT_FALSE(macro_defined("UNIT_B"));
  EXPECT_TRUE(macro_defined("SPEED"));
  EXPECT_EQ(file_table_remove("unit1"), 1);
  EXPECT_EQ(file_table_remove("unit1"), -1);
}

TEST_F(PreprocessorTest, TextOriginTravelsWithTheSource) {
  std::string game = "x";
  preproc_push_string(game.data(), 1, "STRING", SCRIPT_TEXT_GAME);
  EXPECT_EQ(preproc_text_origin, SCRIPT_TEXT_GAME);
  EXPECT_EQ(preproc_input->origin, SCRIPT_TEXT_GAME);
  // One call takes the line x and the second reads on to the end of the text, so the game source
  // is finished before the engine source is pushed.
  preproc_next_line();
  preproc_next_line();
  std::string engine = ":rm f";
  preproc_push_string(engine.data(), static_cast<int32_t>(engine.size()), "STRING", SCRIPT_TEXT_ENGINE);
  EXPECT_EQ(preproc_text_origin, SCRIPT_TEXT_ENGINE);
  EXPECT_STREQ(preproc_next_line(), ":rm f");
  EXPECT_EQ(preproc_text_origin, SCRIPT_TEXT_ENGINE);  // still known after the last line
}

TEST_F(PreprocessorTest, CommentsReachTheHookWhileSet) {
  // The lambda captures nothing, so the list has to be static for it to be reachable. It is
  // cleared first because a static keeps its contents when the test is repeated in one process.
  static std::vector<std::string> comments;
  comments.clear();
  preproc_comment_hook = [](const char* text) { comments.push_back(text); };
  // The hook receives the text between the comment marks with its blanks intact, and an empty
  // comment arrives as an empty string.
  preprocess("int f() { /* moves the hero */ return 1; // done\n/**/}");
  // The hook is global, so it is reset before the check; otherwise later tests would keep adding
  // to this list.
  preproc_comment_hook = nullptr;
  EXPECT_EQ(comments, (std::vector<std::string>{" moves the hero ", " done", ""}));
}

// Adding a path that is already present still returns 1 but stores nothing new, and order of
// addition is kept. Removing an absent path returns 0.
TEST_F(PreprocessorTest, IncludePathsAreKeptWithoutDuplicates) {
  EXPECT_EQ(include_path_add("/a"), 1);
  EXPECT_EQ(include_path_add("/a"), 1);
  EXPECT_EQ(include_path_add("/b"), 1);
  EXPECT_EQ(include_paths(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(include_path_remove("/a"), 1);
  EXPECT_EQ(include_path_remove("/a"), 0);
}

// The mark is taken with the unsafe kind already pushed, so a correct roll-back must return to 0
// and not to the default 1. The failing text changes macros, the pointer stack, open conditionals
// and the file names, and an include path is added beside it.
TEST_F(PreprocessorTest, RollBackRestoresMacrosPathsNamesAndPointerKind) {
  define_macro_text("ENGINE_A=1");
  define_macro_text("ENGINE_B=2");
  include_path_add("/base");
  preprocess("#pragma push_unsafeptr");
  int32_t macros = macro_count();
  int32_t names = source_file_table.count();

  PreprocMark mark = preproc_mark();
  std::string text =
      "#define NEW_ONE 1\n#undef ENGINE_A\n#define ENGINE_A 9\n#pragma pop_ptr\n#pragma push_safeptr\n"
      "#if 1\n#error failed\nstop\nmore\n";
  ASSERT_NE(preproc_push_string(text.data(), static_cast<int32_t>(text.size()), "failing unit", SCRIPT_TEXT_GAME), nullptr);
  include_path_add("/added");
  // Directives produce no output line, so this single call runs through all of them before
  // returning stop. The line more is still unread, which leaves both an open input and an open #if
  // for the reset to discard.
  EXPECT_STREQ(preproc_next_line(), "stop");  // the #if is still open
  EXPECT_EQ(script_error_flag, 1);
  EXPECT_EQ(macro_text("ENGINE_A"), std::string("9"));
  EXPECT_EQ(preproc_pointer_kind(), 1);

  preproc_reset_to_mark(mark);
  EXPECT_EQ(macro_count(), macros);
  EXPECT_FALSE(macro_defined("NEW_ONE"));
  EXPECT_EQ(macro_text("ENGINE_A"), std::string("1"));
  EXPECT_EQ(macro_text("ENGINE_B"), std::string("2"));
  EXPECT_EQ(preproc_pointer_kind(), 0);
  EXPECT_EQ(include_paths(), (std::vector<std::string>{"/base"}));
  EXPECT_EQ(source_file_table.count(), names);
  EXPECT_FALSE(source_file_known("failing unit"));
  EXPECT_FALSE(preproc_skipping());
  EXPECT_EQ(preproc_input_depth, 0);

  // The next text reads normally and can define the same names again.
  script_messages().clear();
  // Defining NEW_ONE with another body gives no re-declaration message only if the reset really
  // removed the earlier definition.
  EXPECT_EQ(preprocess("#define NEW_ONE 3\nNEW_ONE ENGINE_A"), "3 1");
  EXPECT_EQ(messages(), "");

  // A good text keeps what it did.
  PreprocMark good = preproc_mark();
  preprocess("#define KEPT 1\n#undef ENGINE_B");
  // Releasing ends the mark without undoing anything: both the new definition and the removal
  // stay.
  preproc_release_mark(good);
  EXPECT_TRUE(macro_defined("KEPT"));
  EXPECT_FALSE(macro_defined("ENGINE_B"));
}

// A game text's #undef or redefinition of an engine macro holds for game
// texts only; the engine's texts keep the engine's macro, and dropping the
// game's macros brings it back for every text.
TEST_F(PreprocessorTest, GameRemovalsOfEngineMacrosStayInGameTexts) {
  define_macro_text("ENGINE_A=1");
  define_macro_text("ENGINE_F(x)=(x+1)");
  int32_t macros = macro_count();
  // Reads a text with engine origin to its end. Lines are joined without a separator, so it suits
  // texts with one line of output; the final pop_back drops the 0xFF end mark.
  auto engine_text = [&](const std::string& text) {
    push(text, SCRIPT_TEXT_ENGINE);
    std::string joined;
    for (std::string line; line.empty() || line.back() != '\xFF';) {
      line = preproc_next_line();
      joined += line;
    }
    joined.pop_back();
    return joined;
  };

  EXPECT_EQ(preprocess("#undef ENGINE_A\n#undef ENGINE_F\nENGINE_A ENGINE_F(2)"), "ENGINE_A ENGINE_F(2)");
  EXPECT_EQ(engine_text("ENGINE_A ENGINE_F(2)"), "1 (2+1)");
  EXPECT_EQ(engine_text("#ifdef ENGINE_A\nseen\n#endif"), "seen");
  // Both forms of defined must respect the game's removals, so the group is skipped and only the
  // bare name remains.
  EXPECT_EQ(preprocess("#if defined(ENGINE_A) || defined ENGINE_F\nseen\n#endif\nENGINE_A"), "ENGINE_A");
  EXPECT_EQ(macro_count(), macros) << "a removal is no macro";
  // Redefined by the game, removed again: the engine's never comes back to
  // the game's texts, and the engine's texts never see the game's.
  EXPECT_EQ(preprocess("#define ENGINE_A 9\nENGINE_A"), "9");
  EXPECT_EQ(engine_text("ENGINE_A"), "1");
  EXPECT_EQ(preprocess("#undef ENGINE_A\nENGINE_A"), "ENGINE_A");
  // The game's earlier #undef leaves the name free, so it can be defined again. Repeating an
  // identical definition is no conflict and gives no message.
  EXPECT_EQ(preprocess("#define ENGINE_A 1\n#define ENGINE_A 1\nENGINE_A"), "1");
  EXPECT_EQ(messages(), "");
  // An engine text's #undef removes the engine's own.
  EXPECT_EQ(engine_text("#undef ENGINE_F\nENGINE_F(1)"), "ENGINE_F(1)");

  // A failed text's removal is rolled back with it.
  PreprocMark mark = preproc_mark();
  EXPECT_EQ(preprocess("#undef ENGINE_A\nENGINE_A"), "ENGINE_A");
  preproc_reset_to_mark(mark);
  EXPECT_EQ(preprocess("ENGINE_A"), "1");

  define_macro_text("ENGINE_B=2");
  // This removal belongs to a different source than unit1, so it outlasts macro_remove_file below
  // and ends only with macro_remove_game.
  preprocess("#undef ENGINE_B\n#define GAME_ONLY 3");
  std::string unit = "#undef ENGINE_A\n#define ENGINE_A 5\n";
  ASSERT_NE(preproc_push_string(unit.data(), static_cast<int32_t>(unit.size()), "unit1", SCRIPT_TEXT_GAME), nullptr);
  for (std::string line; line.empty() || line.back() != '\xFF';) line = preproc_next_line();
  EXPECT_EQ(preprocess("ENGINE_A ENGINE_B GAME_ONLY"), "5 ENGINE_B 3");
  // A unit's removals go with the unit's macros.
  macro_remove_file("unit1");
  // ENGINE_A falls back from the unit's 5 to 1, while ENGINE_B stays hidden because its removal
  // was not made by unit1.
  EXPECT_EQ(preprocess("ENGINE_A ENGINE_B GAME_ONLY"), "1 ENGINE_B 3");
  macro_remove_game();
  EXPECT_EQ(preprocess("ENGINE_A ENGINE_B GAME_ONLY"), "1 2 GAME_ONLY");
  EXPECT_EQ(macro_count(), macros);  // ENGINE_B in, ENGINE_F out
  EXPECT_EQ(messages(), "");
}

// Marks are undone innermost first. The inner reset brings back OUTER, which the inner text had
// removed, and the outer reset then takes it away as it was defined after the outer mark.
TEST_F(PreprocessorTest, NestedMarksUndoOnlyTheInnerText) {
  PreprocMark outer = preproc_mark();
  preprocess("#define OUTER 1");
  PreprocMark inner = preproc_mark();
  preprocess("#define INNER 1\n#undef OUTER");
  preproc_reset_to_mark(inner);
  EXPECT_TRUE(macro_defined("OUTER"));
  EXPECT_FALSE(macro_defined("INNER"));
  preproc_reset_to_mark(outer);
  EXPECT_FALSE(macro_defined("OUTER"));
}

TEST_F(PreprocessorTest, HostileTextsEndInAMessageOrAResult) {
  // 200 parameters: refused with a clear message.
  std::string params, args;
  for (int i = 0; i < 200; ++i) {
    params += (i ? ",p" : "p") + std::to_string(i);
    args += (i ? ",": "") + std::to_string(i);
  }
  // The refused definition leaves MANY unknown, so the call comes out exactly as written.
  EXPECT_EQ(preprocess("#define MANY(" + params + ") p199\nMANY(" + args + ")"), "MANY(" + args + ")");
  EXPECT_NE(messages().find("Too many macro parameters (max=127)"), std::string::npos);

  // 127 parameters work.
  TearDown();
  SetUp();
  params.clear();
  args.clear();
  for (int i = 0; i < 127; ++i) {
    params += (i ? ",p" : "p") + std::to_string(i);
    args += (i ? ",": "") + std::to_string(i);
  }
  // 127 is the largest accepted number. The body uses the last parameter, the first, and two
  // neighbours in the middle, so a mix-up of positions would show in the output.
  EXPECT_EQ(preprocess("#define MANY(" + params + ") p126 p0 p31 p32\nMANY(" + args + ")"), "126 0 31 32");
  EXPECT_EQ(messages(), "");

  // Exponential growth stops at the budget.
  TearDown();
  SetUp();
  std::string text;
  // Each macro expands to two uses of the next, so a full expansion of M0 would produce 2 to the
  // power of 40 copies of M40. The result has to stay below 64 MiB.
  for (int i = 0; i < 40; ++i)
    text += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
  text += "M0";
  std::string out = preprocess(text);
  EXPECT_NE(messages().find("Macro expansion too large"), std::string::npos);
  EXPECT_LT(out.size(), size_t(64) << 20);

  // A chain of 400 distinct macros, each live while the next expands,
  // expands whole (RunawayMacroTest refuses a chain past the memory of the
  // expansions in progress).
  TearDown();
  SetUp();
  text.clear();
  std::string chained = "C400";
  // Each step replaces Ci by the next name followed by x. C400 is not defined and ends the chain,
  // so the output is C400 with 400 times x behind it.
  for (int i = 0; i < 400; ++i) {
    text += "#define C" + std::to_string(i) + " C" + std::to_string(i + 1) + " x\n";
    chained += " x";
  }
  text += "C0";
  EXPECT_EQ(preprocess(text), chained);
  EXPECT_EQ(messages(), "");

  // 1,000 nested calls expand whole: arguments nest as deep as the stack
  // allows (StackRunawayTest refuses a nest past it).
  TearDown();
  SetUp();
  text = "#define f(x) (x)\n";
  for (int i = 0; i < 1000; ++i) text += "f(";
  text += "1";
  for (int i = 0; i < 1000; ++i) text += ")";
  std::string nested = preprocess(text);
  // Blanks may appear between the parentheses, so the output is not compared with a fixed string.
  // This checks that nothing but parentheses and blanks precedes the 1; the count below confirms
  // all 1000 levels.
  EXPECT_EQ(nested.find_first_not_of("( "), nested.find('1'));
  EXPECT_EQ(std::count(nested.begin(), nested.end(), '('), 1000);
  EXPECT_EQ(messages(), "");

  // Self-reference in every form ends.
  TearDown();
  SetUp();
  // Expanding a leads to b and back to a, where it stops. f(1) becomes f(1) g(1), and g(1) turns
  // into f(1), which is not expanded again inside f.
  EXPECT_EQ(preprocess("#define a b\n#define b a\n#define f(x) f(x) g(x)\n#define g(x) f(x)\na b f(1)"),
            "a b f(1) f(1)");
  EXPECT_EQ(messages(), "");

  // Deeply nested conditionals.
  TearDown();
  SetUp();
  text.clear();
  // The two forms alternate and both are true, so the innermost line is reached only if all
  // 100,000 levels stay open.
  for (int i = 0; i < 100000; ++i) text += (i % 2) ? "#if 1\n" : "#ifdef __STDC__\n";
  text += "deep\n";
  for (int i = 0; i < 100000; ++i) text += "#endif\n";
  EXPECT_EQ(preprocess(text), "deep");
  EXPECT_EQ(messages(), "");

  // A 1 MB line with many macro uses.
  TearDown();
  SetUp();
  text = "#define ONE 1\n#define ADD(a,b) a+b\n";
  std::string line;
  while (line.size() < (1u << 20)) line += "ADD(ONE,x)-";
  text += line + "0";
  out = preprocess(text);
  EXPECT_EQ(messages(), "");
  // Each 11-character use ADD(ONE,x)- becomes the 4 characters 1+x-, and the closing 0 adds one.
  // The loop stops at 95,326 uses, giving 95,326 * 4 + 1 = 381,305 characters.
  EXPECT_EQ(out.size(), line.size() / 11 * 4 + 1);

  // Many definitions removed in the order they were made, then made again.
  TearDown();
  SetUp();
  int32_t before = macro_count();
  text.clear();
  // Removal runs in order of creation, oldest first. U7 then gets a different body, which must not
  // count as a re-declaration, and it is the one macro left above the starting count.
  for (int i = 0; i < 50000; ++i) text += "#define U" + std::to_string(i) + " " + std::to_string(i) + "\n";
  for (int i = 0; i < 50000; ++i) text += "#undef U" + std::to_string(i) + "\n";
  text += "#define U7 seven\nU1 U7\n";
  EXPECT_EQ(preprocess(text), "U1 seven");
  EXPECT_EQ(macro_count(), before + 1);
  EXPECT_EQ(messages(), "");

  // A 10 KB macro name and a 100,000-character literal pass through.
  TearDown();
  SetUp();
  // The name has 10,240 characters. Comparing the whole literal shows that neither the name nor
  // the body is cut short.
  std::string name(10 * 1024, 'N');
  std::string literal = "\"" + std::string(100000, 'z') + "\"";
  EXPECT_EQ(preprocess("#define " + name + " " + literal + "\n" + name), literal);
}

}  // namespace
