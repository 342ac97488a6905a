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
#include "interpreter/machine/run_limit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

// What an operator reads of its operands, so that a variable cell can stand
// in for the cell a load would have filled: word 0 alone (the word
// operators), or the double (the double operators); not the stores, which
// copy the whole value.
enum OperandKind { OPERAND_NONE, OPERAND_WORD, OPERAND_DOUBLE };

constexpr OperandKind operand_kind(int opcode) {
    if (opcode >= OP_DOUBLE_ADD && opcode <= OP_DOUBLE_LOR)
        return OPERAND_DOUBLE;
    switch (opcode) {
    case OP_DOUBLE_STORE_AT: case OP_STORE_FLOAT_AT: case OP_STORE_SHORT_AT:
    case OP_STORE_CHAR_AT: case OP_INT_STORE_AT: case OP_UNSIGNED_STORE_AT:
    case OP_LONG_STORE_AT: case OP_ULONG_STORE_AT: case OP_LLONG_STORE_AT: case OP_PTR_STORE:
    case OP_STORE_UNSAFE_PTR_AT:
        return OPERAND_NONE;
    default:
        return OPERAND_WORD;
    }
}

constexpr auto CELL_CODES = [] {
    std::array<uint16_t, OP_LAST + 1> codes{};
    for (int i = 0; i < FUSE_OPERATOR_COUNT; i++)
        if (operand_kind(FUSABLE_OPERATORS[i]) != OPERAND_NONE)
            codes[FUSABLE_OPERATORS[i]] = uint16_t(OP_FUSED_CELL3_FIRST + i);
    return codes;
}();

// The variable loads that fill word 0 of the top cell and nothing else.
bool is_word_load(int opcode) {
    return opcode >= OP_LOAD_INT && opcode <= OP_LOAD_LLONG;
}

// The opcodes that can open a form of mode 2 (the first slot of every pair
// and sequence it fuses), so that the pass passes over the others cheaply.
const auto OPENS_PAIR = [] {
    std::array<bool, OP_LAST + 1> opens{};
    for (int op = 0; op <= OP_LAST; op++)
        opens[std::size_t(op)] = is_word_load(op) || (op >= OP_STORE_INT && op <= OP_STORE_LLONG) ||
                                 (op >= OP_DOUBLE_ADD && op <= OP_DOUBLE_MUL) || opcode_is_fusable(op);
    for (int op : {OP_LOAD_DOUBLE, OP_BUMP, OP_PTR_CONST, OP_INT_CONST, OP_DUP, OP_LOAD_SAFE_PTR,
                   OP_LOAD_UNSAFE_PTR, OP_LONG_LE, OP_DOUBLE_LOAD_AT, OP_INT_ADD, OP_UNSIGNED_ADD, OP_LONG_ADD,
                   OP_ULONG_ADD, OP_LLONG_ADD})
        opens[std::size_t(op)] = true;
    return opens;
}();

bool opens_pair(int opcode) {
    return opcode >= 0 && opcode <= OP_LAST && OPENS_PAIR[std::size_t(opcode)];
}

// A variable load that fills exactly what the operator reads.
bool load_fits(int load, int opcode) {
    OperandKind kind = operand_kind(opcode);
    return (kind == OPERAND_WORD && is_word_load(load)) || (kind == OPERAND_DOUBLE && load == OP_LOAD_DOUBLE);
}

// The operator of a variable form (919..1036), 0 for any other opcode.
int cell_operator(int opcode) {
    if (opcode < OP_FUSED_CELL3_FIRST || opcode >= int(OP_FUSED_CELL3_FIRST) + int(FUSE_OPERATOR_COUNT))
        return 0;
    int op = FUSABLE_OPERATORS[opcode - OP_FUSED_CELL3_FIRST];
    return fuse_cell_operator_code(op) == opcode ? op : 0;
}

// The operator of a mode-3 code, 0 for any other opcode.
int mode3_operator(int opcode) {
    if (opcode < OP_FUSED_IMM3_FIRST || opcode >= OP_FUSED_IMM2_FIRST)
        return 0;
    return FUSABLE_OPERATORS[opcode - OP_FUSED_IMM3_FIRST];
}

bool is_pointer_add_imm(int opcode) {
    int op = mode3_operator(opcode);
    return op == OP_PTR_ADD || op == OP_PTR_ADD_ALT;
}

bool is_word_load_at(int opcode) {
    switch (opcode) {
    case OP_INT_LOAD_AT: case OP_UNSIGNED_LOAD_AT: case OP_LONG_LOAD_AT: case OP_ULONG_LOAD_AT:
    case OP_LLONG_LOAD_AT:
        return true;
    default:
        return false;
    }
}

bool is_word_store(int opcode) {
    return opcode >= OP_STORE_INT && opcode <= OP_STORE_UNSAFE_PTR;
}

// The immediate adds and subtracts of the word families, which change word 0
// alone; the amount to add, through `amount`.
bool is_word_add_imm(const Instruction &instruction, uint32_t *amount) {
    switch (instruction.opcode) {
    case OP_INT_ADD_IMM: case OP_UNSIGNED_ADD_IMM: case OP_LONG_ADD_IMM: case OP_ULONG_ADD_IMM:
    case OP_LLONG_ADD_IMM:
        *amount = instruction.value.w[0];
        return true;
    case OP_INT_SUB_IMM: case OP_UNSIGNED_SUB_IMM: case OP_LONG_SUB_IMM: case OP_ULONG_SUB_IMM:
    case OP_LLONG_SUB_IMM:
        *amount = 0u - instruction.value.w[0];
        return true;
    default:
        return false;
    }
}

bool is_word_add(int opcode) {
    return opcode == OP_INT_ADD || opcode == OP_UNSIGNED_ADD || opcode == OP_LONG_ADD || opcode == OP_ULONG_ADD ||
           opcode == OP_LLONG_ADD;
}

// The variable form of a word add.
bool is_cell_word_add(int opcode) {
    for (int op : {OP_INT_ADD, OP_UNSIGNED_ADD, OP_LONG_ADD, OP_ULONG_ADD, OP_LLONG_ADD})
        if (opcode == fuse_cell_operator_code(op))
            return true;
    return false;
}

// The variable form of a double add, subtract, divide or multiply: its
// place in 451..454, else -1.
int cell_double_arithmetic(int opcode) {
    for (int op = OP_DOUBLE_ADD; op <= OP_DOUBLE_MUL; op++)
        if (opcode == fuse_cell_operator_code(op))
            return op - OP_DOUBLE_ADD;
    return -1;
}

// Fuses a sequence whose first slot is `first` and whose other slots
// (`removed`, each already checked not to be a jump target) get opcode 0.
void fuse_into(Instruction &first, int opcode, std::initializer_list<Instruction *> removed) {
    first.opcode = uint16_t(opcode);
    for (Instruction *slot : removed)
        slot->opcode = OP_REMOVED;
}

// The place of a word comparison among the compare-and-branch forms, -1 for
// any other opcode. The pass asks at every slot, so it is a table.
constexpr auto WORD_COMPARISONS = [] {
    constexpr uint16_t comparisons[] = {
        OP_INT_LT, OP_INT_LE, OP_INT_GT, OP_INT_GE, OP_UNSIGNED_LT, OP_UNSIGNED_LE, OP_UNSIGNED_GT,
        OP_UNSIGNED_GE, OP_INT_EQ, OP_INT_NE};
    constexpr uint16_t same_as_int[][2] = {
        {OP_LONG_LT, OP_INT_LT}, {OP_LONG_LE, OP_INT_LE}, {OP_LONG_GT, OP_INT_GT}, {OP_LONG_GE, OP_INT_GE},
        {OP_LLONG_LT, OP_INT_LT}, {OP_LLONG_LE, OP_INT_LE}, {OP_LLONG_GT, OP_INT_GT}, {OP_LLONG_GE, OP_INT_GE},
        {OP_ULONG_LT, OP_UNSIGNED_LT}, {OP_ULONG_LE, OP_UNSIGNED_LE}, {OP_ULONG_GT, OP_UNSIGNED_GT},
        {OP_ULONG_GE, OP_UNSIGNED_GE}, {OP_PTR_LT, OP_UNSIGNED_LT}, {OP_PTR_LE, OP_UNSIGNED_LE},
        {OP_PTR_GT, OP_UNSIGNED_GT}, {OP_PTR_GE, OP_UNSIGNED_GE},
        {OP_UNSIGNED_EQ, OP_INT_EQ}, {OP_LONG_EQ, OP_INT_EQ}, {OP_ULONG_EQ, OP_INT_EQ}, {OP_LLONG_EQ, OP_INT_EQ},
        {OP_PTR_EQ, OP_INT_EQ}, {OP_UNSIGNED_NE, OP_INT_NE}, {OP_LONG_NE, OP_INT_NE}, {OP_ULONG_NE, OP_INT_NE},
        {OP_LLONG_NE, OP_INT_NE}, {OP_PTR_NE, OP_INT_NE}};
    std::array<int8_t, OP_LAST + 1> places{};
    places.fill(-1);
    for (int i = 0; i < int(std::size(comparisons)); i++)
        places[comparisons[i]] = int8_t(i);
    for (auto [op, as] : same_as_int)
        places[op] = places[as];
    return places;
}();

int word_comparison(int opcode) {
    return opcode >= 0 && opcode <= OP_LAST ? WORD_COMPARISONS[std::size_t(opcode)] : -1;
}

bool is_int_branch(int opcode) {
    return opcode == OP_JZ_INT || opcode == OP_JNZ_INT;
}

// The element kinds of the array forms: loads in the order of their codes,
// -1 for any other opcode.
int element_load_kind(int opcode) {
    switch (opcode) {
    case OP_LOAD_UCHAR_AT: return 0;
    case OP_LOAD_CHAR_AT: return 1;
    case OP_LOAD_USHORT_AT: return 2;
    case OP_LOAD_SHORT_AT: return 3;
    default: return is_word_load_at(opcode) ? 4 : -1;
    }
}

int element_store_kind(int mode3_code) {
    switch (mode3_operator(mode3_code)) {
    case OP_STORE_CHAR_AT: return 0;
    case OP_STORE_SHORT_AT: return 1;
    case OP_INT_STORE_AT: case OP_UNSIGNED_STORE_AT: case OP_LONG_STORE_AT: case OP_ULONG_STORE_AT:
    case OP_LLONG_STORE_AT:
        return 2;
    default:
        return -1;
    }
}

// An array element at a constant address indexed by a variable, loaded or
// given a constant: `index` is the slot of the index form behind the 627.
bool fuse_element(Instruction *code, int32_t count, int32_t index, const std::vector<bool> &target) {
    Instruction &array = code[index - 1];
    Instruction &step = code[index];
    bool scaled = step.opcode == OP_FUSED_SCALED_STEP_VAR;
    if (array.opcode != OP_PTR_CONST || array.value.w[1] != array.value.w[0] || array.value.w[3] != 0 ||
        !(scaled || step.opcode == fuse_cell_operator_code(OP_PTR_ADD) ||
          step.opcode == fuse_cell_operator_code(OP_PTR_ADD_ALT)) ||
        target[std::size_t(index)] || index + 3 >= count || target[std::size_t(index + 3)])
        return false;
    Instruction &access = code[index + 3];
    ScriptValue fields = {};
    fields.w[0] = array.value.w[0];
    fields.w[1] = step.value.w[0];
    fields.w[3] = scaled ? step.value.w[1] : 1;
    int load = element_load_kind(access.opcode);
    int store = element_store_kind(access.opcode);
    if (load >= 0) {
        fields.w[2] = array.value.w[2];
        bool bump = index >= 2 && code[index - 2].opcode == OP_BUMP && code[index - 2].value.i[0] == 1 &&
                    !target[std::size_t(index - 1)];
        Instruction &first = bump ? code[index - 2] : array;
        first.extra = step.extra;
        first.value = fields;
        // A branch on the element stays in its slot; the load runs it.
        bool tested = !bump && index + 4 < count && is_int_branch(code[index + 4].opcode);
        if (bump)
            fuse_into(first, OP_FUSED_BUMP_ELEMENT_LOAD_FIRST + load, {&array, &step, &access});
        else
            fuse_into(first, (tested ? OP_FUSED_ELEMENT_TEST_FIRST : OP_FUSED_ELEMENT_LOAD_FIRST) + load,
                      {&step, &access});
        return true;
    }
    // The store leaves its constant on the top: only a word constant fits.
    if (store >= 0 && access.value.w[1] == 0 && access.value.w[2] == 0 && access.value.w[3] == 0) {
        fields.w[2] = access.value.w[0];
        array.extra = step.extra;
        array.value = fields;
        fuse_into(array, OP_FUSED_ELEMENT_STORE_FIRST + store, {&step, &access});
        return true;
    }
    return false;
}

bool fits_aux(int32_t value) {
    return value >= 0 && value <= INT16_MAX;
}


// The longer sequences that mode 2 tries before its pairs; true when one
// was fused. `index` is the second slot of the sequence, never a jump target.
bool fuse_sequence(Instruction *code, int32_t count, int32_t index, const std::vector<bool> &target) {
    Instruction &first = code[index - 1];
    Instruction &second = code[index];
    auto free_slot = [&](int32_t i) { return i < count && !target[std::size_t(i)]; };

    // x = y + k for word variables.
    uint32_t amount = 0;
    if (is_word_load(first.opcode) && is_word_add_imm(second, &amount) && free_slot(index + 1) &&
        is_word_store(code[index + 1].opcode) && (code[index + 1].extra == 0 || code[index + 1].extra == 1)) {
        Instruction &store = code[index + 1];
        first.value.i[1] = store.value.i[0];
        first.value.w[2] = amount;
        first.value.w[3] = 0;
        first.aux = int16_t(store.extra);
        fuse_into(first, OP_FUSED_VAR_ADD_IMM_STORE, {&second, &store});
        return true;
    }
    // Two double variables and an arithmetic operator, the first behind a bump
    // of 1 or not.
    if (first.opcode == OP_LOAD_DOUBLE && cell_double_arithmetic(second.opcode) >= 0 &&
        (second.extra == 0 || second.extra == 1)) {
        first.value.i[1] = second.value.i[0];
        first.aux = int16_t(second.extra);
        fuse_into(first, OP_FUSED_DOUBLE_VV_FIRST + cell_double_arithmetic(second.opcode), {&second});
        return true;
    }
    if (first.opcode == OP_BUMP && first.value.i[0] == 1 && second.opcode == OP_LOAD_DOUBLE &&
        free_slot(index + 1) && cell_double_arithmetic(code[index + 1].opcode) >= 0 &&
        (code[index + 1].extra == 0 || code[index + 1].extra == 1)) {
        Instruction &op = code[index + 1];
        first.extra = second.extra;
        first.value = second.value;
        first.value.i[1] = op.value.i[0];
        first.aux = int16_t(op.extra);
        fuse_into(first, OP_FUSED_BUMP_DOUBLE_VV_FIRST + cell_double_arithmetic(op.opcode), {&second, &op});
        return true;
    }
    // A variable as the left operand of an operator with an immediate.
    int op = mode3_operator(second.opcode);
    if (op != 0 && load_fits(first.opcode, op)) {
        int32_t cell = first.value.i[0];
        first.value = second.value;
        first.value.i[2] = cell;
        first.value.w[3] = 0;
        first.aux = 0;
        Instruction &branch = code[index + 3];
        if (word_comparison(op) >= 0 && free_slot(index + 3) && is_int_branch(branch.opcode)) {
            first.value.i[1] = branch.value.i[0];
            first.aux = int16_t(branch.opcode == OP_JNZ_INT ? 2 : 0);
            fuse_into(first, OP_FUSED_COMPARE_VI_FIRST + word_comparison(op), {&second, &branch});
            return true;
        }
        Instruction &push = code[index + 3];
        if (free_slot(index + 3) && push.opcode == OP_PUSH_ARG && push.extra >= 0 && push.extra < INT16_MAX) {
            first.aux = int16_t(push.extra + 1);
            push.opcode = OP_REMOVED;
        }
        fuse_into(first, OP_FUSED_CELL_IMM_FIRST + (second.opcode - OP_FUSED_IMM3_FIRST), {&second});
        return true;
    }
    if (is_word_load(first.opcode) && second.opcode == OP_RETURN) {
        fuse_into(first, OP_FUSED_RETURN_WORD_VAR, {&second});
        return true;
    }
    if (is_word_add(first.opcode) && second.opcode == OP_RETURN) {
        fuse_into(first, OP_FUSED_ADD_RETURN, {&second});
        return true;
    }

    // A member through a pointer variable: its address, its value, or both
    // for an update in place; a double value also behind a bump of 1.
    bool bump_before = index >= 2 && code[index - 2].opcode == OP_BUMP && code[index - 2].value.i[0] == 1 &&
                       !target[std::size_t(index - 1)];
    if (first.opcode == OP_LOAD_SAFE_PTR && is_pointer_add_imm(second.opcode)) {
        uint32_t offset = second.value.w[0];
        first.value.w[1] = offset;
        Instruction &next = code[index + 3];
        if (free_slot(index + 3) && next.opcode == OP_DOUBLE_LOAD_AT && bump_before) {
            Instruction &bump = code[index - 2];
            bump.extra = first.extra;
            bump.value = first.value;
            fuse_into(bump, OP_FUSED_BUMP_FIELD_DOUBLE, {&first, &second, &next});
        } else if (free_slot(index + 3) && next.opcode == OP_DOUBLE_LOAD_AT) {
            fuse_into(first, OP_FUSED_FIELD_DOUBLE, {&second, &next});
        } else if (free_slot(index + 3) && is_word_load_at(next.opcode)) {
            fuse_into(first, OP_FUSED_FIELD_WORD, {&second, &next});
        } else if (free_slot(index + 3) && next.opcode == OP_DUP && next.value.i[0] == 1 &&
                   free_slot(index + 4) && code[index + 4].opcode == OP_DOUBLE_LOAD_AT) {
            fuse_into(first, OP_FUSED_FIELD_UPDATE_DOUBLE, {&second, &next, &code[index + 4]});
        } else {
            fuse_into(first, OP_FUSED_FIELD_ADDRESS, {&second});
        }
        return true;
    }
    if (first.opcode == OP_LOAD_SAFE_PTR && second.opcode == OP_DOUBLE_LOAD_AT) {
        first.value.w[1] = 0;
        if (bump_before) {
            Instruction &bump = code[index - 2];
            bump.extra = first.extra;
            bump.value = first.value;
            fuse_into(bump, OP_FUSED_BUMP_POINTEE_DOUBLE, {&first, &second});
        } else {
            fuse_into(first, OP_FUSED_POINTEE_DOUBLE, {&second});
        }
        return true;
    }
    if (first.opcode == OP_LOAD_SAFE_PTR && is_word_load_at(second.opcode)) {
        first.value.w[1] = 0;
        fuse_into(first, OP_FUSED_POINTEE_WORD, {&second});
        return true;
    }

    // A call's set-up, with the bump of 1 in front of it when there is one.
    if (first.opcode == OP_PTR_CONST && second.opcode == OP_BUMP && second.value.i[0] == 1 &&
        free_slot(index + 1) && code[index + 1].opcode == OP_LOCAL_RESERVE && code[index + 1].extra == 1 &&
        fits_aux(code[index + 1].value.i[0])) {
        Instruction &reserve = code[index + 1];
        if (index >= 2 && code[index - 2].opcode == OP_BUMP && code[index - 2].value.i[0] == 1 &&
            !target[std::size_t(index - 1)]) {
            Instruction &bump = code[index - 2];
            bump.value = first.value;
            bump.aux = int16_t(reserve.value.i[0]);
            fuse_into(bump, OP_FUSED_BUMP_CALL_SETUP, {&first, &second, &reserve});
        } else {
            first.aux = int16_t(reserve.value.i[0]);
            fuse_into(first, OP_FUSED_CALL_SETUP, {&second, &reserve});
        }
        return true;
    }
    if (first.opcode == OP_INT_CONST && (second.opcode == OP_CALL || second.opcode == OP_CALL_HOST)) {
        first.extra = second.extra;
        fuse_into(first, second.opcode == OP_CALL ? OP_FUSED_CONST_CALL : OP_FUSED_CONST_CALL_HOST, {&second});
        return true;
    }
    if (first.opcode == OP_DUP && first.value.i[0] == 1 && second.opcode == OP_DOUBLE_LOAD_AT) {
        fuse_into(first, OP_FUSED_DUP_LOAD_DOUBLE, {&second});
        return true;
    }
    // A double operator's result stored through the address below it, or
    // into a variable.
    if (first.opcode >= OP_DOUBLE_ADD && first.opcode <= OP_DOUBLE_MUL) {
        int op = first.opcode - OP_DOUBLE_ADD;
        if (second.opcode == OP_DOUBLE_STORE_AT) {
            fuse_into(first, OP_FUSED_DOUBLE_OP_STORE_AT_FIRST + op, {&second});
            return true;
        }
        if (second.opcode == OP_STORE_DOUBLE) {
            first.extra = second.extra;
            first.value = second.value;
            fuse_into(first, OP_FUSED_DOUBLE_OP_STORE_FIRST + op, {&second});
            return true;
        }
    }
    // A variable pushed as an argument.
    if ((is_word_load(first.opcode) || first.opcode == OP_LOAD_DOUBLE) && second.opcode == OP_PUSH_ARG &&
        second.extra >= INT16_MIN && second.extra <= INT16_MAX) {
        first.aux = int16_t(second.extra);
        fuse_into(first, is_word_load(first.opcode) ? OP_FUSED_PUSH_WORD_VAR : OP_FUSED_PUSH_DOUBLE_VAR,
                  {&second});
        return true;
    }
    // (A bump before a word load stays as it is.)
    if (first.opcode == OP_BUMP && first.value.i[0] == 1 && second.opcode == OP_LOAD_DOUBLE) {
        first.extra = second.extra;
        first.value = second.value;
        fuse_into(first, OP_FUSED_BUMP_LOAD_DOUBLE, {&second});
        return true;
    }
    return false;
}

// Marks every instruction that some jump lands on.
void mark_jump_targets(const Instruction *code, int32_t count, std::vector<bool> &target) {
    target.assign(std::size_t(count), false);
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
        } else if (instruction.opcode >= OP_FUSED_COMPARE_VV_FIRST &&
                   instruction.opcode <= OP_FUSED_COMPARE_LAST) {
            // The longer ones from their fifth.
            bool vv = instruction.opcode < OP_FUSED_COMPARE_VI_FIRST;
            mark(int64_t(i) + 4 + instruction.value.i[vv ? 2 : 1]);
        }
    }
}

std::vector<bool> jump_targets(const Instruction *code, int32_t count) {
    std::vector<bool> target;
    mark_jump_targets(code, count, target);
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
        if (bump.opcode == OP_BUMP && bump.value.i[0] == 1 && load_fits(constant.opcode, op.opcode) &&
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
        // A pointer stepped by a variable times the element size.
        if (bump.opcode == OP_BUMP && bump.value.i[0] == 1 && is_word_load(constant.opcode) &&
            op.opcode == OP_SCALED_STEP && !target[std::size_t(index - 1)] && !target[std::size_t(index)]) {
            bump.extra = constant.extra;
            bump.value = constant.value;
            bump.value.w[1] = op.value.w[0];
            fuse_into(bump, OP_FUSED_SCALED_STEP_VAR, {&constant, &op});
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
    if (fuse_element(code, std::int32_t(target.size()), index, target))
        return;
    // A comparison of two word variables and a branch on it.
    int compared = word_comparison(cell_operator(second.opcode));
    if (is_word_load(first.opcode) && compared >= 0 && !target[std::size_t(index)] &&
        index + 3 < std::int32_t(target.size()) && !target[std::size_t(index + 3)] &&
        is_int_branch(code[index + 3].opcode) && (second.extra == 0 || second.extra == 1)) {
        Instruction &branch = code[index + 3];
        first.value.i[1] = second.value.i[0];
        first.value.i[2] = branch.value.i[0];
        first.value.w[3] = 0;
        first.aux = int16_t(second.extra | (branch.opcode == OP_JNZ_INT ? 2 : 0));
        fuse_into(first, OP_FUSED_COMPARE_VV_FIRST + compared, {&second, &branch});
        return;
    }
    // x = y + z for word variables (the add in its variable form, three slots).
    if (is_word_load(first.opcode) && is_cell_word_add(second.opcode) && !target[std::size_t(index)] &&
        index + 3 < std::int32_t(target.size()) && !target[std::size_t(index + 3)] &&
        is_word_store(code[index + 3].opcode) && (second.extra == 0 || second.extra == 1) &&
        (code[index + 3].extra == 0 || code[index + 3].extra == 1)) {
        Instruction &store = code[index + 3];
        first.value.i[1] = second.value.i[0];
        first.value.i[2] = store.value.i[0];
        first.value.w[3] = 0;
        first.aux = int16_t(second.extra | (store.extra << 1));
        fuse_into(first, OP_FUSED_VAR_ADD_VAR_STORE, {&second, &store});
        return;
    }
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
    if (fuse_sequence(code, int32_t(target.size()), index, target))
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

int fuse_cell_immediate_code(int opcode) {
    int cell = fuse_cell_operator_code(opcode);
    return cell == 0 ? 0 : cell - OP_FUSED_CELL3_FIRST + OP_FUSED_CELL_IMM_FIRST;
}

void fuse_immediate_pass(Instruction *instructions, int32_t count, int32_t index, int mode) {
    if (instructions == nullptr || index < 0 || index >= count)
        return;
    code_check_forget(instructions);
    fuse_at(instructions, index, mode, jump_targets(instructions, count));
}

namespace {

// Kept from call to call: every function defined is fused, and a fresh
// array costs about as much as the marking of a short body. A long body's
// goes at the outermost text's end (fuse_release_buffers).
std::vector<bool> &fuse_targets = *new std::vector<bool>;

}  // namespace

void fuse_release_buffers(bool all) {
    if (fuse_targets.capacity() > (all ? 0 : size_t(128) << 10))
        std::vector<bool>().swap(fuse_targets);
}

void fuse_code(Instruction *instructions, int32_t count) {
    if (instructions == nullptr || count <= 0)
        return;
    code_check_forget(instructions);
    std::vector<bool> &target = fuse_targets;
    mark_jump_targets(instructions, count, target);
    // A stop request ends the pass between bounded steps: every sequence is
    // fused whole or not at all, so code fused part of the way runs as well.
    constexpr int32_t STOP_STRIDE = 1 << 14;
    // Every form of mode 3 starts with a bump of one cell.
    for (int32_t i = 2; i < count; i++) {
        if ((i & (STOP_STRIDE - 1)) == 0 && vm_stop_requested())
            return;
        if (instructions[i - 2].opcode == OP_BUMP && instructions[i - 2].value.i[0] == 1)
            fuse_at(instructions, i, 3, target);
    }
    for (int32_t i = 1; i < count; i++) {
        if ((i & (STOP_STRIDE - 1)) == 0 && vm_stop_requested())
            return;
        if (opens_pair(instructions[i - 1].opcode))
            fuse_at(instructions, i, 2, target);
    }
}
