// Roll-back of failed texts: a text that fails at any stage (preprocessor,
// declaration, storage, function body, link) leaves the interpreter as it
// was: the same tracked bytes and items, the same symbols with the same
// types, files and cell values, the same macros, include paths, string
// literals, source names and pointer kind. What earlier texts declared
// survives a failed text that declares it again. A stop request ends a
// compile wherever the parse stands, with one message, and the text rolls
// back like any failed one; in a host that ends the process on a stop, it
// is left as it stands, at once, and no text compiles after it.
#include "DriverFixture.h"
#include "interpreter/memory/script_handles.h"

#include "interpreter/compiler/operands.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"
#include "support/TextCount.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

struct InterpreterState {
  uint32_t tracked_bytes = 0;
  uint32_t items = 0;
  std::vector<std::string> symbols;
  std::vector<std::string> macros;
  std::vector<std::string> include_paths;
  int32_t strings = 0;
  int32_t source_names = 0;
  int32_t input_depth = 0;
  int pointer_kind = 0;

  bool operator==(const InterpreterState&) const = default;
};

std::string type_text(const TypeNode* type) {
  std::ostringstream text;
  for (int guard = 0; type != nullptr && guard < 64; type = type->next, guard++) {
    text << type->code << '/' << int(type->flags) << '/' << int(type->shares_descriptor);
    if (type->code == TYPE_ARRAY)
      text << '[' << type->length << ']';
    else if (code_is_struct(type->code) || code_is_function(type->code))
      text << '@' << type->descriptor;
    text << ' ';
  }
  return text.str();
}

bool is_global_variable(const Symbol* symbol) {
  if (symbol->level != 1 || symbol->name_space != NAME_SPACE_ORDINARY || symbol->type == nullptr)
    return false;
  int code = symbol->type->code;
  if (code == TYPE_BUILTIN || code == TYPE_FUNCTION || code == TYPE_PROTOTYPE || code == TYPE_REFERENCE ||
      code == TYPE_IDENTIFIER)
    return false;
  return symbol->storage != STORAGE_TYPEDEF && symbol->storage != STORAGE_ENUM_CONSTANT &&
         !(symbol->type->flags & TYPE_FLAG_CONSTANT) && symbol->value.i[0] >= 0 &&
         symbol->value.i[0] < script_environment->globals_in_use;
}

InterpreterState capture() {
  InterpreterState state;
  state.tracked_bytes = xmem_tracked_bytes;
  state.items = xmem_item_count;
  // The free-cell stack is kept on purpose (a failed text's cells go back
  // to it), so it is left out of the totals.
  if (void* stack = script_environment->free_globals.items)
    if (MemoryRecord* record = xmem_record(stack)) {
      state.tracked_bytes -= record->size;
      state.items -= 1;
    }
  for (Symbol* chain : symbol_table)
    for (Symbol* symbol = chain; symbol != nullptr; symbol = symbol->next) {
      std::ostringstream text;
      text << symbol->name << " ns" << int(symbol->name_space) << " l" << int(symbol->level) << " s"
           << int(symbol->storage) << " d" << int(symbol->defined) << " #" << symbol->sequence << " c"
           << symbol->created << " f" << (symbol->file ? symbol->file : "-") << " p"
           << (symbol->previous_file ? symbol->previous_file : "-") << " t" << type_text(symbol->type) << " v"
           << symbol->value.w[0] << ',' << symbol->value.w[1] << ',' << symbol->value.w[2];
      if (is_global_variable(symbol)) {
        const ScriptValue& cell = script_environment->global_cells[symbol->value.i[0]].value;
        text << " cell" << cell.w[0] << ',' << cell.w[1] << ',' << cell.w[2] << ',' << cell.w[3];
      }
      state.symbols.push_back(text.str());
    }
  state.macros = macro_listing();
  state.include_paths = include_paths();
  state.strings = script_environment->strings->count();
  state.source_names = source_file_table.count();
  state.input_depth = preproc_input_depth;
  state.pointer_kind = preproc_pointer_kind();
  return state;
}

// The first line that differs, for the failure message.
std::string difference(const InterpreterState& before, const InterpreterState& after) {
  std::ostringstream text;
  if (before.tracked_bytes != after.tracked_bytes || before.items != after.items)
    text << "tracked " << before.tracked_bytes << "/" << before.items << " -> " << after.tracked_bytes << "/"
         << after.items << "\n";
  auto lists = [&](const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
      std::string x = i < a.size() ? a[i] : "<none>", y = i < b.size() ? b[i] : "<none>";
      if (x != y) {
        text << what << " " << i << ": " << x << "\n   now: " << y << "\n";
        return;
      }
    }
  };
  lists("symbol", before.symbols, after.symbols);
  lists("macro", before.macros, after.macros);
  lists("path", before.include_paths, after.include_paths);
  if (before.strings != after.strings || before.source_names != after.source_names)
    text << "strings " << before.strings << "/" << before.source_names << " -> " << after.strings << "/"
         << after.source_names << "\n";
  return text.str();
}

enum Kind { GAME, ENGINE };

struct Failure {
  const char* stage;
  Kind kind;
  const char* text;
  const char* message;  // a part of the messages
};

const Failure kFailures[] = {
    {"preprocessor: #error", GAME, "#define PM 1\nint pg = PM;\nchar *ps = \"pre\";\n#error stop", "Error: line 4"},
    {"preprocessor: macro call without its end", GAME, "#define PF(a) (a+1)\nint pg2 = PF(1);\nint pg3 = PF(2;\n",
     "Error"},
    {"preprocessor: #undef then #include", GAME, "#undef EOF\n#undef NULL\nint pg4;\n#include <stdio.h>\n", "Error"},
    {"preprocessor: #if without #endif", GAME, "#define PI2 6\n#if 1\nint pg5;\n", "Error"},
    {"preprocessor: pointer pragma", GAME, "#pragma push_unsafeptr\nint *pp;\nint pg6 = );", "Error line 3"},
    {"declaration: two types", GAME,
     "int dg1 = 4; struct DS { int a; double b; } ds; typedef int DI; double dg2[3] = {1, 2, 3};\nint int dg3;",
     "Error line 2"},
    {"declaration: negative size", GAME, "char *dg4 = \"literal one\";\nchar dg5[-1];", "Error line 2"},
    {"declaration: conflicting types", GAME, "enum DE { D_ONE, D_TWO }; int dg6 = D_TWO;\nlong *dg6;", "Error line 2"},
    {"storage: refused by the game-memory limit", GAME, "int sg1 = 1; char *sg3 = \"kept?\";\nchar sg2[400000];",
     "Attempt to access"},
    {"declaration: statics of a top-level block", GAME, "{ static int sy[4]; static int sz; sz = 1;\n sy[0] = ; }",
     "Error line 2"},
    {"body: statics of a function", GAME, "int fs(void) { static int a; static char b[16];\n return a + ; }",
     "Error line 2"},
    {"body: a function defined again with statics, literals and an image", GAME,
     "int kept_fn(int v) { static int s[2]; char *t = \"lit\"; int a[2] = {1, 2};\n return v + ; }", "Error line 2"},
    {"body: syntax", GAME, "int bf1(int a) { return a * 2; }\nint bf2(int a) { return a + ; }", "Error line 2"},
    {"body: unknown name", GAME, "int bg = 1; void bf3(void) {\n bg = undefined_name; }", "Error line 2"},
    {"body: statics and literals", GAME,
     "void bf4(void) { static int s = 5; static char st[] = \"static text\"; char *t = \"in body\";\n s = s + ; }",
     "Error line 2"},
    {"link: missing label", GAME, "int lf1(void) {\n goto nowhere;\n return 1; }", "Error"},
    {"link: builtin redefined", GAME, "int lok = 3;\ndouble sin(double a) { return a; }", "Error line 2"},
    {"link: a function redefined, then an error", GAME,
     "int kept_fn(int v) { return v + 100; }\nint after_redefinition = ;", "Error line 2"},
    {"late: after good definitions", GAME, "int late_fn(void) { return 1; } int late_var = 2;\nlate_var = ;",
     "Error line 2"},
    {"engine: switches, macros, bindings", ENGINE, ":-I /rolled/back\n#define EM 2\nint eg = EM +;", "Error line 3"},
    {"game: command", GAME, "int cg = 1;\n:rm out\n", "Error line 2"},
    {"game: address binding", GAME, "int ag = 1;\nlong agb @ 268439552;", "Error line 2"},
};

class Rollback : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // What earlier texts declared, which the failing texts may meet.
    ASSERT_TRUE(engine("unsigned long pelMaxGameMem @ " + std::to_string(script_space_address(pelMaxGameMem)) +
                       ";"));
    ASSERT_TRUE(game("int kept_global = 41; double kept_array[4]; char kept_text[] = \"kept\";"
                     "int kept_fn(int v) { return v + 1; } struct KS { int k; } ks;"));
    // A first failure puts a cell on the free-cell stack.
    ASSERT_FALSE(game("int warm_up = ;"));
  }
  void TearDown() override {
    xmem_game_running = false;
    DriverFixture::TearDown();
  }

  bool compile(Kind kind, const std::string& text) { return kind == GAME ? game(text) : engine(text); }
};

TEST_F(Rollback, AFailedTextLeavesTheInterpreterAsItWas) {
  for (const Failure& failure : kFailures) {
    bool limited = std::string(failure.stage).rfind("storage", 0) == 0;
    if (limited) {
      xmem_game_running = true;
      *pelMaxGameMem = xmem_tracked_bytes + 200000;
    }
    InterpreterState before = capture();
    messages().clear();
    EXPECT_FALSE(compile(failure.kind, failure.text)) << failure.stage;
    EXPECT_NE(messages().find(failure.message), std::string::npos) << failure.stage << ": " << messages();
    InterpreterState after = capture();
    EXPECT_TRUE(before == after) << failure.stage << "\n" << difference(before, after);
    // Compiled twice, it fails the same way and still leaves nothing.
    xmem_game_running = limited;
    EXPECT_FALSE(compile(failure.kind, failure.text)) << failure.stage;
    xmem_game_running = false;
    EXPECT_TRUE(before == capture()) << failure.stage << " (again)";
    EXPECT_TRUE(symbol_index_consistent()) << failure.stage;
  }
  // Everything before still works.
  EXPECT_EQ(value_of("kept_fn(kept_global) + (int)sin(0.0) + strlen(kept_text) + EOF;"), 42 + 4 - 1);
}

// A function an earlier text declared without a body, defined by a text that
// fails afterwards, is declared only again: the body goes with the text, and
// its code handle with it.
TEST_F(Rollback, AFailedTextTakesBackTheBodyItGaveAnEarlierDeclaration) {
  ASSERT_TRUE(game("int later_fn(int v);"));
  uint32_t codes = script_handle_count(SCRIPT_HANDLE_CODE);
  for (int i = 0; i < 3; i++) {
    EXPECT_FALSE(game("int later_fn(int v) { return v + 5; }\nint after_body = ;"));
    EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_CODE), codes);
    EXPECT_TRUE(symbol_index_consistent());
  }
  messages().clear();
  game("later_fn(1);");
  EXPECT_NE(messages().find("Link error: undefined function"), std::string::npos) << messages();
  EXPECT_EQ(value_of("int later_fn(int v) { return v + 6; } later_fn(1);"), 7);
}

TEST_F(Rollback, WhatAFailedTextDeclaredCanBeDeclaredAgain) {
  ASSERT_FALSE(game("#define AGAIN_M 5\nint again_v = AGAIN_M; int again_f(void) { return 1; }\nagain_v = ;"));
  EXPECT_FALSE(macro_defined("AGAIN_M"));
  EXPECT_TRUE(game("#define AGAIN_M 6\nint again_v = AGAIN_M; int again_f(void) { return 2; }")) << messages();
  EXPECT_EQ(value_of("again_v + again_f();"), 8);
}

TEST_F(Rollback, AFailedTextNeverRemovesWhatEarlierTextsDeclared) {
  // The failing text declares again what exists (globals, a function's
  // prototype, a builtin's prototype, a struct tag, a macro undefined),
  // then fails: the earlier declarations stand as they were.
  ASSERT_TRUE(game("kept_array[1] = 1.5;"));
  InterpreterState before = capture();
  EXPECT_FALSE(game("int kept_global = 5; double kept_array[4] = {9, 9, 9, 9}; char kept_text[5] = \"gone\";\n"
                    "int kept_fn(int v) { return 0; } double sin(double a); struct KS;\n#undef EOF\n"
                    "int fails = ;"));
  EXPECT_TRUE(before == capture()) << difference(before, capture());
  EXPECT_EQ(value_of("kept_fn(kept_global) + (int)(sin(3.14159265358979 / 2) * 100) + strlen(kept_text);"),
            42 + 100 + 4);
  EXPECT_EQ(value_of("kept_array[3] = 2.5; ks.k = 7; (int)((kept_array[3] + kept_array[1]) * 2) + ks.k + EOF;"),
            8 + 7 - 1);
  // A later text that succeeds with the same declarations is fine too.
  EXPECT_TRUE(game("int kept_global; int kept_fn(int v); double sin(double a);")) << messages();
  EXPECT_EQ(value_of("kept_fn(kept_global);"), 42);
}

TEST_F(Rollback, AThousandFailedTextsLeakNothing) {
  InterpreterState before = capture();
  for (int i = 0; i < 1000; i++) {
    const Failure& failure = kFailures[size_t(i) % std::size(kFailures)];
    if (std::string(failure.stage).rfind("storage", 0) == 0)
      continue;
    compile(failure.kind, failure.text);
  }
  EXPECT_TRUE(before == capture()) << difference(before, capture());
}

// Texts of every shape a parse can stand in when a stop comes, one token a
// line (a '#' line stays whole): the stop can then be raised between any two
// tokens by a directive put between their lines (no group is skipped, so
// every such directive runs).
struct StopShape {
  const char* name;
  const char* text;  // tokens apart by blanks; lines apart by '\n'
  // The text defines again a function an earlier text defined, and ends
  // with the body: the stop comes inside it. (Once such a body is complete,
  // what it added to the function's descriptor stays with the old body
  // when the text fails later, stop or not.)
  bool defines_again = false;
};

const StopShape kStopShapes[] = {
    {"operator chain",
     "int oc1 = 1 * 1 * 1 * 1 * 1 * 1 * 1 * 1 * 1 * 1 * 1 * 1 ;\n"
     "int oc2 = 7 * 3 - 4 + 5 * 6 / 2 % 7 << 2 >> 1 & 255 | 3 ^ 1 == 1 != 0 < 9 <= 8 > 1 >= 0 ;\n"
     "int oc3 = oc1 && oc2 || ! oc1 ? oc1 + - oc2 : ~ oc2 , oc4 = oc3 += oc1 *= 2 ;\n"
     "oc3 = oc1 ;"},
    {"nested parentheses",
     "int np1 = ( ( ( ( 1 + ( 2 * ( 3 - ( 4 ) ) ) ) ) ) ) ;\n"
     "long np2 = ( long ) ( short ) ( char ) ( ( np1 ) + ( int ) 2.5 ) ;\n"
     "int np3 = sizeof ( int ) + sizeof ( np2 ) + ( int ) strlen ( ( \"abc\" ) ) ;"},
    {"nested braces",
     "int nb ( int n ) { int s = 0 , i ; { { int t = 1 ; s += t ; } }\n"
     "for ( i = 0 ; i < n ; i ++ ) { if ( i % 2 ) { continue ; } else { s ++ ; } }\n"
     "while ( s > 100 ) { s -- ; break ; } do { s ++ ; } while ( s < 3 ) ;\n"
     "switch ( n ) { case 1 : s = 10 ; break ; case 2 : { s = 20 ; } default : s += 1 ; }\n"
     "if ( n < 0 ) goto done ; s = s * 2 ; done : return s ; }\n"
     "nb ( 4 ) ;"},
    {"long initialisers",
     "int li1 [ ] = { 1 , 2 , 3 , 4 , 5 , 6 , 7 , 8 } ;\n"
     "struct lis { int a ; char n [ 4 ] ; double d [ 2 ] ; } li2 [ ] = { { 1 , \"ab\" , { 1.5 , 2.5 } } , { 2 , \"c\" } , 3 , \"d\" , 4.5 } ;\n"
     "int * li3 = & li1 [ 2 ] ; char li4 [ ] = \"text\" ; struct lis li5 = { 9 } ;\n"
     "int lif ( void ) { int a [ 3 ] = { 1 , 2 , 3 } ; struct lis b = { 1 , \"x\" } ; static int c [ ] = { 4 , 5 } ;\n"
     "return a [ 1 ] + b . a + c [ 1 ] ; }"},
    {"macro-heavy text",
     "#define MSQ(x) ((x)*(x))\n#define MCAT(a,b) a##b\n#define MSTR(a) #a\n#define MONE 1\n#define MTWO (MONE+MONE)\n"
     "int MCAT(mh,1) = MSQ(MTWO) + MSQ(MSQ(MONE)) ;\n"
     "#if MSQ(MTWO) == 4\nchar * mh2 = MSTR(MSQ(MTWO)) ;\n#endif\n#ifdef MCAT\nint mh4 = MCAT(mh,1) ;\n#endif\n"
     "#undef MONE\n#define MONE 3\nint mh3 = MTWO * MCAT(mh,1) ;"},
    {"one long function",
     "typedef struct lfp { int x ; union { int u ; float f ; } v ; } lfpt ; enum lfe { LF_A , LF_B = 5 } ;\n"
     "lfpt lfmake ( int x ) { lfpt p ; p . x = x ; p . v . u = LF_B ; return p ; }\n"
     "int lfsum ( lfpt p , const int * const * q , int ( * f ) ( int ) ) { return p . x + * * q + f ( 2 ) ; }\n"
     "int lfdouble ( int v ) { return v * 2 ; }\n"
     "int lflong ( void ) { /*lf_comment*/ static int calls ; int k = 3 , * pk = & k , * * ppk = & pk ; lfpt a = lfmake ( 4 ) , * pa = & a ;\n"
     "char buf [ 16 ] ; unsigned long u = sizeof ( lfpt ) ; double d = ( double ) k / 2 ; struct lfp * pp = pa ;\n"
     "calls ++ ; pa -> x += 1 ; pp -> v . f = 1.5f ; strcpy ( buf , \"long\" ) ; k = ( int ) strlen ( buf ) ;\n"
     "return lfsum ( a , ppk , lfdouble ) + lfsum ( lfmake ( k ) , ( const int * const * ) ppk , & lfdouble ) + ( int ) d + ( int ) u + calls ; }\n"
     "lflong ( ) ;"},
    {"a function defined before",
     "int sr_declared ( int v ) { static int s [ 2 ] ; static char * st = \"st\" ; char * t = \"lit\" ;\n"
     "int a [ 2 ] = { 1 , 2 } ; s [ 0 ] = a [ 1 ] ; return v + t [ 0 ] + s [ 0 ] + st [ 1 ] ; }",
     true},
};

// The shape's text with every token on a line of its own (a '/' with the
// token after it), and a stop directive after line `at` (none when `at` is
// negative).
std::string OneTokenALine(const std::string& text, int at, int* lines = nullptr) {
  std::string out;
  int line = 0;
  auto end_line = [&] {
    out += '\n';
    if (line++ == at)
      out += "#pragma stop_here\n";
  };
  std::istringstream source(text);
  for (std::string row; std::getline(source, row);) {
    if (row.rfind('#', 0) == 0) {
      out += row;
      end_line();
      continue;
    }
    std::istringstream words(row);
    for (std::string word; words >> word;) {
      out += word;
      // A '/' at a line's end carries the line on: it keeps its operand.
      if (word.back() == '/')
        out += ' ';
      else
        end_line();
    }
  }
  if (lines)
    *lines = line;
  return out;
}

const char* const kStopped = "compilation stopped: a stop was requested";

class StopRollback : public Rollback {
 protected:
  void SetUp() override {
    Rollback::SetUp();
    ASSERT_TRUE(game("int sr_declared(int v) { return v; }"));
    script_set_message_callback(collect_and_stop);
  }
  void TearDown() override {
    vm_clear_stop_request();
    trigger() = "";
    Rollback::TearDown();
  }
  // The part of a message on whose arrival the stop is requested, as a
  // signal handler requests it.
  static std::string& trigger() {
    static std::string text;
    return text;
  }
  static void collect_and_stop(const char* text) {
    messages() += text;
    if (!trigger().empty() && std::strstr(text, trigger().c_str()))
      vm_request_stop();
  }
};

// A stop between any two tokens of a text of any shape: the compile fails
// with the one message and leaves nothing; the text compiles once the
// request is withdrawn.
TEST_F(StopRollback, AStopBetweenAnyTwoTokensEndsTheCompileAndLeavesNothing) {
  trigger() = "Unrecognised pragma (stop_here)";
  for (const StopShape& shape : kStopShapes) {
    int lines = 0;
    OneTokenALine(shape.text, -1, &lines);
    InterpreterState before = capture();
    for (int at = 0; at < lines - (shape.defines_again ? 1 : 0); at++) {
      messages().clear();
      std::string text = OneTokenALine(shape.text, at);
      EXPECT_FALSE(game(text)) << shape.name << " at " << at;
      EXPECT_EQ(Occurrences(messages(), kStopped), 1u) << shape.name << " at " << at << ": " << messages();
      EXPECT_EQ(Occurrences(messages(), "Error"), 1u) << shape.name << " at " << at << ": " << messages();
      InterpreterState after = capture();
      EXPECT_TRUE(before == after) << shape.name << " at " << at << "\n" << difference(before, after);
      EXPECT_TRUE(symbol_index_consistent()) << shape.name << " at " << at;
      EXPECT_EQ(preproc_comment_hook, nullptr) << shape.name << " at " << at;
      vm_clear_stop_request();
      if (HasFailure())
        break;
    }
    messages().clear();
    EXPECT_TRUE(game(OneTokenALine(shape.text, -1))) << shape.name << ": " << messages();
    EXPECT_EQ(Occurrences(messages(), "Error"), 0u) << shape.name << ": " << messages();
  }
}

// A stop that comes in the middle of a line (here from a warning of the
// parser, as a signal may come at any token) and in the middle of a macro
// expansion (here from an error in it) ends the compile there.
TEST_F(StopRollback, AStopInsideALineOrAnExpansionEndsTheCompile) {
  const struct {
    const char* name;
    const char* trigger;
    const char* text;
    size_t errors;  // the trigger's own error, then the stop's
  } cases[] = {
      {"operator chain after a warning", "Possible non relational operation",
       "struct tw { int a; } tq; int tr(void) { int x = 0; if (tq) x = 1*1*1*1*1*1*1*1; return x; } int ts = tr();",
       1},
      {"expansion of a line", "Macro syntax error",
       "#define EF(a,b) (a+b)\n#define EMANY EF(1,2)*EF(1,2)*EF(1)*EF(1,2)*EF(1,2)*EF(1,2)\nint em = EMANY * EMANY;\n",
       2},
      {"expansion of a condition", "Macro syntax error",
       "#define EF(a,b) (a+b)\n#if EF(1) + EF(1,2) + EF(2,3)\nint ec = 1;\n#endif\nint ed = 2;\n", 2},
  };
  for (const auto& c : cases) {
    trigger() = c.trigger;
    InterpreterState before = capture();
    messages().clear();
    EXPECT_FALSE(game(c.text)) << c.name;
    EXPECT_EQ(Occurrences(messages(), kStopped), 1u) << c.name << ": " << messages();
    EXPECT_EQ(Occurrences(messages(), "Error"), c.errors) << c.name << ": " << messages();
    InterpreterState after = capture();
    EXPECT_TRUE(before == after) << c.name << "\n" << difference(before, after);
    vm_clear_stop_request();
  }
  trigger() = "";
  EXPECT_EQ(value_of("int after_stops = 6; after_stops * 7;"), 42);
}

// A host that ends the process on a stop (the player, the script runner):
// a text that a stop cuts short is left as it stands for the process's end,
// whatever it made, at the cost of a moment; the interpreter takes no text
// after it. Here the stop comes after a million enumerators of one enum
// (the roll-back freed them one by one, for a quarter of a second), and
// inside a function, whose locals no name finds afterwards.
class StopEndsProcess : public StopRollback {
 protected:
  void SetUp() override {
    StopRollback::SetUp();
    script_set_stop_ends_process(true);
    script_set_message_callback(collect_stop_and_clock);
  }
  // The processor time this thread used from the stop on.
  static ThreadProcessorClock& clock() {
    static ThreadProcessorClock clock;
    return clock;
  }
  static ProcessorTime& raised() {
    static ProcessorTime at{0};
    return at;
  }
  static void collect_stop_and_clock(const char* text) {
    collect_and_stop(text);
    if (vm_stop_requested() && raised().count() == 0)
      raised() = clock().Now();
  }

  // Compiles a text that stops at its pragma, having made `left`.
  void expect_left(const std::string& key, const std::string& text, const char* left) {
    trigger() = "Unrecognised pragma (stop_here)";
    size_t symbols_before = symbol_count();
    messages().clear();
    raised() = ProcessorTime{0};
    EXPECT_FALSE(game(text));
    ProcessorTime after = clock().Now() - raised();
    ASSERT_GT(raised().count(), 0) << messages();
    EXPECT_EQ(Occurrences(messages(), kStopped), 1u) << messages();
    EXPECT_EQ(Occurrences(messages(), "Error"), 1u) << messages();
    EXPECT_TRUE(script_left_to_process_end());
    // The time to come back from the stop, whatever the text made: five
    // times the quiet figure. That is 4.5 to 9 ms in the release build, most
    // of it the kernel taking back the pages of the text's copy and of the
    // compile's roll-back log (tens of megabytes for a million enumerators).
    long us = long(std::chrono::duration_cast<std::chrono::microseconds>(after).count());
    EXPECT_LE(after, std::chrono::milliseconds(kSanitizedBuild ? 150 : 45)) << us << " us of processor time";
    RecordProperty("left_us_" + key, int(us));
    // What it made stays, but for the symbols of the blocks the stop cut
    // short; the index still follows the chains (checked whole on a small
    // table, by every symbol's lookup on a large one).
    EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, left), nullptr);
    size_t symbols = symbol_count();
    EXPECT_GT(symbols, symbols_before);
    if (symbols < 10000) {
      EXPECT_TRUE(symbol_index_consistent());
    }
    for (Symbol* chain : symbol_table)
      for (Symbol* symbol = chain; symbol != nullptr; symbol = symbol->next) {
        ASSERT_EQ(symbol->level, 1) << symbol->name;
        ASSERT_TRUE(symbol_listed(symbol, symbol->name)) << symbol->name;
      }
    // No text compiles after it, with the stop withdrawn or not: a game
    // text says why, an engine text fails without a word.
    for (bool withdrawn : {false, true}) {
      if (withdrawn)
        vm_clear_stop_request();
      messages().clear();
      EXPECT_FALSE(game("int after_left = 1;"));
      EXPECT_EQ(Occurrences(messages(), kStopped), 1u) << messages();
      messages().clear();
      EXPECT_FALSE(engine("int after_left_engine = 1;"));
      EXPECT_EQ(messages(), "");
    }
  }

  static size_t symbol_count() {
    size_t count = 0;
    for (Symbol* chain : symbol_table)
      for (Symbol* symbol = chain; symbol != nullptr; symbol = symbol->next)
        count++;
    return count;
  }
};

TEST_F(StopEndsProcess, AStopAfterAMillionEnumeratorsLeavesThemAtOnce) {
  std::string text = "enum left {\n";
  for (int i = 0, n = kSanitizedBuild ? 150000 : 1000000; i < n; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "  left_%07d,\n", i);
    text += line;
  }
  expect_left("enum", text + "#pragma stop_here\n  left_last\n};\n", "left_0000000");
}

TEST_F(StopEndsProcess, AStopInAFunctionLeavesItWithoutItsLocals) {
  expect_left("function",
              "int left_fn(int left_param) { int left_local = left_param;\n#pragma stop_here\n"
              "  return left_local; }\n",
              "left_fn");
  // The names stand as the lexer entered them, undeclared, at file scope.
  for (const char* name : {"left_local", "left_param"}) {
    const Symbol* symbol = symbol_lookup(NAME_SPACE_ORDINARY, name);
    ASSERT_NE(symbol, nullptr) << name;
    EXPECT_EQ(symbol->level, 1) << name;
    EXPECT_EQ(symbol->type->code, TYPE_IDENTIFIER) << name;
  }
}

// Without a stop, a failed text is rolled back whole; a stop that comes as
// it fails leaves it.
TEST_F(StopEndsProcess, AFailedTextIsRolledBackWholeUnlessAStopComes) {
  InterpreterState before = capture();
  messages().clear();
  EXPECT_FALSE(game("enum whole { whole_a, whole_b } oops oops;"));
  EXPECT_FALSE(script_left_to_process_end());
  InterpreterState after = capture();
  EXPECT_TRUE(before == after) << difference(before, after);
  EXPECT_EQ(value_of("int after_failure = 6; after_failure * 7;"), 42);
  // The stop comes as the text fails: its roll-back gives way.
  trigger() = "Error line";
  messages().clear();
  EXPECT_FALSE(game("enum part { part_a, part_b } oops oops;"));
  EXPECT_TRUE(script_left_to_process_end());
  EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, "part_a"), nullptr);
  EXPECT_TRUE(symbol_index_consistent());
}

}  // namespace
