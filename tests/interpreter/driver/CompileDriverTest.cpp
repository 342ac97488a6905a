// The compile driver: the compile calls, cleaning, the four message forms,
// recovery, the execute flag, texts compiled by a running text, the capture
// of a text's code for the engine, and the trust rule (commands and address
// bindings only in engine texts).
#include "DriverFixture.h"

#include "interpreter/machine/code.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

#include <algorithm>
#include <cstring>

namespace {

class CompileDriver : public DriverFixture {};

TEST_F(CompileDriver, MessagesComeInTheFourForms) {
  // A compile error on its line, a preprocessor error, a warning and a
  // run-time message without a line number.
  EXPECT_EQ(messages_of("int a;\nint b = );").rfind("Error line 2: ", 0), 0u);
  EXPECT_EQ(messages_of("int c;\n#error stop here"), "Error: line 2: stop here\n");
  messages().clear();
  EXPECT_TRUE(engine("int d;\n:-R /not/listed\n"));
  EXPECT_EQ(messages(), "Warning line 2: Failed to remove path\n");
  EXPECT_EQ(messages_of("int zero = 0;\nout(7 / zero);"), "Illegal division by zero\n");
  // The run-time message is no error: the text stands and ran.
  EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, "zero"), nullptr);
  EXPECT_EQ(outputs(), std::vector<long>{7});
}

TEST_F(CompileDriver, OneErrorIsReportedPerRecoveryStretch) {
  // Two faults in one statement give one message; a fault after the next ';'
  // gives the second.
  std::string one = messages_of("int a;\na = ) + );");
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1) << one;
  EXPECT_EQ(one.rfind("Error line 2: ", 0), 0u) << one;
  std::string two = messages_of("int b;\nb = ) + );\nb = ) ;");
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2) << two;
  EXPECT_NE(two.find("Error line 3: "), std::string::npos) << two;
  // A failed text leaves nothing behind, so the next text starts clean.
  EXPECT_EQ(value_of("int a = 3; a + 1;"), 4);
}

TEST_F(CompileDriver, TheExecuteFlagDecidesWhetherTopLevelStatementsRun) {
  script_execute_flag = 0;
  EXPECT_TRUE(game("int n = 5; out(n);"));
  EXPECT_TRUE(outputs().empty());
  script_execute_flag = 1;
  EXPECT_TRUE(game("out(n + 1);"));
  EXPECT_EQ(outputs(), std::vector<long>{6});
  // A text that only declares runs its closing halt: the result is cell 0.
  EXPECT_EQ(value_of("123;"), 123);
  EXPECT_TRUE(game("int only_declared;"));
  EXPECT_EQ(vm_result().w[0], 0u);
  EXPECT_EQ(vm_result().w[1], 0u);
}

TEST_F(CompileDriver, CleaningDropsTabsAndOddBytesOutsideQuotesOnly) {
  // int<TAB>x runs together into one word.
  EXPECT_EQ(messages_of("int\tx = 5;").rfind("Error line 1: ", 0), 0u);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "x"), nullptr);
  // Inside double quotes a tab stays; outside, bytes above the tilde go.
  EXPECT_EQ(value_of("char s[8] = \"a\tb\"; strlen(s);"), 3);
  EXPECT_EQ(value_of("int y\x80\x9f = 31; y;"), 31);
  EXPECT_EQ(value_of("char t[4] = \"\x7f\"; strlen(t);"), 1);
  // An escaped quote switches the cleaner's quote state like any other: the
  // tab behind it counts as outside and goes (kept as games know it).
  EXPECT_EQ(value_of("char q[8] = \"a\\\"\tb\"; strlen(q);"), 3);
}

TEST_F(CompileDriver, AFormattedTextIsCompiledWhateverItsLength) {
  std::string text(300, 'v');
  EXPECT_EQ(script_parse_formatted("char long_text[] = \"%s\"; int after_it = %d;", text.c_str(), 7), 1)
      << messages();
  EXPECT_EQ(value_of("strlen(long_text) + after_it;"), 307);
  // A long initialiser list.
  std::string list;
  for (int i = 0; i < 2000; i++)
    list += std::to_string(i) + ",";
  EXPECT_EQ(script_parse_formatted("int many[] = {%s}; out(many[1999]);", list.c_str()), 1) << messages();
  EXPECT_EQ(outputs(), std::vector<long>{1999});
}

TEST_F(CompileDriver, ANullTextIsNothing) {
  EXPECT_EQ(script_compile_text(nullptr), 1);
  EXPECT_EQ(script_compile_named(nullptr, "unit"), 1);
  EXPECT_EQ(messages(), "");
}

// A host function that compiles a text while the text that called it runs.
std::string inner_text;
int inner_compiled = -1;
ScriptValue* compile_inner(ScriptValue* result) {
  inner_compiled = script_compile_text(inner_text.c_str());
  result->w[0] = 0;
  return result;
}

TEST_F(CompileDriver, ATextCompiledWhileAnotherRunsLeavesItsFrameAlone) {
  add_builtin_function("compile_inner", compile_inner);
  ASSERT_TRUE(engine("void compile_inner(void);"));
  // The inner function's parameters and locals start at its own frame, not
  // at the running stack pointer; the outer locals survive.
  inner_text = "int twice(int v) { int w = v * 2; return w; } out(twice(21));";
  ASSERT_TRUE(game("int outer(int a, int b) { int c = a * 10; compile_inner(); return c + b; }"
                   "out(outer(4, 2));"))
      << messages();
  ASSERT_TRUE(game("out(twice(5));")) << messages();
  EXPECT_EQ(inner_compiled, 1);
  EXPECT_EQ(outputs(), (std::vector<long>{42, 42, 10}));

  // A failing inner text is rolled back alone: the outer text goes on, keeps
  // what it declared, and reports no error of its own.
  outputs().clear();
  messages().clear();
  inner_text = "int lost = 1; lost = ;";
  EXPECT_TRUE(game("int kept = 9; compile_inner(); out(kept);"));
  EXPECT_EQ(inner_compiled, 0);
  EXPECT_EQ(outputs(), std::vector<long>{9});
  EXPECT_EQ(messages().rfind("Error line 1: ", 0), 0u) << messages();
  EXPECT_EQ(std::count(messages().begin(), messages().end(), '\n'), 1) << messages();
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "lost"), nullptr);
  EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, "kept"), nullptr);
}

TEST_F(CompileDriver, ARefusalWhileATextRunsIsARunTimeMessage) {
  // The refused allocation is reported without a line and undoes nothing:
  // the text's declarations and its earlier blocks stay.
  ASSERT_TRUE(engine("unsigned long pelMaxGameMem @ " + std::to_string(script_space_address(pelMaxGameMem)) + ";"));
  xmem_game_running = true;
  *pelMaxGameMem = xmem_tracked_bytes + 20000;
  messages().clear();
  EXPECT_TRUE(game("char *small = malloc(100); char *big = malloc(100000);"
                   "strcpy(small, \"still here\"); out(big == 0);"));
  EXPECT_EQ(messages().find("Error"), std::string::npos) << messages();
  EXPECT_EQ(messages().rfind("Attempt to access 100000 bytes.", 0), 0u) << messages();
  EXPECT_EQ(outputs(), std::vector<long>{1});
  xmem_game_running = false;
  EXPECT_EQ(value_of("strlen(small);"), 10);
}

TEST_F(CompileDriver, CommandsAndAddressBindingsAreForEngineTextsOnly) {
  ASSERT_TRUE(engine("int guarded = 4;"));
  EXPECT_EQ(messages_of("out(1);\n:rm guarded\nout(2);"),
            "Error line 2: Interpreter commands are not allowed in game scripts\n");
  EXPECT_TRUE(outputs().empty());
  EXPECT_EQ(value_of("guarded;"), 4);

  int32_t* storage = static_cast<int32_t*>(xmem_alloc("", 0, 4));
  *storage = 77;
  std::string binding = "long bound @ " + std::to_string(script_space_address(storage)) + ";";
  EXPECT_EQ(messages_of(binding), "Error line 1: Address binding is not allowed in game scripts\n");
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "bound"), nullptr);
  EXPECT_TRUE(engine(binding)) << messages();
  EXPECT_EQ(value_of("bound = bound + 1; bound;"), 78);
  EXPECT_EQ(*storage, 78);
  xmem_free("", 0, storage);
}

// A game names its macros like identifiers the engine splices into texts of
// its own (a variable's name, a type): the engine's texts read those names
// as they are, so no binding or command of the game's reaches them. The
// game's own texts keep their macros, across texts too.
TEST_F(CompileDriver, HostileGameMacrosNeverExpandInEngineTexts) {
  int32_t* storage = static_cast<int32_t*>(xmem_alloc("", 0, 4));
  *storage = 77;
  ASSERT_TRUE(engine("int guarded = 4;"));
  const std::string address = std::to_string(script_space_address(storage));
  ASSERT_TRUE(game("#define victim long evil @ " + address + "; evil = 9; long victim\n"
                   "#define record 0; :rm guarded\n#define LIMIT 10\n"))
      << messages();

  EXPECT_TRUE(engine("long victim;")) << messages();
  EXPECT_TRUE(engine("long record;")) << messages();
  EXPECT_TRUE(engine("#ifdef LIMIT\nlong saw_game_macro;\n#endif\nlong LIMIT;")) << messages();
  EXPECT_EQ(*storage, 77);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "evil"), nullptr);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "saw_game_macro"), nullptr);
  EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, "victim"), nullptr);
  EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, "LIMIT"), nullptr);
  EXPECT_EQ(value_of("guarded;"), 4);
  EXPECT_EQ(value_of("LIMIT + 1;"), 11) << "a later game text still expands the game's macro";
  xmem_free("", 0, storage);
}

// A game removes or redefines the engine's macros for its own texts only:
// the engine's texts are composed with the engine's macros whatever the
// game did, and once the game's macros are dropped every text sees the
// engine's set again.
TEST_F(CompileDriver, AGamesUndefsOfEngineMacrosNeverReachEngineTexts) {
  ASSERT_EQ(define_macro_text("TEXT_SIZE=16"), 1);
  ASSERT_TRUE(game("#undef FILE\n#undef NULL\n#undef EOF\n#undef TEXT_SIZE\n#undef SEEK_END\n"
                   "#define TEXT_SIZE 2\n#define EOF 99\n"))
      << messages();

  EXPECT_TRUE(engine("FILE *engine_fp = NULL; char engine_text[TEXT_SIZE]; int engine_eof = EOF;\n"
                     "#if !defined(SEEK_END) || SEEK_END != 2\n#error the engine lost SEEK_END\n#endif\n"))
      << messages();
  EXPECT_EQ(value_of("sizeof(engine_text) * 10 + engine_eof;"), 159);
  // The game's later texts keep what it removed and redefined.
  EXPECT_NE(messages_of("FILE *game_fp;").find("Error"), std::string::npos);
  EXPECT_NE(messages_of("void *game_null = NULL;").find("Error"), std::string::npos);
  EXPECT_EQ(value_of("#ifdef SEEK_END\n1;\n#else\nTEXT_SIZE + EOF;\n#endif\n"), 101);
  ASSERT_TRUE(game("#undef TEXT_SIZE"));
  EXPECT_EQ(value_of("#ifdef TEXT_SIZE\n1;\n#else\n0;\n#endif\n"), 0);
  EXPECT_TRUE(engine("char engine_again[TEXT_SIZE];")) << messages();

  macro_remove_game();
  EXPECT_EQ(value_of("FILE *later_fp = NULL; (int)sizeof(engine_again) + TEXT_SIZE + EOF + SEEK_END;"), 33);
}

TEST_F(CompileDriver, TheEngineFindsAnActionsCodeThroughTheCapture) {
  // The binding's way: compile the action as a function with the capture
  // on, then run the captured array as the top-level record (borrowed:
  // capacity 0, so nothing frees it; the count lets the machine check it).
  code_capture_begin();
  ASSERT_TRUE(game("void exAction() { out(7); out(8); }"));
  code_capture_end();
  Symbol* function = symbol_lookup(NAME_SPACE_ORDINARY, "exAction");
  ASSERT_NE(function, nullptr);
  ASSERT_NE(code_captured.instructions, nullptr);
  EXPECT_EQ(code_captured.instructions, code_of_function(function)->instructions);

  ScriptEnvironment* environment = script_environment;
  CodeRecord saved = environment->top_level;
  environment->top_level.count = code_captured.count;
  environment->top_level.capacity = 0;
  environment->top_level.instructions = code_captured.instructions;
  vm_run(environment);
  environment->top_level.count = saved.count;
  environment->top_level.capacity = saved.capacity;
  environment->top_level.instructions = saved.instructions;
  EXPECT_EQ(outputs(), (std::vector<long>{7, 8}));

  // A text that fails leaves no code to find.
  code_capture_begin();
  EXPECT_FALSE(game("void exBroken() { out(1); } int broken = ;"));
  code_capture_end();
  EXPECT_EQ(code_captured.instructions, nullptr);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "exBroken"), nullptr);
}

TEST_F(CompileDriver, ANamedTextsDefinitionsGoByItsName) {
  ASSERT_TRUE(script_compile_named("#define UNIT_SIZE 4\nint unit_value = UNIT_SIZE;\n"
                                   "int unit_twice(int v) { return 2 * v; }",
                                   "Unit One"));
  EXPECT_EQ(value_of("unit_twice(unit_value);"), 8);
  EXPECT_TRUE(source_file_known("Unit One"));
  symbol_remove_file("Unit One");
  macro_remove_file("Unit One");
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "unit_value"), nullptr);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "unit_twice"), nullptr);
  EXPECT_FALSE(macro_defined("UNIT_SIZE"));
  // A failed unit leaves not even its name.
  EXPECT_FALSE(script_compile_named("int other = ;", "Unit Two"));
  EXPECT_FALSE(source_file_known("Unit Two"));
}

TEST_F(CompileDriver, TheCheckpointKeepsTheBaseState) {
  const ScriptTextMarks& base = interpreter_base_marks();
  EXPECT_GT(base.symbol, 0);
  EXPECT_EQ(base.preproc.macros, macro_count());
  EXPECT_EQ(interpreter_base_cells().size(), size_t(script_environment->globals_in_use));
}

}  // namespace

namespace {

// The name index finds what a walk of the chains finds, through scopes that
// hide names, names the lexer made and freed, and many functions.
TEST_F(CompileDriver, LookupsFollowTheChainsThroughScopesAndRemovals) {
  ASSERT_TRUE(game("int shade = 1; int twin(int shade) { int r = shade; { int shade = 7; r = r * 10 + shade; }"
                   " return r * 10 + shade; } out(twin(3) * 10 + shade);"));
  EXPECT_EQ(outputs(), std::vector<long>{3731});
  std::string many;
  for (int i = 0; i < 500; i++)
    many += "int fn" + std::to_string(i) + "(int v) { struct S" + std::to_string(i) +
            " { int m; } s; s.m = v; return s.m + " + std::to_string(i) + "; }\n";
  ASSERT_TRUE(game(many)) << messages();
  EXPECT_EQ(value_of("fn499(1) + fn0(2) + shade;"), 500 + 2 + 1);
  EXPECT_FALSE(game("int fn7(int v) { return v; } undefined_here;"));
  ASSERT_TRUE(engine(":rm fn3, fn4, shade\nint shade = 5;"));
  EXPECT_EQ(value_of("fn7(1) + shade;"), 8 + 5);
  EXPECT_TRUE(symbol_index_consistent());
}

}  // namespace

namespace {

// Flags left set by a report outside any text (a refusal the allocator
// reported as an error) neither fail the next text nor hide its errors.
TEST_F(CompileDriver, EachTextStartsWithClearFlags) {
  script_error_flag = 1;
  script_recovery_flag = 1;
  script_message_count = 3;
  EXPECT_EQ(value_of("int clean = 2; clean * 3;"), 6);
  script_recovery_flag = 1;
  EXPECT_EQ(messages_of("int first = ;").rfind("Error line 1: ", 0), 0u);
  EXPECT_EQ(script_error_flag, 0);
  EXPECT_EQ(script_recovery_flag, 0);
  EXPECT_EQ(script_compile_flag, 0);
}

}  // namespace

namespace {

// The statics of a top-level block live while their text runs; the statics
// of a function while the function does. Then their cells and storage go
// back, however often such texts come.
TEST_F(CompileDriver, StaticsGoWithTheTextOrFunctionThatOwnsThem) {
  // Tracked bytes other than the free-cell stack, which keeps what it gets.
  auto bytes_now = [] {
    void* stack = script_environment->free_globals.items;
    return xmem_tracked_bytes - (stack ? xmem_record(stack)->size : 0);
  };
  ASSERT_TRUE(game("{ static int warm[64]; static int up; warm[1] = up; }"));
  uint32_t bytes = bytes_now();
  int32_t cells = script_environment->globals_in_use;
  for (int i = 0; i < 200; i++)
    ASSERT_TRUE(game("{ static int z[64]; static int n; n = n + 1; z[1] = 3 + n; out(z[1]); }"));
  EXPECT_EQ(outputs(), std::vector<long>(200, 4));
  EXPECT_EQ(bytes_now(), bytes);
  EXPECT_EQ(script_environment->globals_in_use, cells);

  ASSERT_TRUE(game("int counter(void) { static int calls; static char seen[32]; seen[calls] = 1; return ++calls; }"
                   "out(counter()); out(counter()); out(counter());"));
  EXPECT_EQ(outputs().back(), 3);
  int32_t free_before = script_environment->free_globals.count;
  ASSERT_TRUE(engine(":rm counter\n"));
  EXPECT_EQ(script_environment->free_globals.count, free_before + 3);
  EXPECT_EQ(bytes_now(), bytes);
}

}  // namespace

namespace {

// The top-level code of statement texts nobody captures (the engine's own
// statements, global code) goes once it ran, literals and all: a game that
// runs such texts all the time keeps the same tracked bytes, with and
// without the execute flag, whether the text ran cleanly or ran into a
// run-time message. (A top-level literal is kept, one copy per distinct
// text, so that pointers to it outlive the run: the texts repeat theirs.)
TEST_F(CompileDriver, StatementTextsLeaveNoCodeBehind) {
  ASSERT_TRUE(game("char shown[64]; int tally;"));
  auto bytes_now = [] {
    void* stack = script_environment->free_globals.items;
    return xmem_tracked_bytes - (stack ? xmem_record(stack)->size : 0);
  };
  ASSERT_TRUE(engine("strcpy(shown, \"warm up\"); tally = tally + strlen(shown);"));
  for (int i = 0; i < 4; i++)
    ASSERT_EQ(script_parse_formatted("strcpy(shown, \"text number %d\");", i), 1) << messages();
  uint32_t bytes = bytes_now();
  uint32_t items = xmem_item_count;
  for (int i = 0; i < 1000; i++) {
    script_execute_flag = i % 3 != 0;
    ASSERT_EQ(script_parse_formatted("strcpy(shown, \"text number %d\"); tally = tally + %d;"
                                     " if (tally < 0) out(tally / 0);",
                                     i % 4, i % 2),
              1)
        << messages();
  }
  script_execute_flag = 1;
  EXPECT_EQ(bytes_now(), bytes);
  EXPECT_EQ(xmem_item_count, items);
  // 7 from the warm-up, then 1 for each odd i that ran (i % 3 != 0).
  int ran_odd = 0;
  for (int i = 1; i < 1000; i += 2)
    ran_odd += i % 3 != 0;
  EXPECT_EQ(value_of("tally;"), 7 + ran_odd);
  EXPECT_EQ(value_of("strcmp(shown, \"text number 2\");"), 0);
  // Run-time messages do not keep the code either (the first run declares
  // the pointer; the others declare it again).
  ASSERT_TRUE(game("int *nowhere = 0; *nowhere = 1;"));
  bytes = bytes_now();
  for (int i = 0; i < 200; i++)
    ASSERT_TRUE(game("int *nowhere = 0; *nowhere = 1;"));
  EXPECT_EQ(bytes_now(), bytes);
}

}  // namespace

namespace {

// However a game text dresses a command up (blanks, a comment, a continued
// line, a macro that expands to it), it is refused and runs nothing; a
// command that a continued comment swallows is no command.
TEST_F(CompileDriver, ACommandInAGameTextIsRefusedInEveryDisguise) {
  const char* const refused[] = {
      "out(1);\n  :rm out\n",           "out(1);\n\t:rm out\n",     "out(1);\n/* c */:rm out\n",
      "out(1); \\\n:rm out\n",         "#define X :rm out\nout(1);\nX\n", "#define C :\nout(1);\nC rm out\n",
      "out(1);\r:rm out\n",             "out(1);\n:-I /tmp\n",       "out(1);\n  :-L\n",
  };
  for (const char* text : refused) {
    std::string got = messages_of(text);
    EXPECT_NE(got.find("Interpreter commands are not allowed in game scripts"), std::string::npos)
        << text << ": " << got;
  }
  EXPECT_TRUE(outputs().empty());
  const std::vector<std::string>& paths = include_paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/tmp"), 0);
  EXPECT_EQ(messages_of("out(2); // swallowed \\\n:rm out\n"), "");
  EXPECT_EQ(messages_of("out(3);"), "");
  EXPECT_EQ(outputs(), (std::vector<long>{2, 3}));
}

}  // namespace

TEST_F(CompileDriver, ATextWhoseParseStopsEarlyLeavesNoInputBehind) {
  // The parse of these stops inside the text; its input must go with the
  // text, or the next text reads the freed copy (found by fuzzing game
  // scripts; ASan).
  const std::string texts[] = {
      std::string("void f1() {\x92}\xcd\xdf\x87\xdf") + std::string(37, '\xff') + "\x01\x1d+\x1d+}",
      std::string("int stops = 1;\xff int never = 2;"),
  };
  for (const std::string& text : texts) {
    script_compile_text(text.c_str());
    EXPECT_EQ(value_of("1 + 2;"), 3) << text;
  }
}

TEST_F(CompileDriver, FunctionsOfEveryTextAreFused) {
  // Global code and actions alike: every function a text defines runs its
  // fused code, and gives what its plain code gives.
  ASSERT_TRUE(game("int next(int n) { return n + 1; }"));
  CodeRecord* code = code_of_function(symbol_lookup(NAME_SPACE_ORDINARY, "next"));
  ASSERT_NE(code, nullptr);
  bool fused = false;
  for (int32_t i = 0; i < code->count; i++)
    fused = fused || code->instructions[i].opcode == OP_REMOVED;
  EXPECT_TRUE(fused);
  EXPECT_EQ(value_of("next(41);"), 42);
  EXPECT_FALSE(code_fuse_functions);
}
