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

// One program's worth of input and outcome. a is loaded first and is the left operand, b the
// right; expected is compared with word 0 of the result as a signed number. Rows with
// division_by_zero set expect the left operand back unchanged, so 5 / 0 gives 5 and 5 % 0 also
// gives 5.
struct IntCase {
    int opcode;
    int constant;  // constant load of the family
    int32_t a, b, expected;
    bool division_by_zero;
};

// Operands are written as signed 32-bit numbers in every family, so an unsigned row's -1 stands
// for 4294967295: divided by 2 it gives 2147483647 (kMax), and its remainder by 10 is 5. Shift
// counts of 32 and more don't wrap to a small shift: left shifts and unsigned right shifts give 0,
// while signed right shifts fill with the sign, so -8 >> 40 is -1. kMin / -1 has no 32-bit
// quotient and must give kMin, with remainder 0.
const IntCase kIntCases[] = {
    // int
    {OP_INT_ADD, OP_INT_CONST, kMax, 1, kMin, false},
    {OP_INT_SUB, OP_INT_CONST, kMin, 1, kMax, false},
    {OP_INT_MUL, OP_INT_CONST, 65536, 65536, 0, false},
    {OP_INT_MUL, OP_INT_CONST, kMax, 2, -2, false},
    {OP_INT_DIV, OP_INT_CONST, 7, -2, -3, false},
    {OP_INT_DIV, OP_INT_CONST, kMin, -1, kMin, false},
    {OP_INT_DIV, OP_INT_CONST, 5, 0, 5, true},
    {OP_INT_REM, OP_INT_CONST, 7, -2, 1, false},
    {OP_INT_REM, OP_INT_CONST, -7, 2, -1, false},
    {OP_INT_REM, OP_INT_CONST, kMin, -1, 0, false},
    {OP_INT_REM, OP_INT_CONST, 5, 0, 5, true},
    {OP_INT_SHL, OP_INT_CONST, 1, 31, kMin, false},
    {OP_INT_SHL, OP_INT_CONST, 1, 32, 0, false},
    {OP_INT_SHL, OP_INT_CONST, 1, 0x120, 0, false},  // low 8 bits: 32
    {OP_INT_SHL, OP_INT_CONST, 1, 0x101, 2, false},  // low 8 bits: 1
    {OP_INT_SHR, OP_INT_CONST, -8, 40, -1, false},
    {OP_INT_SHR, OP_INT_CONST, -8, 1, -4, false},
    {OP_INT_SHR, OP_INT_CONST, 8, 32, 0, false},
    {OP_INT_LT, OP_INT_CONST, -1, 1, 1, false},
    {OP_INT_LE, OP_INT_CONST, 2, 2, 1, false},
    {OP_INT_EQ, OP_INT_CONST, 3, 4, 0, false},
    {OP_INT_NE, OP_INT_CONST, 3, 4, 1, false},
    {OP_INT_GT, OP_INT_CONST, -1, 1, 0, false},
    {OP_INT_GE, OP_INT_CONST, kMin, kMax, 0, false},
    {OP_INT_LOR, OP_INT_CONST, 0, 0, 0, false},
    {OP_INT_LOR, OP_INT_CONST, 0, 5, 1, false},
    {OP_INT_AND, OP_INT_CONST, 0x0FF0, 0x00FF, 0x00F0, false},
    {OP_INT_OR, OP_INT_CONST, 0x0F00, 0x00F0, 0x0FF0, false},
    {OP_INT_XOR, OP_INT_CONST, 0x0FF0, 0x00FF, 0x0F0F, false},
    // unsigned
    {OP_UNSIGNED_ADD, OP_UNSIGNED_CONST, -1, 1, 0, false},
    {OP_UNSIGNED_DIV, OP_UNSIGNED_CONST, -1, 2, kMax, false},
    {OP_UNSIGNED_DIV, OP_UNSIGNED_CONST, 9, 0, 9, true},
    {OP_UNSIGNED_REM, OP_UNSIGNED_CONST, -1, 10, 5, false},
    {OP_UNSIGNED_REM, OP_UNSIGNED_CONST, 9, 0, 9, true},
    {OP_UNSIGNED_SHR, OP_UNSIGNED_CONST, kMin, 31, 1, false},
    {OP_UNSIGNED_SHR, OP_UNSIGNED_CONST, kMin, 32, 0, false},
    {OP_UNSIGNED_SHL, OP_UNSIGNED_CONST, 3, 33, 0, false},
    {OP_UNSIGNED_LT, OP_UNSIGNED_CONST, -1, 1, 0, false},
    {OP_UNSIGNED_GT, OP_UNSIGNED_CONST, -1, 1, 1, false},
    {OP_UNSIGNED_AND, OP_UNSIGNED_CONST, 6, 3, 2, false},
    {OP_UNSIGNED_OR, OP_UNSIGNED_CONST, 6, 3, 7, false},
    {OP_UNSIGNED_XOR, OP_UNSIGNED_CONST, 6, 3, 5, false},
    {OP_UNSIGNED_LOR, OP_UNSIGNED_CONST, 0, 0, 0, false},
    // long (signed, 32 bits)
    {OP_LONG_ADD, OP_LONG_CONST, kMax, 1, kMin, false},
    {OP_LONG_DIV, OP_LONG_CONST, kMin, -1, kMin, false},
    {OP_LONG_DIV, OP_LONG_CONST, 5, 0, 5, true},
    {OP_LONG_REM, OP_LONG_CONST, kMin, -1, 0, false},
    {OP_LONG_LT, OP_LONG_CONST, -1, 0, 1, false},
    {OP_LONG_SHR, OP_LONG_CONST, -8, 200, -1, false},
    // unsigned long
    {OP_ULONG_DIV, OP_ULONG_CONST, -2, 2, kMax, false},
    {OP_ULONG_DIV, OP_ULONG_CONST, 5, 0, 5, true},
    {OP_ULONG_LT, OP_ULONG_CONST, -1, 0, 0, false},
    {OP_ULONG_SHR, OP_ULONG_CONST, -1, 28, 15, false},
    // long long: word 0 as 32-bit signed
    {OP_LLONG_ADD, OP_LLONG_CONST, kMax, 1, kMin, false},
    {OP_LLONG_DIV, OP_LLONG_CONST, kMin, -1, kMin, false},
    {OP_LLONG_DIV, OP_LLONG_CONST, 5, 0, 5, true},
    {OP_LLONG_REM, OP_LLONG_CONST, -7, 2, -1, false},
    {OP_LLONG_SHR, OP_LLONG_CONST, -8, 40, -1, false},
    {OP_LLONG_LT, OP_LLONG_CONST, -1, 0, 1, false},
    // pointer: addresses compare unsigned, add and subtract integers
    {OP_PTR_ADD, OP_PTR_CONST, 0x1000, 8, 0x1008, false},
    {OP_PTR_DIFF, OP_PTR_CONST, 0x1008, 0x1000, 8, false},
    {OP_PTR_LT, OP_PTR_CONST, 0x10, -16, 1, false},
    {OP_PTR_LOR, OP_PTR_CONST, 0, 0, 0, false},
};

// a, bump 1, b, operator, halt.
void build_binary(ScriptAssembler &code, int constant, const ScriptValue &a, const ScriptValue &b,
                  int opcode) {
    // The order of these calls fixes the instruction indices: a is 0, the bump 1, b 2, the
    // operator 3 and the halt 4. The integer test looks for the operator at index 3, so an
    // instruction added before it would break that check. The bump moves to the next cell; without
    // it b would overwrite a.
    code.op_value(constant, a);
    code.bump(1);
    code.op_value(constant, b);
    code.op(opcode);
    code.halt();
}

// The cast keeps the bit pattern, so word(-1) is 0xFFFFFFFF and the same helper serves signed,
// unsigned and pointer operands.
ScriptValue word(int32_t value) { return words(uint32_t(value)); }

// The enumerators index kFormNames, so both lists must stay in the same order.
enum Form { PLAIN, MODE3, MODE2 };
const char *const kFormNames[] = {"plain", "mode 3", "mode 2"};

// Rewrites the instructions in place, so it has to run after finish() and before run(). PLAIN
// leaves the record as assembled; the fused forms differ only in the last argument of the pass, 3
// or 2.
void apply_form(CodeRecord &record, Form form) {
    if (form != PLAIN)
        fuse_immediate_pass(record.instructions, record.count, 3, form == MODE3 ? 3 : 2);
}

}  // namespace

// Adds nothing to the fixture but the suite name. googletest builds one fixture object per test,
// not per table row, so tests that loop over rows and inspect messages clear them before each run.
class VmArithmeticTest : public VmFixture {};

TEST_F(VmArithmeticTest, TwoOperandIntegerOperatorsInEveryForm) {
    for (const IntCase &c : kIntCases) {
        // The program is assembled anew for each form because the pass changes the record it is
        // given.
        for (Form form : {PLAIN, MODE3, MODE2}) {
            ScriptAssembler code;
            build_binary(code, c.constant, word(c.a), word(c.b), c.opcode);
            apply_form(code.finish(), form);
            if (form != PLAIN) {
                // Shows that the operator really was fused into another instruction. Without this
                // check a pass that matched nothing would leave the plain program, and the fused
                // cases would pass without testing anything new.
                ASSERT_EQ(code.record().instructions[3].opcode, OP_REMOVED) << c.opcode;
            }
            messages().clear();
            ScriptValue result = run(code);
            EXPECT_EQ(result.i[0], c.expected)
                << "opcode " << c.opcode << " " << c.a << ", " << c.b << " (" << kFormNames[form] << ")";
            // Exactly one report for a zero divisor and none otherwise, in the fused forms too,
            // where the divisor no longer reaches a separate operator instruction.
            EXPECT_EQ(count_of(messages(), "Illegal division by zero"), c.division_by_zero ? 1 : 0)
                << "opcode " << c.opcode << " (" << kFormNames[form] << ")";
            // Division by zero is reported but doesn't stop the machine: these rows also have to
            // end in VM_DONE.
            EXPECT_EQ(vm_last_status(), VM_DONE);
        }
    }
}

TEST_F(VmArithmeticTest, TwoOperandDoubleOperatorsInEveryForm) {
    struct DoubleCase {
        int opcode;
        double a, b;
        double expected;  // for arithmetic
        // Doubles as the selector of the check: -1 compares the result as a double with expected,
        // while 0 or 1 compares word 0 and leaves expected unused.
        int32_t truth;  // for comparisons (-1: arithmetic)
        bool division_by_zero;
    };
    // The arithmetic rows use operands and results that binary doubles hold exactly, such as 1.5 +
    // 2.25 = 3.75, so the test can compare with plain equality. 0.1 and 0.2, which are not exact,
    // appear only in comparisons. Dividing 7.5 by 0.0 must give back 7.5, not infinity.
    const DoubleCase cases[] = {
        {OP_DOUBLE_ADD, 1.5, 2.25, 3.75, -1, false},
        {OP_DOUBLE_SUB, 1.5, 2.25, -0.75, -1, false},
        {OP_DOUBLE_MUL, 1.5, -2.0, -3.0, -1, false},
        {OP_DOUBLE_DIV, 1.0, 4.0, 0.25, -1, false},
        {OP_DOUBLE_DIV, 7.5, 0.0, 7.5, -1, true},
        {OP_DOUBLE_LT, -1.0, 1.0, 0, 1, false},
        {OP_DOUBLE_LE, 1.0, 1.0, 0, 1, false},
        {OP_DOUBLE_EQ, 0.1, 0.2, 0, 0, false},
        {OP_DOUBLE_NE, 0.1, 0.2, 0, 1, false},
        {OP_DOUBLE_GT, 2.0, 1.0, 0, 1, false},
        {OP_DOUBLE_GE, 1.0, 2.0, 0, 0, false},
        {OP_DOUBLE_LOR, 0.0, 0.0, 0, 0, false},
        {OP_DOUBLE_LOR, 0.0, 0.5, 0, 1, false},
    };
    for (const DoubleCase &c : cases) {
        for (Form form : {PLAIN, MODE3, MODE2}) {
            ScriptAssembler code;
            build_binary(code, OP_DOUBLE_CONST, real(c.a), real(c.b), c.opcode);
            apply_form(code.finish(), form);
            messages().clear();
            ScriptValue result = run(code);
            // Comparisons leave an integer truth value, not a double, so the result has to be read
            // through a different member.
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
    // w[0] is the low word and w[1] the high one. With the low word 0, adding 1 must leave 1 in
    // word 0.
    big.w[1] = 1;
    ScriptAssembler code;
    code.op_value(OP_CONST16, big);
    code.bump(1);
    code.op(OP_LLONG_CONST, 1);
    code.op(OP_LLONG_ADD);
    code.halt();
    EXPECT_EQ(run(code).w[0], 1u);
}

TEST_F(VmArithmeticTest, OneOperandMembersAndConversions) {
    struct UnaryCase {
        int opcode;
        ScriptValue in;
        uint32_t expected_word;
        // NAN works as a marker because no row expects a NaN result. It has to be recognised with
        // std::isnan, since NaN compares unequal even to itself.
        double expected_double;  // NAN: compare the word
    };
    // 0.1 has no exact float, so the expected bits are taken from the host's own narrowing rather
    // than written out. memcpy reads them without breaking the aliasing rules.
    float narrowed = static_cast<float>(0.1);
    uint32_t narrowed_bits;
    std::memcpy(&narrowed_bits, &narrowed, 4);
    // Each opcode is assembled without operands, so the conversions from double here run without a
    // target. That is why 3e9 through OP_DOUBLE_TO_LONG gives 3000000000, which fits an unsigned,
    // while 1e20 through OP_DOUBLE_TO_LLONG stops at 0x7FFFFFFF. Negating kMin wraps back to kMin,
    // and OP_RSUB_256 subtracts the cell from 256: 256 - 1 = 255.
    const UnaryCase cases[] = {
        {OP_INT_NEG, word(kMin), uint32_t(kMin), NAN},
        {OP_INT_NEG, word(5), uint32_t(-5), NAN},
        {OP_INT_TO_BOOL, word(-7), 1, NAN},
        {OP_INT_NOT, word(0), 1, NAN},
        {OP_INT_COMPL, word(0), 0xFFFFFFFFu, NAN},
        {OP_INT_LOW_BYTE, word(0x1234), 0x34, NAN},
        {OP_INT_LOW_HALF, word(0x12345678), 0x5678, NAN},
        {OP_INT_TO_PTR, word(42), 42, NAN},
        {OP_INT_ADD_IMM, word(kMax), uint32_t(kMax), NAN},  // add value (0 here)
        {OP_INT_TO_DOUBLE, word(-3), 0, -3.0},
        {OP_UNSIGNED_TO_DOUBLE, word(-1), 0, 4294967295.0},
        {OP_LONG_TO_DOUBLE, word(-3), 0, -3.0},
        {OP_ULONG_TO_DOUBLE, word(-1), 0, 4294967295.0},
        {OP_LLONG_TO_DOUBLE, word(-3), 0, -3.0},
        {OP_UNSIGNED_NOT, word(9), 0, NAN},
        {OP_UNSIGNED_COMPL, word(0), 0xFFFFFFFFu, NAN},
        {OP_DOUBLE_TO_INT, real(3.9), 3, NAN},
        {OP_DOUBLE_TO_INT, real(-3.9), uint32_t(-3), NAN},
        {OP_DOUBLE_TO_LONG, real(3e9), 3000000000u, NAN},
        {OP_DOUBLE_TO_LLONG, real(1e20), 0x7FFFFFFFu, NAN},  // a signed target
        {OP_DOUBLE_TO_INT, real(-1e20), 0x80000000u, NAN},
        {OP_DOUBLE_TO_INT, real(NAN), 0, NAN},
        {OP_DOUBLE_TO_FLOAT, real(0.1), narrowed_bits, NAN},
        {OP_DOUBLE_NEG, real(2.5), 0, -2.5},
        {OP_DOUBLE_TO_BOOL, real(0.5), 1, NAN},
        {OP_DOUBLE_NOT, real(0.0), 1, NAN},
        {OP_RSUB_256, word(1), 255, NAN},
        {OP_PTR_TO_BOOL, word(0x1000), 1, NAN},
        {OP_PTR_NOT, word(0x1000), 0, NAN},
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

// Double to a 32-bit word by target (the extra word): signed targets
// saturate to the int range at both ends, unsigned ones to the unsigned range
// above; without a target a value that fits an int or an unsigned converts.
TEST_F(VmArithmeticTest, DoubleToIntegerSaturatesByItsTarget) {
    // Target codes as the instruction carries them; the numbers are passed to the machine
    // unchanged, so they are not free to be renumbered.
    enum { NONE = 0, CHAR = 2, UCHAR = 3, INT = 6, UNSIGNED = 8, LONG = 9, ULONG = 10 };
    struct ConversionCase {
        int opcode;
        int32_t target;
        double in;
        uint32_t expected;
    };
    // The target selects signed or unsigned saturation, not the width: 1e10 with CHAR stops at the
    // int maximum, not at 127. In-range values truncate toward zero, so 2147483646.9 gives
    // 2147483646 and -2.5 gives -2. NaN gives 0.
    const ConversionCase cases[] = {
        {OP_DOUBLE_TO_INT, INT, 3e9, 0x7FFFFFFFu},
        {OP_DOUBLE_TO_INT, INT, 2147483647.5, 0x7FFFFFFFu},
        {OP_DOUBLE_TO_INT, INT, 2147483646.9, 2147483646u},
        {OP_DOUBLE_TO_INT, INT, -3e9, 0x80000000u},
        {OP_DOUBLE_TO_INT, CHAR, 1e10, 0x7FFFFFFFu},
        {OP_DOUBLE_TO_LONG, LONG, 3e9, 0x7FFFFFFFu},
        {OP_DOUBLE_TO_LONG, LONG, -2.5, uint32_t(-2)},
        {OP_DOUBLE_TO_INT, UNSIGNED, 3e9, 3000000000u},
        {OP_DOUBLE_TO_INT, UCHAR, 200.7, 200u},
        {OP_DOUBLE_TO_LONG, ULONG, 1e20, 0xFFFFFFFFu},
        {OP_DOUBLE_TO_INT, NONE, 3e9, 3000000000u},
        {OP_DOUBLE_TO_LLONG, NONE, 3e9, 0x7FFFFFFFu},
        {OP_DOUBLE_TO_LLONG, NONE, -1e20, 0x80000000u},
        {OP_DOUBLE_TO_INT, INT, NAN, 0},
    };
    for (const ConversionCase &c : cases) {
        ScriptAssembler code;
        code.op_value(OP_CONST16, real(c.in));
        // The target goes in the third argument, the extra word; the second, the ordinary operand,
        // stays 0.
        code.op(c.opcode, 0, c.target);
        code.halt();
        EXPECT_EQ(run(code).w[0], c.expected) << c.opcode << " target " << c.target << " of " << c.in;
    }
}

TEST_F(VmArithmeticTest, ImmediateAddAndSubtract) {
    ScriptAssembler code;
    // Immediate operators work on the current cell, so no bump is needed between them: 10 + 5 - 20
    // = -5.
    code.int_const(10);
    code.op(OP_INT_ADD_IMM, 5);  // + 5
    code.op(OP_INT_SUB_IMM, 20);  // - 20
    code.halt();
    EXPECT_EQ(run(code).i[0], -5);

    ScriptAssembler real_code;
    real_code.double_const(0.5);
    // The immediate is given as an integer and applied as a double: 0.5 + 2.0 - 5.0 = -2.5, exact
    // at each step.
    real_code.op(OP_DOUBLE_ADD_IMM, 2);  // + 2.0
    real_code.op(OP_DOUBLE_SUB_IMM, 5);  // - 5.0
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
        {OP_JZ_INT, word(0), true, 0}, {OP_JZ_INT, word(7), false, 1},
        {OP_JZ_DOUBLE, real(0.0), true, 0}, {OP_JZ_DOUBLE, real(-0.5), false, 1},
        {OP_JZ_POINTER, word(0), true, 0}, {OP_JZ_LLONG, word(3), false, 1},
        {OP_JNZ_INT, word(7), true, 1}, {OP_JNZ_INT, word(0), false, 0},
        {OP_JNZ_DOUBLE, real(2.0), true, 1}, {OP_JNZ_DOUBLE, real(0.0), false, 0},
        {OP_JNZ_LLONG, word(0), false, 0}, {OP_JNZ_POINTER, word(9), true, 1},
    };
    // Each row runs two programs, because the first puts a constant above the tested cell and so
    // can show only which way the jump went. The second shows what was left in the cell itself.
    for (const JumpCase &c : cases) {
        ScriptAssembler code;
        ScriptAssembler::Label taken = code.new_label();
        code.op_value(OP_CONST16, c.value);
        code.jump(c.opcode, taken);
        code.bump(1);
        code.int_const(100);  // not jumped: 100 in the cell above
        code.halt();
        code.bind(taken);
        // The taken path bumps as the other one does, so both constants land above the tested cell
        // and the halt returns 200 or 100.
        code.bump(1);
        code.int_const(200);
        code.halt();
        EXPECT_EQ(run(code).i[0], c.jumps ? 200 : 100) << c.opcode;
        ScriptAssembler probe;  // the tested cell keeps the truth value
        ScriptAssembler::Label over = probe.new_label();
        probe.op_value(OP_CONST16, c.value);
        probe.jump(c.opcode, over);
        // Bound directly behind the jump, so jumping and falling through reach the same halt with
        // the tested cell still current. A value of 7 therefore comes back as 1, not 7.
        probe.bind(over);
        probe.halt();
        EXPECT_EQ(run(probe).i[0], c.left) << c.opcode;
    }
}

TEST_F(VmArithmeticTest, SwitchTakesTheMatchingCaseOrTheDefault) {
    // 1 and 5 have cases of their own; 9 and -3 lie above and below them and must both reach the
    // default.
    for (int32_t key : {1, 5, 9, -3}) {
        ScriptAssembler code;
        ScriptAssembler::Label one = code.new_label(), five = code.new_label(), other = code.new_label();
        code.int_const(key);
        code.switch_on({{1, one}, {5, five}}, other);
        code.bind(one);
        // Loaded without a bump, so the constant replaces the key. Each branch needs its own halt,
        // or it would run on into the next one and return that branch's constant.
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
    // The store leaves the value in the cell, so a single zero initialises both locals.
    code.op(OP_STORE_INT, 0, 1);
    code.op(OP_STORE_INT, 1, 1);
    // Bound before the load of i, so every pass reads i again and repeats the comparison.
    code.bind(loop);
    code.op(OP_LOAD_INT, 1, 1);
    code.bump(1);
    code.int_const(100);
    code.op(OP_INT_LT);
    code.jump(OP_JZ_INT, done);
    // No bump here: loading s overwrites the truth value that the jump left in the cell, so the
    // stack doesn't grow from pass to pass.
    code.op(OP_LOAD_INT, 0, 1);
    code.bump(1);
    code.op(OP_LOAD_INT, 1, 1);
    code.op(OP_INT_ADD);
    code.op(OP_STORE_INT, 0, 1);
    code.op(OP_LOAD_INT, 1, 1);
    code.op(OP_INT_ADD_IMM, 1);
    code.op(OP_STORE_INT, 1, 1);
    code.jump(OP_JUMP, loop);
    code.bind(done);
    code.op(OP_LOAD_INT, 0, 1);
    code.halt();
    // The loop adds 0 to 99 and leaves when i reaches 100: 99 * 100 / 2 = 4950.
    EXPECT_EQ(run(code).i[0], 4950);
    // The program never releases its two locals itself, so the count must be back at 0 once the
    // run has ended.
    EXPECT_EQ(environment->machine_local_count, 0);
}

TEST_F(VmArithmeticTest, UnknownOpcodesStopTheRunWithTheirNumber) {
    for (int opcode : {0, 417, 464, 526, 557, 587, 618, 632, 648, 660, 665, 668, 681, 399, 918, 4000}) {
        ScriptAssembler code;
        // Valid code surrounds the unknown opcode, so a machine that merely skipped it would reach
        // the halt and not end in VM_FAULT.
        code.int_const(1);
        code.op(opcode);
        code.int_const(2);
        code.halt();
        messages().clear();
        run(code);
        EXPECT_EQ(vm_last_status(), VM_FAULT) << opcode;
        // The whole text is compared, not searched, so the run may report the opcode once and
        // print nothing else.
        EXPECT_EQ(messages(), "Compilation error (" + std::to_string(opcode) + "). Please, contact " +
                                  VM_SUPPORT_CONTACT + "\n");
    }
}

TEST_F(VmArithmeticTest, HaltOfAnEmptyStackGivesTheClearedCellZero) {
    ScriptAssembler code;
    code.halt();
    // No instruction writes a cell before the halt, so the result is whatever the first cell holds
    // at the start, and both words must be zero.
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
    // The sentinel is reported like any unknown opcode, with the number 0, so running off the end
    // ends in a fault instead of reading past the code.
    EXPECT_NE(messages().find("Compilation error (0)"), std::string::npos);
}
