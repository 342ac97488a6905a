// Intern tables (string tables of unique texts): the source-file table,
// which names every compiled text ("STRING", a global-code unit, "::script::") so that symbols
// and macros can hold one shared copy of their file's name, and the
// environment's table of string literals. Entries are tracked copies in host
// memory, where no script store reaches the texts the index keys on, kept in
// insertion order; the count is the roll-back mark of a compile. A literal
// table also keeps a second copy of each text in the script address space,
// the one scripts address: a script that writes into it changes no key. A
// hash index finds a text in constant time, so a game with thousands of
// literals does not pay a scan per add.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

struct InternTable {
  std::vector<char*> items;         // tracked host copies, insertion order (NULL: an adopted literal)
  std::vector<uint32_t> lengths;    // bytes of each item (its terminating zero not counted)
  std::vector<char*> script_copies; // literal tables: each item's script-space copy
  std::unordered_map<std::string_view, int32_t> index;  // text -> position in items

  int32_t count() const { return static_cast<int32_t>(items.size()); }
};

// The global source-file table.
extern InternTable source_file_table;

// The stored copy of the text, appending a tracked copy when absent; NULL
// when the tracked allocator refuses the copy.
const char* intern_table_add(InternTable* table, const char* text);
// The stored copy of the text, or NULL when absent.
const char* intern_table_find(const InternTable* table, const char* text);
// The script-space copy of a literal of `length` bytes, which may hold zero
// bytes (texts are equal when all their bytes are), appending a host key and
// a script copy with a terminating zero behind the length when absent; NULL
// when either copy is refused. Only for tables that hold literals (no
// plain intern_table_add on the same table).
char* literal_table_add(InternTable* table, const char* bytes, uint32_t length);
// Takes a literal's script-space block (of `length` bytes and a zero) as an
// entry of its own, unshared and without a key: a long literal is neither
// hashed nor copied, which would each be one long step.
char* literal_table_adopt(InternTable* table, char* script_copy, uint32_t length);
// Removes and frees the entries above the mark, last first.
void intern_table_truncate(InternTable* table, int32_t mark);
// Frees every entry.
void intern_table_clear(InternTable* table);
// Builds the table's arrays and index again at the size its entries need (a
// game's clear, once the game's entries went).
void intern_table_refit(InternTable* table);

// Removes the equal name from the source-file table and frees it; 1, or -1
// when absent. Symbols and macros of that file must be removed first.
int file_table_remove(const char* name);
// Removes and frees the `count` named files in one pass over the table,
// keeping the order of the others; names not in it are passed over.
void file_table_remove_all(const char* const* names, size_t count);
// 1 when the name is in the source-file table, else 0.
int source_file_known(const char* name);
