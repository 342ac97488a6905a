// The fusing pass: folds the commonest short sequences of finished code into
// single instructions, in place.
//
// Instructions never move: a sequence is replaced by one fused instruction in
// its first slot and the other slots get opcode 0, which the fused instruction
// skips. Jump offsets therefore stay valid, as long as no jump lands inside a
// sequence; the targets of all jumps are collected first and such sequences
// are left alone.
#include "interpreter/machine/fuse.h"

#include <array>
#include <cstddef>
#include <vector>

namespace {

// The fusable operators, in the order of their mode-3 codes (682 + index).
constexpr uint16_t FUSABLE_OPERATORS[FUSE_OPERATOR_COUNT] = {
    475, 507, 537, 568, 598, 451,            // add 682..687
    476, 508, 538, 569, 599, 452,            // subtract 688..693
    477, 509, 539, 570, 600, 453,            // divide 694..699
    478, 510, 540, 571, 601, 454,            // multiply 700..705
    491, 522, 553, 583, 614,                 // remainder 706..710
    492, 523, 554, 584, 615,                 // shift left 711..715
    493, 524, 555, 585, 616,                 // shift right 716..720
    479, 511, 541, 572, 602, 455, 633,       // less 721..727
    480, 512, 542, 573, 603, 456, 634,       // less-or-equal 728..734
    481, 513, 543, 574, 604, 457, 635,       // equal 735..741
    482, 514, 544, 575, 605, 458, 636,       // not-equal 742..748
    483, 515, 545, 576, 606, 459, 637,       // greater 749..755
    484, 516, 546, 577, 607, 460, 638,       // greater-or-equal 756..762
    485, 517, 547, 578, 608, 461, 639,       // logical or 763..769
    489, 520, 551, 581, 612,                 // or 770..774
    490, 521, 552, 582, 613,                 // exclusive or 775..779
    488, 519, 550, 580, 611,                 // and 780..784
    655, 653, 646, 473, 505, 535, 566, 596, 449, 624, 673,  // store through 785..795
    628, 629,                                // pointer add 796, 797
    630, 631,                                // pointer subtract 798, 799
};

// The mode-3 code of every opcode (0 for the others), so the pass looks each
// instruction up once instead of searching the list.
constexpr auto FUSED_CODES = [] {
    std::array<uint16_t, OP_LAST + 1> codes{};
    for (int i = 0; i < FUSE_OPERATOR_COUNT; i++)
        codes[FUSABLE_OPERATORS[i]] = uint16_t(OP_FUSED_IMM3_FIRST + i);
    return codes;
}();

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
        } else if (instruction.opcode == 677) {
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
    if (mode != 2 || index < 1 || target[std::size_t(index)])
        return;
    Instruction &first = code[index - 1];
    Instruction &second = code[index];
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
            fused = 675;
        else if (second.opcode == OP_INT_CONST)
            fused = 678;
        if (fused != 0) {
            int32_t count = first.value.i[0];
            if (count < INT16_MIN || count > INT16_MAX)
                return;
            first.aux = int16_t(count);
            first.value = second.value;
        }
        break;
    case OP_LOAD_UNSAFE_PTR:
        if (second.opcode == OP_LONG_BASE + 3) {
            fused = 676;
        } else if (second.opcode == OP_BUMP) {
            if (second.value.i[0] < INT16_MIN || second.value.i[0] > INT16_MAX)
                return;
            fused = 674;
            first.aux = int16_t(second.value.i[0]);
        }
        break;
    case OP_LONG_BASE + 11:  // long less-or-equal
        if (second.opcode == OP_JZ_INT) {
            fused = 677;
            first.value.i[0] = second.value.i[0];
        }
        break;
    case OP_DOUBLE_BASE + 3:  // double load through an address
        if (second.opcode == OP_PUSH_ARG) {
            fused = 679;
            first.extra = second.extra;
        }
        break;
    case OP_LOAD_INT:
        if (second.opcode == OP_BUMP) {
            if (second.value.i[0] < INT16_MIN || second.value.i[0] > INT16_MAX)
                return;
            fused = 680;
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

void fuse_immediate_pass(Instruction *instructions, int32_t count, int32_t index, int mode) {
    if (instructions == nullptr || index < 0 || index >= count)
        return;
    fuse_at(instructions, index, mode, jump_targets(instructions, count));
}

void fuse_code(Instruction *instructions, int32_t count) {
    if (instructions == nullptr || count <= 0)
        return;
    std::vector<bool> target = jump_targets(instructions, count);
    for (int32_t i = 0; i < count; i++)
        fuse_at(instructions, i, 3, target);
    for (int32_t i = 0; i < count; i++)
        fuse_at(instructions, i, 2, target);
}
