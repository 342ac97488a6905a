// The fusing pass: the rewrites of its own examples, the jump targets it must
// leave alone, and equal results for fused and unfused code over seeded random
// straight-line and looping programs.
#include "VmFixture.h"

#include "interpreter/machine/fuse.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

// Global cells of the random programs.
constexpr int kInts = 8;  // int variables 0..7
constexpr int kDoubles = 4;  // double variables 8..11
constexpr int kCounter = 12;  // loop counters 12, 13
constexpr int kLimit = 14;  // loop limit
constexpr int kPointer = 15;  // unsafe pointer to int variable 0
constexpr int kCells = 16;

const int kIntOperators[] = {
    OP_INT_ADD, OP_INT_SUB, OP_INT_DIV, OP_INT_MUL, OP_INT_REM, OP_INT_SHL, OP_INT_SHR, OP_INT_LT,
    OP_INT_LE, OP_INT_EQ, OP_INT_NE, OP_INT_GT, OP_INT_GE, OP_INT_LOR, OP_INT_AND, OP_INT_OR,
    OP_INT_XOR,
    OP_UNSIGNED_ADD, OP_UNSIGNED_SUB, OP_UNSIGNED_DIV, OP_UNSIGNED_MUL, OP_UNSIGNED_REM,
    OP_UNSIGNED_SHL, OP_UNSIGNED_SHR, OP_UNSIGNED_LT, OP_UNSIGNED_LE, OP_UNSIGNED_EQ,
    OP_UNSIGNED_NE, OP_UNSIGNED_GT, OP_UNSIGNED_GE, OP_UNSIGNED_LOR, OP_UNSIGNED_AND,
    OP_UNSIGNED_OR, OP_UNSIGNED_XOR,
    OP_LONG_ADD, OP_LONG_SUB, OP_LONG_DIV, OP_LONG_MUL, OP_LONG_REM, OP_LONG_SHL, OP_LONG_SHR,
    OP_LONG_LT, OP_LONG_LE, OP_LONG_LOR, OP_LONG_AND, OP_LONG_OR, OP_LONG_XOR,
    OP_ULONG_ADD, OP_ULONG_SUB, OP_ULONG_DIV, OP_ULONG_MUL, OP_ULONG_REM, OP_ULONG_SHL,
    OP_ULONG_SHR, OP_ULONG_LT, OP_ULONG_LE, OP_ULONG_LOR, OP_ULONG_AND, OP_ULONG_OR, OP_ULONG_XOR,
    OP_LLONG_ADD, OP_LLONG_SUB, OP_LLONG_DIV, OP_LLONG_MUL, OP_LLONG_REM, OP_LLONG_SHL,
    OP_LLONG_SHR, OP_LLONG_LT, OP_LLONG_LE, OP_LLONG_LOR, OP_LLONG_AND, OP_LLONG_OR, OP_LLONG_XOR,
};
const int kDoubleOperators[] = {OP_DOUBLE_ADD, OP_DOUBLE_SUB, OP_DOUBLE_DIV, OP_DOUBLE_MUL};
const int kDoubleComparisons[] = {OP_DOUBLE_LT, OP_DOUBLE_LE, OP_DOUBLE_EQ, OP_DOUBLE_NE,
    OP_DOUBLE_GT, OP_DOUBLE_GE, OP_DOUBLE_LOR};

int constant_of(int opcode) {
    if (opcode >= OP_LLONG_ADD_IMM)
        return OP_LLONG_CONST;
    if (opcode >= OP_ULONG_ADD_IMM)
        return OP_ULONG_CONST;
    if (opcode >= OP_LONG_ADD_IMM)
        return OP_LONG_CONST;
    if (opcode >= OP_UNSIGNED_ADD_IMM)
        return OP_UNSIGNED_CONST;
    return OP_INT_CONST;
}

ScriptValue *mix_argument(ScriptValue *result) {
    const ScriptValue &d = vm_argument(1)->value;
    result->w[0] = d.w[0] ^ d.w[1];
    return result;
}

class ProgramGenerator {
public:
    ProgramGenerator(uint32_t seed, ScriptAssembler &code, uint32_t host) : rng_(seed), code_(code), host_(host) {}

    void program(bool loops) {
        int statements = 4 + pick(12);
        for (int i = 0; i < statements; i++)
            statement(loops ? 2 : 0);
        // The result: all int variables folded together.
        code_.op(OP_LOAD_INT, 0, 0);
        for (int v = 1; v < kInts; v++) {
            code_.bump(1);
            code_.op(OP_LOAD_INT, v, 0);
            code_.op(v % 2 ? OP_INT_XOR : OP_INT_ADD);
        }
        code_.halt();
    }

private:
    int pick(int n) { return int(rng_() % uint32_t(n)); }

    int32_t small_constant() {
        static const int32_t specials[] = {0, 1, -1, 2, 31, 32, 33, INT32_MIN, INT32_MAX, 255, 65535};
        return pick(3) == 0 ? specials[pick(11)] : int32_t(rng_() % 2001) - 1000;
    }

    void int_leaf() {
        switch (pick(5)) {
        case 0:
        case 1:
            code_.int_const(small_constant());
            break;
        case 2:
        case 3:
            code_.op(OP_LOAD_INT, pick(kInts), 0);
            break;
        default:
            code_.op(OP_LOAD_UNSAFE_PTR, kPointer, 0);  // *p, a fusable pair
            code_.op(OP_LONG_LOAD_AT);
            break;
        }
    }

    void int_expression(int depth) {
        if (depth == 0 || pick(4) == 0) {
            int_leaf();
            return;
        }
        int form = pick(10);
        if (form == 0) {  // unary
            int_expression(depth - 1);
            static const int unary[] = {OP_INT_NEG, OP_INT_TO_BOOL, OP_INT_NOT, OP_INT_COMPL,
                OP_INT_LOW_BYTE, OP_INT_LOW_HALF, OP_UNSIGNED_NOT};
            code_.op(unary[pick(7)]);
            return;
        }
        if (form == 1) {  // x op (c ? y : 2): the join point is a jump target
            int operator_code = kIntOperators[pick(int(std::size(kIntOperators)))];
            int_expression(depth - 1);
            code_.bump(1);
            ScriptAssembler::Label other = code_.new_label(), join = code_.new_label();
            int_expression(depth - 1);
            code_.jump(OP_JZ_INT, other);
            code_.op(OP_LOAD_INT, pick(kInts), 0);
            code_.jump(OP_JUMP, join);
            code_.bind(other);
            code_.op(constant_of(operator_code), 2);
            code_.bind(join);
            code_.op(operator_code);
            return;
        }
        if (form == 2) {  // a bump other than 1 in front of a constant
            int_expression(depth - 1);
            code_.bump(2);
            code_.int_const(small_constant());
            code_.bump(-1);
            code_.int_const(small_constant());
            code_.op(kIntOperators[pick(int(std::size(kIntOperators)))]);
            return;
        }
        int operator_code = kIntOperators[pick(int(std::size(kIntOperators)))];
        int_expression(depth - 1);
        code_.bump(1);
        if (pick(2))
            code_.op(constant_of(operator_code), small_constant());
        else
            int_expression(depth - 1);
        code_.op(operator_code);
    }

    void double_expression(int depth) {
        if (depth == 0 || pick(3) == 0) {
            if (pick(2))
                code_.double_const(double(small_constant()) / 8.0);
            else
                code_.op(OP_LOAD_DOUBLE, kInts + pick(kDoubles), 0);
            return;
        }
        double_expression(depth - 1);
        code_.bump(1);
        if (pick(2))
            code_.double_const(double(small_constant()) / 4.0);
        else
            double_expression(depth - 1);
        code_.op(kDoubleOperators[pick(4)]);
    }

    void statement(int loop_depth) {
        switch (pick(loop_depth > 0 ? 8 : 6)) {
        case 0:
        case 1:
            int_expression(3);
            code_.op(OP_STORE_INT, pick(kInts), 0);
            break;
        case 2:
            double_expression(3);
            code_.op(OP_STORE_DOUBLE, kInts + pick(kDoubles), 0);
            break;
        case 3: {  // int = double comparison
            double_expression(2);
            code_.bump(1);
            double_expression(2);
            code_.op(kDoubleComparisons[pick(7)]);
            code_.op(OP_STORE_INT, pick(kInts), 0);
            break;
        }
        case 4: {  // *(&v) = expression, a fusable store through an address
            ScriptValue address = {};
            address.w[0] = uint32_t(pick(kInts));
            address.w[2] = 4;
            code_.op_value(OP_ADDRESS_OF, address, 0);
            code_.bump(1);
            int_expression(pick(2));
            code_.op(pick(2) ? OP_INT_STORE_AT : OP_LONG_STORE_AT);
            break;
        }
        case 5: {  // v = mix(d): a double loaded through its address, pushed
            ScriptValue address = {};
            address.w[0] = uint32_t(kInts + pick(kDoubles));
            address.w[2] = 8;
            code_.pointer_const(host_, 0, 0);
            code_.bump(1);
            code_.op(OP_LOCAL_RESERVE, 1, 1);
            code_.op_value(OP_ADDRESS_OF, address, 0);
            code_.op(OP_DOUBLE_LOAD_AT);
            code_.op(OP_PUSH_ARG, 0, 13);
            code_.int_const(1);
            code_.op(OP_CALL_HOST, 0, 1);
            code_.op(OP_STORE_INT, pick(kInts), 0);
            break;
        }
        default: {  // for (c = 0; c <= limit; c++) { ... }
            int counter = kCounter + (loop_depth - 1);
            code_.int_const(pick(6));
            code_.op(OP_STORE_INT, kLimit, 0);
            code_.int_const(0);
            code_.op(OP_STORE_INT, counter, 0);
            ScriptAssembler::Label top = code_.new_label(), done = code_.new_label();
            code_.bind(top);
            code_.op(OP_LOAD_INT, counter, 0);
            code_.bump(1);
            code_.op(OP_LOAD_INT, kLimit, 0);
            code_.op(OP_LONG_LE);  // long less-or-equal, then jump if zero: a fusable pair
            code_.jump(OP_JZ_INT, done);
            int body = 1 + pick(3);
            for (int i = 0; i < body; i++)
                statement(loop_depth - 1);
            code_.op(OP_LOAD_INT, counter, 0);
            code_.op(OP_INT_ADD_IMM, 1);
            code_.op(OP_STORE_INT, counter, 0);
            code_.jump(OP_JUMP, top);
            code_.bind(done);
            break;
        }
        }
    }

    std::mt19937 rng_;
    ScriptAssembler &code_;
    uint32_t host_;
};

struct Outcome {
    ScriptValue result;
    ScriptValue cells[kCells];
    std::string messages;
    VmStatus status;
};

}  // namespace

class FuseTest : public VmFixture {
protected:
    void reset_cells() {
        environment->globals_in_use = kCells;
        for (int i = 0; i < kCells; i++) {
            environment->global_cells[i].value = ScriptValue{};
            if (i < kInts)
                environment->global_cells[i].value.i[0] = i * 3 - 7;
            else if (i < kInts + kDoubles)
                environment->global_cells[i].value.d = 0.5 * i;
        }
        environment->global_cells[kPointer].value.w[0] = script_space_address(&environment->global_cells[0]);
    }

    Outcome run_outcome(ScriptAssembler &code) {
        reset_cells();
        messages().clear();
        Outcome outcome;
        outcome.result = run(code);
        outcome.status = vm_last_status();
        outcome.messages = messages();
        for (int i = 0; i < kCells; i++)
            outcome.cells[i] = environment->global_cells[i].value;
        return outcome;
    }

    static int count_opcode(const CodeRecord &record, int opcode) {
        int n = 0;
        for (int32_t i = 0; i < record.count; i++)
            n += record.instructions[i].opcode == opcode;
        return n;
    }
};

TEST_F(FuseTest, BumpConstantOperatorBecomesOneMode3Instruction) {
    ScriptAssembler code;
    code.int_const(10);
    code.bump(1);
    code.int_const(5);
    code.op(OP_INT_ADD);
    code.halt();
    fuse_code(code.finish().instructions, code.record().count);
    EXPECT_EQ(code.record().instructions[1].opcode, OP_FUSED_IMM3_FIRST);  // int add comes first
    EXPECT_EQ(code.record().instructions[1].value.i[0], 5);
    EXPECT_EQ(code.record().instructions[2].opcode, OP_REMOVED);
    EXPECT_EQ(code.record().instructions[3].opcode, OP_REMOVED);
    EXPECT_EQ(run(code).i[0], 15);
}

TEST_F(FuseTest, ConstantOperatorWithoutBumpBecomesMode2) {
    ScriptAssembler code;
    code.int_const(10);
    code.bump(1);
    code.int_const(99);  // the cell the constant overwrites
    code.int_const(5);
    code.op(OP_INT_ADD);
    code.halt();
    fuse_code(code.finish().instructions, code.record().count);
    EXPECT_EQ(code.record().instructions[3].opcode, OP_FUSED_IMM2_FIRST);  // int add comes first
    EXPECT_EQ(code.record().instructions[3].value.i[0], 5);
    EXPECT_EQ(code.record().instructions[4].opcode, OP_REMOVED);
    EXPECT_EQ(run(code).i[0], 15);
}

TEST_F(FuseTest, SequencesOutsideTheTablesStay) {
    struct StayCase {
        const char *name;
        std::vector<std::pair<int, int32_t>> code;
    };
    const StayCase cases[] = {
        {"constant then variable store", {{OP_INT_CONST, 5}, {OP_STORE_INT, 0}}},
        {"bump then variable load", {{OP_BUMP, 1}, {OP_LOAD_INT, 0}}},
        {"bump of two, constant, operator", {{OP_INT_CONST, 1}, {OP_BUMP, 2}, {OP_INT_CONST, 5},
        {OP_BUMP, -1}, {OP_INT_ADD, 0}}},
    };
    for (const StayCase &c : cases) {
        ScriptAssembler code;
        for (auto [opcode, value] : c.code)
            code.op(opcode, value);
        code.halt();
        CodeRecord &record = code.finish();
        std::vector<uint16_t> before;
        for (int32_t i = 0; i < record.count; i++)
            before.push_back(record.instructions[i].opcode);
        for (int32_t i = 0; i < record.count; i++)
            fuse_immediate_pass(record.instructions, record.count, i, 3);
        if (std::string(c.name) != "bump of two, constant, operator") {
            for (int32_t i = 0; i < record.count; i++)
                fuse_immediate_pass(record.instructions, record.count, i, 2);
        }
        for (int32_t i = 0; i < record.count; i++)
            EXPECT_EQ(record.instructions[i].opcode, before[size_t(i)]) << c.name << " slot " << i;
    }
}

TEST_F(FuseTest, TheSevenPairsFuse) {
    struct PairCase {
        int first, second, fused;
    };
    const PairCase pairs[] = {
        {OP_BUMP, OP_LONG_CONST, OP_FUSED_BUMP_LONG_CONST},
        {OP_LOAD_UNSAFE_PTR, OP_LONG_LOAD_AT, OP_FUSED_LOAD_PTR_LOAD},
        {OP_LONG_LE, OP_JZ_INT, OP_FUSED_LONG_LE_JZ},
        {OP_LOAD_UNSAFE_PTR, OP_BUMP, OP_FUSED_LOAD_PTR_BUMP},
        {OP_BUMP, OP_INT_CONST, OP_FUSED_BUMP_INT_CONST},
        {OP_DOUBLE_LOAD_AT, OP_PUSH_ARG, OP_FUSED_LOAD_DOUBLE_PUSH},
        {OP_LOAD_INT, OP_BUMP, OP_FUSED_LOAD_INT_BUMP},
    };
    for (const PairCase &p : pairs) {
        ScriptAssembler code;
        code.op(p.first, p.first == OP_BUMP ? 3 : 0);
        code.op(p.second, p.second == OP_BUMP ? 2 : p.second == OP_JZ_INT ? 1 : 0);
        code.halt();
        fuse_code(code.finish().instructions, code.record().count);
        EXPECT_EQ(code.record().instructions[0].opcode, p.fused) << p.first << " " << p.second;
        EXPECT_EQ(code.record().instructions[1].opcode, OP_REMOVED) << p.first << " " << p.second;
    }
}

TEST_F(FuseTest, FusedCompareAndJumpTakesTheOffsetOfItsSecondSlot) {
    for (int32_t a : {3, 9}) {
        ScriptAssembler code;
        ScriptAssembler::Label greater = code.new_label();
        code.op(OP_LONG_CONST, a);
        code.bump(1);
        code.op(OP_LOAD_INT, 0, 0);  // 5
        code.op(OP_LONG_LE);
        code.jump(OP_JZ_INT, greater);
        code.int_const(1);
        code.halt();
        code.bind(greater);
        code.int_const(2);
        code.halt();
        environment->globals_in_use = 1;
        environment->global_cells[0].value.i[0] = 5;
        fuse_code(code.finish().instructions, code.record().count);
        ASSERT_EQ(code.record().instructions[3].opcode, OP_FUSED_LONG_LE_JZ);
        EXPECT_EQ(run(code).i[0], a <= 5 ? 1 : 2);
    }
}

TEST_F(FuseTest, AJumpIntoASequenceKeepsItApart) {
    // x + (c ? y : 2): the add after the constant 2 is where the then branch joins.
    for (int32_t c : {0, 1}) {
        ScriptAssembler code;
        ScriptAssembler::Label other = code.new_label(), join = code.new_label();
        code.int_const(40);
        code.bump(1);
        code.int_const(c);
        code.jump(OP_JZ_INT, other);
        code.int_const(7);
        code.jump(OP_JUMP, join);
        code.bind(other);
        code.int_const(2);
        code.bind(join);
        code.op(OP_INT_ADD);
        code.halt();
        fuse_code(code.finish().instructions, code.record().count);
        EXPECT_EQ(count_opcode(code.record(), OP_INT_ADD), 1);
        EXPECT_EQ(count_opcode(code.record(), OP_FUSED_IMM2_FIRST), 0);
        EXPECT_EQ(run(code).i[0], c ? 47 : 42);
    }
}

TEST_F(FuseTest, BumpVariableOperatorBecomesTheVariableForm) {
    struct VariableCase {
        int op;
        bool fuses;  // the operator reads word 0 of its right operand alone
    };
    const VariableCase cases[] = {
        {OP_INT_ADD, true}, {OP_UNSIGNED_SHR, true}, {OP_LONG_LT, true}, {OP_INT_REM, true},
        {OP_PTR_ADD, true}, {OP_ULONG_GE, true},
        {OP_DOUBLE_ADD, false}, {OP_INT_STORE_AT, false}, {OP_STORE_CHAR_AT, false},
    };
    for (const VariableCase &c : cases) {
        ScriptValue results[2];
        for (int fused = 0; fused < 2; fused++) {
            ScriptAssembler code;
            code.int_const(40);
            code.bump(1);
            code.op(OP_LOAD_INT, 4, 0);  // 5
            code.op(c.op);
            code.halt();
            CodeRecord &record = code.finish();
            if (fused) {
                fuse_code(record.instructions, record.count);
                EXPECT_EQ(record.instructions[1].opcode, c.fuses ? fuse_cell_operator_code(c.op) : OP_BUMP)
                    << c.op;
                EXPECT_EQ(record.instructions[3].opcode, c.fuses ? OP_REMOVED : c.op) << c.op;
            }
            if (c.op == OP_INT_STORE_AT || c.op == OP_STORE_CHAR_AT)
                continue;  // stores through address 40 are refused either way
            Outcome outcome = run_outcome(code);
            ASSERT_EQ(outcome.status, VM_DONE) << c.op << ": " << outcome.messages;
            results[fused] = outcome.result;
        }
        EXPECT_EQ(std::memcmp(&results[0], &results[1], 12), 0) << c.op;
    }
}

TEST_F(FuseTest, APointerConstantIndexedByAVariableRunsItsAddInPlace) {
    for (int fused = 0; fused < 2; fused++) {
        ScriptAssembler code;
        ScriptValue pointer{};
        pointer.w[0] = 1000;
        pointer.w[1] = 1000;
        pointer.w[2] = 2000;
        code.op_value(OP_PTR_CONST, pointer);
        code.bump(1);
        code.op(OP_LOAD_INT, 6, 0);  // 11
        code.op(OP_PTR_ADD);
        code.halt();
        CodeRecord &record = code.finish();
        if (fused) {
            fuse_code(record.instructions, record.count);
            EXPECT_EQ(record.instructions[0].opcode, OP_FUSED_CONST_INDEX);
            EXPECT_EQ(record.instructions[1].opcode, fuse_cell_operator_code(OP_PTR_ADD));
        }
        Outcome outcome = run_outcome(code);
        ASSERT_EQ(outcome.status, VM_DONE) << outcome.messages;
        EXPECT_EQ(outcome.result.w[0], 1011u);
        EXPECT_EQ(outcome.result.w[1], 1000u);
        EXPECT_EQ(outcome.result.w[2], 2000u);
    }
}

// A counting loop in the compiler's shape: the condition, entered by a jump,
// reloads the counter just stored and branches on a comparison with a
// variable; both branch kinds.
TEST_F(FuseTest, AStoreBeforeAJumpTargetAndACompareBeforeABranchKeepTheirMeaning) {
    for (int branch : {OP_JNZ_INT, OP_JZ_INT}) {
        for (int fused = 0; fused < 2; fused++) {
            ScriptAssembler code;
            ScriptAssembler::Label body = code.new_label(), condition = code.new_label();
            code.int_const(0);
            code.op(OP_STORE_INT, 0, 0);
            code.jump(OP_JUMP, condition);
            code.bind(body);
            code.op(OP_LOAD_INT, 1, 0);  // cell 1 = cell 1 + 3
            code.bump(1);
            code.int_const(3);
            code.op(OP_INT_ADD);
            code.op(OP_STORE_INT, 1, 0);
            code.op(OP_LOAD_INT, 0, 0);  // cell 0 = cell 0 + 1
            code.bump(1);
            code.int_const(1);
            code.op(OP_INT_ADD);
            code.op(OP_STORE_INT, 0, 0);
            code.bind(condition);
            code.op(OP_LOAD_INT, 0, 0);
            code.bump(1);
            code.op(OP_LOAD_INT, 6, 0);  // 11
            code.op(branch == OP_JNZ_INT ? OP_INT_LT : OP_INT_GE);
            code.jump(branch, body);
            code.op(OP_LOAD_INT, 1, 0);
            code.halt();
            CodeRecord &record = code.finish();
            if (fused) {
                fuse_code(record.instructions, record.count);
                EXPECT_EQ(count_opcode(record, OP_FUSED_STORE_LOAD), 2);  // not the one before the jump
                // The load behind the first store stays in place for it to
                // run; the condition, entered by the jump at its first slot,
                // becomes one compare-and-branch.
                EXPECT_EQ(count_opcode(record, OP_LOAD_INT), 1);
                EXPECT_EQ(count_opcode(record, OP_FUSED_LOAD_OPERATE), 0);
                EXPECT_EQ(count_opcode(record, OP_FUSED_COMPARE_VV_FIRST + (branch == OP_JNZ_INT ? 0 : 3)), 1);
            }
            Outcome outcome = run_outcome(code);
            ASSERT_EQ(outcome.status, VM_DONE) << outcome.messages;
            EXPECT_EQ(outcome.result.i[0], -4 + 11 * 3) << branch << " " << fused;
            EXPECT_EQ(outcome.cells[0].i[0], 11) << branch << " " << fused;
        }
    }
}

TEST_F(FuseTest, ALoadBeforeAnAddOrComparisonWithAVariableRunsItInPlace) {
    struct LoadCase {
        int op, branch;
        int32_t expected;  // cell 6 (11) op cell 4 (5), or the branch's pick
    };
    const LoadCase cases[] = {
        {OP_INT_ADD, 0, 16}, {OP_INT_LT, 0, 0}, {OP_INT_LE, OP_JZ_INT, 2}, {OP_INT_LT, OP_JNZ_INT, 2},
        {OP_INT_SUB, 0, 6},  // no pair: the load runs alone
    };
    for (const LoadCase &c : cases) {
        for (int fused = 0; fused < 2; fused++) {
            ScriptAssembler code;
            ScriptAssembler::Label taken = code.new_label();
            code.op(OP_LOAD_INT, 6, 0);
            code.bump(1);
            code.op(OP_LOAD_INT, 4, 0);
            code.op(c.op);
            if (c.branch != 0) {
                code.jump(c.branch, taken);
                code.int_const(c.branch == OP_JZ_INT ? 1 : 2);
                code.halt();
                code.bind(taken);
                code.int_const(c.branch == OP_JZ_INT ? 2 : 1);
            }
            code.halt();
            CodeRecord &record = code.finish();
            if (fused) {
                fuse_code(record.instructions, record.count);
                bool pairs = c.op != OP_INT_SUB;
                if (c.branch != 0) {  // with the branch: one compare-and-branch
                    EXPECT_EQ(record.instructions[0].opcode,
                              OP_FUSED_COMPARE_VV_FIRST + (c.op == OP_INT_LT ? 0 : 1)) << c.op;
                    EXPECT_EQ(record.instructions[1].opcode, OP_REMOVED) << c.op;
                } else {
                    EXPECT_EQ(record.instructions[0].opcode, pairs ? OP_FUSED_LOAD_OPERATE : OP_LOAD_INT) << c.op;
                    EXPECT_EQ(record.instructions[1].opcode, fuse_cell_operator_code(c.op)) << c.op;
                }
            }
            Outcome outcome = run_outcome(code);
            ASSERT_EQ(outcome.status, VM_DONE) << outcome.messages;
            EXPECT_EQ(outcome.result.i[0], c.expected) << c.op << " " << c.branch << " " << fused;
        }
    }
}

TEST_F(FuseTest, RandomProgramsGiveTheSameResultsFusedAndUnfused) {
    uint32_t host = script_define_builtin("mix", mix_argument);
    int fused_instructions = 0;
    for (uint32_t seed = 1; seed <= 300; seed++) {
        bool loops = seed % 2 == 0;
        ScriptAssembler plain, fused;
        ProgramGenerator(seed, plain, host).program(loops);
        ProgramGenerator(seed, fused, host).program(loops);
        CodeRecord &record = fused.finish();
        fuse_code(record.instructions, record.count);
        for (int32_t i = 0; i < record.count; i++)
            fused_instructions += record.instructions[i].opcode >= OP_FUSED_FIRST;
        Outcome a = run_outcome(plain);
        Outcome b = run_outcome(fused);
        ASSERT_EQ(a.status, VM_DONE) << "seed " << seed << ": " << a.messages;
        EXPECT_EQ(b.status, a.status) << "seed " << seed;
        EXPECT_EQ(a.result.w[0], b.result.w[0]) << "seed " << seed;
        EXPECT_EQ(a.messages, b.messages) << "seed " << seed;
        for (int i = 0; i < kCells; i++)
            EXPECT_EQ(std::memcmp(&a.cells[i], &b.cells[i], 8), 0) << "seed " << seed << " cell " << i;
    }
    EXPECT_GT(fused_instructions, 1000);  // the programs do exercise the pass
}

// The longer sequences of compiled code, each in its smallest form: folded
// into the expected instruction, with the result and every cell the plain
// code leaves. Cell 15 points at cell 8 (doubles 8..11, 32 bytes apart) or
// cell 0 (ints); member offsets step from cell to cell.
TEST_F(FuseTest, LongerSequencesFoldAndKeepTheirResults) {
    uint32_t host = script_define_builtin("mix", mix_argument);
    uint32_t fib = script_declare_function("fused_fib");
    ScriptAssembler fib_body;
    assemble_fib(fib_body, fib);
    ASSERT_TRUE(script_define_function(fib, fib_body));
    auto member = [](ScriptAssembler &code, int32_t offset) {
        code.op(OP_LOAD_SAFE_PTR, kPointer, 0);
        code.bump(1);
        code.int_const(offset);
        code.op(OP_PTR_ADD);
    };
    auto host_call = [&](ScriptAssembler &code, auto argument) {
        code.pointer_const(host, 0, 0);
        code.bump(1);
        code.op(OP_LOCAL_RESERVE, 1, 1);
        argument();
        code.int_const(1);
        code.op(OP_CALL_HOST, 0, 1);
    };
    // The global cells as an array of 32-byte elements, element cell 3 (2).
    auto array_element = [&](ScriptAssembler &code) {
        uint32_t cells = script_space_address(&environment->global_cells[0]);
        code.pointer_const(cells, cells, cells + kCells * sizeof(ValueCell));
        code.bump(1);
        code.op(OP_LOAD_INT, 3, 0);
        code.op(OP_SCALED_STEP, sizeof(ValueCell));
    };
    struct SequenceCase {
        const char *name;
        int fused;            // an opcode the fused code holds
        bool doubles;         // cell 15 points at the doubles
        std::function<void(ScriptAssembler &)> build;
    };
    const SequenceCase cases[] = {
        {"variable minus constant", fuse_cell_immediate_code(OP_INT_SUB), false,
         [](ScriptAssembler &c) { c.op(OP_LOAD_INT, 2, 0); c.bump(1); c.int_const(5); c.op(OP_INT_SUB); }},
        {"double variable times constant, pushed", fuse_cell_immediate_code(OP_DOUBLE_MUL), false,
         [&](ScriptAssembler &c) {
             host_call(c, [&] { c.op(OP_LOAD_DOUBLE, 9, 0); c.bump(1); c.double_const(2.5);
                                c.op(OP_DOUBLE_MUL); c.op(OP_PUSH_ARG, 0, 13); });
         }},
        {"host call set-up and count", OP_FUSED_CONST_CALL_HOST, false,
         [&](ScriptAssembler &c) { host_call(c, [&] { c.op(OP_LOAD_DOUBLE, 10, 0); c.op(OP_PUSH_ARG, 0, 12); }); }},
        {"script call behind a bump", OP_FUSED_BUMP_CALL_SETUP, false,
         [&](ScriptAssembler &c) {
             c.int_const(3);
             c.bump(1);
             c.pointer_const(fib, 0, 0);
             c.bump(1);
             c.op(OP_LOCAL_RESERVE, 1, 1);
             c.op(OP_LOAD_INT, 6, 0);
             c.op(OP_PUSH_ARG, 0, 6);
             c.int_const(1);
             c.op(OP_CALL, 0, 1);
             c.op(OP_INT_ADD);
         }},
        {"double member", OP_FUSED_FIELD_DOUBLE, true,
         [&](ScriptAssembler &c) { member(c, 32); c.op(OP_DOUBLE_LOAD_AT); }},
        {"double pointee", OP_FUSED_POINTEE_DOUBLE, true,
         [](ScriptAssembler &c) { c.op(OP_LOAD_SAFE_PTR, kPointer, 0); c.op(OP_DOUBLE_LOAD_AT); }},
        {"word member", OP_FUSED_FIELD_WORD, false,
         [&](ScriptAssembler &c) { member(c, 64); c.op(OP_INT_LOAD_AT); }},
        {"word pointee", OP_FUSED_POINTEE_WORD, false,
         [](ScriptAssembler &c) { c.op(OP_LOAD_SAFE_PTR, kPointer, 0); c.op(OP_LONG_LOAD_AT); }},
        {"member address", OP_FUSED_FIELD_ADDRESS, true,
         [&](ScriptAssembler &c) { member(c, 32); c.bump(1); c.double_const(2.5); c.op(OP_DOUBLE_STORE_AT); }},
        {"member updated by a product", OP_FUSED_FIELD_UPDATE_DOUBLE, true,
         [&](ScriptAssembler &c) {
             member(c, 64);
             c.op(OP_DUP, 1);
             c.op(OP_DOUBLE_LOAD_AT);
             c.bump(1);
             c.op(OP_LOAD_DOUBLE, 8, 0);
             c.bump(1);
             c.op(OP_LOAD_DOUBLE, 9, 0);
             c.op(OP_DOUBLE_MUL);
             c.op(OP_DOUBLE_SUB);
             c.op(OP_DOUBLE_STORE_AT);
         }},
        {"member as a right operand, stored", OP_FUSED_BUMP_FIELD_DOUBLE, true,
         [&](ScriptAssembler &c) {
             c.op(OP_LOAD_DOUBLE, 10, 0);
             c.bump(1);
             member(c, 32);
             c.op(OP_DOUBLE_LOAD_AT);
             c.op(OP_DOUBLE_DIV);
             c.op(OP_STORE_DOUBLE, 11, 0);
         }},
        {"pointee as a right operand", OP_FUSED_BUMP_POINTEE_DOUBLE, true,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_DOUBLE, 10, 0);
             c.bump(1);
             c.op(OP_LOAD_SAFE_PTR, kPointer, 0);
             c.op(OP_DOUBLE_LOAD_AT);
             c.op(OP_DOUBLE_ADD);
         }},
        {"two double variables", OP_FUSED_DOUBLE_VV_FIRST + 2, false,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_DOUBLE, 8, 0); c.bump(1); c.op(OP_LOAD_DOUBLE, 9, 0); c.op(OP_DOUBLE_DIV);
             c.op(OP_STORE_DOUBLE, 10, 0);
         }},
        {"a variable plus a product of two", OP_FUSED_BUMP_DOUBLE_VV_FIRST + 3, false,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_DOUBLE, 8, 0); c.bump(1); c.op(OP_LOAD_DOUBLE, 9, 0); c.bump(1);
             c.op(OP_LOAD_DOUBLE, 10, 0); c.op(OP_DOUBLE_MUL); c.op(OP_DOUBLE_ADD);
             c.op(OP_STORE_DOUBLE, 11, 0);
         }},
        {"a double variable behind a bump", OP_FUSED_BUMP_LOAD_DOUBLE, false,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_DOUBLE, 8, 0); c.bump(1); c.op(OP_LOAD_DOUBLE, 9, 0); c.bump(1);
             c.double_const(2.0); c.op(OP_DOUBLE_MUL); c.op(OP_DOUBLE_ADD); c.op(OP_STORE_DOUBLE, 11, 0);
         }},
        {"x = y - k", OP_FUSED_VAR_ADD_IMM_STORE, false,
         [](ScriptAssembler &c) { c.op(OP_LOAD_INT, 1, 0); c.op(OP_INT_SUB_IMM, 9); c.op(OP_STORE_INT, 2, 0); }},
        {"x = y + z", OP_FUSED_VAR_ADD_VAR_STORE, false,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_INT, 1, 0); c.bump(1); c.op(OP_LOAD_INT, 4, 0); c.op(OP_INT_ADD);
             c.op(OP_STORE_INT, 3, 0);
         }},
        {"a pointer stepped by a variable", OP_FUSED_SCALED_STEP_VAR, false,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_SAFE_PTR, kPointer, 0); c.bump(1); c.op(OP_LOAD_INT, 6, 0);
             c.op(OP_SCALED_STEP, 32); c.op(OP_DOUBLE_LOAD_AT);
         }},
        {"a pointee updated", OP_FUSED_DUP_LOAD_DOUBLE, true,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_SAFE_PTR, kPointer, 0); c.op(OP_DUP, 1); c.op(OP_DOUBLE_LOAD_AT); c.bump(1);
             c.double_const(1.25); c.op(OP_DOUBLE_ADD); c.op(OP_DOUBLE_STORE_AT);
         }},
        {"a variable returned", OP_FUSED_RETURN_WORD_VAR, false,
         [](ScriptAssembler &c) { c.op(OP_LOAD_INT, 3, 0); c.ret(); }},
        {"a sum returned", OP_FUSED_ADD_RETURN, false,
         [](ScriptAssembler &c) {
             c.op(OP_LOAD_LONG, 3, 0); c.bump(1); c.op(OP_LOAD_INT, 4, 0); c.op(OP_INT_NEG); c.op(OP_LONG_ADD);
             c.ret();
         }},
        {"an array element loaded", OP_FUSED_ELEMENT_LOAD_FIRST + 4, false,
         [&](ScriptAssembler &c) { array_element(c); c.op(OP_INT_LOAD_AT); }},
        {"an array element tested", OP_FUSED_ELEMENT_TEST_FIRST + 4, false,
         [&](ScriptAssembler &c) {
             ScriptAssembler::Label nonzero = c.new_label();
             array_element(c);
             c.op(OP_INT_LOAD_AT);
             c.jump(OP_JNZ_INT, nonzero);
             c.int_const(5);
             c.bind(nonzero);
         }},
        {"an array element given a constant", OP_FUSED_ELEMENT_STORE_FIRST + 2, false,
         [&](ScriptAssembler &c) { array_element(c); c.bump(1); c.int_const(99); c.op(OP_INT_STORE_AT); }},
    };
    for (const SequenceCase &c : cases) {
        Outcome outcomes[2];
        for (int fused = 0; fused < 2; fused++) {
            ScriptAssembler code;
            c.build(code);
            code.halt();
            CodeRecord &record = code.finish();
            if (fused) {
                fuse_code(record.instructions, record.count);
                EXPECT_GE(count_opcode(record, c.fused), 1) << c.name;
            }
            reset_cells();
            environment->global_cells[kPointer].value.w[0] =
                script_space_address(&environment->global_cells[c.doubles ? kInts : 0]);
            messages().clear();
            Outcome &outcome = outcomes[fused];
            outcome.result = run(code);
            outcome.status = vm_last_status();
            outcome.messages = messages();
            for (int i = 0; i < kCells; i++)
                outcome.cells[i] = environment->global_cells[i].value;
            ASSERT_EQ(outcome.status, VM_DONE) << c.name << ": " << outcome.messages;
        }
        EXPECT_EQ(std::memcmp(&outcomes[0].result, &outcomes[1].result, 12), 0) << c.name;
        for (int i = 0; i < kCells; i++)
            EXPECT_EQ(std::memcmp(&outcomes[0].cells[i], &outcomes[1].cells[i], 12), 0) << c.name << " cell " << i;
    }
}

// A loop that fills an array with a constant runs as one instruction; here the
// array is the global cells, so its stores land on the loop's own counter
// (cell 12) and limit (cell 14), which every round must read again.
TEST_F(FuseTest, AFillLoopThatStoresIntoItsOwnVariablesKeepsTheirMeaning) {
    Outcome outcomes[2];
    for (int fused = 0; fused < 2; fused++) {
        uint32_t cells = script_space_address(&environment->global_cells[0]);
        ScriptAssembler code;
        ScriptAssembler::Label body = code.new_label(), test = code.new_label();
        code.int_const(0);
        code.op(OP_STORE_INT, kCounter, 0);
        code.jump(OP_JUMP, test);
        code.bind(body);
        code.pointer_const(cells, cells, cells + kCells * sizeof(ValueCell));
        code.bump(1);
        code.op(OP_LOAD_INT, kCounter, 0);
        code.op(OP_SCALED_STEP, sizeof(ValueCell));
        code.bump(1);
        code.int_const(13);
        code.op(OP_INT_STORE_AT);
        code.op(OP_LOAD_INT, kCounter, 0);
        code.op(OP_INT_ADD_IMM, 1);
        code.op(OP_STORE_INT, kCounter, 0);
        code.bind(test);
        code.op(OP_LOAD_INT, kCounter, 0);
        code.bump(1);
        code.op(OP_LOAD_INT, kLimit, 0);
        code.op(OP_INT_LT);
        code.jump(OP_JNZ_INT, body);
        code.halt();
        CodeRecord &record = code.finish();
        if (fused) {
            fuse_code(record.instructions, record.count);
            EXPECT_EQ(count_opcode(record, OP_FUSED_ELEMENT_STORE_FIRST + 2), 1);
            EXPECT_EQ(count_opcode(record, OP_FUSED_VAR_ADD_IMM_STORE), 1);
            EXPECT_EQ(count_opcode(record, OP_FUSED_COMPARE_VV_FIRST), 1);
        }
        reset_cells();
        environment->global_cells[kLimit].value.i[0] = kCells;
        messages().clear();
        outcomes[fused].result = run(code);
        outcomes[fused].status = vm_last_status();
        outcomes[fused].messages = messages();
        for (int i = 0; i < kCells; i++)
            outcomes[fused].cells[i] = environment->global_cells[i].value;
        ASSERT_EQ(outcomes[fused].status, VM_DONE) << outcomes[fused].messages;
    }
    // Cell 12 became 13 and went on to 14, which then became the limit 13.
    EXPECT_EQ(outcomes[0].cells[kCounter].i[0], 15);
    EXPECT_EQ(outcomes[0].cells[kLimit].i[0], 13);
    EXPECT_EQ(std::memcmp(&outcomes[0].result, &outcomes[1].result, 16), 0);
    for (int i = 0; i < kCells; i++)
        EXPECT_EQ(std::memcmp(&outcomes[0].cells[i], &outcomes[1].cells[i], 16), 0) << "cell " << i;
}

// A jump that lands inside a longer sequence keeps it apart.
TEST_F(FuseTest, AJumpIntoALongerSequenceKeepsItApart) {
    for (int inside : {1, 2}) {
        ScriptAssembler code;
        ScriptAssembler::Label skip = code.new_label();
        code.int_const(0);
        code.jump(OP_JZ_INT, skip);
        if (inside == 1) {  // onto the load through the member's address
            code.op(OP_LOAD_SAFE_PTR, kPointer, 0);
            code.bump(1);
            code.int_const(32);
            code.op(OP_PTR_ADD);
            code.bind(skip);
            code.op(OP_DOUBLE_LOAD_AT);
        } else {  // onto the store of x = y + k
            code.op(OP_LOAD_INT, 1, 0);
            code.op(OP_INT_ADD_IMM, 9);
            code.bind(skip);
            code.op(OP_STORE_INT, 2, 0);
        }
        code.halt();
        CodeRecord &record = code.finish();
        fuse_code(record.instructions, record.count);
        EXPECT_EQ(count_opcode(record, inside == 1 ? OP_FUSED_FIELD_DOUBLE : OP_FUSED_VAR_ADD_IMM_STORE), 0);
        EXPECT_EQ(count_opcode(record, inside == 1 ? OP_DOUBLE_LOAD_AT : OP_STORE_INT), 1);
    }
}
