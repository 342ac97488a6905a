// Function definitions: the end of a body (added returns and the flow
// warning), redefinitions, gotos, jump threading and prototype texts.
#include "CompilerFixture.h"

#include "interpreter/compiler/code_flow.h"
#include "interpreter/compiler/function_definition.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_handles.h"
#include "support/ScriptAssembler.h"

#include <vector>

TEST_F(CompilerFixture, FlowCheckAtTheEndOfABody) {
    compiler.reset();
    struct Case {
        const char *text;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"int f(int x) { return x; }", ""},
        {"int f(int x) { if (x) return 1; }", "Warning line 1: Flow reaches end of non-void function `f'\n"},
        {"int f(int x) { if (x) return 1; else return 2; }", ""},
        {"int f(int x) { for (;;) { if (x) return 1; } }", ""},
        {"int f(int x) { while (x) { return 1; } }", "Warning line 1: Flow reaches end of non-void function `f'\n"},
        {"void f(int x) { if (x) return; }", ""},
        {"int f(int x) { int v[2]; v[0] = x; if (x) return v[0]; }",
         "Warning line 1: Flow reaches end of non-void function `f'\n"},
        {"int f(int x) { int v[2]; v[0] = x; return v[0]; }", ""},
        {"int f(int x) { switch (x) { case 1: return 1; default: return 2; } }", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, RedefinitionKeepsTheSecondBody) {
    compiler->compile("int f(void) { return 1; }");
    EXPECT_EQ(messages_of("int f(void) { return 2; }"), "Warning line 1: Function Re-definition of f\n");
    EXPECT_EQ(value_of("f();"), 2);
    // The new definition's parameters (here a function pointer) are the ones
    // its body sees.
    compiler->compile("int g(int (*op)(int), int v) { return 0; }");
    compiler->compile("int g(int (*op)(int), int v) { return op(v) + 1; } int inc(int x) { return x + 1; }");
    EXPECT_EQ(value_of("g(inc, 5);"), 7);
    // A prototype without parameter names, then the definition.
    EXPECT_EQ(value_of("int h(int, int (*)(int)); int h(int v, int (*op)(int)) { return op(v) * 2; } h(1, inc);"), 4);
}

// A body that fails to compile leaves the old one in place: the symbol is
// restamped by the new declaration, and the roll-back gives it back.
TEST_F(CompilerFixture, AFailedRedefinitionKeepsTheOldBody) {
    compiler->compile("int f(void) { return 2; }");
    EXPECT_FALSE(compiler->compile("int f(void) { return undeclared_name; }"));
    EXPECT_EQ(value_of("f();"), 2);
}

TEST_F(CompilerFixture, GotoJumpsByTheInstructionDistance) {
    compiler->compile("int f(void) { int r; r = 1; goto skip; r = 2; skip: return r; }");
    EXPECT_EQ(value_of("f();"), 1);
    EXPECT_EQ(messages_of("int g(void) { goto nowhere; return 0; }"),
              "Error line 1: Missing label `nowhere' defined at line 0\n");
}

TEST_F(CompilerFixture, JumpChainsAreThreaded) {
    ScriptAssembler code;
    auto a = code.new_label(), b = code.new_label(), c = code.new_label();
    code.jump(OP_JUMP, a);        // 0 -> 2
    code.int_const(1);            // 1
    code.bind(a);
    code.jump(OP_JUMP, b);        // 2 -> 4
    code.int_const(2);            // 3
    code.bind(b);
    code.jump(OP_JZ_INT, c);      // 4 -> 6
    code.int_const(3);            // 5
    code.bind(c);
    code.jump(OP_JZ_INT, a);      // 6 -> 2 (a jz to an unconditional jump)
    code.halt();
    CodeRecord &record = code.finish();
    code_thread_jumps(&record);
    EXPECT_EQ(record.instructions[0].value.i[0], 4);   // straight to 4
    EXPECT_EQ(record.instructions[6].value.i[0], -2);  // 6 -> 2 -> 4: -2
}

TEST_F(CompilerFixture, ReachabilityWalksSwitchTablesAndJumps) {
    ScriptAssembler code;
    auto one = code.new_label(), other = code.new_label();
    code.int_const(1);
    code.switch_on({{1, one}}, other);
    code.int_const(9);  // unreachable
    code.bind(one);
    code.ret();
    code.bind(other);
    code.int_const(2);  // falls off the end
    CodeRecord &record = code.finish();
    EXPECT_EQ(code_reachable_limit(&record), record.count);
}

TEST_F(CompilerFixture, PrototypeTextsForGlobalCode) {
    std::vector<std::string> texts;
    static std::vector<std::string> *sink;
    sink = &texts;
    function_prototype_hook = [](const char *text) { sink->push_back(text); };
    compiler->compile("int add(int a, int b)\n{ return a + b; }\nstatic double\nscale(double x) { return x * 2; }");
    function_prototype_hook = nullptr;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "int add(int a, int b);");
    EXPECT_EQ(texts[1], "static double\nscale(double x);");
}

namespace {

uint32_t seen_stub = 0;

// Runs the call stub it is given, as host code calls a script back.
ScriptValue *run_callback(ScriptValue *result) {
    seen_stub = vm_argument(1)->value.w[0];
    CodeRecord *stub = static_cast<CodeRecord *>(script_handle_get(seen_stub, SCRIPT_HANDLE_CODE));
    result->i[0] = -1;
    if (stub != nullptr) {
        script_run(script_environment, *stub);
        result->i[0] = vm_result().i[0];
    }
    return result;
}

}  // namespace

TEST_F(CompilerFixture, CallStubsAreBuiltOnceForHostCallbacks) {
    add_builtin_function("run_callback", run_callback);
    ASSERT_TRUE(compiler->compile_engine("int run_callback(int (*f)(int));", false)) << compiler->messages();
    compiler->compile("int twice(int x) { return x * 2 + 1; }");
    Symbol *twice = symbol_lookup(NAME_SPACE_ORDINARY, "twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->type->function_info->call_stub, nullptr);
    // The stub calls the function with a placeholder argument (the count).
    EXPECT_EQ(value_of("run_callback(twice);"), 3);
    CodeRecord *stub = twice->type->function_info->call_stub;
    ASSERT_NE(stub, nullptr);
    uint32_t first = seen_stub;
    value_of("run_callback(twice);");
    EXPECT_EQ(seen_stub, first);
    EXPECT_EQ(twice->type->function_info->call_stub, stub);
}
