// String tables: unique tracked texts in insertion order with a hash index.
// The texts are host copies: the index keys on them and the host compares
// them, so no script store may change one.
// Removal keeps the order of the remaining entries, because the count is
// used as a mark and later entries must stay later.
#include "interpreter/text/source_table.h"

#include <algorithm>
#include <cstring>

#include "interpreter/memory/tracked_allocator.h"

StringTable source_file_table;

const char* intern_table_find(const StringTable* table, const char* text) {
  auto found = table->index.find(std::string_view(text));
  return found == table->index.end() ? nullptr : found->second;
}

const char* intern_table_add(StringTable* table, const char* text) {
  if (const char* stored = intern_table_find(table, text)) return stored;
  char* copy = string_save_host(text);
  if (!copy) return nullptr;
  table->items.push_back(copy);
  table->index.emplace(std::string_view(copy), copy);
  return copy;
}

static void release_entry(StringTable* table, char* entry) {
  table->index.erase(std::string_view(entry));
  xmem_free("", __LINE__, entry);
}

void intern_table_truncate(StringTable* table, int32_t mark) {
  if (mark < 0) mark = 0;
  while (table->count() > mark) {
    char* last = table->items.back();
    table->items.pop_back();
    release_entry(table, last);
  }
  if (table->items.empty()) table->items.shrink_to_fit();
}

void intern_table_clear(StringTable* table) { intern_table_truncate(table, 0); }

int file_table_remove(const char* name) {
  StringTable* table = &source_file_table;
  auto found = std::find_if(table->items.begin(), table->items.end(),
                            [&](const char* entry) { return std::strcmp(entry, name) == 0; });
  if (found == table->items.end()) return -1;
  char* entry = *found;
  table->items.erase(found);
  release_entry(table, entry);
  if (table->items.empty()) table->items.shrink_to_fit();
  return 1;
}

int source_file_known(const char* name) {
  return intern_table_find(&source_file_table, name) ? 1 : 0;
}
