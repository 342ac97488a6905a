// Peer: Lua 5.4 running the same algorithms with local variables and a local
// recursive function, as a Lua programmer writes them.
//
// Speed of the virtual machine against Lua 5.4 on the same two algorithms: an
// arithmetic loop and a recursive fib(27). The machine runs assembled code,
// unfused and fused; items per second count the instructions of the unfused
// program, so every row of one algorithm measures the same work and the ratio
// of their times is the ratio of their speeds.
//
// Short runs: the arithmetic loop of one round run as one outermost run at
// a time, as the player runs its actions, with the run limit off and on
// (the player's 5 s): what the limit costs a run's start and end.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core Intel Xeon virtual machine at 2.6 GHz
// at a load average of 1.9 to 2.7 from other builds, with the run limit's
// check at every jump back, call and return. Arithmetic loop: fused 11.0 ms
// [9.5 - 13.5], unfused 21.0 ms [19.1 - 23.7], Lua 12.7 ms [12.3 - 18.4]
// (0.87 and 1.66 times Lua's time); fib(27): fused 8.5 ms [7.7 - 13.5],
// unfused 12.3 ms [12.2 - 17.9], Lua 12.5 ms [10.6 - 14.3] (0.68 and 0.98
// times); a host call 2.18 ms [1.76 - 2.45] for the 100,000. A short run
// 45.9 ns [42.8 - 72.1] with the limit on, 46.6 ns [45.9 - 68.5] with it
// off.
//
// Against the sources of 76815e2, whose machine counted jumps back, calls
// and returns between looks at the clock and read no clock in runs that
// ended early (the same short-run row added), each program run once a
// round on the same core, in turns (bench/rows.py --against): short runs
// (25 rounds, load 3.8 falling to 2.3) with the limit on 42.7 ns
// [41.4 - 65.5] against 43.0 ns [41.9 - 58.8] (0.99 times), off 43.2 ns
// [42.2 - 56.9] against 42.9 ns [42.0 - 59.8] (1.01); the rest (9 rounds,
// load 1.9 to 2.9): the fused arithmetic loop 10.1 ms [9.3 - 13.1] against
// 7.95 ms [7.6 - 14.0] (1.28), the unfused one 1.02, fused fib 0.99,
// unfused fib 0.87, host calls 0.96 of the old times.
#include "interpreter/driver/environment.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/vm.h"
#include "support/ScriptAssembler.h"
#include "support/ScriptSamplePrograms.h"

#include <benchmark/benchmark.h>
#include <lua5.4/lua.hpp>

#include <cstdio>

namespace {

constexpr int32_t kLoopCount = 1000000;
constexpr int32_t kShortLoopCount = 1;
constexpr int32_t kFibArgument = 27;
constexpr int32_t kFibResult = 196418;

struct Machine {
    ScriptEnvironment *environment = nullptr;
    uint32_t fib_plain = 0;
    uint32_t fib_fused = 0;

    Machine() {
        environment = environment_create();
        // A sanitizer build runs these loops for longer than a game
        // script's time limit, which would cut them short.
        vm_set_time_limit(0);
        fib_plain = define_fib("fib_plain", false);
        fib_fused = define_fib("fib_fused", true);
    }

    uint32_t define_fib(const char *name, bool fused) {
        uint32_t fib = script_declare_function(name);
        ScriptAssembler body;
        assemble_fib(body, fib);
        if (fused)
            fuse_code(body.finish().instructions, body.record().count);
        script_define_function(fib, body);
        return fib;
    }
};

// The arithmetic loop's result, computed in C.
int32_t loop_result(int32_t count = kLoopCount) {
    int32_t s = 0;
    for (int32_t i = 0; i < count; i++)
        s += i * 7 % 13;
    return s;
}

Machine &machine() {
    static Machine instance;
    return instance;
}

void run_machine(benchmark::State &state, ScriptAssembler &code, bool fused, int32_t expected,
                 uint64_t instructions) {
    Machine &m = machine();
    CodeRecord &record = code.finish();
    if (fused)
        fuse_code(record.instructions, record.count);
    for (auto _ : state) {
        script_run(m.environment, record);
        if (vm_result().i[0] != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(instructions));
}

void BM_VmArithmeticLoop(benchmark::State &state) {
    bool fused = state.range(0) != 0;
    ScriptAssembler code;
    assemble_arithmetic_loop(code, kLoopCount);
    run_machine(state, code, fused, loop_result(), arithmetic_loop_instruction_count(kLoopCount));
    state.SetLabel(fused ? "fused" : "unfused");
}

// Short runs, as the player runs its actions: the arithmetic loop of one
// round, each run an outermost run, with the run limit off (0) and at the
// player's 5 s (1).
void BM_VmShortRun(benchmark::State &state) {
    bool limited = state.range(0) != 0;
    ScriptAssembler code;
    assemble_arithmetic_loop(code, kShortLoopCount);
    machine();
    vm_set_time_limit(limited ? VM_DEFAULT_TIME_LIMIT_MS : 0);
    run_machine(state, code, false, loop_result(kShortLoopCount), arithmetic_loop_instruction_count(kShortLoopCount));
    vm_set_time_limit(0);
    state.SetLabel(limited ? "limit on" : "limit off");
}

ScriptValue *empty_builtin(ScriptValue *result) { return result; }

// Round trips to an empty host function: for (i = 0; i < n; i++) nothing(i);
void BM_VmHostCall(benchmark::State &state) {
    static uint32_t host = script_define_builtin("nothing", empty_builtin);
    constexpr int32_t calls = 100000;
    ScriptAssembler code;
    ScriptAssembler::Label loop = code.new_label(), done = code.new_label();
    code.op(OP_LOCAL_RESERVE, 1, 0);
    code.int_const(0);
    code.op(OP_STORE_INT, 0, 1);
    code.bind(loop);
    code.op(OP_LOAD_INT, 0, 1);
    code.bump(1);
    code.int_const(calls);
    code.op(OP_INT_LT);
    code.jump(OP_JZ_INT, done);
    code.pointer_const(host, 0, 0);
    code.bump(1);
    code.op(OP_LOCAL_RESERVE, 1, 1);
    code.op(OP_LOAD_INT, 0, 1);
    code.op(OP_PUSH_ARG, 0, 6);
    code.int_const(1);
    code.op(OP_CALL_HOST, 0, 0);
    code.op(OP_LOAD_INT, 0, 1);
    code.op(OP_INT_ADD_IMM, 1);
    code.op(OP_STORE_INT, 0, 1);
    code.jump(OP_JUMP, loop);
    code.bind(done);
    code.op(OP_LOAD_INT, 0, 1);
    code.halt();
    machine();
    run_machine(state, code, false, calls, uint64_t(calls) * 16);
    state.counters["calls_per_second"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VmFib(benchmark::State &state) {
    bool fused = state.range(0) != 0;
    ScriptAssembler code;
    assemble_fib_call(code, fused ? machine().fib_fused : machine().fib_plain, kFibArgument);
    run_machine(state, code, fused, kFibResult, fib_instruction_count(kFibArgument));
    state.SetLabel(fused ? "fused" : "unfused");
}

// Loads a chunk that returns a function and leaves that function on the stack.
lua_State *lua_with_function(const char *chunk) {
    lua_State *lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, chunk) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
        lua_close(lua);
        return nullptr;
    }
    return lua;
}

void run_lua(benchmark::State &state, const char *chunk, int32_t argument, int32_t expected,
             uint64_t instructions) {
    lua_State *lua = lua_with_function(chunk);
    if (lua == nullptr) {
        state.SkipWithError("lua chunk failed");
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(lua, -1);
        lua_pushinteger(lua, argument);
        lua_call(lua, 1, 1);
        lua_Integer result = lua_tointeger(lua, -1);
        lua_pop(lua, 1);
        if (result != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(instructions));
    lua_close(lua);
}

void BM_LuaArithmeticLoop(benchmark::State &state) {
    run_lua(state,
            "return function(n) local s, i = 0, 0 "
            "while i < n do s = s + i * 7 % 13 i = i + 1 end return s end",
            kLoopCount, loop_result(), arithmetic_loop_instruction_count(kLoopCount));
}

void BM_LuaFib(benchmark::State &state) {
    run_lua(state,
            "local function fib(n) if n < 2 then return n end "
            "return fib(n - 1) + fib(n - 2) end return fib",
            kFibArgument, kFibResult, fib_instruction_count(kFibArgument));
}

}  // namespace

BENCHMARK(BM_VmArithmeticLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaArithmeticLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmFib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmHostCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmShortRun)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
