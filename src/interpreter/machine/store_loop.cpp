// The machine's fill loop (store_loop.h).
#include "interpreter/machine/store_loop.h"

#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/script_access.h"

#include <cstring>

namespace vm_core {

// Reads the step seven slots past the store and the test three or five slots after it, and accepts
// only a less or less-or-equal test. Fields are filled along the way, so after a false return loop
// may hold partial values.
bool store_loop_of(const Instruction *store, ValueCell *gp, ValueCell *fp, StoreLoop *loop) {
    auto cell_of = [&](int32_t segment, int32_t index) { return (segment ? fp : gp) + index; };
    const Instruction *step = store + 7;
    int32_t cell, segment;
    const Instruction *test;
    loop->x = cell_of(step->extra, step->value.i[0]);
    if (step->opcode == OP_FUSED_VAR_ADD_VAR_STORE) {
        loop->y = cell_of(step->aux & 1, step->value.i[1]);
        loop->amount = 0;
        cell = step->value.i[2];
        segment = step->aux >> 1;
        test = step + 5;
    } else {
        loop->y = nullptr;
        loop->amount = step->value.w[2];
        cell = step->value.i[1];
        segment = step->aux;
        test = step + 3;
    }
    int32_t offset;
    if (test->opcode == OP_FUSED_COMPARE_VV_FIRST || test->opcode == OP_FUSED_COMPARE_VV_FIRST + 1) {
        // The test must read the very cell the step wrote, in index and segment, because
        // run_store_loop compares the fresh sum instead of loading that cell.
        if (test->value.i[0] != cell || test->extra != segment)
            return false;
        loop->against = cell_of(test->aux & 1, test->value.i[1]);
        loop->limit = 0;
        offset = test->value.i[2];
        loop->or_equal = test->opcode == OP_FUSED_COMPARE_VV_FIRST + 1;
    } else if (test->opcode == OP_FUSED_COMPARE_VI_FIRST || test->opcode == OP_FUSED_COMPARE_VI_FIRST + 1) {
        if (test->value.i[2] != cell || test->extra != segment)
            return false;
        loop->against = nullptr;
        loop->limit = test->value.i[0];
        offset = test->value.i[1];
        loop->or_equal = test->opcode == OP_FUSED_COMPARE_VI_FIRST + 1;
    } else {
        return false;
    }
    // A taken branch lands at test + 4 + offset. After an immediate step the test is store + 10,
    // so only an offset of -14 returns to the store.
    if (int64_t(store - test) != 4 + int64_t(offset))
        return false;
    loop->z = cell_of(segment, cell);
    loop->jump_on = uint32_t((test->aux >> 1) & 1);
    loop->test = test;
    return true;
}

template <typename T>
__attribute__((noinline)) StoreLoopEnd run_store_loop(const StoreLoop &loop, const Instruction *store,
                                                       const ValueCell *index, uint32_t *test, uint32_t *bad) {
    // Locals, which no store of the loop can reach.
    const ValueCell *x = loop.x, *y = loop.y, *against = loop.against;
    ValueCell *z = loop.z;
    uint32_t array = store->value.w[0], scale = store->value.w[3], amount = loop.amount;
    int32_t limit = loop.limit;
    bool or_equal = loop.or_equal;
    uint32_t jump_on = loop.jump_on;
    // Narrowing keeps the low bytes: 0x1234 is stored as 0x34 when T is uint8_t.
    T constant = T(store->value.w[2]);
    for (;;) {
        uint32_t a = array + index->value.w[0] * scale;
        if (!script_range_accessible(a, sizeof(T))) {
            *bad = a;
            return LOOP_FAULT;
        }
        std::memcpy(script_space_pointer(a), &constant, sizeof(T));
        uint32_t r = x->value.w[0] + (y ? y->value.w[0] : amount);
        z->value.w[0] = r;
        // Read after z is written, so a bound held in the same cell sees the new value.
        int32_t bound = against ? int32_t(against->value.w[0]) : limit;
        uint32_t result = or_equal ? int32_t(r) <= bound : int32_t(r) < bound;
        // With x and z one cell holding 9, amount 1, limit 10, or_equal and jump_on 1, r = 10
        // loops again and r = 11 ends with *test = 0.
        if (result != jump_on) {
            *test = result;
            return LOOP_DONE;
        }
        // Reached only when jumping back, so a loop that just ended reports LOOP_DONE even if the
        // limit has passed.
        if (run_limit_reached())
            return LOOP_STOPPED;
    }
}

// The template body is visible only in this file, so each element type the dispatch uses needs its
// instantiation here.
template StoreLoopEnd run_store_loop<uint8_t>(const StoreLoop &, const Instruction *, const ValueCell *,
                                              uint32_t *, uint32_t *);
template StoreLoopEnd run_store_loop<uint16_t>(const StoreLoop &, const Instruction *, const ValueCell *,
                                               uint32_t *, uint32_t *);
template StoreLoopEnd run_store_loop<uint32_t>(const StoreLoop &, const Instruction *, const ValueCell *,
                                               uint32_t *, uint32_t *);

}  // namespace vm_core
