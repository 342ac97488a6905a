// The interpreter's run-time state: one ScriptEnvironment reached through one
// global pointer, holding the top-level code, the global and local value cells,
// and the binding of host functions to script names.
//
// Local cells serve two masters, and each gets its own: the compiler counts
// (and initialises) a function's local slots in `local_cells`/`local_count`,
// while the machine runs arguments and frames on `machine_cells` with its own
// stack pointer, so that a text compiled from inside a running script neither
// shifts nor overwrites the running frames. Every cell array is reserved once
// at its largest size and never moves: script pointers to variables and the
// machine's bases stay valid while the arrays grow. Only the cells in use
// count as tracked memory (against pelMaxGameMem).
//
// Cells lie in the script address space, where a script can write them, so
// what the host acts on for a global cell (its type chain, the aggregate
// storage it owns, a function's code) is kept beside it in host memory, in
// `global_info`, and never read back from the cell.
#pragma once

#include "interpreter/machine/code.h"
#include "interpreter/compiler/symbol_table.h"

#include <cstdint>

struct InternTable;

// Host function: receives a 16-byte result buffer, reads its arguments with
// vm_argument (first argument nearest the argument pointer) and returns a
// pointer to its 16-byte result (normally the buffer it was given).
typedef ScriptValue *(*BuiltinHandler)(ScriptValue *result);

// Host side of a global cell.
struct GlobalCellInfo {
    TypeNode *type;     // the type chain recorded by symbol_allocate_slot
    void *storage;      // aggregate storage the cell owns (script space), or NULL
    uint32_t code;      // code handle of a script function, 0 when none
};

struct ScriptEnvironment {
    InternTable *strings;          // string-literal table
    CodeRecord top_level;          // "::script::"
    ItemStack free_globals;        // released global cells
    int32_t global_capacity;
    int32_t globals_in_use;
    ValueCell *global_cells;
    int32_t local_capacity;        // compile-time local slots usable now
    int32_t local_count;           // the compiler's local slot counter
    ValueCell *local_cells;        // compile-time local slots
    int32_t machine_local_count;   // the machine's stack pointer of local cells
    int32_t machine_capacity;      // machine cells usable now (grows to the need)
    ValueCell *machine_cells;      // the machine's local cells: arguments, frames
    GlobalCellInfo *global_info;   // host side of each reserved global cell
    TypeNode **local_types;        // host side of each compile-time local slot
};

enum {
    ENV_GLOBAL_CELLS = 3000,
    ENV_LOCAL_CELLS = 4000,
    // Local cells reserved at start; the stack can grow to this many cells
    // without moving. Deeper recursion stops the run with a message.
    ENV_LOCAL_CELL_LIMIT = 1 << 17,
    // Global cells reserved at start (grown in place by value_slot_allocate).
    ENV_GLOBAL_CELL_LIMIT = SYMBOL_GLOBAL_CELL_LIMIT,
    // Reach of a frame-relative cell index (segment 1): the code check admits
    // indexes in [-ENV_FRAME_REACH, ENV_FRAME_REACH), and the machine cells
    // have that many reserved cells below cell 0 and above the last, so every
    // frame-relative access stays inside their block. The compiler refuses
    // a frame whose cells (its block's cell included) would pass the reach.
    ENV_FRAME_REACH = 1 << 16,
};

extern ScriptEnvironment *script_environment;

// Creates the environment record with its cells (tracked, in script memory)
// and makes it current; returns NULL when an allocation fails. The rest of the
// interpreter's start-up (preprocessor, commands) is done by interpreter_init.
ScriptEnvironment *environment_create();
void environment_destroy(ScriptEnvironment *environment);

// The interpreter's start-up, once before the C library and the engine's
// prelude are declared: the environment, the preprocessor (with its
// built-in macros), the ordinary name space, the commands. NULL when the
// script space or an allocation is refused.
ScriptEnvironment *interpreter_init();
// The interpreter's end (the end of the process, tests, tools): every
// symbol, macro, source name, open script file and evaluation block goes,
// and the environment with them. interpreter_init may be called again.
void interpreter_shutdown();
// The interpreter's part in the end of a process that exits next (the
// script runner): the files its scripts left open are put in place, and
// nothing else is freed object by object, as the process's end takes the
// memory back at once.
void interpreter_end_with_process();

// Binds a host function to a script name; returns the symbol.
Symbol *add_builtin_function(const char *name, BuiltinHandler handler);
