// The check of code before it runs. The machine does not trust the code it
// runs: a compiler fault, a fusing slip or a damaged record must end in a
// message, never in a jump out of the array, a pop below the evaluation
// block or a cell outside its array. Before an instruction array runs for
// the first time it is checked once, so that the machine's hot loop needs no
// checks of its own for these:
// - every jump, branch, switch case and fused skip lands inside the array
//   (falling off the end is refused: nothing is run past the last slot);
// - the evaluation stack, followed along every path, never goes below the
//   run's entry level (operators that pop find their operands);
// - variable cells are inside their arrays: global indexes below the
//   reserved global cells, frame-relative ones within ENV_FRAME_REACH, and
//   segments 0 or 1;
// - instructions that read their successor (671, 677, 679) have one.
// What the check cannot see is checked as the code runs: stack growth,
// argument counts, addresses of loads and stores, __longjmp buffers.
//
// Host pointers that instructions carry (switch tables, type chains,
// initialiser data) are the compiler's own objects in host memory; the check
// takes them as given.
//
// Results are remembered by instruction array and count. Code is never
// changed in place after it has run except through code.cpp and the fusing
// pass, which forget the array's result; whoever else patches a checked
// array calls code_check_forget.
#pragma once

#include "interpreter/machine/code.h"

#include <cstdint>

struct CodeCheckFailure {
    int32_t index;    // the instruction that failed (count for the end)
    int32_t opcode;   // its opcode (0 past the end)
    const char *why;
    bool stopped;     // a stop was requested before the check was through
};

// Checks an array of count instructions; false with the failure filled in.
// A stop request ends the check of a long array between bounded steps: it
// fails with `stopped` set, and nothing is remembered.
bool code_check(const Instruction *code, int32_t count, CodeCheckFailure *failure);

// As code_check, remembering a success for that array and count.
bool code_check_once(const Instruction *code, int32_t count, CodeCheckFailure *failure);

// Forgets what is remembered for an array (it is freed, moved or changed).
void code_check_forget(const Instruction *code);
// Builds the table of checked arrays again at the size its entries need.
void code_check_refit();
// Whether a success is remembered for the array: it ran, or is about to.
bool code_check_known(const Instruction *code);

// How the check treats an opcode (tests compare it with the machine).
enum CodeShape : uint8_t {
    SHAPE_UNKNOWN = 0,  // no handler: the machine ends the run with a message
    SHAPE_PLAIN,        // works on the top cell, continues with the next slot
    SHAPE_CELL,         // as plain, with a variable cell operand
    SHAPE_BINARY,       // combines below and top, pops
    SHAPE_BUMP,         // raises the top by value (or lowers it)
    SHAPE_DUP,          // copies the top and raises it by value
    SHAPE_JUMP,
    SHAPE_BRANCH,       // jump or next slot, stack unchanged
    SHAPE_SWITCH,
    SHAPE_END,          // halt, return, __longjmp
    SHAPE_CALL,         // pops the argument count into the function cell
    SHAPE_AGGREGATE,    // 671: frame cell operand, reads its successor
    SHAPE_FUSED,        // 674..680 and 1158..1232, one shape each (see code_check.cpp)
    SHAPE_MODE3,        // operator with an immediate or a variable on the top, three slots
    SHAPE_MODE2,        // operator with an immediate on below, pops, two slots
    SHAPE_MODE4,        // operator on a variable with an immediate into the top, four slots
};
CodeShape code_shape(int opcode);
