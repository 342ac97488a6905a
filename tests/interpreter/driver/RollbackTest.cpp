// Roll-back of failed texts: a text that fails at any stage (preprocessor,
// declaration, storage, function body, link) leaves the interpreter as it
// was: the same tracked bytes and items, the same symbols with the same
// types, files and cell values, the same macros, include paths, string
// literals, source names and pointer kind. What earlier texts declared
// survives a failed text that declares it again.
#include "DriverFixture.h"

#include "interpreter/compiler/operands.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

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

}  // namespace
