// The symbol table's name index: for every name, the symbols of that name in
// the order of their chain, so that a lookup does not walk past the other
// names of a chain (thousands of scripts make chains hundreds long).
//
// One flat table, open addressing with linear probing and deletion by
// backward shift: a lookup hashes the name once and reads one or two
// neighbouring entries, and a name that only one symbol holds (nearly every
// name) costs no memory besides its entry. A node-based map put every name's
// list behind two allocations scattered over the heap, and a game's load got
// slower a text the more texts it had.
//
// The table follows its names both ways: it doubles before it is half full,
// and once removals left it less than an eighth full, shrink_if_sparse()
// builds it again a quarter full, so that the room a text's names took goes
// with them (the end of its roll-back, of a unit's removal). Each move costs
// the slots it reads, paid for by the insertions or removals since the one
// before: O(1) amortised. A batch of removals moves the table once, to the
// size its end needs, rather than halving it step by step on the way.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

struct Symbol;

// The index's hash of a name of `length` bytes: FNV-1a over the bytes
// (name_hash_step from name_hash_start), then name_hash_finish, so that a
// scanner can hash a name as it reads it.
constexpr uint32_t name_hash_start = 2166136261u;
inline uint32_t name_hash_step(uint32_t hash, unsigned char c) { return (hash ^ c) * 16777619u; }
inline uint32_t name_hash_finish(uint32_t hash) {
  // Slots are taken from the low bits.
  hash ^= hash >> 16;
  hash *= 0x7feb352du;
  return hash ^ (hash >> 15);
}
inline uint32_t name_index_hash(const char* name, size_t length) {
  uint32_t hash = name_hash_start;
  for (size_t i = 0; i < length; i++)
    hash = name_hash_step(hash, static_cast<unsigned char>(name[i]));
  return name_hash_finish(hash);
}

class NameIndex {
 public:
  NameIndex() = default;
  ~NameIndex() { clear(); }
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // The symbols of the name in chain order, empty when there is none; valid
  // until the index changes. `hash` is name_index_hash of the name.
  std::span<Symbol* const> find(const char* name, size_t length, uint32_t hash) const;
  std::span<Symbol* const> find(const char* name) const;
  // Puts the symbol at `position` among the symbols of its name (at the end
  // when there are fewer).
  void insert(Symbol* symbol, size_t position);
  // Takes the symbol out; nothing when it is not there.
  void remove(Symbol* symbol);
  // Symbols indexed, over all names.
  size_t size() const { return symbols_; }
  // Slots of the table (tests).
  uint32_t capacity() const { return capacity_; }
  // After removals: the table built again a quarter full when they left it
  // less than an eighth full; nothing otherwise.
  void shrink_if_sparse();
  // Builds the table and the lists again at the size their names need, in
  // blocks taken now: at a game's clear, the room the game's names grew and
  // the blocks taken while it ran go with the game.
  void fit();
  // Calls `visit` with every name's list (tests).
  template <class Visit>
  void for_each(Visit visit) const {
    for (uint32_t i = 0; i < capacity_; i++)
      if (table_[i].count)
        visit(list(table_[i]));
  }
  void clear();

 private:
  // 16 bytes. One symbol is held in place; from two on they are in an
  // array of many_capacity(count) entries.
  struct Entry {
    uint32_t hash;
    uint32_t count;  // 0: a free slot
    union {
      Symbol* one;
      Symbol** many;
    };
  };

  static uint32_t many_capacity(uint32_t count) { return count <= 4 ? 4 : std::bit_ceil(count); }
  static std::span<Symbol* const> list(const Entry& entry) {
    return entry.count > 1 ? std::span<Symbol* const>(entry.many, entry.count)
                           : std::span<Symbol* const>(&entry.one, entry.count);
  }
  Entry* slot_of(const char* name, size_t length, uint32_t hash) const;
  void grow();
  bool move_to(uint32_t capacity, bool may_stop);
  void erase_slot(uint32_t at);

  Entry* table_ = nullptr;
  uint32_t capacity_ = 0;  // a power of two
  uint32_t names_ = 0;
  size_t symbols_ = 0;
};
