// Arithmetic of the machine: every two-operand operator of every family, run
// plain and in both fused forms, against results computed with 32-bit
// wrap-around; one-operand members and conversions; jumps and switches.
#include "VmFixture.h"

#include "interpreter/machine/fuse.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

struct IntCase {
    int opcode;
    int constant;  // constant load of the family
    int32_t a, b, expected;
    bool division_by_zero;
};

const IntCase kIntCases[] = {
    // int
    {475, 471, kMax, 1, kMin, false},
    {476, 471, kMin, 1, kMax, false},
    {478, 471, 65536, 65536, 0, false},
    {478, 471, kMax, 2, -2, false},
    {477, 471, 7, -2, -3, false},
    {477, 471, kMin, -1, kMin, false},
    {477, 471, 5, 0, 5, true},
    {491, 471, 7, -2, 1, false},
    {491, 471, -7, 2, -1, false},
    {491, 471, kMin, -1, 0, false},
    {491, 471, 5, 0, 5, true},
    {492, 471, 1, 31, kMin, false},
    {492, 471, 1, 32, 0, false},
    {492, 471, 1, 0x120, 0, false},  // low 8 bits: 32
    {492, 471, 1, 0x101, 2, false},  // low 8 bits: 1
    {493, 471, -8, 40, -1, false},
    {493, 471, -8, 1, -4, false},
    {493, 471, 8, 32, 0, false},
    {479, 471, -1, 1, 1, false},
    {480, 471, 2, 2, 1, false},
    {481, 471, 3, 4, 0, false},
    {482, 471, 3, 4, 1, false},
    {483, 471, -1, 1, 0, false},
    {484, 471, kMin, kMax, 0, false},
    {485, 471, 0, 0, 0, false},
    {485, 471, 0, 5, 1, false},
    {488, 471, 0x0FF0, 0x00FF, 0x00F0, false},
    {489, 471, 0x0F00, 0x00F0, 0x0FF0, false},
    {490, 471, 0x0FF0, 0x00FF, 0x0F0F, false},
    // unsigned
    {507, 503, -1, 1, 0, false},
    {509, 503, -1, 2, kMax, false},
    {509, 503, 9, 0, 9, true},
    {522, 503, -1, 10, 5, false},
    {522, 503, 9, 0, 9, true},
    {524, 503, kMin, 31, 1, false},
    {524, 503, kMin, 32, 0, false},
    {523, 503, 3, 33, 0, false},
    {511, 503, -1, 1, 0, false},
    {515, 503, -1, 1, 1, false},
    {519, 503, 6, 3, 2, false},
    {520, 503, 6, 3, 7, false},
    {521, 503, 6, 3, 5, false},
    {517, 503, 0, 0, 0, false},
    // long (signed, 32 bits)
    {537, 533, kMax, 1, kMin, false},
    {539, 533, kMin, -1, kMin, false},
    {539, 533, 5, 0, 5, true},
    {553, 533, kMin, -1, 0, false},
    {541, 533, -1, 0, 1, false},
    {555, 533, -8, 200, -1, false},
    // unsigned long
    {570, 564, -2, 2, kMax, false},
    {570, 564, 5, 0, 5, true},
    {572, 564, -1, 0, 0, false},
    {585, 564, -1, 28, 15, false},
    // long long: word 0 as 32-bit signed
    {598, 594, kMax, 1, kMin, false},
    {600, 594, kMin, -1, kMin, false},
    {600, 594, 5, 0, 5, true},
    {614, 594, -7, 2, -1, false},
    {616, 594, -8, 40, -1, false},
    {602, 594, -1, 0, 1, false},
    // pointer: addresses compare unsigned, add and subtract integers
    {628, 627, 0x1000, 8, 0x1008, false},
    {631, 627, 0x1008, 0x1000, 8, false},
    {633, 627, 0x10, -16, 1, false},
    {639, 627, 0, 0, 0, false},
};

// a, bump 1, b, operator, halt.
void build_binary(ScriptAssembler &code, int constant, const ScriptValue &a, const ScriptValue &b,
                  int opcode) {
    code.op_value(constant, a);
    code.bump(1);
    code.op_value(constant, b);
    code.op(opcode);
    code.halt();
}

ScriptValue word(int32_t value) { return words(uint32_t(value)); }

enum Form { PLAIN, MODE3, MODE2 };
const char *const kFormNames[] = {"plain", "mode 3", "mode 2"};

void apply_form(CodeRecord &record, Form form) {
    if (form != PLAIN)
        fuse_immediate_pass(record.instructions, record.count, 3, form == MODE3 ? 3 : 2);
}

}  // namespace

class VmArithmeticTest : public VmFixture {};

TEST_F(VmArithmeticTest, TwoOperandIntegerOperatorsInEveryForm) {
    for (const IntCase &c : kIntCases) {
        for (Form form : {PLAIN, MODE3, MODE2}) {
            ScriptAssembler code;
            build_binary(code, c.constant, word(c.a), word(c.b), c.opcode);
            apply_form(code.finish(), form);
            if (form != PLAIN) {
                ASSERT_EQ(code.record().instructions[3].opcode, OP_REMOVED) << c.opcode;
            }
            messages().clear();
            ScriptValue result = run(code);
            EXPECT_EQ(result.i[0], c.expected)
                << "opcode " << c.opcode << " " << c.a << ", " << c.b << " (" << kFormNames[form] << ")";
            EXPECT_EQ(count_of(messages(), "Illegal division by zero"), c.division_by_zero ? 1 : 0)
                << "opcode " << c.opcode << " (" << kFormNames[form] << ")";
            EXPECT_EQ(vm_last_status(), VM_DONE);
        }
    }
}

TEST_F(VmArithmeticTest, TwoOperandDoubleOperatorsInEveryForm) {
    struct DoubleCase {
        int opcode;
        double a, b;
        double expected;      // for arithmetic
        int32_t truth;        // for comparisons (-1: arithmetic)
        bool division_by_zero;
    };
    const DoubleCase cases[] = {
        {451, 1.5, 2.25, 3.75, -1, false},
        {452, 1.5, 2.25, -0.75, -1, false},
        {454, 1.5, -2.0, -3.0, -1, false},
        {453, 1.0, 4.0, 0.25, -1, false},
        {453, 7.5, 0.0, 7.5, -1, true},
        {455, -1.0, 1.0, 0, 1, false},
        {456, 1.0, 1.0, 0, 1, false},
        {457, 0.1, 0.2, 0, 0, false},
        {458, 0.1, 0.2, 0, 1, false},
        {459, 2.0, 1.0, 0, 1, false},
        {460, 1.0, 2.0, 0, 0, false},
        {461, 0.0, 0.0, 0, 0, false},
        {461, 0.0, 0.5, 0, 1, false},
    };
    for (const DoubleCase &c : cases) {
        for (Form form : {PLAIN, MODE3, MODE2}) {
            ScriptAssembler code;
            build_binary(code, OP_DOUBLE_CONST, real(c.a), real(c.b), c.opcode);
            apply_form(code.finish(), form);
            messages().clear();
            ScriptValue result = run(code);
            if (c.truth < 0) {
                EXPECT_EQ(result.d, c.expected) << c.opcode << " (" << kFormNames[form] << ")";
            } else {
                EXPECT_EQ(result.i[0], c.truth) << c.opcode << " (" << kFormNames[form] << ")";
            }
            EXPECT_EQ(count_of(messages(), "Illegal division by zero"), c.division_by_zero ? 1 : 0);
        }
    }
}

TEST_F(VmArithmeticTest, LongLongComputesOnWordZeroOnly) {
    ScriptValue big = {};  // 0x100000000
    big.w[1] = 1;
    ScriptAssembler code;
    code.op_value(OP_CONST16, big);
    code.bump(1);
    code.op(OP_LLONG_CONST, 1);
    code.op(598);
    code.halt();
    EXPECT_EQ(run(code).w[0], 1u);
}

TEST_F(VmArithmeticTest, OneOperandMembersAndConversions) {
    struct UnaryCase {
        int opcode;
        ScriptValue in;
        uint32_t expected_word;
        double expected_double;  // NAN: compare the word
    };
    float narrowed = static_cast<float>(0.1);
    uint32_t narrowed_bits;
    std::memcpy(&narrowed_bits, &narrowed, 4);
    const UnaryCase cases[] = {
        {474, word(kMin), uint32_t(kMin), NAN},
        {474, word(5), uint32_t(-5), NAN},
        {486, word(-7), 1, NAN},
        {487, word(0), 1, NAN},
        {494, word(0), 0xFFFFFFFFu, NAN},
        {495, word(0x1234), 0x34, NAN},
        {496, word(0x12345678), 0x5678, NAN},
        {497, word(42), 42, NAN},
        {469, word(kMax), uint32_t(kMax), NAN},  // add value (0 here)
        {498, word(-3), 0, -3.0},
        {528, word(-1), 0, 4294967295.0},
        {560, word(-3), 0, -3.0},
        {590, word(-1), 0, 4294967295.0},
        {622, word(-3), 0, -3.0},
        {518, word(9), 0, NAN},
        {525, word(0), 0xFFFFFFFFu, NAN},
        {465, real(3.9), 3, NAN},
        {465, real(-3.9), uint32_t(-3), NAN},
        {466, real(3e9), 3000000000u, NAN},
        {467, real(1e20), 0xFFFFFFFFu, NAN},
        {465, real(-1e20), 0x80000000u, NAN},
        {465, real(NAN), 0, NAN},
        {468, real(0.1), narrowed_bits, NAN},
        {450, real(2.5), 0, -2.5},
        {462, real(0.5), 1, NAN},
        {463, real(0.0), 1, NAN},
        {647, word(1), 255, NAN},
        {640, word(0x1000), 1, NAN},
        {641, word(0x1000), 0, NAN},
    };
    for (const UnaryCase &c : cases) {
        ScriptAssembler code;
        code.op_value(OP_CONST16, c.in);
        code.op(c.opcode);
        code.halt();
        ScriptValue result = run(code);
        if (std::isnan(c.expected_double)) {
            EXPECT_EQ(result.w[0], c.expected_word) << "opcode " << c.opcode;
        } else {
            EXPECT_EQ(result.d, c.expected_double) << "opcode " << c.opcode;
        }
    }
}

TEST_F(VmArithmeticTest, ImmediateAddAndSubtract) {
    ScriptAssembler code;
    code.int_const(10);
    code.op(OP_INT_BASE + 0, 5);     // + 5
    code.op(OP_INT_BASE + 1, 20);    // - 20
    code.halt();
    EXPECT_EQ(run(code).i[0], -5);

    ScriptAssembler real_code;
    real_code.double_const(0.5);
    real_code.op(445, 2);  // + 2.0
    real_code.op(446, 5);  // - 5.0
    real_code.halt();
    EXPECT_EQ(run(real_code).d, -2.5);
}

TEST_F(VmArithmeticTest, ConditionalJumpsLeaveTruthValues) {
    // For each jump kind: the value it tests, whether it jumps, the value left.
    struct JumpCase {
        int opcode;
        ScriptValue value;
        bool jumps;
        int32_t left;
    };
    const JumpCase cases[] = {
        {406, word(0), true, 0},    {406, word(7), false, 1},   {408, real(0.0), true, 0},
        {408, real(-0.5), false, 1}, {409, word(0), true, 0},   {410, word(3), false, 1},
        {411, word(7), true, 1},    {411, word(0), false, 0},   {413, real(2.0), true, 1},
        {413, real(0.0), false, 0}, {415, word(0), false, 0},   {414, word(9), true, 1},
    };
    for (const JumpCase &c : cases) {
        ScriptAssembler code;
        ScriptAssembler::Label taken = code.new_label();
        code.op_value(OP_CONST16, c.value);
        code.jump(c.opcode, taken);
        code.bump(1);
        code.int_const(100);  // not jumped: 100 in the cell above
        code.halt();
        code.bind(taken);
        code.bump(1);
        code.int_const(200);
        code.halt();
        EXPECT_EQ(run(code).i[0], c.jumps ? 200 : 100) << c.opcode;
        ScriptAssembler probe;  // the tested cell keeps the truth value
        ScriptAssembler::Label over = probe.new_label();
        probe.op_value(OP_CONST16, c.value);
        probe.jump(c.opcode, over);
        probe.bind(over);
        probe.halt();
        EXPECT_EQ(run(probe).i[0], c.left) << c.opcode;
    }
}

TEST_F(VmArithmeticTest, SwitchTakesTheMatchingCaseOrTheDefault) {
    for (int32_t key : {1, 5, 9, -3}) {
        ScriptAssembler code;
        ScriptAssembler::Label one = code.new_label(), five = code.new_label(), other = code.new_label();
        code.int_const(key);
        code.switch_on({{1, one}, {5, five}}, other);
        code.bind(one);
        code.int_const(10);
        code.halt();
        code.bind(five);
        code.int_const(50);
        code.halt();
        code.bind(other);
        code.int_const(-1);
        code.halt();
        EXPECT_EQ(run(code).i[0], key == 1 ? 10 : key == 5 ? 50 : -1) << key;
    }
}

TEST_F(VmArithmeticTest, LoopWithBackwardJumpSumsToTheExpectedValue) {
    // Locals s (0) and i (1): while (i < 100) { s += i; i++; } then s.
    ScriptAssembler code;
    ScriptAssembler::Label loop = code.new_label(), done = code.new_label();
    code.op(OP_LOCAL_RESERVE, 2, 0);
    code.int_const(0);
    code.op(OP_STORE_INT, 0, 1);
    code.op(OP_STORE_INT, 1, 1);
    code.bind(loop);
    code.op(OP_LOAD_INT, 1, 1);
    code.bump(1);
    code.int_const(100);
    code.op(479);
    code.jump(OP_JZ_INT, done);
    code.op(OP_LOAD_INT, 0, 1);
    code.bump(1);
    code.op(OP_LOAD_INT, 1, 1);
    code.op(475);
    code.op(OP_STORE_INT, 0, 1);
    code.op(OP_LOAD_INT, 1, 1);
    code.op(OP_INT_BASE + 0, 1);
    code.op(OP_STORE_INT, 1, 1);
    code.jump(OP_JUMP, loop);
    code.bind(done);
    code.op(OP_LOAD_INT, 0, 1);
    code.halt();
    EXPECT_EQ(run(code).i[0], 4950);
    EXPECT_EQ(environment->machine_local_count, 0);
}

TEST_F(VmArithmeticTest, UnknownOpcodesStopTheRunWithTheirNumber) {
    for (int opcode : {0, 417, 464, 526, 557, 587, 618, 632, 648, 660, 665, 668, 681, 399, 918, 4000}) {
        ScriptAssembler code;
        code.int_const(1);
        code.op(opcode);
        code.int_const(2);
        code.halt();
        messages().clear();
        run(code);
        EXPECT_EQ(vm_last_status(), VM_FAULT) << opcode;
        EXPECT_EQ(messages(), "Compilation error (" + std::to_string(opcode) + "). Please, contact " +
                                  VM_SUPPORT_CONTACT + "\n");
    }
}

TEST_F(VmArithmeticTest, HaltOfAnEmptyStackGivesTheClearedCellZero) {
    ScriptAssembler code;
    code.halt();
    ScriptValue result = run(code);
    EXPECT_EQ(result.w[0], 0u);
    EXPECT_EQ(result.w[1], 0u);
}

TEST_F(VmArithmeticTest, RunningOffTheEndOfTheCodeStops) {
    ScriptAssembler code;
    code.int_const(3);  // no halt: the sentinel behind the code ends the run
    messages().clear();
    run(code);
    EXPECT_EQ(vm_last_status(), VM_FAULT);
    EXPECT_NE(messages().find("Compilation error (0)"), std::string::npos);
}
