// The check of code before it runs: a linear pass over every instruction
// for its operands (cell indexes, segments, successors it reads), then a
// walk of every path from the first instruction with the lowest stack depth
// each instruction can be reached with. Depths only ever fall at a revisit;
// the walk takes instructions first in, first out, so an instruction
// lowered more often than there are instructions lies on a loop that lowers
// the stack on every round, which is a failure like a fall below zero.
#include "interpreter/machine/code_check.h"

#include "foundation/Refit.h"
#include "interpreter/machine/run_limit.h"

#include <algorithm>

#include "interpreter/driver/environment.h"
#include "interpreter/machine/fuse.h"

#include <array>
#include <climits>
#include <deque>
#include <unordered_map>
#include <vector>

namespace {

// Opcode to shape, built once at start-up. Slots begin as zero, which is SHAPE_UNKNOWN, so an
// opcode named nowhere below is one that ends a path. Assignments run top to bottom and the last
// one wins, so keep the order when ranges touch. The calls into fuse.cpp work here whatever the
// initialisation order of the two files, because the tables they read are constexpr.
const auto SHAPES = [] {
    std::array<CodeShape, OP_LAST + 1> shapes{};
    auto set = [&](std::initializer_list<int> opcodes, CodeShape shape) {
        for (int opcode : opcodes)
            shapes[size_t(opcode)] = shape;
    };
    auto range = [&](int first, int last, CodeShape shape) {
        for (int opcode = first; opcode <= last; opcode++)
            shapes[size_t(opcode)] = shape;
    };
    set({OP_HALT, OP_LONGJMP, OP_RETURN}, SHAPE_END);
    set({OP_BUMP}, SHAPE_BUMP);
    set({OP_DUP}, SHAPE_DUP);
    set({OP_SWITCH}, SHAPE_SWITCH);
    set({OP_JUMP}, SHAPE_JUMP);
    range(OP_JZ_INT, OP_JNZ_LLONG, SHAPE_BRANCH);
    set({OP_SETJMP, OP_PUSH_ARG}, SHAPE_PLAIN);
    set({OP_ADDRESS_OF, OP_FRAME_ALLOC, OP_FRAME_FREE}, SHAPE_CELL);
    range(OP_LOAD_CHAR, OP_STORE_DOUBLE, SHAPE_CELL);
    set({OP_SCALED_STEP}, SHAPE_BINARY);

    set({OP_DOUBLE_ADD_IMM, OP_DOUBLE_SUB_IMM, OP_DOUBLE_CONST, OP_DOUBLE_LOAD_AT, OP_DOUBLE_NEG,
         OP_DOUBLE_TO_BOOL, OP_DOUBLE_NOT, OP_DOUBLE_TO_INT, OP_DOUBLE_TO_LONG, OP_DOUBLE_TO_LLONG,
         OP_DOUBLE_TO_FLOAT},
        SHAPE_PLAIN);
    range(OP_DOUBLE_ADD, OP_DOUBLE_LOR, SHAPE_BINARY);
    set({OP_DOUBLE_STORE_AT}, SHAPE_BINARY);

    // The signed families share one layout.
    for (int base : {OP_INT_BASE, OP_LONG_BASE, OP_LLONG_BASE}) {
        set({base + 0, base + 1, base + 2, base + 3, base + 5, base + 17, base + 18, base + 25},
            SHAPE_PLAIN);
        set({base + 4}, SHAPE_BINARY);
        range(base + 6, base + 16, SHAPE_BINARY);
        range(base + 19, base + 24, SHAPE_BINARY);
    }
    set({OP_INT_LOW_BYTE, OP_INT_LOW_HALF, OP_INT_TO_PTR, OP_INT_TO_DOUBLE, OP_INT_NOP_1,
         OP_INT_NOP_2, OP_LONG_NOP, OP_LONG_TO_PTR, OP_LONG_TO_DOUBLE, OP_LONG_TO_LLONG,
         OP_LLONG_NOP_1, OP_LLONG_NOP_2, OP_LLONG_TO_PTR, OP_LLONG_TO_DOUBLE},
        SHAPE_PLAIN);
    // So do the unsigned ones.
    for (int base : {OP_UNSIGNED_BASE, OP_ULONG_BASE}) {
        set({base + 0, base + 1, base + 2, base + 3, base + 5, base + 17, base + 24}, SHAPE_PLAIN);
        set({base + 4}, SHAPE_BINARY);
        range(base + 6, base + 16, SHAPE_BINARY);
        range(base + 18, base + 23, SHAPE_BINARY);
    }
    set({OP_UNSIGNED_TO_PTR, OP_UNSIGNED_TO_DOUBLE, OP_UNSIGNED_NOP_1, OP_UNSIGNED_NOP_2,
         OP_ULONG_NOP, OP_ULONG_TO_PTR, OP_ULONG_TO_DOUBLE, OP_ULONG_TO_LLONG},
        SHAPE_PLAIN);

    set({OP_PTR_LOAD, OP_PTR_ADD_IMM, OP_PTR_SUB_IMM, OP_PTR_CONST, OP_PTR_TO_BOOL, OP_PTR_NOT,
         OP_PTR_NOP_1, OP_PTR_NOP_2},
        SHAPE_PLAIN);
    set({OP_PTR_STORE, OP_PTR_ADD, OP_PTR_ADD_ALT, OP_PTR_SUB, OP_PTR_DIFF}, SHAPE_BINARY);
    range(OP_PTR_LT, OP_PTR_LOR, SHAPE_BINARY);

    set({OP_LOAD_UCHAR_AT, OP_LOAD_CHAR_AT, OP_RSUB_256, OP_LOAD_USHORT_AT, OP_LOAD_SHORT_AT,
         OP_LOAD_FLOAT_AT, OP_SET_ARG_TYPE, OP_CONST16, OP_INIT_COPY, OP_LOCAL_RELEASE,
         OP_LOCAL_RESERVE, OP_NOP, OP_LOAD_UNSAFE_PTR_AT},
        SHAPE_PLAIN);
    set({OP_STORE_CHAR_AT, OP_STORE_SHORT_AT, OP_STORE_FLOAT_AT, OP_BLOCK_COPY,
         OP_STORE_UNSAFE_PTR_AT},
        SHAPE_BINARY);
    set({OP_CALL_HOST, OP_CALL}, SHAPE_CALL);
    set({OP_AGGREGATE_ADDRESS}, SHAPE_AGGREGATE);
    range(OP_FUSED_LOAD_PTR_BUMP, OP_FUSED_LOAD_INT_BUMP, SHAPE_FUSED);
    range(OP_FUSED_IMM3_FIRST, OP_FUSED_IMM2_FIRST - 1, SHAPE_MODE3);
    range(OP_FUSED_IMM2_FIRST, int(OP_FUSED_IMM2_FIRST) + int(FUSE_OPERATOR_COUNT) - 1, SHAPE_MODE2);
    // What these run of their successor is checked as the instruction it is.
    set({OP_FUSED_CONST_INDEX}, SHAPE_PLAIN);
    set({OP_FUSED_STORE_LOAD, OP_FUSED_LOAD_OPERATE}, SHAPE_CELL);
    // An operator with a variable moves like one with an immediate.
    for (int opcode = 0; opcode <= OP_LAST; opcode++)
        if (int code = fuse_cell_operator_code(opcode)) {
            // Both codes share the operator's place in the fusable list: place 0, OP_INT_ADD,
            // gives OP_FUSED_CELL3_FIRST here and OP_FUSED_CELL_IMM_FIRST below. The stores have
            // no variable form, return 0 and leave holes of SHAPE_UNKNOWN in both ranges.
            shapes[size_t(code)] = SHAPE_MODE3;
            shapes[size_t(fuse_cell_immediate_code(opcode))] = SHAPE_MODE4;
        }
    range(OP_FUSED_CALL_SETUP, OP_FUSED_PUSH_DOUBLE_VAR, SHAPE_FUSED);
    set({OP_FUSED_SCALED_STEP_VAR}, SHAPE_MODE3);
    range(OP_FUSED_VAR_ADD_IMM_STORE, OP_LAST, SHAPE_FUSED);
    return shapes;
}();

// Instructions whose variable cell is named by value word 0 (and extra).
bool has_cell_operand(int opcode) {
    // Answers only for a cell in word 0 whose segment is in extra. Forms that keep a cell in
    // another word, or a segment in aux, get a further test in operands(); a new fused opcode has
    // to be entered in whichever of the two places fits its layout.
    CodeShape shape = code_shape(opcode);
    switch (opcode) {
    case OP_FUSED_LOAD_PTR_BUMP: case OP_FUSED_LOAD_PTR_LOAD: case OP_FUSED_LOAD_INT_BUMP:
    case OP_FUSED_FIELD_DOUBLE: case OP_FUSED_FIELD_WORD: case OP_FUSED_POINTEE_DOUBLE:
    case OP_FUSED_POINTEE_WORD: case OP_FUSED_FIELD_ADDRESS: case OP_FUSED_BUMP_LOAD_DOUBLE:
    case OP_FUSED_FIELD_UPDATE_DOUBLE: case OP_FUSED_BUMP_POINTEE_DOUBLE: case OP_FUSED_BUMP_FIELD_DOUBLE:
    case OP_FUSED_PUSH_WORD_VAR: case OP_FUSED_PUSH_DOUBLE_VAR: case OP_FUSED_SCALED_STEP_VAR:
    case OP_FUSED_VAR_ADD_IMM_STORE: case OP_FUSED_VAR_ADD_VAR_STORE: case OP_FUSED_RETURN_WORD_VAR:
        return true;
    default:
        if ((opcode >= OP_FUSED_DOUBLE_OP_STORE_FIRST && opcode < OP_FUSED_DOUBLE_OP_STORE_FIRST + 4) ||
            (opcode >= OP_FUSED_DOUBLE_VV_FIRST && opcode < OP_FUSED_BUMP_DOUBLE_VV_FIRST + 4))
            return true;
        // The shape test drops the holes that the store operators leave in the variable range.
        return shape == SHAPE_CELL ||
               (opcode >= OP_FUSED_CELL3_FIRST && opcode < int(OP_FUSED_CELL3_FIRST) + int(FUSE_OPERATOR_COUNT) &&
                shape != SHAPE_UNKNOWN);
    }
}

// Half open: -ENV_FRAME_REACH is accepted, ENV_FRAME_REACH is not.
bool frame_index(int32_t index) {
    return index >= -ENV_FRAME_REACH && index < ENV_FRAME_REACH;
}

// State of one check. depth and lowered get one entry per instruction, and INT32_MAX in depth
// means not reached yet. work holds the instructions whose depth fell since their last visit. The
// code array is borrowed and only read.
struct Checker {
    const Instruction *code;
    int32_t count;
    CodeCheckFailure *failure;
    std::vector<int32_t> depth;     // lowest depth an instruction is reached with
    std::vector<int32_t> lowered;   // times that depth fell
    std::deque<int32_t> work;

    // Returns false in every case, so a caller can write return fail(...). A caller that passes no
    // failure record still gets the verdict.
    bool fail(int32_t index, const char *why) {
        if (failure != nullptr) {
            failure->index = index;
            failure->opcode = index < count ? code[index].opcode : 0;
            failure->why = why;
        }
        return false;
    }

    // The cell index comes from the chosen value word, the segment from extra in every case; forms
    // with a segment in aux call cell_in directly.
    bool cell(int32_t i, const Instruction &instruction, int word = 0) {
        return cell_in(i, instruction.value.i[word], instruction.extra);
    }

    // Segment 0 takes indexes from 0 to ENV_GLOBAL_CELL_LIMIT - 1. Segment 1 is relative to the
    // frame, so negative indexes are legal there.
    bool cell_in(int32_t i, int32_t index, int32_t segment) {
        if (segment == 0) {
            if (index < 0 || index >= ENV_GLOBAL_CELL_LIMIT)
                return fail(i, "global cell out of range");
        } else if (segment == 1) {
            if (!frame_index(index))
                return fail(i, "frame cell out of range");
        } else {
            return fail(i, "unknown segment");
        }
        return true;
    }

    // Whether a stop was requested, looked at once every STOP_STRIDE steps
    // (never at the first: a short array is checked whole, and its run
    // answers the request): a function of millions of instructions is
    // checked in bounded steps.
    static constexpr int32_t STOP_STRIDE = 1 << 14;
    bool stop_seen(int32_t step) {
        // The mask works because the stride is a power of two: with 16384 the request is looked at
        // on steps 16384, 32768 and so on, and the other steps cost one test.
        if (step == 0 || (step & (STOP_STRIDE - 1)) != 0 || !vm_stop_requested())
            return false;
        // Used for the reason text only. No instruction is at fault, so index and opcode are
        // overwritten below and stopped tells this end from a real failure.
        fail(0, "stopped");
        if (failure != nullptr) {
            failure->index = -1;
            failure->opcode = 0;
            failure->stopped = true;
        }
        return true;
    }

    // Looks at every slot, reachable or not, and must pass before the walk: step() follows switch
    // tables and reads the second slot of OP_FUSED_LONG_LE_JZ without testing them again.
    bool operands() {
        for (int32_t i = 0; i < count; i++) {
            if (stop_seen(i))
                return false;
            const Instruction &instruction = code[i];
            int opcode = instruction.opcode;
            if (has_cell_operand(opcode) && !cell(i, instruction))
                return false;
            // The operators on a variable and an immediate keep the cell in word 2.
            if (code_shape(opcode) == SHAPE_MODE4 && !cell(i, instruction, 2))
                return false;
            // The compare-and-branch forms: two variables, or one in word 2.
            if (opcode >= OP_FUSED_COMPARE_VV_FIRST && opcode < OP_FUSED_COMPARE_VI_FIRST &&
                (instruction.aux < 0 || instruction.aux > 3 || !cell(i, instruction) ||
                 !cell_in(i, instruction.value.i[1], instruction.aux & 1)))
                return false;
            // In these forms word 0 holds the constant and word 1 the branch offset, which leaves
            // word 2 for the variable.
            if (opcode >= OP_FUSED_COMPARE_VI_FIRST && opcode <= OP_FUSED_COMPARE_LAST && !cell(i, instruction, 2))
                return false;
            // The index variable of the array forms, in word 1.
            if (((opcode >= OP_FUSED_ELEMENT_LOAD_FIRST && opcode <= OP_FUSED_ELEMENT_STORE_FIRST + 2) ||
                 (opcode >= OP_FUSED_ELEMENT_TEST_FIRST && opcode < OP_FUSED_ELEMENT_TEST_FIRST + 5)) &&
                !cell(i, instruction, 1))
                return false;
            // Second and third cells with their segments in aux.
            if ((opcode == OP_FUSED_VAR_ADD_IMM_STORE ||
                 (opcode >= OP_FUSED_DOUBLE_VV_FIRST && opcode < OP_FUSED_BUMP_DOUBLE_VV_FIRST + 4)) &&
                !cell_in(i, instruction.value.i[1], instruction.aux))
                return false;
            // The fusing pass packs two segments into aux: bit 0 for the second operand in word 1,
            // bit 1 for the stored variable in word 2. An aux of 2 therefore means a global
            // operand and a frame target.
            if (opcode == OP_FUSED_VAR_ADD_VAR_STORE &&
                (instruction.aux < 0 || instruction.aux > 3 ||
                 !cell_in(i, instruction.value.i[1], instruction.aux & 1) ||
                 !cell_in(i, instruction.value.i[2], instruction.aux >> 1)))
                return false;
            // The segment is not consulted: this operand is a frame cell by definition.
            if (opcode == OP_AGGREGATE_ADDRESS && !frame_index(instruction.value.i[0]))
                return fail(i, "frame cell out of range");
            if ((opcode == OP_AGGREGATE_ADDRESS || opcode == OP_FUSED_LONG_LE_JZ ||
                 opcode == OP_FUSED_LOAD_DOUBLE_PUSH) &&
                i + 1 >= count)
                return fail(i, "missing second slot");
            // Entry 0 is a jump offset of its own, so a usable table has at least one entry. The
            // offsets themselves are tested later, when the walk reaches the switch.
            if (opcode == OP_SWITCH) {
                const SwitchTable *table = static_cast<const SwitchTable *>(instruction.value.ptr);
                if (table == nullptr || table->count < 1 || table->entries == nullptr)
                    return fail(i, "switch without a table");
            }
        }
        return true;
    }

    // Records that index is reached with depth d.
    bool reach(int32_t from, int64_t target, int64_t d) {
        // Targets arrive as 64-bit sums, so a huge offset cannot wrap round into the array before
        // these tests.
        if (target == count)
            return fail(count, "runs past the end");  // reported as opcode 0, the slot behind
        if (target < 0 || target > count)
            return fail(from, "jump outside the code");
        if (d < 0)
            return fail(from, "stack below its floor");
        // The cap also keeps every stored depth well away from INT32_MAX, the mark for not
        // reached.
        if (d > INT32_MAX / 2)
            d = INT32_MAX / 2;  // the machine's own growth limit stops it first
        // Only a lower depth is news: whatever holds for a shallow stack holds for a deeper one.
        // An instruction reached at 3 and then at 5 is left alone; reached at 1 after that, it is
        // walked again.
        if (d < depth[size_t(target)]) {
            // The first arrival does not count as a lowering. With 10 instructions the 11th
            // lowering fails. Without this limit, a loop that pops one cell a round after a bump
            // of 1,000,000 would be walked a million times before it fell below zero.
            if (depth[size_t(target)] != INT32_MAX && ++lowered[size_t(target)] > count)
                return fail(from, "stack falls on every round of a loop");
            depth[size_t(target)] = int32_t(d);
            // The target may be queued already. That is harmless, since step() reads the depth
            // current at its visit and a second visit at the same depth lowers nothing.
            work.push_back(int32_t(target));
        }
        return true;
    }

    // Depth 0 is the run's entry level, so an operator that combines the top with the cell below
    // needs at least 1. Where a successor follows, reach() would refuse the negative depth too;
    // for OP_FUSED_ADD_RETURN, which has none, this is the only test.
    bool needs(int32_t i, int64_t d, int64_t cells) {
        return d >= cells || fail(i, "stack below its floor");
    }

    // Passes the depth on to each successor of one instruction. The slot counts below must equal
    // the slots the fusing pass folds together: a wrong one would send the walk into a removed
    // slot, whose unknown shape ends the path quietly, and the code behind it would go unchecked.
    bool step(int32_t i) {
        const Instruction &instruction = code[i];
        int64_t d = depth[size_t(i)];
        // Widened to 64 bits so that the sums with i and d below cannot overflow.
        int64_t value = instruction.value.i[0];
        switch (code_shape(instruction.opcode)) {
        // An unknown opcode ends the path without a failure, because the machine stops there with
        // its own message.
        case SHAPE_UNKNOWN:
        case SHAPE_END:
            return true;
        case SHAPE_PLAIN:
        case SHAPE_CELL:
        case SHAPE_AGGREGATE:
            return reach(i, i + 1, d);
        case SHAPE_BINARY:
        case SHAPE_CALL:
            return needs(i, d, 1) && reach(i, i + 1, d - 1);
        // The value may be negative; reach() then refuses a drop below zero.
        case SHAPE_BUMP:
        case SHAPE_DUP:
            return reach(i, i + 1, d + value);
        case SHAPE_JUMP:
            return reach(i, i + value, d);
        case SHAPE_BRANCH:
            return reach(i, i + value, d) && reach(i, i + 1, d);
        case SHAPE_SWITCH: {
            const SwitchTable *table = static_cast<const SwitchTable *>(instruction.value.ptr);
            if (!reach(i, i + int64_t(table->entries[0].i[0]), d))
                return false;
            // After entry 0 the entries come in pairs with the jump offset second. A table of 5
            // entries has offsets at 0, 2 and 4; in one of 4 the unpaired last entry is not read.
            // mark_jump_targets in fuse.cpp reads the same entries.
            for (int32_t k = 1; k + 1 < table->count; k += 2)
                if (!reach(i, i + int64_t(table->entries[k + 1].i[0]), d))
                    return false;
            return true;
        }
        // The folded bump of one cell and the operator's pop cancel out, so the depth stays.
        case SHAPE_MODE3:
            return reach(i, i + 3, d);
        // Without the bump only the pop is left: the immediate takes over the top and the operator
        // combines it with the cell below.
        case SHAPE_MODE2:
            return needs(i, d, 1) && reach(i, i + 2, d - 1);
        case SHAPE_MODE4:  // five slots with the push of its result
            // aux is 0 without a push, else the push's extra plus 1, so a push with extra 0 gives
            // 1 and the fifth slot is skipped.
            return instruction.aux >= 0 && reach(i, i + (instruction.aux ? 5 : 4), d);
        case SHAPE_FUSED:
            switch (instruction.opcode) {
            case OP_FUSED_CALL_SETUP:
                return reach(i, i + 3, d + 1);
            // The set-up above with one more bump in front: one more slot and one more cell.
            case OP_FUSED_BUMP_CALL_SETUP:
                return reach(i, i + 4, d + 2);
            case OP_FUSED_CONST_CALL:
            case OP_FUSED_CONST_CALL_HOST:
                return needs(i, d, 1) && reach(i, i + 2, d - 1);
            // Five slots: the pointer load, the three of the fused pointer add, and the load
            // through the address.
            case OP_FUSED_FIELD_DOUBLE:
            case OP_FUSED_FIELD_WORD:
                return reach(i, i + 5, d);
            case OP_FUSED_FIELD_ADDRESS:
                return reach(i, i + 4, d);
            case OP_FUSED_DUP_LOAD_DOUBLE:
            case OP_FUSED_BUMP_LOAD_DOUBLE:
                return reach(i, i + 2, d + 1);
            // Both are six slots and one cell up: the update form has a dup between the add and
            // the load, the other a bump in front.
            case OP_FUSED_FIELD_UPDATE_DOUBLE:
            case OP_FUSED_BUMP_FIELD_DOUBLE:
                return reach(i, i + 6, d + 1);
            case OP_FUSED_BUMP_POINTEE_DOUBLE:
                return reach(i, i + 3, d + 1);
            case OP_FUSED_PUSH_WORD_VAR:
            case OP_FUSED_PUSH_DOUBLE_VAR:
                return reach(i, i + 2, d);
            case OP_FUSED_VAR_ADD_IMM_STORE:
                return reach(i, i + 3, d);
            case OP_FUSED_RETURN_WORD_VAR:
                return true;
            case OP_FUSED_ADD_RETURN:
                return needs(i, d, 1);
            case OP_FUSED_VAR_ADD_VAR_STORE:
                return reach(i, i + 5, d);
            // aux carries the folded bump's count and may be negative: from depth 2, an aux of -1
            // reaches the next instruction at 1.
            case OP_FUSED_LOAD_PTR_BUMP:
            case OP_FUSED_BUMP_LONG_CONST:
            case OP_FUSED_BUMP_INT_CONST:
            case OP_FUSED_LOAD_INT_BUMP:
                return reach(i, i + 2, d + instruction.aux);
            // The jump keeps its offset in the second slot and counts from there. At i = 10 with
            // an offset of -4 it lands on 7, and without the jump the run goes on at 12. The
            // comparison has popped its cell on both ways.
            case OP_FUSED_LONG_LE_JZ:
                return needs(i, d, 1) && reach(i, i + 1 + int64_t(code[i + 1].value.i[0]), d - 1) &&
                       reach(i, i + 2, d - 1);
            default:
                // Two pops: the operator takes one cell, the store through the address below it
                // another.
                if (instruction.opcode >= OP_FUSED_DOUBLE_OP_STORE_AT_FIRST &&
                    instruction.opcode < OP_FUSED_DOUBLE_OP_STORE_AT_FIRST + 4)
                    return needs(i, d, 2) && reach(i, i + 2, d - 2);
                if (instruction.opcode >= OP_FUSED_DOUBLE_OP_STORE_FIRST &&
                    instruction.opcode < OP_FUSED_DOUBLE_OP_STORE_FIRST + 4)
                    return needs(i, d, 1) && reach(i, i + 2, d - 1);
                if (instruction.opcode >= OP_FUSED_DOUBLE_VV_FIRST &&
                    instruction.opcode < OP_FUSED_DOUBLE_VV_FIRST + 4)
                    return reach(i, i + 4, d);
                if (instruction.opcode >= OP_FUSED_BUMP_DOUBLE_VV_FIRST &&
                    instruction.opcode < OP_FUSED_BUMP_DOUBLE_VV_FIRST + 4)
                    return reach(i, i + 5, d + 1);
                // The pointer constant, three slots of index form and the load make five. For the
                // test forms the branch stays behind them in its own slot and is walked as a
                // branch.
                if ((instruction.opcode >= OP_FUSED_ELEMENT_LOAD_FIRST &&
                     instruction.opcode < OP_FUSED_BUMP_ELEMENT_LOAD_FIRST) ||
                    (instruction.opcode >= OP_FUSED_ELEMENT_TEST_FIRST &&
                     instruction.opcode < OP_FUSED_ELEMENT_TEST_FIRST + 5))
                    return reach(i, i + 5, d);
                if (instruction.opcode >= OP_FUSED_BUMP_ELEMENT_LOAD_FIRST &&
                    instruction.opcode < OP_FUSED_ELEMENT_STORE_FIRST)
                    return reach(i, i + 6, d + 1);
                // Seven slots, because the store of a constant is itself a three-slot form.
                if (instruction.opcode >= OP_FUSED_ELEMENT_STORE_FIRST &&
                    instruction.opcode < OP_FUSED_COMPARE_VV_FIRST)
                    return reach(i, i + 7, d);
                if (instruction.opcode >= OP_FUSED_COMPARE_VV_FIRST &&
                    instruction.opcode <= OP_FUSED_COMPARE_LAST) {
                    // The branch jumps from the fifth slot.
                    bool vv = instruction.opcode < OP_FUSED_COMPARE_VI_FIRST;
                    // At i = 20 an offset of -14 lands on 10, counted from slot 24 where the
                    // branch stood, and the other way goes on at 25. Two variables fill words 0
                    // and 1, so the offset moves to word 2.
                    return reach(i, i + 4 + int64_t(instruction.value.i[vv ? 2 : 1]), d) && reach(i, i + 5, d);
                }
                return reach(i, i + 2, d);  // 676, 679, 1164, 1165
            }
        }
        return true;
    }

    bool run() {
        // An empty array passes, even with a null pointer.
        if (count <= 0)
            return true;
        if (code == nullptr)
            return fail(0, "no code");
        // The operand pass comes first because the walk relies on what it has established.
        if (!operands())
            return false;
        // Storage first (untouched), then filled a stride at a time.
        depth.reserve(size_t(count));
        lowered.reserve(size_t(count));
        for (int32_t at = 0; at < count; at += STOP_STRIDE) {
            if (at > 0 && stop_seen(at))
                return false;
            // The last round takes the rest: 40000 instructions are filled as 16384, 16384 and
            // 7232.
            size_t n = size_t(std::min(count - at, STOP_STRIDE));
            depth.insert(depth.end(), n, INT32_MAX);
            lowered.insert(lowered.end(), n, 0);
        }
        depth[0] = 0;
        work.push_back(0);
        // Counts visits, not positions: an instruction walked again counts again, so this may run
        // past count.
        for (int32_t steps = 1; !work.empty(); steps++) {
            if (stop_seen(steps))
                return false;
            int32_t i = work.front();
            work.pop_front();
            if (!step(i))
                return false;
        }
        return true;
    }
};

// Allocated once at first use and never destroyed, so it can still be used while static objects
// are torn down.
std::unordered_map<const Instruction *, int32_t> &checked() {
    static auto *table = new std::unordered_map<const Instruction *, int32_t>;
    return *table;
}

}  // namespace

// Takes any int: a damaged opcode beyond the table is answered as unknown instead of read out of
// bounds.
CodeShape code_shape(int opcode) {
    return opcode >= 0 && opcode <= OP_LAST ? SHAPES[size_t(opcode)] : SHAPE_UNKNOWN;
}

bool code_check(const Instruction *code, int32_t count, CodeCheckFailure *failure) {
    // Cleared here because fail() does not touch it; only stop_seen() sets it.
    if (failure != nullptr)
        failure->stopped = false;
    Checker checker{code, count, failure, {}, {}, {}};
    return checker.run();
}

// The key is the array's address, so an array freed without code_check_forget could pass its
// result on to another of the same count at that address. When a remembered success answers,
// failure is left as it was.
bool code_check_once(const Instruction *code, int32_t count, CodeCheckFailure *failure) {
    auto &table = checked();
    auto found = table.find(code);
    if (found != table.end() && found->second == count)
        return true;
    if (!code_check(code, count, failure))
        return false;
    table[code] = count;
    return true;
}

// Asks by address alone; the remembered count is not compared.
bool code_check_known(const Instruction *code) {
    return code != nullptr && checked().count(code) != 0;
}

// code_epoch moves only when an entry was really dropped, so forgetting an array that was never
// checked changes nothing.
void code_check_forget(const Instruction *code) {
    if (code != nullptr && checked().erase(code) != 0)
        code_epoch++;
}

void code_check_refit() { Refit(checked()); }
