// String tables: unique tracked texts in insertion order with a hash index.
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
  return intern_table_add_bytes(table, text, static_cast<uint32_t>(std::strlen(text)));
}

const char* intern_table_add_bytes(StringTable* table, const char* bytes, uint32_t length) {
  auto found = table->index.find(std::string_view(bytes, length));
  if (found != table->index.end()) return found->second;
  char* copy = static_cast<char*>(xmem_try_alloc("", __LINE__, size_t(length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, bytes, length);
  table->items.push_back(copy);
  table->lengths.push_back(length);
  table->index.emplace(std::string_view(copy, length), copy);
  return copy;
}

static void release_entry(StringTable* table, char* entry, uint32_t length) {
  table->index.erase(std::string_view(entry, length));
  xmem_free("", __LINE__, entry);
}

void intern_table_truncate(StringTable* table, int32_t mark) {
  if (mark < 0) mark = 0;
  while (table->count() > mark) {
    char* last = table->items.back();
    uint32_t length = table->lengths.back();
    table->items.pop_back();
    table->lengths.pop_back();
    release_entry(table, last, length);
  }
  if (table->items.empty()) {
    table->items.shrink_to_fit();
    table->lengths.shrink_to_fit();
  }
}

void intern_table_clear(StringTable* table) { intern_table_truncate(table, 0); }

int file_table_remove(const char* name) {
  StringTable* table = &source_file_table;
  auto found = std::find_if(table->items.begin(), table->items.end(),
                            [&](const char* entry) { return std::strcmp(entry, name) == 0; });
  if (found == table->items.end()) return -1;
  char* entry = *found;
  size_t at = static_cast<size_t>(found - table->items.begin());
  uint32_t length = table->lengths[at];
  table->items.erase(found);
  table->lengths.erase(table->lengths.begin() + static_cast<std::ptrdiff_t>(at));
  release_entry(table, entry, length);
  if (table->items.empty()) table->items.shrink_to_fit();
  return 1;
}

int source_file_known(const char* name) {
  return intern_table_find(&source_file_table, name) ? 1 : 0;
}
