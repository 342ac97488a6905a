// Sample machine programs (see ScriptSamplePrograms.h).
#include "support/ScriptSamplePrograms.h"

namespace {

// Emits small machine programs by hand and predicts how many instructions they execute.
// Expressions work on a top cell: a bump opens a new one above it, and a binary operator combines
// the upper two. The counts at the end are tallied from the emitted sequences, so a change to a
// program must be carried over to its count.
constexpr int kFrame = 1;  // segment of the running frame

void function_value(ScriptAssembler &code, uint32_t function) {
    code.pointer_const(function, 0, 0);
}

}  // namespace

void assemble_call(ScriptAssembler &code, int opcode, uint32_t function, const int32_t *arguments,
                   int32_t count) {
    function_value(code, function);
    code.bump(1);
    if (count > 0)
        code.op(OP_LOCAL_RESERVE, count, 1);
    // Last argument first: for {7, 9} it pushes 9, then 7, and the count 2 goes on top.
    for (int32_t i = count - 1; i >= 0; i--) {
        code.int_const(arguments[i]);
        code.op(OP_PUSH_ARG, 0, 6);
    }
    code.int_const(count);
    code.op(opcode, 0, 1);
}

void assemble_fib(ScriptAssembler &code, uint32_t self) {
    ScriptAssembler::Label recurse = code.new_label();
    // The argument lies below the frame's locals, which start at 0, hence the -1.
    code.op(OP_LOAD_INT, -1, kFrame);  // n
    code.bump(1);
    code.int_const(2);
    code.op(OP_INT_LT);  // n < 2
    // Taken when the comparison gave 0, that is for n >= 2.
    code.jump(OP_JZ_INT, recurse);
    code.op(OP_LOAD_INT, -1, kFrame);
    code.ret();
    code.bind(recurse);
    for (int32_t minus : {1, 2}) {
        // Keeps the first call's result in its cell for the addition.
        if (minus == 2)
            code.bump(1);
        function_value(code, self);
        code.bump(1);
        code.op(OP_LOCAL_RESERVE, 1, 1);
        code.op(OP_LOAD_INT, -1, kFrame);
        code.bump(1);
        code.int_const(minus);
        code.op(OP_INT_SUB);  // n - minus
        code.op(OP_PUSH_ARG, 0, 6);
        code.int_const(1);
        code.op(OP_CALL, 0, 1);
    }
    code.op(OP_INT_ADD);  // fib(n - 1) + fib(n - 2)
    code.ret();
}

void assemble_fib_call(ScriptAssembler &code, uint32_t fib, int32_t n) {
    assemble_call(code, OP_CALL, fib, &n, 1);
    code.halt();
}

void assemble_arithmetic_loop(ScriptAssembler &code, int32_t n) {
    ScriptAssembler::Label loop = code.new_label(), done = code.new_label();
    code.op(OP_LOCAL_RESERVE, 2, 0);  // s (0), i (1)
    code.int_const(0);
    code.op(OP_STORE_INT, 0, kFrame);
    // The store leaves its value in the top cell, so one zero serves both variables.
    code.op(OP_STORE_INT, 1, kFrame);
    code.bind(loop);
    code.op(OP_LOAD_INT, 1, kFrame);
    code.bump(1);
    code.int_const(n);
    code.op(OP_INT_LT);  // i < n
    code.jump(OP_JZ_INT, done);
    code.op(OP_LOAD_INT, 0, kFrame);
    code.bump(1);
    code.op(OP_LOAD_INT, 1, kFrame);
    code.bump(1);
    code.int_const(7);
    code.op(OP_INT_MUL);  // i * 7
    code.bump(1);
    code.int_const(13);
    code.op(OP_INT_REM);  // % 13
    code.op(OP_INT_ADD);  // s + ...
    code.op(OP_STORE_INT, 0, kFrame);
    code.op(OP_LOAD_INT, 1, kFrame);
    code.bump(1);
    code.int_const(1);
    code.op(OP_INT_ADD);
    code.op(OP_STORE_INT, 1, kFrame);
    code.jump(OP_JUMP, loop);
    code.bind(done);
    code.op(OP_LOAD_INT, 0, kFrame);
    code.halt();
}

uint64_t fib_instruction_count(int32_t n) {
    // A leaf runs 7 instructions, any other call 5 + 10 + 11 + 2.
    if (n < 2)
        return 7;
    // Four shares make up the 28: the test, the first call, the second with its extra bump, and
    // the add with the return. fib(2) takes 28 + 7 + 7 = 42.
    return 28 + fib_instruction_count(n - 1) + fib_instruction_count(n - 2);
}

uint64_t arithmetic_loop_instruction_count(int32_t n) {
    // Setup is 4, each round 22, the last failing test 5, load and halt 2; n = 10 gives 231. n
    // must not be negative, as the cast would make it huge.
    return 4 + uint64_t(n) * 22 + 5 + 2;
}
