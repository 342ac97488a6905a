// Calls of the machine: script functions with frames and recursion, host
// functions and the order of their arguments, nested runs up to the limit,
// link errors, and the growth of local cells and evaluation blocks.
#include "VmFixture.h"

#include "interpreter/machine/fuse.h"
#include "interpreter/compiler/type_nodes.h"
#include "support/ScriptSamplePrograms.h"

#include <cstring>
#include <vector>

namespace {

// Assembles small programs, runs them through the fixture and compares the value left on top, the
// last status and the message text. Host callbacks defined here act as probes: they copy what the
// machine hands them into file-level variables, which a test reads after the run. Those variables
// outlive a test, so a test that counts or runs prepared code must set them first. Many tests end
// by checking that machine_local_count is back at 0, which shows that frames and pushed arguments
// were given back even when a run ended in a fault.
std::vector<ScriptValue> seen_arguments;
// Starts at -1, a count no call can have, so a callback that never ran is not taken for one called
// without arguments.
int32_t seen_count = -1;

// Arguments are numbered from 1. The result packs their first words as decimal digits with the
// first argument in the units: for 1, 2, 3 the loop runs from the third down and gives 3, 32, 321.
// A swapped order therefore changes the number.
ScriptValue *record_arguments(ScriptValue *result) {
    seen_count = vm_argument_count();
    seen_arguments.clear();
    for (int i = 1; i <= seen_count; i++)
        seen_arguments.push_back(vm_argument(i)->value);
    result->w[0] = 0;
    for (int i = seen_count; i >= 1; i--)
        result->w[0] = result->w[0] * 10 + vm_argument(i)->value.w[0];
    return result;
}

TypeNode *seen_types[2];

// Both types are read before the first cell's type word is spoiled; the test calls this twice, so
// the second call follows a forged word.
ScriptValue *record_types(ScriptValue *result) {
    seen_types[0] = vm_argument_type(1);
    seen_types[1] = vm_argument_type(2);
    // A script could have overwritten the cell's own type word.
    vm_argument(1)->type_word = 0x1234;
    return result;
}

// Stands in for a text compiled from inside a running script: the compiler
// counts its own local slots from 0 while the run is in progress.
ScriptValue *compile_meanwhile(ScriptValue *result) {
    ScriptEnvironment *environment = script_environment;
    // The counter is put back afterwards, so the lasting effect is that the environment's local
    // cells 0 to 11 hold -1. A frame kept in those cells would lose its values.
    int32_t saved = environment->local_count;
    environment->local_count = 0;
    for (int i = 0; i < 12; i++)
        environment->local_cells[environment->local_count++].value.i[0] = -1;  // not the machine's cells
    environment->local_count = saved;
    result->i[0] = 0;
    return result;
}

// Runs a nested script whose call fails to link.
CodeRecord failing_code;
// The nested status has to be read straight after the nested run, because the outer run later sets
// its own. Returning it as the result lets the outer script store it where the test can look.
ScriptValue *run_failing(ScriptValue *result) {
    script_run(script_environment, failing_code);
    result->i[0] = vm_last_status();
    return result;
}

int nested_calls = 0;
int deepest = 0;
VmStatus innermost_status = VM_DONE;

// Has no limit of its own: running the environment's program again calls this function again,
// until the machine refuses a run. The refusal is latched in innermost_status, since the levels
// that unwind afterwards report their own status.
ScriptValue *run_again(ScriptValue *result) {
    nested_calls++;
    if (vm_depth() > deepest)
        deepest = vm_depth();
    vm_run(script_environment);
    if (vm_last_status() == VM_REFUSED)
        innermost_status = VM_REFUSED;
    result->i[0] = vm_depth();
    return result;
}

}  // namespace

class VmCallTest : public VmFixture {
protected:
    uint32_t define_fib() {
        // The function is declared before its body is assembled because the body needs the handle
        // to call itself.
        uint32_t fib = script_declare_function("fib");
        ScriptAssembler body;
        assemble_fib(body, fib);
        EXPECT_TRUE(script_define_function(fib, body));
        return fib;
    }
};

TEST_F(VmCallTest, RecursiveFibonacciPlainAndFused) {
    uint32_t fib = define_fib();
    for (int32_t n : {0, 1, 2, 10, 20}) {
        ScriptAssembler code;
        assemble_fib_call(code, fib, n);
        // After n steps a holds the nth Fibonacci number, worked out without the machine: n = 0
        // leaves 0, and n = 10 gives 55.
        int32_t a = 0, b = 1;
        for (int32_t i = 0; i < n; i++) {
            int32_t next = a + b;
            a = b;
            b = next;
        }
        EXPECT_EQ(run(code).i[0], a) << "fib(" << n << ")";
        EXPECT_EQ(environment->machine_local_count, 0);
    }
    // The instructions of the already defined function are rewritten in place, so the recursive
    // calls run the fused form as well.
    CodeRecord *body = code_of_function(symbol_from_handle(fib));
    fuse_code(body->instructions, body->count);
    ScriptAssembler code;
    assemble_fib_call(code, fib, 20);
    fuse_code(code.finish().instructions, code.record().count);
    EXPECT_EQ(run(code).i[0], 6765);
}

TEST_F(VmCallTest, HostFunctionReadsItsArgumentsFirstNearest) {
    uint32_t host = script_define_builtin("record_arguments", record_arguments);
    // 321 means the first argument came out in the units digit, so vm_argument(1) is the leftmost
    // one.
    EXPECT_EQ(call(host, {1, 2, 3}, OP_CALL_HOST).i[0], 321);
    ASSERT_EQ(seen_count, 3);
    EXPECT_EQ(seen_arguments[0].i[0], 1);
    EXPECT_EQ(seen_arguments[1].i[0], 2);
    EXPECT_EQ(seen_arguments[2].i[0], 3);
    EXPECT_EQ(environment->machine_local_count, 0);

    // The same through 667, which tells the host function by its handle.
    EXPECT_EQ(call(host, {1, 2}).i[0], 21);
}

TEST_F(VmCallTest, PushedArgumentsAreNarrowedByTheirType) {
    uint32_t host = script_define_builtin("record_arguments", record_arguments);
    ScriptAssembler code;
    code.pointer_const(host, 0, 0);
    code.bump(1);
    // Room for three arguments is reserved, then they are pushed last one first: the float becomes
    // argument 3, the short argument 2 and the char argument 1.
    code.op(OP_LOCAL_RESERVE, 3, 1);
    code.double_const(0.1);
    code.op(OP_PUSH_ARG, 0, ARG_FLOAT);
    code.int_const(0x12345);
    code.op(OP_PUSH_ARG, 0, ARG_SHORT);
    code.int_const(0x1FF);
    code.op(OP_PUSH_ARG, 0, ARG_CHAR);
    // The top value at the call is the number of arguments, here 3.
    code.int_const(3);
    code.op(OP_CALL_HOST, 0, 1);
    code.halt();
    run(code);
    ASSERT_EQ(seen_count, 3);
    // The whole word is compared as unsigned: 0x1FF must be cut to 255 with the upper bytes clear,
    // not sign-extended to -1. Likewise 0x12345 becomes 0x2345.
    EXPECT_EQ(seen_arguments[0].w[0], 0xFFu);
    EXPECT_EQ(seen_arguments[1].w[0], 0x2345u);
    // The cell must hold the bits of a float, so they are copied out and compared with 0.1f; the
    // double 0.1 has a different value.
    float narrowed = 0.1f, got;
    std::memcpy(&got, &seen_arguments[2].w[0], 4);
    EXPECT_EQ(got, narrowed);
}

TEST_F(VmCallTest, VariadicArgumentTypesComeFromTheMachinesOwnCopy) {
    uint32_t host = script_define_builtin("record_types", record_types);
    // The second round runs after the callback has written 0x1234 into an argument cell, and must
    // still report the marker and a null type.
    for (int round = 0; round < 2; round++) {
        ScriptAssembler code;  // owns the chain of 656 and frees it
        TypeNode *marker = type_node_new(6, nullptr);
        code.pointer_const(host, 0, 0);
        code.bump(1);
        code.op(OP_LOCAL_RESERVE, 2, 1);
        code.int_const(2);
        // The second argument goes first, so the type set after the next push belongs to argument
        // 1, and argument 2 stays without one.
        code.op(OP_PUSH_ARG, 0, 6);
        code.int_const(1);
        code.op(OP_PUSH_ARG, 0, 6);
        code.op_pointer(OP_SET_ARG_TYPE, marker);  // the first argument is variadic
        code.int_const(2);
        code.op(OP_CALL_HOST, 0, 1);
        code.halt();
        run(code);
        EXPECT_EQ(seen_types[0], marker);
        EXPECT_EQ(seen_types[1], nullptr);
    }
}

TEST_F(VmCallTest, HostResultReplacesTheFunctionCellOnlyWhenAsked) {
    uint32_t host = script_define_builtin("record_arguments", record_arguments);
    const int32_t arguments[] = {7};
    ScriptAssembler ignored;
    assemble_call(ignored, OP_CALL_HOST, host, arguments, 1);
    // The call is the instruction just emitted, at here() - 1. With extra set to 0 its result is
    // dropped, and the top still holds the function's handle.
    ignored.record().instructions[ignored.here() - 1].extra = 0;
    ignored.halt();
    EXPECT_EQ(run(ignored).w[0], host);
    EXPECT_EQ(call(host, {7}, OP_CALL_HOST).i[0], 7);
}

TEST_F(VmCallTest, ScriptFunctionSeesItsParametersBelowTheFrame) {
    // int sub3(int a, int b, int c) { return a - b - c; }
    uint32_t sub3 = script_declare_function("sub3");
    ScriptAssembler body;
    // The first parameter is at -1, the second at -2 and the third at -3, so 10, 3, 2 gives 10 - 3
    // - 2 = 5. Read in the opposite order it would be 2 - 3 - 10 = -11.
    body.op(OP_LOAD_INT, -1, 1);
    body.bump(1);
    body.op(OP_LOAD_INT, -2, 1);
    body.op(OP_INT_SUB);
    body.bump(1);
    body.op(OP_LOAD_INT, -3, 1);
    body.op(OP_INT_SUB);
    body.ret();
    ASSERT_TRUE(script_define_function(sub3, body));
    EXPECT_EQ(call(sub3, {10, 3, 2}).i[0], 5);
}

TEST_F(VmCallTest, ACompileDuringARunDoesNotShiftItsFrames) {
    // The top level keeps 3 locals and calls a function with one argument,
    // which calls a host function that compiles; both frames keep their cells.
    uint32_t host = script_define_builtin("compile_meanwhile", compile_meanwhile);
    uint32_t inner = script_declare_function("inner");
    ScriptAssembler body;
    body.op(OP_LOCAL_RESERVE, 1, 0);
    body.op(OP_LOAD_INT, -1, 1);
    body.op(OP_INT_ADD_IMM, 100);
    body.op(OP_STORE_INT, 0, 1);  // local = argument + 100
    assemble_call(body, OP_CALL_HOST, host, nullptr, 0);
    // Overwrites the host function's result on the top, so what inner returns can come from its
    // local cell alone: 107, or -1 if the callback had reached it.
    body.op(OP_LOAD_INT, 0, 1);
    body.op(OP_LOCAL_RELEASE, 1);
    body.ret();
    ASSERT_TRUE(script_define_function(inner, body));
    ScriptAssembler top;
    // The value goes into the last of the three locals, index 2, which a wrongly placed inner
    // frame would be the first to hit.
    top.op(OP_LOCAL_RESERVE, 3, 0);
    top.int_const(5);
    top.op(OP_STORE_INT, 2, 1);
    const int32_t argument[] = {7};
    assemble_call(top, OP_CALL, inner, argument, 1);
    top.bump(1);
    top.op(OP_LOAD_INT, 2, 1);
    top.op(OP_INT_ADD);
    top.halt();
    EXPECT_EQ(run(top).i[0], 107 + 5);
}

TEST_F(VmCallTest, TheTwoHundredAndFirstNestedRunIsRefused) {
    uint32_t host = script_define_builtin("run_again", run_again);
    // The counters are file-level and keep their values between runs, so they are reset here.
    nested_calls = 0;
    deepest = 0;
    innermost_status = VM_DONE;
    call(host, {}, OP_CALL_HOST);
    // The callback runs once at depths 1 to VM_MAX_DEPTH; the one at the limit asks for a further
    // run and is refused, so the refused run adds no call.
    EXPECT_EQ(nested_calls, VM_MAX_DEPTH);
    EXPECT_EQ(deepest, VM_MAX_DEPTH);
    EXPECT_EQ(innermost_status, VM_REFUSED);
    EXPECT_EQ(vm_depth(), 0);
    // The depth is back at 0, yet one block for each level reached is still held.
    EXPECT_EQ(vm_block_count(), VM_MAX_DEPTH);
    EXPECT_EQ(environment->machine_local_count, 0);
}

TEST_F(VmCallTest, LinkErrorsEndTheRun) {
    // This symbol gets a slot but no definition, so the link error can print its name. The other
    // three values name no usable function and share one message.
    Symbol *missing = symbol_insert(NAME_SPACE_ORDINARY, "missing", 21);
    ASSERT_TRUE(symbol_allocate_slot(missing, 1));
    struct LinkCase {
        uint32_t function;
        std::string message;
    };
    const LinkCase cases[] = {
        {symbol_handle(missing), "Link error: undefined function :-> missing\n"},
        {0, "Link error: possible usage of a function pointer before assignment.\n"},
        {0x12345678, "Link error: possible usage of a function pointer before assignment.\n"},
        {0x80000000u | 12345, "Link error: possible usage of a function pointer before assignment.\n"},
    };
    environment->globals_in_use = std::max(environment->globals_in_use, 2);
    for (const LinkCase &c : cases) {
        ScriptAssembler code;
        assemble_call(code, OP_CALL, c.function, nullptr, 0);
        code.int_const(1);
        // Would set global 0 to 1. The cell is zeroed before the run, so a 0 afterwards shows that
        // nothing after the failed call was executed.
        code.op(OP_STORE_INT, 0, 0);  // not run
        code.halt();
        environment->global_cells[0].value.w[0] = 0;
        messages().clear();
        run(code);
        EXPECT_EQ(vm_last_status(), VM_FAULT);
        EXPECT_EQ(messages(), c.message);
        EXPECT_EQ(environment->global_cells[0].value.w[0], 0u);
        EXPECT_EQ(environment->machine_local_count, 0);
    }
}

TEST_F(VmCallTest, ALinkErrorInANestedRunLeavesTheOuterRunsCells) {
    ScriptAssembler failing;
    // These four cells are still reserved when the nested run fails. They must be given back down
    // to the outer run's level, not down to 0.
    failing.op(OP_LOCAL_RESERVE, 4, 0);
    assemble_call(failing, OP_CALL, 0, nullptr, 0);
    failing.halt();
    failing_code = failing.finish();
    uint32_t host = script_define_builtin("run_failing", run_failing);
    ScriptAssembler outer;
    outer.op(OP_LOCAL_RESERVE, 2, 0);
    outer.int_const(11);
    outer.op(OP_STORE_INT, 0, 1);
    outer.int_const(22);
    outer.op(OP_STORE_INT, 1, 1);
    assemble_call(outer, OP_CALL_HOST, host, nullptr, 0);
    outer.op(OP_STORE_INT, 0, 0);  // global 0 = the nested run's status
    outer.int_const(33);  // a push lands above the outer frame
    outer.op(OP_PUSH_ARG, 0, 6);
    outer.op(OP_LOAD_INT, 0, 1);
    outer.bump(1);
    outer.op(OP_LOAD_INT, 1, 1);
    outer.op(OP_INT_ADD);
    outer.halt();
    environment->globals_in_use = std::max(environment->globals_in_use, 1);
    messages().clear();
    // This is 11 + 22, not the pushed 33. Had the push landed in local 0 the sum would be 33 + 22
    // = 55, and in local 1 it would be 11 + 33 = 44.
    EXPECT_EQ(run(outer).i[0], 33);
    EXPECT_EQ(environment->global_cells[0].value.i[0], VM_FAULT);
    EXPECT_EQ(vm_last_status(), VM_DONE);
    EXPECT_NE(messages().find("Link error"), std::string::npos);
}

TEST_F(VmCallTest, AFrameBlockThatCannotBeHadStopsTheRun) {
    ScriptAssembler code;
    code.op(OP_LOCAL_RESERVE, 1, 0);
    // As an unsigned size this is close to 4 GB; as a signed number it is -256. Either reading has
    // to end in a fault, not in a small block.
    code.int_const(int32_t(0xFFFFFF00u));
    code.op(OP_FRAME_ALLOC, 0, 1);
    code.int_const(1);
    code.halt();
    messages().clear();
    run(code);
    EXPECT_EQ(vm_last_status(), VM_FAULT);
    EXPECT_NE(messages().find("Not enough script memory"), std::string::npos);
}

TEST_F(VmCallTest, DeepRecursionGrowsTheLocalCellsPastTheirFirstSize) {
    // int down(int n) { int pad[10 cells]; if (n == 0) return 0; return down(n - 1) + 1; }
    uint32_t down = script_declare_function("down");
    ScriptAssembler body;
    ScriptAssembler::Label recurse = body.new_label();
    body.op(OP_LOCAL_RESERVE, 10, 0);
    body.op(OP_LOAD_INT, -1, 1);
    // The store leaves n on the top, where the jump tests it. For n = 0 the code falls through
    // with that 0 as its return value.
    body.op(OP_STORE_INT, 9, 1);  // touch the last local
    body.jump(OP_JNZ_INT, recurse);
    body.op(OP_LOCAL_RELEASE, 10);
    body.ret();
    body.bind(recurse);
    body.pointer_const(down, 0, 0);
    body.bump(1);
    body.op(OP_LOCAL_RESERVE, 1, 1);
    // Local 9 still means this frame's copy of n although an argument cell has been reserved above
    // it.
    body.op(OP_LOAD_INT, 9, 1);
    body.op(OP_INT_SUB_IMM, 1);
    body.op(OP_PUSH_ARG, 0, 6);
    body.int_const(1);
    body.op(OP_CALL, 0, 1);
    // Adds 1 at the levels with n from 1 to 1000, and the level with n = 0 returns 0, so the total
    // is 1000. With ten locals a level, more than 10000 cells are in use at the bottom.
    body.op(OP_INT_ADD_IMM, 1);
    body.op(OP_LOCAL_RELEASE, 10);
    body.ret();
    ASSERT_TRUE(script_define_function(down, body));
    EXPECT_EQ(call(down, {1000}).i[0], 1000);
    EXPECT_EQ(vm_last_status(), VM_DONE);
    EXPECT_GT(environment->machine_capacity, ENV_LOCAL_CELLS);
    EXPECT_EQ(environment->machine_local_count, 0);
}

TEST_F(VmCallTest, EndlessRecursionStopsWithAMessage) {
    uint32_t forever = script_declare_function("forever");
    ScriptAssembler body;
    assemble_call(body, OP_CALL, forever, nullptr, 0);
    body.ret();
    ASSERT_TRUE(script_define_function(forever, body));
    messages().clear();
    // The run's clock starts with the run: a slow build on a busy machine
    // must reach the overflow before the time limit.
    uint32_t limit = vm_time_limit();
    vm_set_time_limit(0);
    call(forever);
    // Put back before the checks, so the later tests run under the usual limit whatever these
    // expectations give.
    vm_set_time_limit(limit);
    EXPECT_EQ(vm_last_status(), VM_FAULT);
    // The exact text shows that the overflow is reported once, although a great many calls were
    // open.
    EXPECT_EQ(messages(), "Script stack overflow\n");
    EXPECT_EQ(environment->machine_local_count, 0);
    EXPECT_EQ(vm_depth(), 0);
}

TEST_F(VmCallTest, AnExpressionDeeperThanTheBlockGrowsIt) {
    ScriptAssembler code;
    code.int_const(0);
    for (int i = 1; i <= 450; i++) {
        // A constant overwrites the top, so the stack must be raised first to keep the previous
        // value. After the loop 451 values, 0 to 450, wait for 450 additions, whose sum is 101475.
        code.bump(1);
        code.int_const(i);
    }
    for (int i = 0; i < 450; i++)
        code.op(OP_INT_ADD);
    code.halt();
    EXPECT_EQ(run(code).i[0], 450 * 451 / 2);
    EXPECT_EQ(vm_last_status(), VM_DONE);
}

TEST_F(VmCallTest, TheOutermostRunLeavesNoLocalCellsInUse) {
    ScriptAssembler code;
    // Neither these cells nor the pushed argument are released by the script, so the machine has
    // to drop them when the run halts.
    code.op(OP_LOCAL_RESERVE, 25, 0);
    code.int_const(4);
    code.op(OP_PUSH_ARG, 0, 6);
    code.halt();
    run(code);
    EXPECT_EQ(environment->machine_local_count, 0);
    // The compiler's own counter is not the machine's.
    environment->local_count = 17;
    run(code);
    EXPECT_EQ(environment->local_count, 17);
}
