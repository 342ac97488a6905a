// String tables: unique tracked texts in insertion order with a hash index.
// The texts are host copies: the index keys on them and the host compares
// them, so no script store may change one. A literal's script-space copy
// stands beside its key.
// Removal keeps the order of the remaining entries, because the count is
// used as a mark and later entries must stay later.
#include "interpreter/text/source_table.h"

#include <algorithm>
#include <cstring>

#include "foundation/Refit.h"
#include "interpreter/memory/tracked_allocator.h"

InternTable source_file_table;

const char* intern_table_find(const InternTable* table, const char* text) {
  auto found = table->index.find(std::string_view(text));
  return found == table->index.end() ? nullptr : table->items[size_t(found->second)];
}

// A tracked host copy of `length` bytes with a zero behind them.
static char* host_copy(const char* bytes, uint32_t length) {
  char* copy = static_cast<char*>(xmem_try_alloc_host("", __LINE__, size_t(length) + 1));
  if (copy) std::memcpy(copy, bytes, length);
  return copy;
}

static void append(InternTable* table, char* key, uint32_t length, char* script_copy) {
  table->index.emplace(std::string_view(key, length), table->count());
  table->items.push_back(key);
  table->lengths.push_back(length);
  if (script_copy) table->script_copies.push_back(script_copy);
}

const char* intern_table_add(InternTable* table, const char* text) {
  if (const char* stored = intern_table_find(table, text)) return stored;
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  char* copy = host_copy(text, length);
  if (!copy) return nullptr;
  append(table, copy, length, nullptr);
  return copy;
}

char* literal_table_add(InternTable* table, const char* bytes, uint32_t length) {
  auto found = table->index.find(std::string_view(bytes, length));
  if (found != table->index.end()) return table->script_copies[size_t(found->second)];
  char* key = host_copy(bytes, length);
  if (!key) return nullptr;
  char* script_copy = static_cast<char*>(xmem_try_alloc("", __LINE__, size_t(length) + 1));
  if (!script_copy) {
    xmem_free("", __LINE__, key);
    return nullptr;
  }
  std::memcpy(script_copy, bytes, length);
  append(table, key, length, script_copy);
  return script_copy;
}

char* literal_table_adopt(InternTable* table, char* script_copy, uint32_t length) {
  table->items.push_back(nullptr);
  table->lengths.push_back(length);
  table->script_copies.push_back(script_copy);
  return script_copy;
}

// Frees the last entry.
static void release_last(InternTable* table) {
  char* last = table->items.back();
  uint32_t length = table->lengths.back();
  if (last) table->index.erase(std::string_view(last, length));
  if (table->script_copies.size() == table->items.size()) {
    xmem_free("", __LINE__, table->script_copies.back());
    table->script_copies.pop_back();
  }
  table->items.pop_back();
  table->lengths.pop_back();
  if (last) xmem_free("", __LINE__, last);
}

void intern_table_truncate(InternTable* table, int32_t mark) {
  if (mark < 0) mark = 0;
  while (table->count() > mark) release_last(table);
  if (table->items.empty()) {
    table->items.shrink_to_fit();
    table->lengths.shrink_to_fit();
    table->script_copies.shrink_to_fit();
  }
}

void intern_table_clear(InternTable* table) { intern_table_truncate(table, 0); }

void intern_table_refit(InternTable* table) {
  Refit(table->items);
  Refit(table->lengths);
  Refit(table->script_copies);
  Refit(table->index);
}

int file_table_remove(const char* name) {
  if (!intern_table_find(&source_file_table, name)) return -1;
  file_table_remove_all(&name, 1);
  return 1;
}

void file_table_remove_all(const char* const* names, size_t count) {
  InternTable* table = &source_file_table;
  std::vector<bool> going(table->items.size(), false);
  size_t found = 0;
  for (size_t i = 0; i < count; i++) {
    if (!names[i]) continue;
    auto entry = table->index.find(std::string_view(names[i]));
    if (entry == table->index.end() || going[size_t(entry->second)]) continue;
    going[size_t(entry->second)] = true;
    found++;
  }
  if (found == 0) return;
  // The others move down, in their order; their places in the index follow.
  size_t kept = 0;
  for (size_t at = 0; at < table->items.size(); at++) {
    char* entry = table->items[at];
    uint32_t length = table->lengths[at];
    if (going[at]) {
      table->index.erase(std::string_view(entry, length));
      xmem_free("", __LINE__, entry);
      continue;
    }
    if (kept != at) {
      table->items[kept] = entry;
      table->lengths[kept] = length;
      table->index[std::string_view(entry, length)] = int32_t(kept);
    }
    kept++;
  }
  table->items.resize(kept);
  table->lengths.resize(kept);
  if (table->items.empty()) {
    table->items.shrink_to_fit();
    table->lengths.shrink_to_fit();
  }
}

int source_file_known(const char* name) {
  return intern_table_find(&source_file_table, name) ? 1 : 0;
}
