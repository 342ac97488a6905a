// The interpreter's run-time state: one ScriptEnvironment reached through one
// global pointer, holding the top-level code, the global and local value cells,
// and the binding of host functions to script names.
//
// The local cells serve two masters: the compiler counts a function's local
// slots in `local_count`, while the machine keeps its own stack pointer of
// local cells in `machine_local_count`, so that a text compiled from inside a
// running script never shifts the running frames or is shifted by them. The
// local array is reserved once at its largest size and never moves: script
// pointers to locals and the machine's frame base stay valid while it grows.
#pragma once

#include "interpreter/code.h"
#include "interpreter/symbol_table.h"

#include <cstdint>

struct StringTable;

// Host function: receives a 16-byte result buffer, reads its arguments with
// vm_argument (first argument nearest the argument pointer) and returns a
// pointer to its 16-byte result (normally the buffer it was given).
typedef ScriptValue *(*BuiltinHandler)(ScriptValue *result);

struct ScriptEnvironment {
    StringTable *strings;          // string-literal table
    CodeRecord top_level;          // "::script::"
    ItemStack free_globals;        // released global cells
    int32_t global_capacity;
    int32_t globals_in_use;
    ValueCell *global_cells;
    int32_t local_capacity;        // cells usable now (grows to the need)
    int32_t local_count;           // the compiler's local slot counter
    ValueCell *local_cells;
    int32_t machine_local_count;   // the machine's stack pointer of local cells
};

enum {
    ENV_GLOBAL_CELLS = 3000,
    ENV_LOCAL_CELLS = 4000,
    // Local cells reserved at start; the stack can grow to this many cells
    // without moving. Deeper recursion stops the run with a message.
    ENV_LOCAL_CELL_LIMIT = 1 << 17,
    // Global cells reserved at start (grown in place by value_slot_allocate).
    ENV_GLOBAL_CELL_LIMIT = SYMBOL_GLOBAL_CELL_LIMIT,
};

extern ScriptEnvironment *script_environment;

// Creates the environment record with its cells (tracked, in script memory)
// and makes it current; returns NULL when an allocation fails. The rest of the
// interpreter's start-up (preprocessor, commands) is done by its callers.
ScriptEnvironment *environment_create();
void environment_destroy(ScriptEnvironment *environment);

// Binds a host function to a script name; returns the symbol.
Symbol *add_builtin_function(const char *name, BuiltinHandler handler);
