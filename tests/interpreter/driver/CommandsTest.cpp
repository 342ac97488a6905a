// The interpreter's start-up and commands: the environment's first sizes,
// builtins bound to names, `:rm` with its items and the descriptors it hands
// over, and the include-path switches with their path rules.
#include "DriverFixture.h"

#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/interpreter_commands.h"
#include "interpreter/text/preprocessor.h"

#include <algorithm>

namespace {

class Commands : public DriverFixture {
 protected:
  // The comparison is by exact text, so a path must be given here as the switch stored it, with
  // escapes already resolved.
  static bool listed(const std::string& path) {
    const auto& paths = include_paths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
};

TEST_F(Commands, TheEnvironmentStartsWithItsCellsAndTopLevelRecord) {
  ScriptEnvironment* environment = script_environment;
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->global_capacity, 3000);
  EXPECT_EQ(environment->local_capacity, 4000);
  EXPECT_STREQ(environment->top_level.name, "::script::");
  EXPECT_EQ(environment->top_level.count, 0);
  EXPECT_EQ(environment->local_count, 0);
  // Commands have a name space of their own, so rm is looked up there and not among the ordinary
  // names.
  Symbol* rm = symbol_lookup(NAME_SPACE_COMMAND, "rm");
  ASSERT_NE(rm, nullptr);
  EXPECT_EQ(rm->type->code, TYPE_COMMAND);
}

// The two handlers differ only in the value they store, so the result of a script call tells which
// of them was bound.
ScriptValue* first_handler(ScriptValue* result) {
  result->w[0] = 1;
  return result;
}
ScriptValue* second_handler(ScriptValue* result) {
  result->w[0] = 2;
  return result;
}

TEST_F(Commands, ABuiltinAddedAgainStandsInFrontOfTheFirst) {
  Symbol* first = add_builtin_function("which", first_handler);
  Symbol* second = add_builtin_function("which", second_handler);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->type->code, TYPE_BUILTIN);
  EXPECT_EQ(second->level, 1);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "which"), second);
  // The script's own declaration must fit onto the builtin that the lookup finds, and the call
  // below must still reach the second handler.
  ASSERT_TRUE(engine("int which(void);"));
  EXPECT_EQ(value_of("which();"), 2);
}

TEST_F(Commands, RmRemovesEachItemAndReportsTheUnknownOnes) {
  ASSERT_TRUE(engine("int a = 1; int c = 3; int f(void) { return 5; }"));
  messages().clear();
  // The command fails at b, yet the removal of a, which came before it, stays in force. c was not
  // listed and must survive.
  EXPECT_FALSE(engine(":rm a, b\n"));
  EXPECT_EQ(messages(), "Error line 1: Unknown identifier b\n");
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "a"), nullptr);
  // b was never declared and the lexer's symbol for it went too.
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "b"), nullptr);
  EXPECT_NE(symbol_lookup(NAME_SPACE_ORDINARY, "c"), nullptr);

  messages().clear();
  // The command ends with its line and the rest of the text is compiled as usual, so c can be
  // declared anew in the text that removed it.
  EXPECT_TRUE(engine(":rm c, f\nint c = 30;"));
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "f"), nullptr);
  EXPECT_EQ(value_of("c;"), 30);
  // Removal and redeclaration both change the symbol index, so its consistency is checked after
  // the two.
  EXPECT_TRUE(symbol_index_consistent());
}

TEST_F(Commands, RmOfANumberOnlyAnswers) {
  // The byte count is taken before the command, to show that a number gives a message and leaves
  // the tracked memory as it was.
  uint32_t bytes = xmem_tracked_bytes;
  messages().clear();
  EXPECT_TRUE(engine(":rm 12\n"));
  EXPECT_EQ(messages(), "Memory item 12 is not a leak\n");
  EXPECT_EQ(xmem_tracked_bytes, bytes);
  messages().clear();
  // An item that is neither a name nor a number is an error and fails the text, unlike the number
  // above.
  EXPECT_FALSE(engine(":rm +\n"));
  EXPECT_EQ(messages(), "Error line 1: UnExpected input to rm\n");
}

TEST_F(Commands, RmFindsTagsWhenNoOrdinaryNameMatches) {
  ASSERT_TRUE(engine("struct Tagged { int v; };"));
  // The tag has to be there first, or the null lookup after the removal would prove nothing.
  ASSERT_NE(symbol_lookup(NAME_SPACE_TAG, "Tagged"), nullptr);
  EXPECT_TRUE(engine(":rm Tagged\n")) << messages();
  EXPECT_EQ(symbol_lookup(NAME_SPACE_TAG, "Tagged"), nullptr);
}

TEST_F(Commands, RmOfATypedefLeavesItsStructToTheVariablesThatUseIt) {
  ASSERT_TRUE(engine("typedef struct Point { int x; int y; double w; } Pt; Pt kept; Pt other;"));
  // Both the typedef name and the struct tag go, so only the variables still refer to the struct's
  // type.
  ASSERT_TRUE(engine(":rm Pt, Point\n")) << messages();
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "Pt"), nullptr);
  // The descriptor lives on in the variables (ASan would catch a freed one).
  EXPECT_EQ(value_of("kept.y = 5; kept.w = 2.5; other = kept; other.y + (int)(other.w * 2) + sizeof(kept);"),
            5 + 5 + 16);
  // With one variable gone, the other must still know its members and its size: 4 + 16 = 20.
  ASSERT_TRUE(engine(":rm kept\n"));
  EXPECT_EQ(value_of("other.x = 4; other.x + sizeof(other);"), 4 + 16);
}

TEST_F(Commands, RmOfABuiltinLetsTheEngineBindItAgain) {
  ASSERT_TRUE(engine(":rm out\n"));
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "out"), nullptr);
  // The new binding stores 1 whatever its argument, so out(3) giving 1 shows that the removed
  // builtin is no longer called.
  add_builtin_function("out", first_handler);
  ASSERT_TRUE(engine("long out(long v);"));
  EXPECT_EQ(value_of("out(3);"), 1);
}

TEST_F(Commands, SwitchesAddListAndRemoveIncludePaths) {
  messages().clear();
  // Three spellings are covered: a path after one space, a path after two spaces with an escaped
  // space inside, and a path joined to the switch. The script sees one backslash before the space,
  // and the stored path has none.
  EXPECT_TRUE(engine(":-I /games/include\n:-I  second\\ dir\n:-Ithird\n"));
  EXPECT_EQ(messages(), "");
  EXPECT_TRUE(listed("/games/include"));
  EXPECT_TRUE(listed("second dir"));
  EXPECT_TRUE(listed("third"));

  // The list goes to standard output and not to the messages, so it is captured there. The exact
  // match also fixes the order, which is the order of adding, and shows that no other path is
  // listed.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(engine(":-L\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "/games/include\nsecond dir\nthird\n");

  // The path ends at the line break, so the declaration on the next line must be compiled and not
  // taken as part of it.
  EXPECT_TRUE(engine(":-R /games/include\nint after_switch = 2;"));
  EXPECT_FALSE(listed("/games/include"));
  EXPECT_EQ(value_of("after_switch;"), 2);
}

TEST_F(Commands, SwitchFaultsAreWarningsOrErrors) {
  struct Case {
    const char* text;
    const char* message;
    // A warning leaves the text compiling, while an error makes it fail; the message alone would
    // not show that.
    bool compiles;
  };
  const Case cases[] = {
      {":-I\n", "Warning line 1: Failed to add path\n", true},
      {":-R\n", "Warning line 1: Failed to remove path\n", true},
      {":-R /never/added\n", "Warning line 1: Failed to remove path\n", true},
      {":-Q /x\n", "Error line 1: Unknown command switch\n", false},
      {":- 5\n", "Error line 1: Expected command switch\n", false},
  };
  for (const Case& c : cases) {
    messages().clear();
    EXPECT_EQ(engine(c.text), c.compiles) << c.text;
    EXPECT_EQ(messages(), c.message) << c.text;
  }
}

TEST_F(Commands, ASwitchPathIsCutTo255Characters) {
  // At 300 characters the path is 45 over the limit of 255.
  std::string path(300, 'p');
  ASSERT_TRUE(engine(":-I " + path + " \nint next_line = 1;")) << messages();
  EXPECT_TRUE(listed(path.substr(0, COMMAND_PATH_LIMIT)));
  // The newest path stands last in the list, so back() is the one just added.
  EXPECT_EQ(include_paths().back().size(), 255u);
  // The characters past the limit must be skipped with the path; left in the input, they would be
  // read as script text and spoil the declaration on the next line.
  EXPECT_EQ(value_of("next_line;"), 1);
}

TEST_F(Commands, AFailedTextTakesItsIncludePathsWithIt) {
  // The switch on the first line is complete before the syntax error on the second, so the path
  // has to be taken out again when the text fails.
  EXPECT_FALSE(engine(":-I /rolled/back\nint broken = ;"));
  EXPECT_FALSE(listed("/rolled/back"));
}

}  // namespace

namespace {

// A game cleared of thousands of scripts: the freed cells go to the free-cell
// stack, which doubles past its first items instead of growing by two (each
// growth a copy), and the cells serve the next declarations.
TEST_F(Commands, RemovingThousandsOfFunctionsFillsTheFreeCellStack) {
  std::string functions;
  for (int i = 0; i < 3000; i++)
    functions += "int gone" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
  ASSERT_TRUE(game(functions)) << messages();
  // This is read while the functions still exist and compared at the end. The count must come out
  // the same, so the later variables have to take freed cells and not new ones.
  int32_t in_use = script_environment->globals_in_use;
  std::string removal = ":rm gone0";
  for (int i = 1; i < 3000; i++)
    removal += ", gone" + std::to_string(i);
  ASSERT_TRUE(engine(removal)) << messages();
  // A reference is kept, so the checks after the second text read the stack as it is then.
  const ItemStack& stack = script_environment->free_globals;
  ASSERT_EQ(stack.count, 3000);
  // The capacity follows from the size of the memory block. Doubling may leave it at up to twice
  // the 3000 items, hence the two bounds.
  size_t capacity = xmem_record(stack.items)->size / sizeof(ScriptValue);
  EXPECT_GE(capacity, 3000u);
  EXPECT_LE(capacity, 6000u);
  std::string globals;
  // Ten variables fewer than the freed cells are declared, so the stack is drawn down without
  // running empty: 3000 - 2990 = 10 cells remain.
  for (int i = 0; i < 2990; i++)
    globals += "int again" + std::to_string(i) + ";";
  ASSERT_TRUE(game(globals));
  EXPECT_EQ(script_environment->globals_in_use, in_use);
  EXPECT_EQ(stack.count, 10);
  // The block must have shrunk along with the stack and hold exactly the ten remaining items.
  EXPECT_EQ(xmem_record(stack.items)->size, 10 * sizeof(ScriptValue));
  EXPECT_TRUE(symbol_index_consistent());
}

}  // namespace
