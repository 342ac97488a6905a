// The fill loop that the machine runs out of its dispatch: a loop whose body
// ends in an array store of a constant (the array forms 1204..1206), closed
// by a step of a word variable (y = x + k or z = x + y) and the test of the
// stepped variable (less or less-or-equal, against a variable or an
// immediate) that jumps back to the store. Each round does what the three
// instructions would, in their order: every variable is read again, every
// address checked, and the run limit tested as at every jump back. Out of
// line, so that the dispatch keeps its registers.
#pragma once

#include "interpreter/machine/code.h"

#include <cstdint>

namespace vm_core {

struct StoreLoop {
    const ValueCell *x, *y;  // y = x + y, or x + amount when y is null
    ValueCell *z;            // the stepped variable
    uint32_t amount;
    const ValueCell *against;  // the test's right operand, or limit when null
    int32_t limit;
    bool or_equal;
    uint32_t jump_on;  // the test's result that jumps back
    const Instruction *test;
};

// Whether the store at `store` is the head of such a loop; fills `loop`. The
// three instructions have been checked as what they are: this only reads
// their operands and whether the test jumps back to the store.
bool store_loop_of(const Instruction *store, ValueCell *gp, ValueCell *fp, StoreLoop *loop);

enum StoreLoopEnd { LOOP_DONE, LOOP_FAULT, LOOP_STOPPED };

// Runs the loop from its store until its test falls through (the test's
// result in *test), a store's address is refused (in *bad) or the run must
// stop (run_limit_reached). T is the stored element: uint8_t, uint16_t or
// uint32_t.
template <typename T>
StoreLoopEnd run_store_loop(const StoreLoop &loop, const Instruction *store, const ValueCell *index,
                            uint32_t *test, uint32_t *bad);

}  // namespace vm_core
