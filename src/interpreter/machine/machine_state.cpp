// The machine's state (machine_state.h): its growth, and the host side of a
// host call (arguments, refusals) and of a finished run (result, status).
#include "interpreter/machine/machine_state.h"

#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/tracked_allocator.h"

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

#include <algorithm>
#include <cstdlib>

// The machine's storage (its levels of cells, its calls, its argument types)
// is host memory that no game's count holds. It comes through the engine's
// wrappers: memory the system refuses it is memory that ran out, which ends
// the process with its message as every other refusal does; only while the
// process shuts down does a refusal come back here, and the run is refused.
namespace vm_core {

Machine vm;
CallCacheEntry call_cache[CALL_CACHE_SIZE];

bool grow_block(int depth, int32_t cells) {
    int32_t capacity = vm.capacity[depth];
    if (cells <= capacity)
        return true;
    int32_t needed = capacity;
    while (needed < cells)
        needed += VM_BLOCK_CELLS;
    if (needed > VM_BLOCK_CELL_LIMIT)
        return false;
    // At least twice the cells it had (in whole steps, within the limit): a
    // block that grew by a step at a time, as a deep recursion makes it, was
    // copied once a step where realloc moves it (always, under
    // AddressSanitizer), a copy of the whole block for every 200 cells.
    constexpr int32_t kLargestBlock = VM_BLOCK_CELL_LIMIT / VM_BLOCK_CELLS * VM_BLOCK_CELLS;
    capacity = std::max(needed, std::min(2 * capacity, kLargestBlock));
    GameHeapPause host;
    void *grown = engine_realloc(vm.blocks[depth], size_t(capacity + GUARD_CELLS) * sizeof(ValueCell));
    if (grown == nullptr)
        return false;
    vm.blocks[depth] = static_cast<ValueCell *>(grown);
    vm.capacity[depth] = capacity;
    return true;
}

bool make_block(int depth) {
    GameHeapPause host;
    if (vm.argument_types == nullptr) {
        vm.argument_types = static_cast<TypeNode **>(engine_calloc(ENV_LOCAL_CELL_LIMIT, sizeof(TypeNode *)));
        if (vm.argument_types == nullptr) {
            message_forward("Not enough memory to run the script\n");
            return false;
        }
    }
    if (depth < vm.block_count)
        return true;
    ValueCell *block =
        static_cast<ValueCell *>(engine_calloc(size_t(VM_BLOCK_CELLS + GUARD_CELLS), sizeof(ValueCell)));
    if (block == nullptr) {
        message_forward("Not enough memory to run the script\n");
        return false;
    }
    vm.blocks[depth] = block;
    vm.capacity[depth] = VM_BLOCK_CELLS;
    vm.block_count++;
    return true;
}

bool grow_calls() {
    if (vm.call_capacity >= VM_CALL_LIMIT)
        return false;
    int32_t capacity = vm.call_capacity ? vm.call_capacity * 2 : 64;
    GameHeapPause host;
    void *grown = engine_realloc(vm.calls, size_t(capacity) * sizeof(CallFrame));
    if (grown == nullptr)
        return false;
    vm.calls = static_cast<CallFrame *>(grown);
    vm.call_capacity = capacity;
    return true;
}

bool reserve_locals_slow(ScriptEnvironment *environment, int64_t needed) {
    if (needed > ENV_LOCAL_CELL_LIMIT ||
        !xmem_try_resize_reserved("", __LINE__, environment->machine_cells - ENV_FRAME_REACH,
                                  size_t(needed) * sizeof(ValueCell)))
        return false;
    environment->machine_capacity = static_cast<int32_t>(needed);
    return true;
}

}  // namespace vm_core

using vm_core::vm;

namespace {
ValueCell zero_cell;
}

void vm_release_cells(ScriptEnvironment *environment) {
    if (environment == nullptr || vm.depth != 0 || environment->machine_local_count != 0 ||
        environment->machine_capacity <= ENV_LOCAL_CELLS)
        return;
    if (xmem_try_resize_reserved("", __LINE__, environment->machine_cells - ENV_FRAME_REACH,
                                 size_t(ENV_LOCAL_CELLS) * sizeof(ValueCell)))
        environment->machine_capacity = ENV_LOCAL_CELLS;
}

void vm_release_levels() {
    if (vm.block_count == 0 || vm.depth != 0 || xmem_game_running)
        return;
    for (int i = 0; i < vm.block_count; i++) {
        engine_free(vm.blocks[i]);
        vm.blocks[i] = nullptr;
        vm.capacity[i] = 0;
    }
    engine_free(vm.calls);
    vm.calls = nullptr;
    engine_free(vm.argument_types);
    vm.argument_types = nullptr;
    engine_free(vm.frame_blocks);
    vm.frame_blocks = nullptr;
    vm.frame_block_capacity = 0;
    vm.call_capacity = 0;
    vm.call_count = 0;
    vm.block_count = 0;
}

ValueCell *vm_argument(int i) {
    ScriptEnvironment *environment = vm.environment;
    int64_t index = int64_t(vm.argument) - i;
    if (environment == nullptr || i < 1 || i > vm.argument_count || index < 0) {
        zero_cell = ValueCell{};
        return &zero_cell;
    }
    return &environment->machine_cells[index];
}

TypeNode *vm_argument_type(int i) {
    int64_t index = int64_t(vm.argument) - i;
    if (vm.argument_types == nullptr || i < 1 || index < 0 || index >= ENV_LOCAL_CELL_LIMIT)
        return nullptr;
    return vm.argument_types[index];
}

int32_t vm_argument_count() { return vm.argument_count; }

void vm_refuse_access(uint32_t address, uint32_t size) {
    if (vm.depth == 0 || vm.host_refused)
        return;
    vm.host_refused = true;
    vm.host_bad_address = address;
    vm.host_bad_size = size;
}

const ScriptValue &vm_result() { return vm.result; }
TypeNode *vm_result_type() { return vm.result_type; }
VmStatus vm_last_status() { return vm.status; }
int vm_depth() { return vm.depth; }
int vm_block_count() { return vm.block_count; }
