// The frame blocks of 658: blocks a call gives its cells, recorded with the
// cell and the call's level. Kept in the order they were made; calls end
// last first, so the blocks of a call, and of every call above it, are at
// the top. 659 frees only the machine's own record of a block, never what
// the cell's words say; a return, a __longjmp past the call and every end
// of a run free what is left.
#pragma once

#include "interpreter/machine/machine_state.h"

#include <cstdint>

namespace vm_core {

bool frame_block_push(void *block, const ValueCell *cell, int32_t level);
void frame_block_release(int32_t index);
// The block a cell holds for the call at `level`, at or above `floor`; -1.
int32_t frame_block_find(const ValueCell *cell, int32_t level, int32_t floor);
// Frees the blocks above `floor` that belong to calls deeper than `level`.
void frame_blocks_leave_calls(int32_t level, int32_t floor);
// Frees the blocks above `floor` made after the one with `serial`.
void frame_blocks_since(uint64_t serial, int32_t floor);
// Inline: every run ends here, most with no block to free.
inline void frame_blocks_down_to(int32_t floor) {
    while (vm.frame_block_count > floor)
        frame_block_release(vm.frame_block_count - 1);
}

}  // namespace vm_core
