// The machine's state between instructions, shared by the dispatch (vm.cpp)
// and its helpers: the evaluation blocks of the nested runs, the call stack
// of script calls, the __setjmp records, the frame blocks of 658, and the
// host-call linkage (argument pointer and count, what a host function asked
// of its run).
//
// All of it is host memory that no script address reaches: a script can
// corrupt its own data, never the machine's linkage. The growth helpers
// keep the invariants the dispatch relies on: an evaluation block has
// GUARD_CELLS below cell 0 and SLACK_CELLS above its usable limit, and the
// cell arrays of the environment never move (only the evaluation block may).
#pragma once

#include "interpreter/driver/environment.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/vm.h"

#include <cstdint>

namespace vm_core {

constexpr int32_t GUARD_CELLS = 2;  // below cell 0 of every evaluation block
constexpr int32_t SLACK_CELLS = 2;  // above the top: dup and __longjmp read top + 1
constexpr int JUMP_RECORDS = 64;
constexpr int8_t FRAME_BLOCK_MARK = 4;  // tracked mark of the frame blocks of 658

// Linkage of one script call, kept out of the evaluation block.
struct CallFrame {
    const Instruction *call;  // the call instruction
    const Instruction *code;  // the caller's code start
    int32_t frame;            // the caller's frame base (local-cell index)
    int32_t locals;           // the caller's local-cell count minus the arguments
    int32_t function_cell;    // evaluation index of the function cell
    uint32_t serial;          // tells this call from a later one at the same depth
};

// State saved by __setjmp; the script's buffer only names a record. A record
// is good only in the run that made it, while the call that made it is in
// progress.
struct JumpRecord {
    const Instruction *ip;
    const Instruction *code;
    int32_t top;
    int32_t locals;
    int32_t frame;
    int32_t calls;
    uint32_t call_serial;  // serial of the innermost call then (0 at top level)
    uint32_t generation;
    uint64_t run;
    uint64_t blocks;  // frame blocks made up to then (their last serial)
};

// A frame block of 658: the cell that holds it and the call it belongs to.
struct FrameBlock {
    void *block;
    const ValueCell *cell;
    int32_t level;  // call count when it was made
    uint64_t serial;
};

struct Machine {
    ScriptEnvironment *environment;
    int32_t frame;     // frame base as a local-cell index
    int32_t argument;  // argument pointer as a local-cell index
    int32_t argument_count;
    ScriptValue result;
    TypeNode *result_type;
    int depth;
    int block_count;
    ValueCell *blocks[VM_MAX_DEPTH];  // allocations; cell 0 is GUARD_CELLS in
    int32_t capacity[VM_MAX_DEPTH];
    CallFrame *calls;
    int32_t call_count;
    int32_t call_capacity;
    // Type chains of the pushed arguments, by local-cell index: a host copy,
    // since the cells' own type words lie in script-writable memory.
    TypeNode **argument_types;
    JumpRecord jumps[JUMP_RECORDS];
    uint32_t jump_generation;
    uint64_t run_serial;
    FrameBlock *frame_blocks;
    int32_t frame_block_count;
    int32_t frame_block_capacity;
    uint64_t frame_block_serial;
    VmStatus status;
    // An access a host function refused (vm_refuse_access): the run that
    // called it stops when it returns.
    bool host_refused;
    uint32_t host_bad_address;
    uint32_t host_bad_size;
    // The outermost run has reported its stop (a nested run that stopped
    // for the limit leaves the runs around it to stop without a word).
    bool stop_reported;
};

extern Machine vm;

// Resolved script calls: function value -> code, valid for one code epoch.
struct CallCacheEntry {
    uint32_t handle;
    uint32_t epoch;
    const CodeRecord *record;
};
constexpr uint32_t CALL_CACHE_SIZE = 64;
extern CallCacheEntry call_cache[CALL_CACHE_SIZE];

// The evaluation block of a depth holds at least `cells` cells; false when
// that would pass the limit or memory fails. The block may move.
bool grow_block(int depth, int32_t cells);
bool make_block(int depth);
// The evaluation block of the next depth, made on first use: VM_DONE;
// VM_REFUSED past the deepest nesting; VM_FAULT (with a message) when memory
// fails. A depth that has its block needs no other test.
inline VmStatus ensure_block(int depth) {
    if (__builtin_expect(vm.argument_types != nullptr && depth < vm.block_count, 1))
        return VM_DONE;
    if (depth >= VM_MAX_DEPTH)
        return VM_REFUSED;
    return make_block(depth) ? VM_DONE : VM_FAULT;
}

bool grow_calls();

inline bool push_call(const CallFrame &frame) {
    if (vm.call_count == vm.call_capacity && !grow_calls())
        return false;
    vm.calls[vm.call_count++] = frame;
    return true;
}

bool reserve_locals_slow(ScriptEnvironment *environment, int64_t needed);

// The machine's stack pointer of local cells may rise to `needed` cells; the
// cells in use are counted as tracked memory.
inline bool reserve_locals(ScriptEnvironment *environment, int64_t needed) {
    return needed <= environment->machine_capacity || reserve_locals_slow(environment, needed);
}

}  // namespace vm_core
