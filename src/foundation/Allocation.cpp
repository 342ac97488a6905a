#include "foundation/Allocation.h"

#include <cstdlib>

// Placeholder until the purge-and-retry wrappers land.
void* engine_malloc(size_t size) { return std::malloc(size); }
void engine_free(void* block) { std::free(block); }
void* engine_realloc(void* block, size_t size) { return std::realloc(block, size); }
void* engine_calloc(size_t count, size_t size) { return std::calloc(count, size); }
