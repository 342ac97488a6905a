// The symbol table's name index against a plain model: every name's list in
// order through insertions at any place and removals in any order, across
// growth of the table and of the lists, and deletions that must not leave a
// hole in a probe sequence.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interpreter/compiler/name_index.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/run_limit.h"

namespace {

struct FakeSymbols {
  std::vector<std::unique_ptr<Symbol>> symbols;
  std::vector<std::unique_ptr<std::string>> names;
  Symbol* make(const std::string& name) {
    names.push_back(std::make_unique<std::string>(name));
    symbols.push_back(std::make_unique<Symbol>());
    symbols.back()->name = names.back()->data();
    return symbols.back().get();
  }
};

void expect_same(const NameIndex& index, const std::map<std::string, std::vector<Symbol*>>& model) {
  size_t total = 0;
  for (const auto& [name, list] : model) {
    std::span<Symbol* const> found = index.find(name.c_str());
    EXPECT_EQ(std::vector<Symbol*>(found.begin(), found.end()), list) << name;
    // A name given by length finds the same list, whatever follows it.
    std::string longer = name + "(x";
    std::span<Symbol* const> by_length =
        index.find(longer.data(), name.size(), name_index_hash(name.data(), name.size()));
    EXPECT_EQ(by_length.data(), found.data()) << name;
    total += list.size();
  }
  EXPECT_EQ(index.size(), total);
}

// An index and its model, a name added at the front of its list in both.
struct ModelledIndex {
  FakeSymbols fake;
  NameIndex index;
  std::map<std::string, std::vector<Symbol*>> model;
  void add_first(const std::string& name) {
    Symbol* symbol = fake.make(name);
    index.insert(symbol, 0);
    std::vector<Symbol*>& list = model[name];
    list.insert(list.begin(), symbol);
  }
};

TEST(NameIndex, ListsFollowInsertionsAndRemovalsAnywhere) {
  FakeSymbols fake;
  NameIndex index;
  std::map<std::string, std::vector<Symbol*>> model;
  std::mt19937 random(7);
  // Few names with many symbols each, and many names with one: both the
  // lists and the table grow and shrink.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; i++)
    names.push_back(i < 5 ? std::string(1, char('a' + i)) : "n" + std::to_string(i));
  for (int step = 0; step < 20000; step++) {
    const std::string& name = names[random() % (step % 3 == 0 ? 5 : names.size())];
    std::vector<Symbol*>& list = model[name];
    if (list.empty() || random() % 3 != 0) {
      Symbol* symbol = fake.make(name);
      size_t position = random() % (list.size() + 2);  // past the end too
      index.insert(symbol, position);
      list.insert(list.begin() + std::ptrdiff_t(std::min(position, list.size())), symbol);
    } else {
      size_t at = random() % list.size();
      index.remove(list[at]);
      list.erase(list.begin() + std::ptrdiff_t(at));
      if (list.empty())
        model.erase(name);
    }
    if (step % 2500 == 0)
      expect_same(index, model);
  }
  expect_same(index, model);
  // A symbol that is not listed changes nothing.
  index.remove(fake.make("a"));
  index.remove(fake.make("never"));
  expect_same(index, model);
  // Everything out, in a mixed order.
  std::vector<Symbol*> all;
  for (const auto& [name, list] : model)
    all.insert(all.end(), list.begin(), list.end());
  std::shuffle(all.begin(), all.end(), random);
  for (Symbol* symbol : all)
    index.remove(symbol);
  EXPECT_EQ(index.size(), 0u);
  for (const auto& [name, list] : model)
    EXPECT_TRUE(index.find(name.c_str()).empty()) << name;
}

// The table follows its names down as well as up: emptied of most of them
// it is a table of their size again (the room a refused text's names took
// goes with them), with every list intact, in one move at the end of the
// removals, and fit() builds it at the size its names need, none at all
// when there are none.
TEST(NameIndex, TheTableGivesBackTheRoomOfNamesThatWent) {
  ModelledIndex m;
  NameIndex& index = m.index;
  auto& model = m.model;
  auto add = [&](const std::string& name) { m.add_first(name); };
  for (int i = 0; i < 100; i++) {
    add("kept" + std::to_string(i));
    add("kept" + std::to_string(i % 10));
  }
  const uint32_t small = index.capacity();
  EXPECT_EQ(small, 1024u);
  for (int i = 0; i < 50000; i++)
    add("gone" + std::to_string(i));
  EXPECT_GE(index.capacity(), 2u * 50100);
  const uint32_t grown = index.capacity();
  for (int i = 0; i < 50000; i++) {
    const std::string name = "gone" + std::to_string(i);
    index.remove(model[name].front());
    model.erase(name);
    if (i == 20000) {
      // Still more than an eighth full: kept.
      index.shrink_if_sparse();
      ASSERT_EQ(index.capacity(), grown);
    }
  }
  EXPECT_EQ(index.capacity(), grown);
  expect_same(index, model);
  index.shrink_if_sparse();
  EXPECT_EQ(index.capacity(), small);
  expect_same(index, model);

  for (int i = 0; i < 3000; i++)
    add("more" + std::to_string(i));
  for (int i = 0; i < 2400; i++) {
    const std::string name = "more" + std::to_string(i);
    index.remove(model[name].front());
    model.erase(name);
  }
  index.shrink_if_sparse();
  EXPECT_EQ(index.capacity(), 4096u) << "700 names in 8192 slots: built again a quarter full";
  index.fit();
  EXPECT_EQ(index.capacity(), 2048u);
  expect_same(index, model);
  for (auto& [name, list] : model)
    for (Symbol* symbol : list)
      index.remove(symbol);
  index.fit();
  EXPECT_EQ(index.capacity(), 0u);
  EXPECT_EQ(index.size(), 0u);
  add("again");
  EXPECT_EQ(index.find("again").size(), 1u);
}

// A stop request keeps a large table from growing while it has room (a
// compile stops at its next look rather than wait for the move): the table
// fills to three quarters, then grows all the same, and grows as before
// once the request is withdrawn. The lists stay right throughout.
TEST(NameIndex, AStopRequestPutsOffGrowthAndKeepsTheListsRight) {
  ModelledIndex m;
  NameIndex& index = m.index;
  auto& model = m.model;
  auto add = [&](const std::string& name) { m.add_first(name); };
  vm_request_stop();
  for (int i = 0; i < 300000; i++) {
    add("stopped" + std::to_string(i));
    if (i % 1000 == 0)
      add("stopped" + std::to_string(i / 2));
    if (i % 50000 == 0)
      expect_same(index, model);
  }
  expect_same(index, model);
  for (int i = 0; i < 300000; i += 3) {
    std::vector<Symbol*>& list = model["stopped" + std::to_string(i)];
    index.remove(list.back());
    list.pop_back();
    if (list.empty())
      model.erase("stopped" + std::to_string(i));
  }
  vm_clear_stop_request();
  for (int i = 0; i < 200000; i++)
    add("withdrawn" + std::to_string(i));
  expect_same(index, model);
}

}  // namespace
