// The symbol table and variable storage. Every name the interpreter knows
// (variables, functions, builtins, typedefs, tags, commands, temporaries) is
// a Symbol in one global table of 101 chains; within a chain the deeper
// scope levels stand first, so leaving a block pops symbols off the chain
// heads. Variables get their storage as value cells of the environment:
// global cells (reused through a free-cell stack) and local cells. Symbol
// records, their names and the free-cell stack are tracked host memory
// (script stores cannot reach them); so are the type chains and aggregate
// storage of the cells, kept beside the cells rather than in them.
//
// Cells never move: the environment reserves each cell array once at its
// largest size, and growing only raises the capacity word inside that
// block, so addresses of cells held elsewhere (field bindings, game
// variables, the machine's bases) stay valid.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interpreter/machine/code.h"

struct TypeNode;

constexpr uint32_t SYMBOL_CHAINS = 101;

// Global cells the environment should reserve up front (the global array
// can grow to this many cells without moving; growth beyond the block that
// environment_create allocated is refused, never done by moving it).
constexpr int32_t SYMBOL_GLOBAL_CELL_LIMIT = 1 << 16;

enum : uint8_t {
  NAME_SPACE_COMMAND = 0,
  NAME_SPACE_ORDINARY = 1,
  NAME_SPACE_TAG = 2,
};

enum : uint8_t {
  STORAGE_AUTO = 1,
  STORAGE_STATIC = 2,
  STORAGE_REGISTER = 4,
  STORAGE_TYPEDEF = 8,
  STORAGE_EXTERN = 16,
  STORAGE_FILE_PRIVATE = 0x40,  // static at file scope: visible in its own source only
  STORAGE_ENUM_CONSTANT = 128,
};

struct Symbol {
  uint32_t tag;          // always 0
  int32_t sequence;
  Symbol* next;
  char* name;            // tracked copy, without a record (as the Symbol)
  uint8_t storage;
  uint8_t temporary;     // 1: made by symbol_make_temp
  uint8_t level;         // 1 file scope, 2 and more nested blocks
  uint8_t name_space;
  uint8_t defined;       // 1 once a script function's code is stored
  // 1 while it stands among the statics of its source rather than in the
  // name index (see symbol_refile).
  uint8_t apart;
  TypeNode* type;
  uint32_t handle;       // script handle of the symbol, 0 until symbol_handle
  // Its newest entry in the roll-back log plus one (0: none; a value left
  // from an earlier log is told apart by the entry, which names another).
  int32_t logged;
  ScriptValue value;     // word 0: cell index (-1 none), handler, or aggregate storage
  const char* previous_file;
  const char* file;
  int32_t created;       // sequence number at insertion (restamps leave it)
  uint32_t name_hash;    // hash of the name before the modulo: lookups compare it first
  // The link that holds it (its chain's head or the next of the symbol
  // before it; NULL in no chain), kept by the table so that a symbol leaves
  // its chain without a walk.
  Symbol** holder;
  // When it last took its place among the symbols of its name: of two
  // symbols of file scope, the one placed later stands first in its chain.
  uint32_t placed;
};
static_assert(sizeof(Symbol) <= 104, "a game holds hundreds of thousands of symbols");

// The item stack: free global cells, break and continue lists. Items live in
// host memory.
struct ItemStack {
  int32_t count;
  ScriptValue* items;
};

extern Symbol* symbol_table[SYMBOL_CHAINS];
// Counts every change of the chains (a symbol made, unlinked or moved), so
// that a host that looked a name up can tell its answer still holds.
extern uint32_t symbol_table_changes;
// Sequence counter: the number given to the newest symbol.
extern int32_t symbol_counter;
// The source being read; new symbols are stamped with it. Set by the
// preprocessor / compile driver; "::script::" outside any compile.
extern const char* symbol_current_file;
// Current name space for symbol_make_temp (the parser switches it).
extern uint8_t symbol_name_space;
// Set by symbol_lookup when a file-private symbol of another source matched
// (of those kept apart by symbol_refile: when nothing declared the name, or
// only the lexer).
extern bool symbol_hidden_match;
// Temporary counter (names) and temporaries made by the current text.
extern int32_t symbol_temp_counter;
extern int32_t symbol_temp_count;

uint32_t symbol_hash(const char* name);
Symbol* symbol_lookup(int name_space, const char* name);
// As symbol_lookup, for a name of `length` bytes that need not end there;
// `hash` is name_index_hash of the name.
Symbol* symbol_lookup_name(int name_space, const char* name, size_t length, uint32_t hash);
// True when the symbol stands in the table under the name; the symbol is
// only compared, never read (it may be gone).
bool symbol_listed(const Symbol* symbol, const char* name);
// The first symbol of the name in chain order, of any name space and file.
Symbol* symbol_first_named(const char* name);
Symbol* symbol_insert(int name_space, const char* name, int type_code);
void symbol_unlink(Symbol* symbol);
// Moves a symbol to the head of its chain.
void symbol_link_head(Symbol* symbol);
// The statics of file scope of each source stand apart from the name index,
// found by their source and name, so that a look-up from one source does not
// walk past those of thousands of others. To be called when a symbol's
// storage or file changed: it goes where it now belongs.
void symbol_refile(Symbol* symbol);
// True when the name index, each symbol's holder and each chain's last
// block-scope symbol match a walk of every chain (tests).
bool symbol_index_consistent();
void symbol_order_by_level(Symbol* symbol);
void symbol_reset_builtin(Symbol* symbol);
void symbol_remove_level(int level);
void symbol_remove_file(const char* name);
// Frees the symbols of every one of the `count` named files in one walk of
// the chains, and counts in removed[i] those of names[i]. `give_up` as in
// symbol_remove_since: at true the walk ends where it stands (false).
bool symbol_remove_files(const char* const* names, size_t count, size_t* removed, bool (*give_up)() = nullptr);
// The symbols in the table.
size_t symbol_count();
// Frees the symbols made since the mark; a symbol made before it but
// restamped since gets its number and files back instead (a builtin is also
// reset), and one the journal holds gets back what the journal kept, so a
// failed text never removes or changes what an earlier one declared.
// `give_up`, when given, is asked about every millisecond of work (every
// 4,096 symbols visited): at true the roll-back ends where it stands
// (false), what it gave back given back, and what it did not reach (older
// symbols' kept state, the text's own symbols) left whole in the table.
bool symbol_remove_since(int32_t sequence, bool (*give_up)() = nullptr);
// The roll-back log: while it is open, every symbol made or stamped is
// noted, so that a roll-back to a mark at or after `sequence` visits what
// was stamped since the mark rather than every chain (a game's many small
// texts, each failing, would pay for the whole table each). The compile
// driver opens it for its outermost text and closes it at that text's end;
// a roll-back to an earlier mark, or with no log open, walks the table.
void symbol_log_open(int32_t sequence);
void symbol_log_close();
// Gives the symbol the next sequence number, as the current text's.
void symbol_stamp(Symbol* symbol);
// First sequence number of the text being compiled, set by the compile
// driver (0 outside the driver: nothing is journaled then).
extern int32_t symbol_text_mark;
// Keeps what a declaration may change of a symbol made before the current
// text (its fields, its cell, a copy of its type chain, the bytes of the
// storage it owns), once per text, for symbol_remove_since to give back.
void symbol_journal(Symbol* symbol);
// When the journal holds the function symbol for the current text, it takes
// the function's code (true: the caller must not free it), so that a failed
// text that redefined the function gives the old body back.
bool symbol_journal_keep_code(Symbol* symbol);
// A text compiled: its journal and restamp entries are no longer needed.
void symbol_commit_since(int32_t sequence);
// Journal entries held (tests).
size_t symbol_journal_size();
// At a game's clear, once its symbols went: the tables that follow the
// symbols are built again at the size those left need, and the global and
// local cells past those held go back, so that nothing the game's texts
// grew, nor a block taken while it ran, stays.
void symbol_table_trim();
// Frees the leading symbols of every chain whose type is marked temporary.
// Only temporaries carry that mark, so nothing is visited while none is
// alive.
void symbol_remove_temporaries();
void symbol_free(Symbol* symbol);
void symbol_restamp(Symbol* symbol);
void symbol_rebase_params(int level, int count);
Symbol* symbol_make_temp(int kind);
// The symbol's handle for script values (made on first use; 0 when the
// handle table is full); released when the symbol is freed.
uint32_t symbol_handle(Symbol* symbol);
// The live symbol of a handle, or NULL.
Symbol* symbol_from_handle(uint32_t handle);

// Kind 1: a global cell; any other kind: a local cell. Returns the index, or
// -1 when the reserved array is full (reported as a compile error).
int32_t value_slot_allocate(int kind);
bool symbol_allocate_slot(Symbol* symbol, int kind);
// The type chain symbol_allocate_slot recorded for a cell (kind 1 global,
// else a compile-time local slot), or NULL.
TypeNode* value_cell_type(int kind, int32_t index);
// Gives a global cell its aggregate storage (a tracked block of the script
// space): recorded on the host side and written to the cell's word 0 for the
// script. False when the cell is not in use or already owns storage.
bool global_cell_set_storage(int32_t index, void* storage);
// The storage a global cell owns, or NULL.
void* global_cell_storage(int32_t index);
// Records the new place of a global cell's storage after the block moved
// (the old block is gone); false when the cell owns none.
bool global_cell_move_storage(int32_t index, void* storage);
// Frees the aggregate storage a global cell owns and clears its word 0; the
// cell's word itself is never trusted. An index outside the cells in use is
// ignored.
void global_cell_free_storage(int32_t index);
// Frees a global cell's storage and gives the cell back to the free-cell
// stack (the static of a block, whose symbol went long before); an index
// outside the cells in use is ignored.
void global_cell_release(int32_t index);

// Both return 1 on success; push returns 0 when the array cannot grow, pop
// when the stack is empty.
int stack_push(ItemStack* stack, const ScriptValue* item);
int stack_pop(ItemStack* stack, ScriptValue* out);
void stack_free(ItemStack* stack);
