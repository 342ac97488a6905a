// The symbol table's name index (see name_index.h). The table is at most
// half full.
#include "interpreter/compiler/name_index.h"

#include <cstring>

#include "foundation/Allocation.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/run_limit.h"

namespace {

constexpr uint32_t kFirstCapacity = 1024;
// Old slots moved between two looks at the stop request as the table grows
// (a table of millions of names takes a hundred milliseconds to move).
constexpr uint32_t kGrowStride = 1 << 16;

bool same_name(const Symbol* symbol, const char* name, size_t length) {
  return std::strncmp(symbol->name, name, length) == 0 && symbol->name[length] == 0;
}

// The smallest table that holds `names` names at most half full.
uint32_t capacity_for(uint64_t names) {
  uint32_t capacity = kFirstCapacity;
  while (names * 2 > capacity)
    capacity *= 2;
  return capacity;
}

}  // namespace

NameIndex::Entry* NameIndex::slot_of(const char* name, size_t length, uint32_t hash) const {
  if (!capacity_)
    return nullptr;
  uint32_t mask = capacity_ - 1;
  for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
    Entry& entry = table_[at];
    if (!entry.count)
      return nullptr;
    if (entry.hash == hash && same_name(list(entry)[0], name, length))
      return &entry;
  }
}

std::span<Symbol* const> NameIndex::find(const char* name, size_t length, uint32_t hash) const {
  const Entry* entry = slot_of(name, length, hash);
  return entry ? list(*entry) : std::span<Symbol* const>();
}

std::span<Symbol* const> NameIndex::find(const char* name) const {
  size_t length = std::strlen(name);
  return find(name, length, name_index_hash(name, length));
}

void NameIndex::grow() {
  // A stop request ends a long move early (or keeps it from starting) while
  // the old table has room for the name that asked for more: it stays at
  // most three quarters full. A compile stops at its next look; the next
  // insertion grows again.
  bool may_stop = capacity_ >= kGrowStride && uint64_t(names_ + 1) * 4 <= uint64_t(capacity_) * 3;
  if (may_stop && vm_stop_requested())
    return;
  move_to(capacity_ ? capacity_ * 2 : kFirstCapacity, may_stop);
}

// A stop request puts a long move off: the table only keeps more room than
// it needs.
void NameIndex::shrink_if_sparse() {
  if (capacity_ <= kFirstCapacity || uint64_t(names_) * 8 >= capacity_)
    return;
  bool may_stop = capacity_ >= kGrowStride;
  if (may_stop && vm_stop_requested())
    return;
  move_to(capacity_for(uint64_t(names_) * 2), may_stop);
}

// Moves the entries to a table of `capacity` slots; false when a stop
// request came into a long move (`may_stop`), the old table kept.
bool NameIndex::move_to(uint32_t capacity, bool may_stop) {
  // Zeroed pages: nothing is written before a slot is used. Taken as
  // operator new takes the engine's memory (a running game's table counts
  // against its cap).
  Entry* table = static_cast<Entry*>(engine_require(engine_calloc(capacity, sizeof(Entry))));
  uint32_t mask = capacity - 1;
  for (uint32_t i = 0; i < capacity_; i++) {
    if (may_stop && (i & (kGrowStride - 1)) == 0 && vm_stop_requested()) {
      engine_free(table);
      return false;
    }
    if (!table_[i].count)
      continue;
    uint32_t at = table_[i].hash & mask;
    while (table[at].count)
      at = (at + 1) & mask;
    table[at] = table_[i];
  }
  engine_free(table_);
  table_ = table;
  capacity_ = capacity;
  return true;
}

void NameIndex::fit() {
  if (!names_) {
    clear();
    return;
  }
  if (!move_to(capacity_for(names_), capacity_ >= kGrowStride))
    return;
  for (uint32_t i = 0; i < capacity_; i++) {
    if ((i & (kGrowStride - 1)) == kGrowStride - 1 && vm_stop_requested())
      return;
    Entry& entry = table_[i];
    if (entry.count < 2)
      continue;
    Symbol** many = new Symbol*[many_capacity(entry.count)];
    std::memcpy(many, entry.many, entry.count * sizeof(Symbol*));
    delete[] entry.many;
    entry.many = many;
  }
}

void NameIndex::insert(Symbol* symbol, size_t position) {
  size_t length = std::strlen(symbol->name);
  uint32_t hash = name_index_hash(symbol->name, length);
  Entry* entry = slot_of(symbol->name, length, hash);
  symbols_++;
  if (!entry) {
    if (uint64_t(names_ + 1) * 2 > capacity_)
      grow();
    uint32_t mask = capacity_ - 1;
    uint32_t at = hash & mask;
    while (table_[at].count)
      at = (at + 1) & mask;
    table_[at].hash = hash;
    table_[at].count = 1;
    table_[at].one = symbol;
    names_++;
    return;
  }
  uint32_t count = entry->count;
  if (count == 1 || many_capacity(count + 1) != many_capacity(count)) {
    Symbol** many = new Symbol*[many_capacity(count + 1)];
    std::span<Symbol* const> items = list(*entry);
    std::memcpy(many, items.data(), items.size() * sizeof(Symbol*));
    if (count > 1)
      delete[] entry->many;
    entry->many = many;
  }
  size_t at = position < count ? position : count;
  std::memmove(entry->many + at + 1, entry->many + at, (count - at) * sizeof(Symbol*));
  entry->many[at] = symbol;
  entry->count = count + 1;
}

void NameIndex::remove(Symbol* symbol) {
  size_t length = std::strlen(symbol->name);
  uint32_t hash = name_index_hash(symbol->name, length);
  Entry* entry = slot_of(symbol->name, length, hash);
  if (!entry)
    return;
  uint32_t count = entry->count;
  if (count == 1) {
    if (entry->one == symbol) {
      symbols_--;
      erase_slot(static_cast<uint32_t>(entry - table_));
    }
    return;
  }
  Symbol** items = entry->many;
  for (uint32_t i = 0; i < count; i++) {
    if (items[i] != symbol)
      continue;
    std::memmove(items + i, items + i + 1, (count - i - 1) * sizeof(Symbol*));
    symbols_--;
    entry->count = --count;
    if (count == 1) {
      Symbol* last = items[0];
      delete[] items;
      entry->one = last;
    } else if (many_capacity(count) != many_capacity(count + 1)) {
      Symbol** many = new Symbol*[many_capacity(count)];
      std::memcpy(many, items, count * sizeof(Symbol*));
      delete[] items;
      entry->many = many;
    }
    return;
  }
}

// Empties a slot and moves up the entries behind it that may take it, so
// that no probe sequence has a hole.
void NameIndex::erase_slot(uint32_t hole) {
  uint32_t mask = capacity_ - 1;
  for (uint32_t at = (hole + 1) & mask; table_[at].count; at = (at + 1) & mask) {
    uint32_t home = table_[at].hash & mask;
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      table_[hole] = table_[at];
      hole = at;
    }
  }
  table_[hole] = Entry{};
  names_--;
}

void NameIndex::clear() {
  for (uint32_t i = 0; i < capacity_; i++)
    if (table_[i].count > 1)
      delete[] table_[i].many;
  engine_free(table_);
  table_ = nullptr;
  capacity_ = 0;
  names_ = 0;
  symbols_ = 0;
}
