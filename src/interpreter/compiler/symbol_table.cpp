// Symbol table and storage. Chains are singly linked with the deepest scope
// first; every removal goes through symbol_free, which gives back what the
// symbol owns (code, aggregate storage, its global cell, type, name, handle).
// Cell growth raises the capacity word inside the block the environment
// reserved and never moves the array.
//
// Symbols, their names, the free-cell stack and the host side of the cells
// are host memory; what the host frees or looks up is never taken from a
// cell, which a script can rewrite.
#include "interpreter/compiler/symbol_table.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <map>
#include <unordered_map>
#include <span>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/compiler/name_index.h"
#include "interpreter/compiler/type_nodes.h"

Symbol* symbol_table[SYMBOL_CHAINS];
uint32_t symbol_table_changes = 0;
int32_t symbol_counter = 0;
const char* symbol_current_file = "::script::";
uint8_t symbol_name_space = NAME_SPACE_ORDINARY;
bool symbol_hidden_match = false;
int32_t symbol_temp_counter = 0;
int32_t symbol_temp_count = 0;

namespace {

constexpr uint32_t kNoCell = 0xFFFFFFFFu;

// Symbols made by symbol_make_temp and not freed yet.
int32_t live_temporaries = 0;

// What a restamp changed, for a roll-back to undo; entries go when their
// restamp is undone or kept, and lose their symbol (NULL) when it is freed.
struct Restamp {
  Symbol* symbol;
  int32_t sequence;  // before the restamp
  int32_t stamped;   // given by the restamp
  const char* file;
  const char* previous_file;
  size_t earlier;  // the symbol's entry before this one plus one (0: none)
};
std::vector<Restamp>& restamps = *new std::vector<Restamp>;

// What a text may change of a symbol made before it; entries go when their
// text compiled or when they are given back, and lose their symbol (NULL)
// and what they kept when it is freed.
constexpr size_t kJournalStorageLimit = 1 << 20;  // bytes of storage kept
struct JournalEntry {
  Symbol* symbol;
  int32_t stamp;           // a sequence number of its own, in the text's range
  Symbol fields;           // the record as it was (next, name, type unused)
  TypeNode* type;          // a copy of the chain, sharing bytes kept
  bool has_cell;
  ValueCell cell;
  void* storage;           // the aggregate storage the cell owned
  std::vector<unsigned char> bytes;
  uint32_t code;           // the function's code handle, kept from freeing
  uint32_t held_code;      // the code handle its cell held when journaled
  int32_t position;        // place in its chain before it first moved; -1: not moved
  size_t earlier;          // the symbol's entry before this one plus one (0: none)
};
std::vector<JournalEntry>& journal = *new std::vector<JournalEntry>;

// The places of each symbol's entries in the two lists, so that a symbol
// freed, journaled again or giving its code finds its own entries in one
// look-up rather than a walk of every entry of every text in progress: the
// newest of each symbol here, each entry linking to the one before it, so
// that a symbol restamped on every line of a long text costs the same at
// every line. Entries go from the lists' ends only, so the one that goes is
// the newest of its symbol.
class EntryPlaces {
 public:
  bool empty() const { return newest_.empty(); }
  // Notes the symbol's entry at `at`, the end of its list; the link it keeps.
  size_t add(const Symbol* symbol, size_t at) {
    auto [it, fresh] = newest_.try_emplace(symbol, at);
    size_t earlier = fresh ? 0 : it->second + 1;
    it->second = at;
    return earlier;
  }
  // The place of the symbol's newest entry, or SIZE_MAX.
  size_t newest(const Symbol* symbol) const {
    auto it = newest_.find(symbol);
    return it == newest_.end() ? SIZE_MAX : it->second;
  }
  // The entry at `at`, whose link is `earlier`, left its list's end.
  void drop(const Symbol* symbol, size_t at, size_t earlier) {
    auto it = newest_.find(symbol);
    if (it == newest_.end() || it->second != at)
      return;
    if (earlier == 0)
      newest_.erase(it);
    else
      it->second = earlier - 1;
  }
  void forget(const Symbol* symbol) { newest_.erase(symbol); }

 private:
  std::unordered_map<const Symbol*, size_t> newest_;
};
EntryPlaces& restamp_places = *new EntryPlaces;
EntryPlaces& journal_places = *new EntryPlaces;

// Each place of a symbol's entries in `list`, newest first.
template <typename List, typename Visit>
void each_place(const EntryPlaces& places, List& list, const Symbol* symbol, Visit visit) {
  for (size_t at = places.newest(symbol); at != SIZE_MAX;) {
    size_t earlier = list[at].earlier;
    visit(at);
    at = earlier == 0 ? SIZE_MAX : earlier - 1;
  }
}

// The roll-back log (see symbol_log_open): the stamps given while it is
// open, in order. Each entry links to its symbol's entry before it, so that
// a freed symbol empties its own entries without a walk of the log.
struct Stamped {
  Symbol* symbol;  // NULL once freed
  int32_t stamp;
  int32_t earlier;  // the symbol's entry before this one plus one (0: none)
};
// The engine's bookkeeping of a compile, as the tracked allocator's records
// are: kept out of the game heap, and given back at the outermost text's end.
// A refused growth leaves the log incomplete, and a roll-back walks instead.
class StampLog {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Stamped& operator[](size_t at) { return entries_[at]; }
  Stamped& back() { return entries_[count_ - 1]; }
  void pop_back() { count_--; }
  bool push_back(const Stamped& entry) {
    if (count_ == capacity_) {
      GameHeapPause engine_own;
      size_t capacity = capacity_ ? 2 * capacity_ : 256;
      auto* grown = static_cast<Stamped*>(engine_realloc(entries_, capacity * sizeof(Stamped)));
      if (!grown)
        return false;
      entries_ = grown;
      capacity_ = capacity;
    }
    entries_[count_++] = entry;
    return true;
  }
  void clear() { count_ = 0; }
  void release() {
    GameHeapPause engine_own;
    engine_free(entries_);
    entries_ = nullptr;
    count_ = capacity_ = 0;
  }

 private:
  Stamped* entries_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};
StampLog stamped;
bool log_open = false;
bool log_whole = false;  // every stamp since the log opened is in it
int32_t log_from = 0;

// The symbol's newest entry plus one, 0 when the log holds none (its word
// may be left from an earlier log: an entry of the present log that names
// the symbol was made for it, and would have renewed the word).
int32_t newest_logged(const Symbol* symbol) {
  int32_t at = symbol->logged;
  return at > 0 && size_t(at) <= stamped.size() && stamped[size_t(at) - 1].symbol == symbol ? at : 0;
}

void note_stamp(Symbol* symbol) {
  if (!log_open || !log_whole)
    return;
  if (!stamped.push_back(Stamped{symbol, symbol->sequence, newest_logged(symbol)})) {
    log_whole = false;
    return;
  }
  symbol->logged = int32_t(stamped.size());
}

void forget_stamps(Symbol* symbol) {
  for (int32_t at = newest_logged(symbol); at > 0;) {
    Stamped& entry = stamped[size_t(at) - 1];
    at = entry.earlier;
    entry.symbol = nullptr;
  }
  symbol->logged = 0;
}

// The last entry of a list goes (an undone, given back or kept one).
Restamp pop_restamp() {
  Restamp entry = restamps.back();
  restamps.pop_back();
  if (entry.symbol)
    restamp_places.drop(entry.symbol, restamps.size(), entry.earlier);
  return entry;
}

JournalEntry pop_journal() {
  JournalEntry entry = std::move(journal.back());
  journal.pop_back();
  if (entry.symbol)
    journal_places.drop(entry.symbol, journal.size(), entry.earlier);
  return entry;
}

// The name index (see name_index.h), kept by every change of a chain's
// order: insertion, unlinking, reordering, freeing.
uint32_t full_hash(std::string_view name) {
  uint32_t h = 0;
  for (unsigned char c : name)
    h = 2 * h + c;
  return h;
}
NameIndex& name_index = *new NameIndex;

// Places given out (Symbol::placed).
uint32_t place_counter = 0;

// The statics of file scope, apart from the name index: by name, then by
// source, each source's in chain order (the one placed last first). A
// source's look-up reads its own and the index, never those of the others.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using PrivateLists = std::unordered_map<std::string, std::vector<Symbol*>, TextHash, std::equal_to<>>;
struct PrivateNames {
  PrivateLists by_file;
  size_t count[3] = {};  // by name space
};
std::unordered_map<std::string, PrivateNames, TextHash, std::equal_to<>>& private_names =
    *new std::unordered_map<std::string, PrivateNames, TextHash, std::equal_to<>>;
size_t private_total = 0;

// The names each symbol apart stands under.
struct PrivateFiling {
  std::string name;
  std::string file;
};
std::unordered_map<const Symbol*, PrivateFiling>& filings = *new std::unordered_map<const Symbol*, PrivateFiling>;

bool belongs_apart(const Symbol* symbol) {
  return (symbol->storage & STORAGE_FILE_PRIVATE) && symbol->level == 1 && symbol->file &&
         symbol->name_space <= NAME_SPACE_TAG;
}

void file_apart(Symbol* symbol) {
  PrivateFiling& filing = filings[symbol];
  filing.name = symbol->name;
  filing.file = symbol->file;
  PrivateNames& names = private_names[filing.name];
  std::vector<Symbol*>& list = names.by_file[filing.file];
  auto at = std::find_if(list.begin(), list.end(), [&](const Symbol* s) { return s->placed < symbol->placed; });
  list.insert(at, symbol);
  names.count[symbol->name_space]++;
  private_total++;
  symbol->apart = 1;
}

void take_apart_out(Symbol* symbol) {
  auto filing = filings.find(symbol);
  auto names = private_names.find(filing->second.name);
  auto list = names->second.by_file.find(filing->second.file);
  list->second.erase(std::find(list->second.begin(), list->second.end(), symbol));
  if (list->second.empty())
    names->second.by_file.erase(list);
  names->second.count[symbol->name_space]--;
  if (names->second.by_file.empty())
    private_names.erase(names);
  private_total--;
  filings.erase(filing);
  symbol->apart = 0;
}

void index_remove(Symbol* symbol) {
  symbol_table_changes++;
  if (symbol->apart)
    take_apart_out(symbol);
  else
    name_index.remove(symbol);
}

// The symbols of its name in the index that stand before the symbol in its
// chain.
size_t same_names_before(const Symbol* symbol) {
  size_t before = 0;
  for (const Symbol* s = symbol_table[symbol->name_hash % SYMBOL_CHAINS]; s && s != symbol; s = s->next)
    if (!s->apart && s->name_hash == symbol->name_hash && std::strcmp(s->name, symbol->name) == 0)
      before++;
  return before;
}

// Files the symbol at its place among the symbols of its name: after those
// that stand before it in its chain. `placed` 0: placed now (first of its
// level), else the place it had.
void index_place(Symbol* symbol, uint32_t placed = 0) {
  index_remove(symbol);
  symbol_table_changes++;
  symbol->placed = placed ? placed : ++place_counter;
  if (belongs_apart(symbol))
    file_apart(symbol);
  else
    name_index.insert(symbol, same_names_before(symbol));
}

#ifndef NDEBUG
// Debug builds check the places found without a walk against a walk, in
// chains short enough that the check keeps the compile linear.
constexpr int kCheckedSteps = 64;

// Whether a walk from the symbol past the deeper levels, as the chain's
// order asks, ends behind `behind`.
bool walk_agrees(const Symbol* symbol, const Symbol* behind) {
  const Symbol* walked = symbol->next;
  for (int steps = 0; walked->next && walked->next->level > symbol->level; steps++) {
    if (steps > kCheckedSteps)
      return true;
    walked = walked->next;
  }
  return walked == behind;
}

// Whether `before` symbols of its name stand before the symbol in its chain.
bool count_agrees(const Symbol* symbol, size_t before) {
  size_t counted = 0;
  int steps = 0;
  for (const Symbol* s = symbol_table[symbol->name_hash % SYMBOL_CHAINS]; s && s != symbol; s = s->next) {
    if (++steps > kCheckedSteps)
      return true;
    if (!s->apart && s->name_hash == symbol->name_hash && std::strcmp(s->name, symbol->name) == 0)
      counted++;
  }
  return counted == before;
}
#endif

// As index_place, for a symbol of file scope placed behind its chain's last
// block-scope symbol: before it stand the symbols of its name of block scope,
// the first in their list.
void index_place_behind_blocks(Symbol* symbol) {
  index_remove(symbol);
  symbol_table_changes++;
  symbol->placed = ++place_counter;
  if (belongs_apart(symbol)) {
    file_apart(symbol);
    return;
  }
  size_t before = 0;
  for (const Symbol* s : name_index.find(symbol->name)) {
    if (s->level < 2)
      break;
    before++;
  }
  assert(count_agrees(symbol, before));
  name_index.insert(symbol, before);
}

void index_add_front(Symbol* symbol) {
  symbol_table_changes++;
  symbol->placed = ++place_counter;
  if (belongs_apart(symbol))
    file_apart(symbol);
  else
    name_index.insert(symbol, 0);
}

void free_name(char* name) {
  if (name)
    xmem_free_node(name, std::strlen(name) + 1);
}

bool same_file(const char* a, const char* b) {
  if (a == b)
    return true;
  return a && b && std::strcmp(a, b) == 0;
}

int head_code(const Symbol* symbol) {
  return symbol->type ? symbol->type->code : 0;
}

bool is_function_code(int code) {
  return code == TYPE_FUNCTION || code == TYPE_PROTOTYPE || code == TYPE_BUILTIN;
}

Symbol** chain_of(const Symbol* symbol) {
  return &symbol_table[symbol->name_hash % SYMBOL_CHAINS];
}

// The last symbol of each chain whose level is 2 or more (NULL: none), so
// that a symbol of file scope goes behind a chain's block-scope symbols
// without a walk past them. Kept by every link and unlink; a change after
// which it cannot be told marks it unknown, and the next use walks the
// chain.
Symbol* last_block[SYMBOL_CHAINS];
bool last_block_unknown[SYMBOL_CHAINS];

uint32_t chain_index(const Symbol* symbol) {
  return symbol->name_hash % SYMBOL_CHAINS;
}

// The symbol whose next is the link, or NULL for a chain's head.
Symbol* owner_of(Symbol** link, uint32_t chain) {
  if (link == &symbol_table[chain])
    return nullptr;
  return reinterpret_cast<Symbol*>(reinterpret_cast<char*>(link) - offsetof(Symbol, next));
}

Symbol* last_block_symbol(uint32_t chain) {
  if (last_block_unknown[chain]) {
    last_block[chain] = nullptr;
    for (Symbol* s = symbol_table[chain]; s; s = s->next)
      if (s->level >= 2)
        last_block[chain] = s;
    last_block_unknown[chain] = false;
  }
  return last_block[chain];
}

// A symbol at the head of its chain whose level may have changed.
void note_head_level(Symbol* symbol) {
  uint32_t chain = chain_index(symbol);
  if (last_block_unknown[chain])
    return;
  if (symbol->level >= 2 && !last_block[chain])
    last_block[chain] = symbol;
  else if (symbol->level < 2 && last_block[chain] == symbol)
    last_block[chain] = nullptr;
}

// Links the symbol in at the link (its chain's head or a symbol's next).
void link_at(Symbol** link, Symbol* symbol) {
  uint32_t chain = chain_index(symbol);
  symbol->next = *link;
  if (symbol->next)
    symbol->next->holder = &symbol->next;
  symbol->holder = link;
  *link = symbol;
  if (last_block_unknown[chain] || symbol->level < 2)
    return;
  Symbol* last = last_block[chain];
  if (!last || link == &last->next)
    last_block[chain] = symbol;
  else if (link != &symbol_table[chain])
    last_block_unknown[chain] = true;  // in front of the last or behind it
}

// Takes a linked symbol out of its chain.
void unlink_from_chain(Symbol* symbol) {
  uint32_t chain = chain_index(symbol);
  Symbol** link = symbol->holder;
  if (!last_block_unknown[chain] && last_block[chain] == symbol) {
    Symbol* before = owner_of(link, chain);
    if (!before || before->level >= 2)
      last_block[chain] = before;
    else
      last_block_unknown[chain] = true;
  }
  *link = symbol->next;
  if (symbol->next)
    symbol->next->holder = link;
  symbol->next = nullptr;
  symbol->holder = nullptr;
}

// True when the symbol's value word is a global cell it owns as a variable
// or a function.
bool owns_global_cell(const Symbol* symbol);

void free_kept_code(uint32_t handle) {
  if (!handle)
    return;
  if (CodeRecord* record = static_cast<CodeRecord*>(script_handle_get(handle, SCRIPT_HANDLE_CODE))) {
    script_handle_release(handle);
    code_record_delete(record);
  }
}

void drop_entry(JournalEntry& entry) {
  type_free_chain(entry.type);
  entry.type = nullptr;
  free_kept_code(entry.code);
  entry.code = 0;
}

// The symbol goes: its entries stay in their places, as the texts that
// made them will drop them, but keep nothing of it.
void forget_entries(const Symbol* symbol) {
  each_place(restamp_places, restamps, symbol, [](size_t at) { restamps[at].symbol = nullptr; });
  restamp_places.forget(symbol);
  each_place(journal_places, journal, symbol, [](size_t at) {
    JournalEntry& entry = journal[at];
    drop_entry(entry);
    entry.symbol = nullptr;
    entry.storage = nullptr;
    entry.bytes = std::vector<unsigned char>();
  });
  journal_places.forget(symbol);
  // Emptied entries at the end go now, as their texts would drop them: the
  // lists hold nothing of symbols freed without their texts' end (the
  // interpreter's end after a stop).
  while (!restamps.empty() && !restamps.back().symbol)
    restamps.pop_back();
  while (!journal.empty() && !journal.back().symbol)
    journal.pop_back();
}

int32_t chain_position(const Symbol* symbol) {
  int32_t position = 0;
  for (const Symbol* s = *chain_of(symbol); s && s != symbol; s = s->next)
    position++;
  return position;
}

// The symbol is about to move in or leave its chain: its journal entries
// that have not seen it move keep its place, which a roll-back gives back.
// A journaled symbol that never moves keeps its place by itself, and most
// (a redeclared typedef, prototype or enumerator) never do: journaling one
// costs no walk of its chain. (A definition of a function an earlier text
// declared moves it; such symbols are bounded by the global cells.)
void note_move(const Symbol* symbol) {
  if (journal_places.empty())
    return;
  int32_t position = -1;
  each_place(journal_places, journal, symbol, [&](size_t at) {
    JournalEntry& entry = journal[at];
    if (entry.position >= 0)
      return;
    if (position < 0)
      position = chain_position(symbol);
    entry.position = position;
  });
}

// Gives a journaled symbol back what its entry kept (its place in the
// chain comes later, once the text's own symbols are gone).
void restore_entry(JournalEntry& entry) {
  Symbol* symbol = entry.symbol;
  ScriptEnvironment* environment = script_environment;
  if (entry.type) {
    TypeNode* current = symbol->type;
    symbol->type = entry.type;
    entry.type = nullptr;
    type_free_chain(current);
  }
  symbol->sequence = entry.fields.sequence;
  symbol->storage = entry.fields.storage;
  symbol->level = entry.fields.level;
  symbol->name_space = entry.fields.name_space;
  symbol->defined = entry.fields.defined;
  symbol->file = entry.fields.file;
  symbol->previous_file = entry.fields.previous_file;
  symbol->value = entry.fields.value;
  if (entry.has_cell && environment) {
    int32_t index = symbol->value.i[0];
    if (entry.code) {
      symbol_free_code(symbol);
      environment->global_info[index].code = entry.code;
      entry.code = 0;
      code_epoch++;
    } else if (!entry.held_code && environment->global_info[index].code) {
      // A body the text gave a function declared without one goes with it.
      symbol_free_code(symbol);
    }
    environment->global_cells[index] = entry.cell;
    environment->global_info[index].type = symbol->type;
    if (entry.storage && global_cell_storage(index) == entry.storage)
      std::memcpy(entry.storage, entry.bytes.data(), entry.bytes.size());
  }
  symbol_refile(symbol);
}

// Puts a symbol back at its place in its chain.
void restore_position(Symbol* symbol, int32_t position, uint32_t placed) {
  symbol_unlink(symbol);
  Symbol** link = chain_of(symbol);
  for (int32_t i = 0; i < position && *link; i++)
    link = &(*link)->next;
  link_at(link, symbol);
  index_place(symbol, placed);
}

// Raises a capacity word by one cell inside its reserved block, counting
// the cell as tracked memory.
bool grow_in_place(ValueCell* cells, int32_t* capacity, int32_t limit) {
  if (*capacity >= limit ||
      !xmem_try_resize_reserved("", __LINE__, cells, size_t(*capacity + 1) * sizeof(ValueCell)))
    return false;
  (*capacity)++;
  return true;
}

ValueCell* cell_of(int kind, int32_t index) {
  ScriptEnvironment* environment = script_environment;
  if (!environment || index < 0)
    return nullptr;
  return kind == 1 ? &environment->global_cells[index] : &environment->local_cells[index];
}

// True for the index of a global cell in use; the "no cell" word (-1) and
// any other value word are not.
bool is_global_cell(int32_t index) {
  return script_environment && index >= 0 && index < script_environment->globals_in_use;
}

bool owns_global_cell(const Symbol* symbol) {
  int code = head_code(symbol);
  bool constant = symbol->type && (symbol->type->flags & TYPE_FLAG_CONSTANT);
  return (symbol->level == 1 || (symbol->storage & STORAGE_STATIC)) && is_global_cell(symbol->value.i[0]) &&
         code != TYPE_BUILTIN && !constant && symbol->name_space == NAME_SPACE_ORDINARY &&
         symbol->storage != STORAGE_TYPEDEF && !(symbol->storage & STORAGE_ENUM_CONSTANT);
}

// Unlinks and frees, through a pointer to the link that holds the symbol.
// Chains whose head may have changed since they were last seen to hold no
// block-scope symbol at their head: every change of a chain marks it, and
// symbol_remove_level visits only the marked chains, not all of them at
// every closing brace.
bool chain_marked[SYMBOL_CHAINS];
uint32_t marked_chains[SYMBOL_CHAINS];
uint32_t marked_count = 0;

void mark_chain(const Symbol* symbol) {
  uint32_t chain = symbol->name_hash % SYMBOL_CHAINS;
  if (!chain_marked[chain]) {
    chain_marked[chain] = true;
    marked_chains[marked_count++] = chain;
  }
}

void free_at(Symbol** link) {
  Symbol* symbol = *link;
  unlink_from_chain(symbol);
  symbol_free(symbol);
}

}  // namespace

uint32_t symbol_hash(const char* name) {
  return full_hash(name) % SYMBOL_CHAINS;
}

namespace {

// The first symbol of the name space in a name's list, as a walk of the
// chain would find it.
Symbol* first_visible(std::span<Symbol* const> list, int name_space) {
  symbol_hidden_match = false;
  for (Symbol* symbol : list) {
    if (symbol->name_space != name_space)
      continue;
    if ((symbol->storage & STORAGE_FILE_PRIVATE) && !same_file(symbol->file, symbol_current_file)) {
      symbol_hidden_match = true;
      continue;
    }
    return symbol;
  }
  return nullptr;
}

// Of two symbols of a name, the one that stands first in its chain: the
// deeper level, else the one placed later.
const Symbol* first_of(const Symbol* a, const Symbol* b) {
  if (!a || !b)
    return a ? a : b;
  if (a->level != b->level)
    return a->level > b->level ? a : b;
  return a->placed > b->placed ? a : b;
}

// With the source's own statics of the name, which stand apart.
Symbol* visible(std::span<Symbol* const> list, std::string_view name, int name_space) {
  Symbol* found = first_visible(list, name_space);
  if (private_total == 0)
    return found;
  auto names = private_names.find(name);
  if (names == private_names.end() || name_space > NAME_SPACE_TAG || names->second.count[name_space] == 0)
    return found;
  Symbol* own = nullptr;
  size_t owned = 0;
  if (auto mine = names->second.by_file.find(std::string_view(symbol_current_file ? symbol_current_file : ""));
      mine != names->second.by_file.end())
    for (Symbol* symbol : mine->second)
      if (symbol->name_space == name_space) {
        owned++;
        if (!own)
          own = symbol;
      }
  Symbol* first = const_cast<Symbol*>(first_of(found, own));
  // Those of the other sources are hidden from this one.
  if (names->second.count[name_space] > owned && (!first || head_code(first) == TYPE_IDENTIFIER))
    symbol_hidden_match = true;
  return first;
}

}  // namespace

Symbol* symbol_lookup(int name_space, const char* name) {
  return visible(name_index.find(name), name, name_space);
}

Symbol* symbol_lookup_name(int name_space, const char* name, size_t length, uint32_t hash) {
  return visible(name_index.find(name, length, hash), std::string_view(name, length), name_space);
}

bool symbol_listed(const Symbol* symbol, const char* name) {
  if (symbol->apart)
    return true;
  for (const Symbol* listed : name_index.find(name))
    if (listed == symbol)
      return true;
  return false;
}

Symbol* symbol_first_named(const char* name) {
  std::span<Symbol* const> list = name_index.find(name);
  const Symbol* first = list.empty() ? nullptr : list[0];
  if (private_total != 0)
    if (auto names = private_names.find(std::string_view(name)); names != private_names.end())
      for (const auto& [file, symbols] : names->second.by_file)
        first = first_of(first, symbols.front());
  return const_cast<Symbol*>(first);
}

void symbol_refile(Symbol* symbol) {
  if (!symbol->holder)
    return;
  bool apart = belongs_apart(symbol);
  if (!apart && !symbol->apart)
    return;
  // Filed again (its file or name space may have changed); its place in its
  // chain stays.
  uint32_t placed = symbol->placed;
  index_remove(symbol);
  symbol_table_changes++;
  symbol->placed = placed;
  if (apart)
    file_apart(symbol);
  else
    name_index.insert(symbol, same_names_before(symbol));
}

void symbol_link_head(Symbol* symbol) {
  Symbol** chain = chain_of(symbol);
  if (*chain == symbol) {
    // Already first, and so first of its name: only the counts move.
    symbol_table_changes += 3;
    mark_chain(symbol);
    note_head_level(symbol);
    return;
  }
  note_move(symbol);
  symbol_unlink(symbol);
  mark_chain(symbol);
  link_at(chain, symbol);
  index_add_front(symbol);
}

bool symbol_index_consistent() {
  std::map<std::string, std::vector<Symbol*>> walked;
  size_t symbols = 0, apart = 0;
  // Of the symbols of file scope of a name, those placed later stand first.
  std::map<std::string, uint32_t> last_placed;
  for (uint32_t chain = 0; chain < SYMBOL_CHAINS; chain++) {
    Symbol* last = nullptr;
    for (Symbol** link = &symbol_table[chain]; *link; link = &(*link)->next) {
      Symbol* symbol = *link;
      if (symbol->level == 1) {
        auto [before, first] = last_placed.emplace(symbol->name, symbol->placed);
        if (!first && before->second <= symbol->placed)
          return false;
        before->second = symbol->placed;
      }
      if (symbol->name_hash != full_hash(symbol->name) || symbol_hash(symbol->name) != chain ||
          symbol->holder != link)
        return false;
      if (symbol->apart && !belongs_apart(symbol))
        return false;
      if (symbol->apart) {
        apart++;
        auto names = private_names.find(std::string_view(symbol->name));
        auto filing = filings.find(symbol);
        if (names == private_names.end() || filing == filings.end() || filing->second.name != symbol->name)
          return false;
        auto list = names->second.by_file.find(filing->second.file);
        if (list == names->second.by_file.end() ||
            std::find(list->second.begin(), list->second.end(), symbol) == list->second.end())
          return false;
        continue;
      }
      walked[std::string(symbol->name)].push_back(symbol);
      symbols++;
      if (symbol->level >= 2)
        last = symbol;
    }
    if (!last_block_unknown[chain] && last_block[chain] != last)
      return false;
  }
  bool same = name_index.size() == symbols;
  size_t names = 0;
  name_index.for_each([&](std::span<Symbol* const> list) {
    names++;
    auto found = walked.find(list[0]->name);
    same = same && found != walked.end() && std::equal(list.begin(), list.end(), found->second.begin(),
                                                       found->second.end());
  });
  return same && names == walked.size() && apart == private_total;
}

Symbol* symbol_insert(int name_space, const char* name, int type_code) {
  // The record holds host pointers, so it lives outside the script space.
  // Records and names have no record of the tracked allocator: only
  // symbol_free gives them back (a roll-back frees a failed text's symbols
  // through symbol_remove_since).
  Symbol* symbol = static_cast<Symbol*>(xmem_try_alloc_node(sizeof(Symbol)));
  if (!symbol)
    return nullptr;
  size_t length = std::strlen(name);
  symbol->name = static_cast<char*>(xmem_try_alloc_node(length + 1));
  if (symbol->name)
    std::memcpy(symbol->name, name, length);
  symbol->name_hash = full_hash(name);
  symbol->type = symbol->name ? type_node_new(type_code, nullptr) : nullptr;
  if (!symbol->type) {
    free_name(symbol->name);
    xmem_free_node(symbol, sizeof(Symbol));
    return nullptr;
  }
  symbol->sequence = ++symbol_counter;
  symbol->created = symbol->sequence;
  symbol->name_space = static_cast<uint8_t>(name_space);
  symbol->level = 1;
  symbol->value.w[0] = kNoCell;
  symbol->file = symbol_current_file;
  link_at(chain_of(symbol), symbol);
  index_add_front(symbol);
  mark_chain(symbol);
  note_stamp(symbol);
  return symbol;
}

void symbol_unlink(Symbol* symbol) {
  symbol_table_changes++;
  mark_chain(symbol);
  if (!symbol->holder)
    return;
  note_move(symbol);
  unlink_from_chain(symbol);
  index_remove(symbol);
}

// A symbol at the head moves too: leaving it in front of deeper symbols
// would stop symbol_remove_level at it and keep dead locals visible.
void symbol_order_by_level(Symbol* symbol) {
  mark_chain(symbol);
  if (!symbol->holder || !symbol->next || symbol->next->level <= symbol->level)
    return;
  symbol_table_changes++;
  uint32_t chain = chain_index(symbol);
  // A symbol of file scope at the head (a name the lexer met first, or a
  // declaration of file scope in a block) goes behind the chain's last
  // block-scope symbol, and among the symbols of its name behind those of
  // block scope: the chain's deeper levels stand first.
  Symbol* behind = nullptr;
  bool file_scope = symbol->level < 2 && symbol->holder == &symbol_table[chain];
  if (file_scope) {
    behind = last_block_symbol(chain);
    if (behind == symbol)
      behind = nullptr;
  }
  if (!behind) {
    file_scope = false;
    behind = symbol->next;
    while (behind->next && behind->next->level > symbol->level)
      behind = behind->next;
  }
  assert(walk_agrees(symbol, behind));
  note_move(symbol);
  unlink_from_chain(symbol);
  link_at(&behind->next, symbol);
  if (file_scope)
    index_place_behind_blocks(symbol);
  else
    index_place(symbol);
}

void symbol_reset_builtin(Symbol* symbol) {
  type_free_chain(symbol->type);
  symbol->type = type_node_new(TYPE_BUILTIN, nullptr);
  symbol->file = "::script::";
  symbol_refile(symbol);
}

void symbol_remove_level(int level) {
  if (level <= 1) {
    for (Symbol*& chain : symbol_table)
      while (chain && chain->level >= level)
        free_at(&chain);
    return;
  }
  // An unmarked chain has kept a head of file scope (or none) since it was
  // last visited, so there is nothing to remove from it.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < marked_count; i++) {
    uint32_t index = marked_chains[i];
    Symbol*& chain = symbol_table[index];
    while (chain && chain->level >= level)
      free_at(&chain);
    if (chain && chain->level >= 2)
      marked_chains[kept++] = index;
    else
      chain_marked[index] = false;
  }
  marked_count = kept;
}

void symbol_remove_file(const char* name) {
  size_t removed = 0;
  symbol_remove_files(&name, 1, &removed);
}

bool symbol_remove_files(const char* const* names, size_t count, size_t* removed, bool (*give_up)()) {
  std::unordered_map<std::string_view, size_t> wanted;
  for (size_t i = 0; i < count; i++) {
    removed[i] = 0;
    if (names[i])
      wanted.emplace(names[i], i);
  }
  // Symbols share their file's name: each copy met is looked up once.
  std::unordered_map<const char*, size_t> verdicts;
  constexpr uint32_t kLookEvery = 4096;
  uint32_t until_look = kLookEvery;
  for (Symbol*& chain : symbol_table)
    for (Symbol** link = &chain; *link;) {
      if (--until_look == 0) {
        until_look = kLookEvery;
        if (give_up && give_up())
          return false;
      }
      Symbol* symbol = *link;
      size_t at = SIZE_MAX;
      if (symbol->file) {
        auto [verdict, added] = verdicts.emplace(symbol->file, SIZE_MAX);
        if (added)
          if (auto found = wanted.find(symbol->file); found != wanted.end())
            verdict->second = found->second;
        at = verdict->second;
      }
      if (at == SIZE_MAX) {
        link = &symbol->next;
      } else {
        removed[at]++;
        free_at(link);
      }
    }
  return true;
}

size_t symbol_count() {
  return name_index.size();
}

bool symbol_remove_since(int32_t sequence, bool (*give_up)()) {
  // A look at give_up about every millisecond of work, counted in symbols
  // visited (a symbol put back in its chain counts the links walked).
  constexpr uint32_t kLookEvery = 4096;
  uint32_t until_look = kLookEvery;
  auto time_to_give_up = [&](uint32_t steps) {
    if (until_look > steps) {
      until_look -= steps;
      return false;
    }
    until_look = kLookEvery;
    return give_up && give_up();
  };
  // Symbols older than the mark that the failed text restamped get their
  // state back, newest restamp first.
  while (!restamps.empty() && restamps.back().stamped >= sequence) {
    if (time_to_give_up(1))
      return false;
    Restamp undo = pop_restamp();
    Symbol* symbol = undo.symbol;
    if (!symbol || symbol->created >= sequence)
      continue;  // freed, or made by the failed text itself: freed below
    if (head_code(symbol) == TYPE_BUILTIN)
      symbol_reset_builtin(symbol);
    symbol->sequence = undo.sequence;
    symbol->file = undo.file;
    symbol->previous_file = undo.previous_file;
    symbol_refile(symbol);
  }
  // Then what the journal kept of them, which covers the restamps too.
  struct Position {
    Symbol* symbol;
    int32_t position;
    uint32_t placed;
  };
  std::vector<Position> positions;
  while (!journal.empty() && journal.back().stamp >= sequence) {
    if (time_to_give_up(4))
      return false;
    JournalEntry entry = pop_journal();
    if (!entry.symbol)
      continue;
    restore_entry(entry);
    if (entry.position >= 0)
      positions.push_back(Position{entry.symbol, entry.position, entry.fields.placed});
    drop_entry(entry);
  }
  if (log_open && log_whole && sequence >= log_from) {
    // What the text stamped, newest first: a symbol whose newest stamp is
    // still the text's (nothing gave it back an older one) goes.
    while (!stamped.empty() && stamped.back().stamp >= sequence) {
      if (time_to_give_up(1))
        return false;
      Stamped entry = stamped.back();
      stamped.pop_back();
      Symbol* symbol = entry.symbol;
      if (!symbol)
        continue;
      symbol->logged = entry.earlier;
      if (symbol->sequence < sequence || !symbol->holder)
        continue;
      if (head_code(symbol) == TYPE_BUILTIN)
        symbol_reset_builtin(symbol);
      else
        free_at(symbol->holder);
    }
  } else {
    for (Symbol*& chain : symbol_table)
      for (Symbol** link = &chain; *link;) {
        if (time_to_give_up(1))
          return false;
        Symbol* symbol = *link;
        if (symbol->sequence < sequence) {
          link = &symbol->next;
        } else if (head_code(symbol) == TYPE_BUILTIN) {
          symbol_reset_builtin(symbol);
          link = &symbol->next;
        } else {
          free_at(link);
        }
      }
  }
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (time_to_give_up(2 * uint32_t(it->position) + 16))
      return false;
    restore_position(it->symbol, it->position, it->placed);
  }
  return true;
}

int32_t symbol_text_mark = 0;

void symbol_log_open(int32_t sequence) {
  stamped.clear();
  log_open = true;
  log_whole = true;
  log_from = sequence;
}

void symbol_log_close() {
  log_open = false;
  log_whole = false;
  stamped.release();
}

void symbol_stamp(Symbol* symbol) {
  symbol->sequence = ++symbol_counter;
  note_stamp(symbol);
}

void symbol_journal(Symbol* symbol) {
  if (!symbol || symbol_text_mark <= 0 || symbol->created >= symbol_text_mark)
    return;
  size_t newest = journal_places.newest(symbol);
  if (newest != SIZE_MAX && journal[newest].stamp >= symbol_text_mark)
    return;  // this text journaled it already
  JournalEntry entry{};
  entry.symbol = symbol;
  entry.fields = *symbol;
  entry.type = symbol->type ? type_copy_shallow(symbol->type) : nullptr;
  if (symbol->type && !entry.type)
    return;  // refused: nothing can be given back
  entry.position = -1;
  ScriptEnvironment* environment = script_environment;
  if (environment && owns_global_cell(symbol)) {
    int32_t index = symbol->value.i[0];
    entry.has_cell = true;
    entry.cell = environment->global_cells[index];
    entry.held_code = environment->global_info[index].code;
    if (void* storage = global_cell_storage(index))
      if (MemoryRecord* record = xmem_record(storage); record && record->size <= kJournalStorageLimit) {
        entry.storage = storage;
        const unsigned char* bytes = static_cast<const unsigned char*>(storage);
        entry.bytes.assign(bytes, bytes + record->size);
      }
  }
  entry.stamp = ++symbol_counter;
  entry.earlier = journal_places.add(symbol, journal.size());
  journal.push_back(std::move(entry));
}

bool symbol_journal_keep_code(Symbol* symbol) {
  ScriptEnvironment* environment = script_environment;
  if (!environment || symbol_text_mark <= 0)
    return false;
  size_t newest = journal_places.newest(symbol);
  if (newest == SIZE_MAX || journal[newest].stamp < symbol_text_mark)
    return false;
  JournalEntry& entry = journal[newest];
  if (!entry.has_cell || entry.code)
    return false;
  int32_t index = symbol->value.i[0];
  uint32_t handle = environment->global_info[index].code;
  if (!handle)
    return false;
  entry.code = handle;
  environment->global_info[index].code = 0;
  environment->global_cells[index].value.w[0] = 0;
  code_epoch++;
  return true;
}

void symbol_commit_since(int32_t sequence) {
  while (!journal.empty() && journal.back().stamp >= sequence) {
    JournalEntry entry = pop_journal();
    drop_entry(entry);
  }
  while (!restamps.empty() && restamps.back().stamped >= sequence)
    pop_restamp();
}

size_t symbol_journal_size() {
  return journal.size();
}

void symbol_remove_temporaries() {
  if (live_temporaries == 0)
    return;
  for (Symbol*& chain : symbol_table)
    while (chain && chain->type && (chain->type->flags & TYPE_FLAG_TEMPORARY))
      free_at(&chain);
}

void symbol_free(Symbol* symbol) {
  if (!symbol)
    return;
  int code = head_code(symbol);
  uint32_t word = symbol->value.w[0];
  if (code == TYPE_FUNCTION)
    symbol_free_code(symbol);
  bool constant = symbol->type && (symbol->type->flags & TYPE_FLAG_CONSTANT);
  // Only an object has storage: a tag or a typedef name, const or not, has none.
  bool object = symbol->name_space == NAME_SPACE_ORDINARY && symbol->storage != STORAGE_TYPEDEF;
  if (symbol->level == 1 && object && (code == TYPE_STRUCT || code == TYPE_UNION || code == TYPE_ARRAY)) {
    if (constant) {
      // The symbol record is host memory: its value word is the host's own.
      xmem_free("", __LINE__, script_space_pointer(word));
      symbol->value.w[0] = 0;
    } else {
      global_cell_free_storage(static_cast<int32_t>(word));
    }
  }
  if (symbol->level == 1 && is_global_cell(symbol->value.i[0]) && code != TYPE_BUILTIN &&
      !constant && object)
    stack_push(&script_environment->free_globals, &symbol->value);
  if (symbol->temporary)
    live_temporaries--;
  mark_chain(symbol);
  index_remove(symbol);
  forget_entries(symbol);
  forget_stamps(symbol);
  // Freed from a chain that its caller empties itself.
  if (last_block[chain_index(symbol)] == symbol)
    last_block_unknown[chain_index(symbol)] = true;
  type_free_chain(symbol->type);
  if (symbol->handle)
    script_handle_release(symbol->handle);
  free_name(symbol->name);
  xmem_free_node(symbol, sizeof(Symbol));
}

void symbol_restamp(Symbol* symbol) {
  if (!same_file(symbol->file, symbol_current_file) && !is_function_code(head_code(symbol)))
    return;
  size_t earlier = restamp_places.add(symbol, restamps.size());
  restamps.push_back(Restamp{symbol, symbol->sequence, symbol_counter + 1, symbol->file,
                             symbol->previous_file, earlier});
  symbol->previous_file = symbol->file;
  symbol->file = symbol_current_file;
  symbol_stamp(symbol);
  symbol_refile(symbol);
}

void symbol_rebase_params(int level, int count) {
  auto rebase = [level, count](Symbol* chain) {
    for (Symbol* symbol = chain; symbol && symbol->level == level; symbol = symbol->next)
      if (symbol->name_space == NAME_SPACE_ORDINARY)
        symbol->value.i[0] = -count - symbol->value.i[0];
  };
  if (level <= 1) {
    for (Symbol* chain : symbol_table)
      rebase(chain);
    return;
  }
  // A chain headed by a block-scope symbol is always marked.
  for (uint32_t i = 0; i < marked_count; i++)
    rebase(symbol_table[marked_chains[i]]);
}

Symbol* symbol_make_temp(int kind) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%d", "__TeMp", static_cast<int>(symbol_temp_counter));
  symbol_temp_counter++;
  symbol_temp_count++;
  Symbol* symbol = symbol_insert(symbol_name_space, name, TYPE_IDENTIFIER);
  if (!symbol)
    return nullptr;
  symbol->type->flags |= TYPE_FLAG_TEMPORARY;
  symbol->temporary = 1;
  live_temporaries++;
  symbol->level = static_cast<uint8_t>(kind);
  note_head_level(symbol);
  if (symbol->value.w[0] == kNoCell)
    symbol_allocate_slot(symbol, kind);
  return symbol;
}

uint32_t symbol_handle(Symbol* symbol) {
  if (!symbol->handle)
    symbol->handle = script_handle_new(SCRIPT_HANDLE_SYMBOL, symbol);
  return symbol->handle;
}

Symbol* symbol_from_handle(uint32_t handle) {
  return static_cast<Symbol*>(script_handle_get(handle, SCRIPT_HANDLE_SYMBOL));
}

int32_t value_slot_allocate(int kind) {
  ScriptEnvironment* environment = script_environment;
  if (!environment)
    return -1;
  if (kind == 1) {
    ScriptValue item;
    while (stack_pop(&environment->free_globals, &item))
      if (is_global_cell(item.i[0]))
        return item.i[0];
    if (environment->globals_in_use == environment->global_capacity &&
        !grow_in_place(environment->global_cells, &environment->global_capacity,
                       ENV_GLOBAL_CELL_LIMIT)) {
      report_error("Too many global variables (max=%ld)",
                   static_cast<long>(environment->global_capacity));
      return -1;
    }
    return environment->globals_in_use++;
  }
  // The code reaches a frame's cells by indexes below ENV_FRAME_REACH: a
  // frame that needs more is refused here, not when its code is checked.
  if (environment->local_count >= ENV_FRAME_REACH) {
    report_error("Too many local variables (max=%ld)", static_cast<long>(ENV_FRAME_REACH));
    return -1;
  }
  if (environment->local_count == environment->local_capacity &&
      !grow_in_place(environment->local_cells, &environment->local_capacity, ENV_FRAME_REACH)) {
    report_error("Too many local variables (max=%ld)",
                 static_cast<long>(environment->local_capacity));
    return -1;
  }
  return environment->local_count++;
}

bool symbol_allocate_slot(Symbol* symbol, int kind) {
  int32_t index = value_slot_allocate(kind);
  if (index < 0)
    return false;
  symbol->value.i[0] = index;
  ValueCell* cell = cell_of(kind, index);
  cell->value.w[0] = 0;
  cell->value.w[1] = 0;
  if (kind == 1)
    script_environment->global_info[index].type = symbol->type;
  else
    script_environment->local_types[index] = symbol->type;
  return true;
}

TypeNode* value_cell_type(int kind, int32_t index) {
  ScriptEnvironment* environment = script_environment;
  if (!environment || index < 0)
    return nullptr;
  if (kind == 1)
    return index < environment->globals_in_use ? environment->global_info[index].type : nullptr;
  return index < environment->local_capacity ? environment->local_types[index] : nullptr;
}

bool global_cell_set_storage(int32_t index, void* storage) {
  if (!is_global_cell(index) || !script_space_owns(storage) ||
      script_environment->global_info[index].storage)
    return false;
  script_environment->global_info[index].storage = storage;
  script_environment->global_cells[index].value.w[0] = script_space_address(storage);
  return true;
}

void* global_cell_storage(int32_t index) {
  return is_global_cell(index) ? script_environment->global_info[index].storage : nullptr;
}

bool global_cell_move_storage(int32_t index, void* storage) {
  if (!is_global_cell(index) || !script_space_owns(storage) ||
      !script_environment->global_info[index].storage)
    return false;
  script_environment->global_info[index].storage = storage;
  script_environment->global_cells[index].value.w[0] = script_space_address(storage);
  return true;
}

void global_cell_free_storage(int32_t index) {
  if (!is_global_cell(index))
    return;
  GlobalCellInfo& info = script_environment->global_info[index];
  xmem_free("", __LINE__, info.storage);
  info.storage = nullptr;
  script_environment->global_cells[index].value.w[0] = 0;
}

void global_cell_release(int32_t index) {
  if (!is_global_cell(index))
    return;
  global_cell_free_storage(index);
  GlobalCellInfo& info = script_environment->global_info[index];
  info.type = nullptr;
  script_environment->global_cells[index] = ValueCell{};
  ScriptValue item{};
  item.i[0] = index;
  stack_push(&script_environment->free_globals, &item);
}

namespace {

// Small stacks grow and shrink by two items; from kStackDoubling items on the
// array doubles and halves instead, so that freeing thousands of cells (a
// game cleared of its scripts) does not copy the stack at every other push.
constexpr int32_t kStackDoubling = 64;

int32_t stack_capacity(const ItemStack* stack) {
  const MemoryRecord* record = stack->items ? xmem_record(stack->items) : nullptr;
  return record ? int32_t(record->size / sizeof(ScriptValue)) : 0;
}

bool stack_resize(ItemStack* stack, int32_t items) {
  size_t size = size_t(items) * sizeof(ScriptValue);
  // Host memory: the stack holds cell indexes the host acts on.
  void* resized = stack->items ? xmem_try_realloc("", __LINE__, stack->items, size)
                               : xmem_try_alloc_host("", __LINE__, size);
  if (!resized)
    return false;
  stack->items = static_cast<ScriptValue*>(resized);
  return true;
}

}  // namespace

int stack_push(ItemStack* stack, const ScriptValue* item) {
  if (stack->count < kStackDoubling) {
    if (stack->count % 2 == 0 && !stack_resize(stack, stack->count + 2))
      return 0;
  } else {
    int32_t capacity = stack_capacity(stack);
    if (stack->count >= capacity && !stack_resize(stack, std::max(2 * stack->count, capacity + 2)))
      return 0;
  }
  stack->items[stack->count++] = *item;
  return 1;
}

int stack_pop(ItemStack* stack, ScriptValue* out) {
  if (stack->count <= 0)
    return 0;
  *out = stack->items[--stack->count];
  if (stack->count == 0) {
    xmem_free("", __LINE__, stack->items);
    stack->items = nullptr;
  } else if (stack->count < kStackDoubling) {
    // A refused shrink keeps the larger array, which serves as well.
    if (stack->count % 2 == 0)
      stack_resize(stack, stack->count);
  } else if (stack->count * 4 <= stack_capacity(stack)) {
    stack_resize(stack, stack->count * 2);
  }
  return 1;
}

void stack_free(ItemStack* stack) {
  xmem_free("", __LINE__, stack->items);
  stack->items = nullptr;
  stack->count = 0;
}
