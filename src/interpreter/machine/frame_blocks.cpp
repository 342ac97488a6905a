// The frame blocks of 658 (frame_blocks.h): a stack of records in host
// memory, grown by doubling.
#include "interpreter/machine/frame_blocks.h"

#include "interpreter/memory/tracked_allocator.h"

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

namespace vm_core {

bool frame_block_push(void *block, const ValueCell *cell, int32_t level) {
    if (vm.frame_block_count == vm.frame_block_capacity) {
        int32_t capacity = vm.frame_block_capacity ? vm.frame_block_capacity * 2 : 16;
        // Host memory of the machine's, as its levels (machine_state.cpp).
        GameHeapPause host;
        // Kept apart from vm.frame_blocks so that a failure leaves the table and its capacity as
        // they were. The block is then not recorded.
        void *grown = engine_realloc(vm.frame_blocks, size_t(capacity) * sizeof(FrameBlock));
        if (grown == nullptr)
            return false;
        vm.frame_blocks = static_cast<FrameBlock *>(grown);
        vm.frame_block_capacity = capacity;
    }
    // Serials rise with every push, which frame_blocks_since relies on.
    vm.frame_blocks[vm.frame_block_count++] = FrameBlock{block, cell, level, ++vm.frame_block_serial};
    return true;
}

// The records behind move down one place, keeping the order the callers below need; an index found
// earlier above this one is then off by one. The index must be valid, as it is not tested.
void frame_block_release(int32_t index) {
    xmem_free("", __LINE__, vm.frame_blocks[index].block);
    vm.frame_block_count--;
    for (int32_t i = index; i < vm.frame_block_count; i++)
        vm.frame_blocks[i] = vm.frame_blocks[i + 1];
}

int32_t frame_block_find(const ValueCell *cell, int32_t level, int32_t floor) {
    for (int32_t i = vm.frame_block_count - 1; i >= floor; i--)
        if (vm.frame_blocks[i].cell == cell && vm.frame_blocks[i].level == level)
            return i;
    return -1;
}

void frame_blocks_leave_calls(int32_t level, int32_t floor) {
    // Can stop at the first record not deeper, since deeper calls lie on top: with levels 1, 2, 3,
    // 3 and level 2, both 3s go.
    while (vm.frame_block_count > floor && vm.frame_blocks[vm.frame_block_count - 1].level > level)
        frame_block_release(vm.frame_block_count - 1);
}

void frame_blocks_since(uint64_t serial, int32_t floor) {
    while (vm.frame_block_count > floor && vm.frame_blocks[vm.frame_block_count - 1].serial > serial)
        frame_block_release(vm.frame_block_count - 1);
}

}  // namespace vm_core
