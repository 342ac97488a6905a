// The four allocation wrappers that every engine module allocates through.
// A failed allocation purges unlocked purgeable blocks and retries; when
// nothing more can be freed the process ends with "Not Enough Memory to
// execute the game" and exit code 5.
#pragma once
#include <cstddef>

void* engine_malloc(size_t size);
void engine_free(void* block);
void* engine_realloc(void* block, size_t size);
void* engine_calloc(size_t count, size_t size);
