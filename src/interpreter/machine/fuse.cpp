// The fusing pass: folds the commonest short sequences of finished code into
// single instructions, in place.
//
// Instructions never move: a sequence is replaced by one fused instruction in
// its first slot and the other slots get opcode 0, which the fused instruction
// skips. Jump offsets therefore stay valid, as long as no jump lands inside a
// sequence; the targets of all jumps are collected first and such sequences
// are left alone. Three pairs keep their second instruction as it is (a
// pointer constant before a pointer add of a variable, a store before a load,
// a load before an add or comparison with a variable): the first runs the
// second in place when it finds it there, and a jump may land on it.
#include "interpreter/machine/fuse.h"

#include "interpreter/machine/code_check.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The fusable operators, in the order of their mode-3 codes (682 + index).
constexpr uint16_t FUSABLE_OPERATORS[FUSE_OPERATOR_COUNT] = {
    // add 682..687
    OP_INT_ADD, OP_UNSIGNED_ADD, OP_LONG_ADD, OP_ULONG_ADD, OP_LLONG_ADD, OP_DOUBLE_ADD,
    // subtract 688..693
    OP_INT_SUB, OP_UNSIGNED_SUB, OP_LONG_SUB, OP_ULONG_SUB, OP_LLONG_SUB, OP_DOUBLE_SUB,
    // divide 694..699
    OP_INT_DIV, OP_UNSIGNED_DIV, OP_LONG_DIV, OP_ULONG_DIV, OP_LLONG_DIV, OP_DOUBLE_DIV,
    // multiply 700..705
    OP_INT_MUL, OP_UNSIGNED_MUL, OP_LONG_MUL, OP_ULONG_MUL, OP_LLONG_MUL, OP_DOUBLE_MUL,
    // remainder 706..710
    OP_INT_REM, OP_UNSIGNED_REM, OP_LONG_REM, OP_ULONG_REM, OP_LLONG_REM,
    // shift left 711..715
    OP_INT_SHL, OP_UNSIGNED_SHL, OP_LONG_SHL, OP_ULONG_SHL, OP_LLONG_SHL,
    // shift right 716..720
    OP_INT_SHR, OP_UNSIGNED_SHR, OP_LONG_SHR, OP_ULONG_SHR, OP_LLONG_SHR,
    // less 721..727
    OP_INT_LT, OP_UNSIGNED_LT, OP_LONG_LT, OP_ULONG_LT, OP_LLONG_LT, OP_DOUBLE_LT, OP_PTR_LT,
    // less-or-equal 728..734
    OP_INT_LE, OP_UNSIGNED_LE, OP_LONG_LE, OP_ULONG_LE, OP_LLONG_LE, OP_DOUBLE_LE, OP_PTR_LE,
    // equal 735..741
    OP_INT_EQ, OP_UNSIGNED_EQ, OP_LONG_EQ, OP_ULONG_EQ, OP_LLONG_EQ, OP_DOUBLE_EQ, OP_PTR_EQ,
    // not-equal 742..748
    OP_INT_NE, OP_UNSIGNED_NE, OP_LONG_NE, OP_ULONG_NE, OP_LLONG_NE, OP_DOUBLE_NE, OP_PTR_NE,
    // greater 749..755
    OP_INT_GT, OP_UNSIGNED_GT, OP_LONG_GT, OP_ULONG_GT, OP_LLONG_GT, OP_DOUBLE_GT, OP_PTR_GT,
    // greater-or-equal 756..762
    OP_INT_GE, OP_UNSIGNED_GE, OP_LONG_GE, OP_ULONG_GE, OP_LLONG_GE, OP_DOUBLE_GE, OP_PTR_GE,
    // logical or 763..769
    OP_INT_LOR, OP_UNSIGNED_LOR, OP_LONG_LOR, OP_ULONG_LOR, OP_LLONG_LOR, OP_DOUBLE_LOR, OP_PTR_LOR,
    // or 770..774
    OP_INT_OR, OP_UNSIGNED_OR, OP_LONG_OR, OP_ULONG_OR, OP_LLONG_OR,
    // exclusive or 775..779
    OP_INT_XOR, OP_UNSIGNED_XOR, OP_LONG_XOR, OP_ULONG_XOR, OP_LLONG_XOR,
    // and 780..784
    OP_INT_AND, OP_UNSIGNED_AND, OP_LONG_AND, OP_ULONG_AND, OP_LLONG_AND,
    // store through 785..795
    OP_STORE_FLOAT_AT, OP_STORE_SHORT_AT, OP_STORE_CHAR_AT, OP_INT_STORE_AT,
    OP_UNSIGNED_STORE_AT, OP_LONG_STORE_AT, OP_ULONG_STORE_AT, OP_LLONG_STORE_AT,
    OP_DOUBLE_STORE_AT, OP_PTR_STORE, OP_STORE_UNSAFE_PTR_AT,
    // pointer add 796, 797 and subtract 798, 799
    OP_PTR_ADD, OP_PTR_ADD_ALT, OP_PTR_SUB, OP_PTR_DIFF,
};

// The mode-3 code of every opcode (0 for the others), so the pass looks each
// instruction up once instead of searching the list.
constexpr auto FUSED_CODES = [] {
    std::array<uint16_t, OP_LAST + 1> codes{};
    for (int i = 0; i < FUSE_OPERATOR_COUNT; i++)
        codes[FUSABLE_OPERATORS[i]] = uint16_t(OP_FUSED_IMM3_FIRST + i);
    return codes;
}();

// Operators whose right operand is read as word 0 alone, so that a variable
// cell can stand in for the cell a word load would have filled: not the
// double operators, which read two words, nor the stores, which copy the
// whole value.
constexpr bool reads_word_operand(int opcode) {
    if (opcode >= OP_DOUBLE_ADD && opcode <= OP_DOUBLE_LOR)
        return false;
    switch (opcode) {
    case OP_DOUBLE_STORE_AT: case OP_STORE_FLOAT_AT: case OP_STORE_SHORT_AT:
    case OP_STORE_CHAR_AT: case OP_INT_STORE_AT: case OP_UNSIGNED_STORE_AT:
    case OP_LONG_STORE_AT: case OP_ULONG_STORE_AT: case OP_LLONG_STORE_AT: case OP_PTR_STORE:
    case OP_STORE_UNSAFE_PTR_AT:
        return false;
    default:
        return true;
    }
}

constexpr auto CELL_CODES = [] {
    std::array<uint16_t, OP_LAST + 1> codes{};
    for (int i = 0; i < FUSE_OPERATOR_COUNT; i++)
        if (reads_word_operand(FUSABLE_OPERATORS[i]))
            codes[FUSABLE_OPERATORS[i]] = uint16_t(OP_FUSED_CELL3_FIRST + i);
    return codes;
}();

// The variable loads that fill word 0 of the top cell and nothing else.
bool is_word_load(int opcode) {
    return opcode >= OP_LOAD_INT && opcode <= OP_LOAD_LLONG;
}

// Marks every instruction that some jump lands on.
std::vector<bool> jump_targets(const Instruction *code, int32_t count) {
    std::vector<bool> target(std::size_t(count), false);
    auto mark = [&](int64_t index) {
        if (index >= 0 && index < count)
            target[std::size_t(index)] = true;
    };
    for (int32_t i = 0; i < count; i++) {
        const Instruction &instruction = code[i];
        if (instruction.opcode >= OP_JUMP && instruction.opcode <= OP_JNZ_LLONG) {
            mark(int64_t(i) + instruction.value.i[0]);
        } else if (instruction.opcode == OP_SWITCH && instruction.value.ptr != nullptr) {
            const SwitchTable *table = static_cast<const SwitchTable *>(instruction.value.ptr);
            if (table->count >= 1)
                mark(int64_t(i) + table->entries[0].i[0]);
            for (int32_t k = 2; k < table->count; k += 2)
                mark(int64_t(i) + table->entries[k].i[0]);
        } else if (instruction.opcode == OP_FUSED_LONG_LE_JZ) {
            // A fused compare-and-jump jumps from its second slot.
            if (i + 1 < count)
                mark(int64_t(i) + 1 + code[i + 1].value.i[0]);
        }
    }
    return target;
}

// Fuses at one index; `target` says which slots are jump targets.
void fuse_at(Instruction *code, int32_t index, int mode, const std::vector<bool> &target) {
    if (mode == 3) {
        if (index < 2)
            return;
        Instruction &bump = code[index - 2];
        Instruction &constant = code[index - 1];
        Instruction &op = code[index];
        // A bump, a variable and an operator; a long less-or-equal before a
        // jump if zero is left to pair with it.
        int cell_code = fuse_cell_operator_code(op.opcode);
        if (bump.opcode == OP_BUMP && bump.value.i[0] == 1 && is_word_load(constant.opcode) &&
            cell_code != 0 && !target[std::size_t(index - 1)] && !target[std::size_t(index)] &&
            !(op.opcode == OP_LONG_LE && index + 1 < std::int32_t(target.size()) &&
              code[index + 1].opcode == OP_JZ_INT)) {
            bump.opcode = uint16_t(cell_code);
            bump.aux = 0;
            bump.extra = constant.extra;
            bump.value = constant.value;
            constant.opcode = OP_REMOVED;
            op.opcode = OP_REMOVED;
            return;
        }
        int m3 = fuse_operator_code(op.opcode);
        // The fused form acts as a one-cell bump; any other count is left alone.
        if (bump.opcode != OP_BUMP || bump.value.i[0] != 1 || !opcode_is_fusable(constant.opcode) ||
            m3 == 0 || target[std::size_t(index - 1)] || target[std::size_t(index)])
            return;
        bump.opcode = uint16_t(m3);
        bump.aux = 0;
        bump.value = constant.value;
        constant.opcode = OP_REMOVED;
        op.opcode = OP_REMOVED;
        return;
    }
    if (mode != 2 || index < 1)
        return;
    Instruction &first = code[index - 1];
    Instruction &second = code[index];
    // Pairs whose second instruction stays in place (so a jump may land on
    // it): the first runs it when it is still there.
    if (first.opcode == OP_PTR_CONST && (second.opcode == fuse_cell_operator_code(OP_PTR_ADD) ||
                                         second.opcode == fuse_cell_operator_code(OP_PTR_ADD_ALT))) {
        first.opcode = OP_FUSED_CONST_INDEX;
        return;
    }
    if (first.opcode >= OP_STORE_INT && first.opcode <= OP_STORE_LLONG && is_word_load(second.opcode)) {
        first.opcode = OP_FUSED_STORE_LOAD;
        return;
    }
    // A load that a store before it already runs is left to that store.
    if (is_word_load(first.opcode) && !(index >= 2 && code[index - 2].opcode == OP_FUSED_STORE_LOAD) &&
        (second.opcode == fuse_cell_operator_code(OP_INT_ADD) ||
         second.opcode == fuse_cell_operator_code(OP_INT_LT) ||
         second.opcode == fuse_cell_operator_code(OP_INT_LE))) {
        first.opcode = OP_FUSED_LOAD_OPERATE;
        return;
    }
    if (target[std::size_t(index)])
        return;
    int m3 = fuse_operator_code(second.opcode);
    if (opcode_is_fusable(first.opcode) && m3 != 0) {
        first.opcode = uint16_t(m3 + FUSE_OPERATOR_COUNT);
        second.opcode = OP_REMOVED;
        return;
    }
    int fused = 0;
    switch (first.opcode) {
    case OP_BUMP:
        if (second.opcode == OP_LONG_CONST)
            fused = OP_FUSED_BUMP_LONG_CONST;
        else if (second.opcode == OP_INT_CONST)
            fused = OP_FUSED_BUMP_INT_CONST;
        if (fused != 0) {
            int32_t count = first.value.i[0];
            if (count < INT16_MIN || count > INT16_MAX)
                return;
            first.aux = int16_t(count);
            first.value = second.value;
        }
        break;
    case OP_LOAD_UNSAFE_PTR:
        if (second.opcode == OP_LONG_LOAD_AT) {
            fused = OP_FUSED_LOAD_PTR_LOAD;
        } else if (second.opcode == OP_BUMP) {
            if (second.value.i[0] < INT16_MIN || second.value.i[0] > INT16_MAX)
                return;
            fused = OP_FUSED_LOAD_PTR_BUMP;
            first.aux = int16_t(second.value.i[0]);
        }
        break;
    case OP_LONG_LE:
        if (second.opcode == OP_JZ_INT) {
            fused = OP_FUSED_LONG_LE_JZ;
            first.value.i[0] = second.value.i[0];
        }
        break;
    case OP_DOUBLE_LOAD_AT:
        if (second.opcode == OP_PUSH_ARG) {
            fused = OP_FUSED_LOAD_DOUBLE_PUSH;
            first.extra = second.extra;
        }
        break;
    case OP_LOAD_INT:
        if (second.opcode == OP_BUMP) {
            if (second.value.i[0] < INT16_MIN || second.value.i[0] > INT16_MAX)
                return;
            fused = OP_FUSED_LOAD_INT_BUMP;
            first.aux = int16_t(second.value.i[0]);
        }
        break;
    default:
        break;
    }
    if (fused == 0)
        return;
    first.opcode = uint16_t(fused);
    second.opcode = OP_REMOVED;
}

}  // namespace

int fuse_operator_code(int opcode) {
    return opcode >= 0 && opcode <= OP_LAST ? FUSED_CODES[std::size_t(opcode)] : 0;
}

int fuse_cell_operator_code(int opcode) {
    return opcode >= 0 && opcode <= OP_LAST ? CELL_CODES[std::size_t(opcode)] : 0;
}

void fuse_immediate_pass(Instruction *instructions, int32_t count, int32_t index, int mode) {
    if (instructions == nullptr || index < 0 || index >= count)
        return;
    code_check_forget(instructions);
    fuse_at(instructions, index, mode, jump_targets(instructions, count));
}

void fuse_code(Instruction *instructions, int32_t count) {
    if (instructions == nullptr || count <= 0)
        return;
    code_check_forget(instructions);
    std::vector<bool> target = jump_targets(instructions, count);
    for (int32_t i = 0; i < count; i++)
        fuse_at(instructions, i, 3, target);
    for (int32_t i = 0; i < count; i++)
        fuse_at(instructions, i, 2, target);
}
