// The symbol table and storage: hashing, name spaces, file-private names,
// shadowing and scope removal (also when a shallower symbol was inserted
// last), roll-back by sequence number with builtins reset, cell reuse
// through the free-cell stack, and cells that stay where they are while the
// arrays grow.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/compiler/type_nodes.h"

namespace {

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xmem_init());
    outer = script_environment;
    environment = environment_create();
    ASSERT_NE(environment, nullptr);
    saved_file = symbol_current_file;
    symbol_current_file = "STRING";
  }
  void TearDown() override {
    for (Symbol* symbol : made)
      if (symbol_from_handle(handles[symbol]) == symbol) {
        symbol_unlink(symbol);
        symbol_free(symbol);
      }
    symbol_current_file = saved_file;
    environment_destroy(environment);
    script_environment = outer;
  }
  // Inserts a symbol the fixture frees at the end (unless a test did).
  Symbol* declare(const char* name, int level = 1, int code = TYPE_INT,
                  int name_space = NAME_SPACE_ORDINARY) {
    Symbol* symbol = symbol_insert(name_space, name, code);
    EXPECT_NE(symbol, nullptr);
    symbol->level = static_cast<uint8_t>(level);
    symbol_order_by_level(symbol);
    made.push_back(symbol);
    handles[symbol] = symbol_handle(symbol);
    return symbol;
  }
  bool alive(Symbol* symbol) { return symbol_from_handle(handles[symbol]) == symbol; }

  ScriptEnvironment* outer = nullptr;
  ScriptEnvironment* environment = nullptr;
  const char* saved_file = nullptr;
  std::vector<Symbol*> made;
  std::map<Symbol*, uint32_t> handles;
};

TEST_F(Symbols, HashIsTwiceThePreviousPlusTheCharacterModulo101) {
  EXPECT_EQ(symbol_hash("ab"), 90u);
  EXPECT_EQ(symbol_hash(""), 0u);
  EXPECT_EQ(symbol_hash("a"), 97u);
  // Bytes above 127 count as unsigned.
  EXPECT_EQ(symbol_hash("\xff"), 255u % 101);
}

TEST_F(Symbols, InsertAndLookupByNameSpace) {
  Symbol* variable = declare("sym_t_point");
  Symbol* tag = declare("sym_t_point", 1, TYPE_STRUCT, NAME_SPACE_TAG);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_point"), variable);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_TAG, "sym_t_point"), tag);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_COMMAND, "sym_t_point"), nullptr);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_missing"), nullptr);
  EXPECT_STREQ(variable->name, "sym_t_point");
  EXPECT_EQ(variable->value.i[0], -1);
  EXPECT_STREQ(variable->file, "STRING");
  EXPECT_EQ(variable->tag, 0u);
  EXPECT_FALSE(script_space_owns(variable));        // records hold host pointers
  EXPECT_FALSE(script_space_owns(variable->type));
  EXPECT_FALSE(script_space_owns(variable->name));  // names are keys: host memory too
  EXPECT_GT(tag->sequence, variable->sequence);
  Symbol* fresh = declare("sym_t_fresh", 1, TYPE_IDENTIFIER);
  EXPECT_EQ(fresh->type->code, TYPE_IDENTIFIER);
  EXPECT_EQ(fresh->type->next, nullptr);
}

TEST_F(Symbols, FilePrivateNamesAreHiddenFromOtherSources) {
  Symbol* hidden = declare("sym_t_private");
  hidden->storage = STORAGE_STATIC | STORAGE_FILE_PRIVATE;
  hidden->file = "unit_a";
  symbol_current_file = "unit_a";
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_private"), hidden);
  EXPECT_FALSE(symbol_hidden_match);
  symbol_current_file = "unit_b";
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_private"), nullptr);
  EXPECT_TRUE(symbol_hidden_match);
}

// Statics filed apart by their source: each source finds its own, the
// others' stay hidden, and of a static and a global of the name the one that
// stands first in the chain is found, as a walk would find it.
TEST_F(Symbols, StaticsFiledApartAreFoundByTheirSourceInChainOrder) {
  Symbol* global = declare("sym_t_apart");
  global->file = "main";
  std::vector<Symbol*> statics;
  for (const char* file : {"unit_a", "unit_b", "unit_c"}) {
    symbol_current_file = file;
    Symbol* own = declare("sym_t_apart");
    own->storage = STORAGE_STATIC | STORAGE_FILE_PRIVATE;
    symbol_refile(own);
    statics.push_back(own);
  }
  EXPECT_TRUE(symbol_index_consistent());
  const char* files[] = {"unit_a", "unit_b", "unit_c"};
  for (size_t i = 0; i < 3; i++) {
    symbol_current_file = files[i];
    EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_apart"), statics[i]) << files[i];
    EXPECT_TRUE(symbol_listed(statics[i], "sym_t_apart"));
  }
  symbol_current_file = "main";
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_apart"), global);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_TAG, "sym_t_apart"), nullptr);
  EXPECT_EQ(symbol_first_named("sym_t_apart"), statics[2]);
  // The global moved in front of the statics hides them from their sources.
  symbol_link_head(global);
  EXPECT_TRUE(symbol_index_consistent());
  symbol_current_file = "unit_b";
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_apart"), global);
  EXPECT_EQ(symbol_first_named("sym_t_apart"), global);
  // A static that stops being one goes back into the index.
  statics[1]->storage = STORAGE_STATIC;
  symbol_refile(statics[1]);
  EXPECT_TRUE(symbol_index_consistent());
  symbol_current_file = "unit_a";
  symbol_unlink(global);
  symbol_free(global);
  // unit_b's, now in the index, stands before unit_a's own.
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_apart"), statics[1]);
  EXPECT_TRUE(symbol_index_consistent());
  // Only hidden ones: nothing is found, and the hidden match is told.
  symbol_current_file = "unit_d";
  symbol_unlink(statics[1]);
  symbol_free(statics[1]);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_apart"), nullptr);
  EXPECT_TRUE(symbol_hidden_match);
  EXPECT_TRUE(symbol_index_consistent());
}

TEST_F(Symbols, InnerScopesShadowAndLeaveWithTheirBlock) {
  Symbol* global = declare("sym_t_x", 1);
  Symbol* local = declare("sym_t_x", 2);
  Symbol* inner = declare("sym_t_x", 3);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_x"), inner);
  symbol_remove_level(3);
  EXPECT_FALSE(alive(inner));
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_x"), local);
  symbol_remove_level(2);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_x"), global);
  EXPECT_TRUE(alive(global));
}

TEST_F(Symbols, AFileScopeNameDeclaredInsideABlockDoesNotKeepTheBlockAlive) {
  Symbol* local = declare("sym_t_ab", 2);
  Symbol* prototype = declare("sym_t_ab", 1, TYPE_PROTOTYPE);  // inserted at the head
  EXPECT_EQ(symbol_table[symbol_hash("sym_t_ab")], local);
  symbol_remove_level(2);
  EXPECT_FALSE(alive(local));
  EXPECT_TRUE(alive(prototype));
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_ab"), prototype);
}

TEST_F(Symbols, RollBackRemovesNewSymbolsAndResetsBuiltins) {
  Symbol* builtin = declare("sym_t_builtin", 1, TYPE_BUILTIN);
  builtin->file = "::script::";
  Symbol* older = declare("sym_t_older");
  int32_t mark = symbol_counter + 1;

  // The failed text gives the builtin a prototype and declares a variable.
  symbol_restamp(builtin);
  EXPECT_GE(builtin->sequence, mark);
  EXPECT_STREQ(builtin->previous_file, "::script::");
  Operand operand = {};
  operand.type = type_node_new(TYPE_INT, nullptr);
  ASSERT_TRUE(type_make_function(&operand));
  operand.type->code = TYPE_BUILTIN;
  type_free_chain(builtin->type);
  builtin->type = operand.type;
  Symbol* added = declare("sym_t_added");

  symbol_remove_since(mark);
  EXPECT_FALSE(alive(added));
  EXPECT_TRUE(alive(older));
  ASSERT_TRUE(alive(builtin));
  EXPECT_EQ(builtin->type->code, TYPE_BUILTIN);
  EXPECT_EQ(builtin->type->next, nullptr);
  EXPECT_STREQ(builtin->file, "::script::");
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_builtin"), builtin);
}

// A failed text that re-declared older names (once or twice) takes back
// only what it changed: the names stay, with their numbers and files, and a
// later roll-back or unload treats them as before.
TEST_F(Symbols, RollBackKeepsWhatAnEarlierTextDeclared) {
  symbol_current_file = "unit";
  Symbol* global = declare("sym_t_kept_global");
  Symbol* function = declare("sym_t_kept_function", 1, TYPE_PROTOTYPE);
  int32_t global_sequence = global->sequence, function_sequence = function->sequence;
  symbol_current_file = "STRING";
  int32_t mark = symbol_counter + 1;
  symbol_restamp(function);  // from another source: a function
  symbol_restamp(function);  // and again in the same text
  symbol_current_file = "unit";
  symbol_restamp(global);    // from its own source
  symbol_current_file = "STRING";
  Symbol* added = declare("sym_t_new_in_failed_text");
  symbol_restamp(added);
  EXPECT_GE(function->sequence, mark);
  EXPECT_GE(global->sequence, mark);

  symbol_remove_since(mark);
  ASSERT_TRUE(alive(global));
  ASSERT_TRUE(alive(function));
  EXPECT_FALSE(alive(added));
  EXPECT_EQ(global->sequence, global_sequence);
  EXPECT_EQ(function->sequence, function_sequence);
  EXPECT_STREQ(function->file, "unit");
  EXPECT_STREQ(global->file, "unit");
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_kept_function"), function);
  symbol_remove_since(mark);  // nothing left to undo
  EXPECT_TRUE(alive(function));
  symbol_remove_file("unit");
  EXPECT_FALSE(alive(global));
  EXPECT_FALSE(alive(function));
}

// A roll-back asks whether to give up every few thousand symbols it walks:
// at true it ends there, the text's symbols it did not reach left whole
// and the index following the chains, and a later roll-back frees the rest.
TEST_F(Symbols, RollBackAsksWhetherToGiveUpAsItGoes) {
  Symbol* older = declare("sym_t_before_many");
  int32_t mark = symbol_counter + 1;
  constexpr size_t kMany = 40000;
  for (size_t i = 0; i < kMany; i++)
    ASSERT_NE(symbol_insert(NAME_SPACE_ORDINARY, ("sym_t_many" + std::to_string(i)).c_str(), TYPE_INT), nullptr);
  auto count = [] {
    size_t all = 0, many = 0;
    for (Symbol* chain : symbol_table)
      for (Symbol* symbol = chain; symbol; symbol = symbol->next) {
        all++;
        many += std::string(symbol->name).rfind("sym_t_many", 0) == 0;
      }
    return std::pair{all, many};
  };
  static int asked;
  asked = 0;
  EXPECT_FALSE(symbol_remove_since(mark, [] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  auto [walked, left] = count();
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, kMany);
  EXPECT_TRUE(symbol_index_consistent());
  EXPECT_TRUE(alive(older));
  // Asked once every 4096 symbols at least, to the end.
  asked = 0;
  EXPECT_TRUE(symbol_remove_since(mark, [] {
    asked++;
    return false;
  }));
  EXPECT_GE(size_t(asked), walked / 4096);
  EXPECT_EQ(count().second, 0u);
  EXPECT_TRUE(alive(older));
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_before_many"), older);
  EXPECT_TRUE(symbol_index_consistent());
}

// The roll-back asks as it gives older symbols back what the journal kept,
// too: at true, what it did not reach stays in the journal.
TEST_F(Symbols, RollBackAsksWhetherToGiveUpAsItRestoresTheJournal) {
  int32_t first = symbol_counter + 1;
  std::vector<Symbol*> older;
  for (int i = 0; i < 5000; i++) {
    older.push_back(symbol_insert(NAME_SPACE_ORDINARY, ("sym_t_journaled" + std::to_string(i)).c_str(), TYPE_INT));
    ASSERT_NE(older.back(), nullptr);
  }
  int32_t mark = symbol_counter + 1;
  symbol_text_mark = mark;
  for (Symbol* symbol : older)
    symbol_journal(symbol);
  symbol_text_mark = 0;
  ASSERT_EQ(symbol_journal_size(), older.size());
  static int asked;
  asked = 0;
  EXPECT_FALSE(symbol_remove_since(mark, [] { return ++asked == 1; }));
  EXPECT_EQ(asked, 1);
  EXPECT_GT(symbol_journal_size(), 0u);
  EXPECT_LT(symbol_journal_size(), older.size());
  EXPECT_TRUE(symbol_remove_since(mark));
  EXPECT_EQ(symbol_journal_size(), 0u);
  EXPECT_TRUE(symbol_index_consistent());
  EXPECT_TRUE(symbol_remove_since(first));
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_journaled0"), nullptr);
}

TEST_F(Symbols, RestampAppliesToTheSameSourceAndToFunctions) {
  Symbol* other = declare("sym_t_other_unit");
  other->file = "unit";
  int32_t sequence = other->sequence;
  symbol_restamp(other);
  EXPECT_EQ(other->sequence, sequence);
  EXPECT_STREQ(other->file, "unit");
  other->type->code = TYPE_PROTOTYPE;
  symbol_restamp(other);
  EXPECT_GT(other->sequence, sequence);
  EXPECT_STREQ(other->file, "STRING");
  EXPECT_STREQ(other->previous_file, "unit");
}

TEST_F(Symbols, RemoveFileFreesOnlyThatSourcesSymbols) {
  symbol_current_file = "unit_one";
  Symbol* a = declare("sym_t_u1");
  symbol_current_file = "unit_two";
  Symbol* b = declare("sym_t_u2");
  symbol_remove_file("unit_one");
  EXPECT_FALSE(alive(a));
  EXPECT_TRUE(alive(b));
}

TEST_F(Symbols, FreedGlobalCellsAreReusedByTheNextGlobal) {
  Symbol* first = declare("sym_t_g1");
  ASSERT_TRUE(symbol_allocate_slot(first, 1));
  int32_t cell = first->value.i[0];
  EXPECT_EQ(value_cell_type(1, cell), first->type);
  EXPECT_EQ(environment->global_cells[cell].type_word, 0u);  // no host word a script could read
  symbol_unlink(first);
  symbol_free(first);
  EXPECT_EQ(environment->free_globals.count, 1);
  EXPECT_FALSE(script_space_owns(environment->free_globals.items));
  Symbol* second = declare("sym_t_g2");
  ASSERT_TRUE(symbol_allocate_slot(second, 1));
  EXPECT_EQ(second->value.i[0], cell);
  EXPECT_EQ(environment->free_globals.count, 0);

  // Typedefs and constants keep no cell to give back.
  Symbol* type_name = declare("sym_t_typedef");
  ASSERT_TRUE(symbol_allocate_slot(type_name, 1));
  type_name->storage = STORAGE_TYPEDEF;
  symbol_unlink(type_name);
  symbol_free(type_name);
  EXPECT_EQ(environment->free_globals.count, 0);
}

TEST_F(Symbols, AWordThatIsNoCellIndexGivesNoCellBack) {
  // A value word outside the cells in use (negative ones included) names no
  // cell: nothing goes on the free-cell stack for the next global to reuse.
  for (uint32_t word : {0xFFFFFFFBu, 0x80000000u, 2999u}) {
    for (int code : {TYPE_INT, TYPE_ARRAY}) {
      Symbol* stray = declare("sym_t_stray", 1, code);
      stray->value.w[0] = word;
      symbol_unlink(stray);
      symbol_free(stray);
      EXPECT_EQ(environment->free_globals.count, 0) << word << " code " << code;
    }
  }
  Symbol* next = declare("sym_t_after_stray");
  ASSERT_TRUE(symbol_allocate_slot(next, 1));
  EXPECT_GE(next->value.i[0], 0);
}

TEST_F(Symbols, GlobalAggregateStorageIsFreedWithItsSymbol) {
  Symbol* array = declare("sym_t_array", 1, TYPE_ARRAY);
  ASSERT_TRUE(symbol_allocate_slot(array, 1));
  void* storage = xmem_alloc("", 0, 40);
  int32_t index = array->value.i[0];
  ASSERT_TRUE(global_cell_set_storage(index, storage));
  ValueCell& cell = environment->global_cells[index];
  EXPECT_EQ(cell.value.w[0], script_space_address(storage));
  EXPECT_EQ(global_cell_storage(index), storage);
  EXPECT_FALSE(global_cell_set_storage(index, storage));  // owns one already
  symbol_unlink(array);
  symbol_free(array);
  EXPECT_EQ(xmem_find(storage), -1);
  EXPECT_EQ(global_cell_storage(index), nullptr);
  EXPECT_EQ(cell.value.w[0], 0u);
}

// The cell's word is the script's: a script that points it at another block
// (here the environment's own cell array) frees nothing but the storage the
// cell really owns.
TEST_F(Symbols, AForgedStorageWordFreesOnlyTheCellsOwnStorage) {
  Symbol* array = declare("sym_t_forged", 1, TYPE_ARRAY);
  ASSERT_TRUE(symbol_allocate_slot(array, 1));
  void* storage = xmem_alloc("", 0, 40);
  void* other = xmem_alloc("", 0, 40);
  int32_t index = array->value.i[0];
  ASSERT_TRUE(global_cell_set_storage(index, storage));
  for (uint32_t forged : {script_space_address(other), script_space_address(environment->global_cells),
                          0x12345678u}) {
    environment->global_cells[index].value.w[0] = forged;
    EXPECT_EQ(global_cell_storage(index), storage);
  }
  environment->global_cells[index].value.w[0] = script_space_address(environment->global_cells);
  symbol_unlink(array);
  symbol_free(array);
  EXPECT_EQ(xmem_find(storage), -1);
  EXPECT_GE(xmem_find(other), 0);
  EXPECT_GE(xmem_find(environment->global_cells), 0);
  xmem_free("", 0, other);
}

// What the host keys or acts on is host memory, out of every script's reach.
TEST_F(Symbols, NamesTypesAndTheFreeCellStackLiveInHostMemory) {
  Symbol* symbol = declare("sym_t_host");
  ASSERT_TRUE(symbol_allocate_slot(symbol, 1));
  EXPECT_FALSE(script_space_owns(symbol));
  EXPECT_FALSE(script_space_owns(symbol->name));
  EXPECT_FALSE(script_space_owns(symbol->type));
  EXPECT_FALSE(script_space_owns(environment->global_info));
  EXPECT_TRUE(script_space_owns(environment->global_cells));
}

TEST_F(Symbols, CellArraysGrowInPlaceOneCellAtATime) {
  ValueCell* globals = environment->global_cells;
  EXPECT_EQ(environment->global_capacity, 3000);
  int32_t last = -1;
  while (environment->globals_in_use < 3000)
    last = value_slot_allocate(1);
  EXPECT_EQ(last, 2999);
  EXPECT_EQ(environment->global_capacity, 3000);
  ValueCell* held = &environment->global_cells[17];
  held->value.w[0] = 0xC0FFEE;
  EXPECT_EQ(value_slot_allocate(1), 3000);
  EXPECT_EQ(environment->global_capacity, 3001);
  EXPECT_EQ(environment->global_cells, globals);
  EXPECT_EQ(held->value.w[0], 0xC0FFEEu);

  ValueCell* locals = environment->local_cells;
  int32_t start = environment->local_count;
  for (int i = start; i < 5000; i++)
    EXPECT_EQ(value_slot_allocate(0), i);
  EXPECT_EQ(environment->local_capacity, 5000);
  EXPECT_EQ(environment->local_cells, locals);
  environment->local_cells[4999].value.w[0] = 1;  // really there (ASan would tell)
}

TEST_F(Symbols, StorageStaysPutWhileManySymbolsAreAdded) {
  Symbol* kept = declare("sym_t_kept");
  ASSERT_TRUE(symbol_allocate_slot(kept, 1));
  ValueCell* cell = &environment->global_cells[kept->value.i[0]];
  cell->value.w[0] = 1234;
  std::vector<Symbol*> many;
  for (int i = 0; i < 4000; i++) {
    std::string name = "sym_t_many_" + std::to_string(i);
    Symbol* symbol = symbol_insert(NAME_SPACE_ORDINARY, name.c_str(), TYPE_INT);
    ASSERT_NE(symbol, nullptr);
    ASSERT_TRUE(symbol_allocate_slot(symbol, 1));
    many.push_back(symbol);
  }
  EXPECT_EQ(&environment->global_cells[kept->value.i[0]], cell);
  EXPECT_EQ(cell->value.w[0], 1234u);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_kept"), kept);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_many_2500"), many[2500]);
  for (Symbol* symbol : many) {
    symbol_unlink(symbol);
    symbol_free(symbol);
  }
  EXPECT_EQ(environment->free_globals.count, 4000);
}

TEST_F(Symbols, TemporariesGetCellsAndLeaveAfterTheText) {
  int32_t counter = symbol_temp_counter;
  Symbol* temp = symbol_make_temp(1);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(std::string(temp->name), "__TeMp" + std::to_string(counter));
  EXPECT_EQ(temp->level, 1);
  EXPECT_GE(temp->value.i[0], 0);
  EXPECT_EQ(symbol_temp_counter, counter + 1);
  Symbol* local_temp = symbol_make_temp(2);
  ASSERT_NE(local_temp, nullptr);
  EXPECT_EQ(local_temp->level, 2);
  std::string name = temp->name;
  uint32_t handle = symbol_handle(temp);
  uint32_t local_handle = symbol_handle(local_temp);
  symbol_remove_temporaries();
  EXPECT_EQ(symbol_from_handle(handle), nullptr);
  EXPECT_EQ(symbol_from_handle(local_handle), nullptr);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, name.c_str()), nullptr);
}

TEST_F(Symbols, ParametersAreRebasedBelowTheFrame) {
  Symbol* a = declare("sym_t_pa", 2);
  Symbol* b = declare("sym_t_pb", 2);
  a->value.i[0] = 0;
  b->value.i[0] = 1;
  Symbol* tag = declare("sym_t_ptag", 2, TYPE_STRUCT, NAME_SPACE_TAG);
  tag->value.i[0] = 5;
  symbol_rebase_params(2, 2);
  EXPECT_EQ(a->value.i[0], -2);
  EXPECT_EQ(b->value.i[0], -3);
  EXPECT_EQ(tag->value.i[0], 5);
}

TEST_F(Symbols, HandlesOfFreedSymbolsGoStale) {
  Symbol* symbol = declare("sym_t_handle");
  uint32_t handle = symbol_handle(symbol);
  EXPECT_EQ(symbol_handle(symbol), handle);
  EXPECT_EQ(symbol_from_handle(handle), symbol);
  symbol_unlink(symbol);
  symbol_free(symbol);
  EXPECT_EQ(symbol_from_handle(handle), nullptr);
}

TEST_F(Symbols, RefusedNamesGiveNoSymbol) {
  uint32_t limit = *pelMaxGameMem;
  *pelMaxGameMem = 0;
  xmem_game_running = true;
  uint32_t items = xmem_item_count;
  script_set_message_callback([](const char*) {});
  EXPECT_EQ(symbol_insert(NAME_SPACE_ORDINARY, "sym_t_refused", TYPE_INT), nullptr);
  script_set_message_callback(nullptr);
  xmem_game_running = false;
  *pelMaxGameMem = limit;
  EXPECT_EQ(xmem_item_count, items);
  EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "sym_t_refused"), nullptr);
}

TEST_F(Symbols, ItemStackGrowsByTwoAndShrinksToTheCount) {
  ItemStack stack = {};
  ScriptValue item = {};
  for (int i = 0; i < 3; i++) {
    item.i[0] = i;
    ASSERT_EQ(stack_push(&stack, &item), 1);
  }
  EXPECT_EQ(xmem_record(stack.items)->size, 4 * sizeof(ScriptValue));
  ScriptValue out;
  ASSERT_EQ(stack_pop(&stack, &out), 1);
  EXPECT_EQ(out.i[0], 2);
  EXPECT_EQ(xmem_record(stack.items)->size, 2 * sizeof(ScriptValue));
  ASSERT_EQ(stack_pop(&stack, &out), 1);
  ASSERT_EQ(stack_pop(&stack, &out), 1);
  EXPECT_EQ(out.i[0], 0);
  EXPECT_EQ(stack.items, nullptr);
  EXPECT_EQ(stack_pop(&stack, &out), 0);
}

}  // namespace
