// The check of code before it runs: it agrees with the machine on which
// opcodes have handlers, accepts the code the sample programs and the fusing
// pass produce, and remembers a result until the array changes.
#include "VmFixture.h"

#include "interpreter/machine/code_check.h"
#include "interpreter/machine/fuse.h"

#include <string>

class CodeCheckTest : public VmFixture {};

TEST_F(CodeCheckTest, TheCheckAndTheMachineAgreeOnEveryOpcode) {
    environment->globals_in_use = std::max(environment->globals_in_use, 2);
    for (int opcode = 0; opcode <= OP_LAST + 1; opcode++) {
        ScriptAssembler code;
        ScriptAssembler::Label next = code.new_label();
        code.bump(3);
        if (code_shape(opcode) == SHAPE_SWITCH) {
            code.switch_on({{1, next}}, next);
        } else {
            Instruction &instruction = code.op(opcode, 0, 0);
            CodeShape shape = code_shape(opcode);
            if (shape == SHAPE_JUMP || shape == SHAPE_BRANCH)
                instruction.value.i[0] = 1;
        }
        code.bind(next);
        code.op(OP_HALT, 1);  // also the offset a fused compare-and-jump reads
        for (int k = 0; k < 6; k++)  // room for the longest fused skip
            code.halt();
        CodeCheckFailure failure{};
        ASSERT_TRUE(code_check(code.finish().instructions, code.record().count, &failure))
            << opcode << ": " << failure.why;
        messages().clear();
        run(code);
        bool unknown = messages() == "Compilation error (" + std::to_string(opcode) +
                                         "). Please, contact " + VM_SUPPORT_CONTACT + "\n";
        EXPECT_EQ(unknown, code_shape(opcode) == SHAPE_UNKNOWN) << opcode << ": " << messages();
    }
}

TEST_F(CodeCheckTest, SampleAndFusedProgramsPass) {
    uint32_t fib = script_declare_function("check_fib");
    ScriptAssembler body;
    assemble_fib(body, fib);
    CodeCheckFailure failure{};
    EXPECT_TRUE(code_check(body.finish().instructions, body.record().count, &failure)) << failure.why;
    fuse_code(body.record().instructions, body.record().count);
    EXPECT_TRUE(code_check(body.record().instructions, body.record().count, &failure)) << failure.why;
    ScriptAssembler loop;
    assemble_arithmetic_loop(loop, 100);
    fuse_code(loop.finish().instructions, loop.record().count);
    EXPECT_TRUE(code_check(loop.record().instructions, loop.record().count, &failure)) << failure.why;
}

TEST_F(CodeCheckTest, AResultIsRememberedUntilTheArrayChanges) {
    ScriptAssembler code;
    code.int_const(1);
    code.halt();
    CodeRecord &record = code.finish();
    EXPECT_TRUE(code_check_once(record.instructions, record.count, nullptr));
    // Broken in place behind the check's back: still remembered as good...
    record.instructions[1].opcode = OP_INT_ADD;
    EXPECT_TRUE(code_check_once(record.instructions, record.count, nullptr));
    // ...until the change is announced, as code.cpp and the fusing pass do.
    code_check_forget(record.instructions);
    EXPECT_FALSE(code_check_once(record.instructions, record.count, nullptr));
    record.instructions[1].opcode = OP_HALT;
    EXPECT_TRUE(code_check_once(record.instructions, record.count, nullptr));
    // Another count of the same array is checked on its own.
    CodeCheckFailure failure{};
    EXPECT_FALSE(code_check_once(record.instructions, 1, &failure));
    EXPECT_EQ(failure.opcode, 0);  // runs past the end
    code_check_forget(record.instructions);
}

// Found by fuzzing: a loop that lowers the stack by one each round, entered
// high, must be refused at once rather than walked down a cell at a time.
TEST_F(CodeCheckTest, ALoopThatLowersTheStackEachRoundIsRefusedAtOnce) {
    ScriptAssembler code;
    ScriptAssembler::Label top = code.new_label();
    code.bump(1 << 30);
    code.bind(top);
    code.bump(-1);
    code.int_const(1);
    code.jump(OP_JNZ_INT, top);
    code.halt();
    CodeCheckFailure failure{};
    EXPECT_FALSE(code_check(code.finish().instructions, code.record().count, &failure));
    EXPECT_EQ(failure.opcode, OP_JNZ_INT) << failure.why;
}
