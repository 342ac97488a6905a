// The compiler's state between its stages: scope level, the function being
// defined, the counters of the frame being laid out, the temporaries of the
// statement being compiled, the open loops and switches, and the guard that
// bounds recursion. It is one record, reset at the start of every text, so a
// text that failed half-way leaves nothing for the next one to trip over.
//
// Frame layout: locals of a frame (a function body, or one top-level
// statement) take local cells 0, 1, ... (the machine adds the frame base);
// automatic arrays and structs take room in one block per frame, whose
// address the frame keeps in the cell after the last local. Both counters
// rise while declarations are read, fall back at the end of each block, and
// their running maxima size the frame.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "interpreter/compiler/type_nodes.h"

// One case of an open switch: its value and the instruction it starts at.
struct SwitchCase {
  ScriptValue value;
  int32_t index;
};

struct SwitchState {
  std::vector<SwitchCase> cases;
  std::unordered_set<uint32_t> seen;  // case values, for the duplicate check
  int32_t default_index = -1;  // -1 while there is no default
};

struct CompileState {
  int scope_level = 1;            // 1 file scope; blocks, parameter lists, struct bodies deeper
  int statement_nesting = 0;      // how deep statements nest
  int definition_nesting = 0;     // function definitions being compiled
  bool defining_function = false;
  Operand* current_function = nullptr;  // the function being defined
  int parameter_depth = 0;
  int32_t parameter_slot_base = 0;  // local-cell count when the outermost parameter list began
  int abstract_depth = 0;
  int no_decay = 0;               // while sizeof or & reads its operand
  bool address_binding = false;   // while the address of an @ binding is compiled
  int struct_depth = 0;           // struct bodies being read

  // Frame of the function (or top-level statement) being compiled.
  int32_t frame_offset = 0;       // bytes of the frame block in use
  int32_t frame_max = 0;          // T: the most bytes any statement used
  int32_t local_max = 0;          // L: the most local cells any statement used

  // Temporaries of the current statement.
  int32_t temp_cells = 0;
  int32_t temp_bytes = 0;
  int32_t temp_cell_start = -1;   // local-cell count when the first temporary came
  int32_t temp_byte_start = -1;   // frame offset when the first temporary came
  bool temp_buried = false;       // something else was allocated above them

  // Open loops and switches.
  std::vector<int32_t> breaks;     // indexes of pending break jumps
  std::vector<int32_t> continues;  // indexes of pending continue jumps
  int break_depth = 0;
  int continue_depth = 0;
  int switch_depth = 0;
  SwitchState* current_switch = nullptr;

  // Names of the labels of the function being defined (its body holds the
  // labels themselves), so that a label's duplicate check is one look-up.
  std::unordered_set<std::string> labels;

  // Tagged structs being defined, innermost last (nested tags find them).
  std::vector<Operand*> struct_stack;

  // Global cells of the statics of the text's top-level blocks, which the
  // compile driver gives back once the text has run.
  std::vector<int32_t> text_static_cells;

  bool nesting_refused = false;   // the text nested deeper than the stack allows
};

extern CompileState compiler;

// Resets the state for a new text; the vectors keep their capacity.
void compile_state_reset();
// Empties the label names of the function that was defined.
void compile_forget_labels();
// Resets the state and gives back the room its vectors grew to (a game's
// clear).
void compile_state_release();
// After a parse left half-way (a stop request): the state as between texts,
// where the parse's own unwinding did not put it back (the levels, the open
// loops and switches, the name space the lexer reads names in).
void compile_state_abandon();

// Bounds the recursion of the parser by the stack the thread has left
// (stack_room.h): every recursive grammar function asks before it reads.
// Where the stack has no room, the text's one error is reported and false
// is returned; the caller then reads nothing more.
bool compile_enter();

// `ok` tells whether the stack allowed the entry.
struct CompileDepth {
  bool ok;
  CompileDepth() : ok(compile_enter()) {}
  CompileDepth(const CompileDepth&) = delete;
  CompileDepth& operator=(const CompileDepth&) = delete;
};

// True while the body of a function definition is compiled.
inline bool inside_function() { return compiler.defining_function; }

// Removes the symbols of the level and deeper (symbol_remove_level); the
// tokens the lexer keeps for pushing back are pointed at what their names
// mean afterwards, so no pushed-back token names a freed symbol.
void scope_remove_level(int level);

// Local-cell count of the compiler (the environment's counter).
int32_t local_cells_in_use();
void set_local_cells_in_use(int32_t count);
