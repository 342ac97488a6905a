// The compile driver at game load: N one-line action texts compiled the way
// the script binding compiles actions (each wrapped in a function of its
// own, captured, not run), after the C library's prelude, for N = 1,000,
// 10,000 and 30,000; the rate in texts per second must stay the same
// (linear growth). And the fixed cost of one compile: a one-line statement text compiled
// (and run) into an interpreter that holds a game's worth of names.
//
// The peer: Lua 5.4 loading as many one-line functions as a Lua programmer
// writes them, in one script of N function definitions, loaded and run
// once (which defines them all); the same functions loaded one chunk each
// are shown too. The aim: the same time a text at 1,000, 10,000 and 30,000
// texts, and within 1.5 times Lua's time a function. The rows of one size
// follow each other.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core Intel Xeon virtual machine at 2.6 GHz
// at a load average of 1.9 to 2.7 from other builds. Game load, against
// Lua loading one script: 1,000 texts 2.27 ms [2.26 - 2.48] against 1.65 ms
// [1.64 - 2.08] (1.38 times), 10,000 texts 24.8 ms [24.1 - 28.7] against
// 17.1 ms [16.9 - 18.1] (1.45 times), 30,000 texts 76 ms [74 - 87] against
// 55 ms [53 - 56] (1.38 times): within 1.5 times Lua's time at every size;
// a text costs 2.27, 2.48 and 2.53 us at the three sizes, 11 % more at
// 30,000 than at 1,000. Lua loading a chunk a function: 2.9, 30.5 and
// 109 ms. One compile 0.63 us [0.62 - 0.64] (0.80 us run too) against
// Lua's one chunk 0.92 us [0.90 - 1.32]; removing 1,000 and 10,000 actions
// 0.63 and 11.9 ms.
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/machine/code.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

void quiet(const char *) {}

ScriptValue *builtin_nothing(ScriptValue *result) {
    result->w[0] = 0;
    return result;
}

// The bodies of typical actions, one line each.
const char *const kBodies[] = {
    "score = score + 1;",
    "if (lives > 0) lives = lives - 1; else over = 1;",
    "x = x + speed * cos(angle); y = y - speed * sin(angle);",
    "notify(score, lives);",
    "timer = timer > 10 ? 0 : timer + 1;",
    "for (i = 0; i < 4; i++) slots[i] = slots[i] * 2;",
    "strcpy(message, \"well done\");",
    "if (x > 640 || x < 0) speed = -speed;",
};

std::vector<std::string> action_texts(int count) {
    std::vector<std::string> texts;
    texts.reserve(size_t(count));
    for (int n = 0; n < count; n++)
        texts.push_back("void ex" + std::to_string(n) + "() {\n" + kBodies[n % std::size(kBodies)] + "\n}");
    return texts;
}

// A started interpreter with the C library and the names the actions use.
void start_interpreter() {
    interpreter_init();
    script_set_message_callback(quiet);
    library_register_all();
    add_builtin_function("notify", builtin_nothing);
    script_execute_flag = 0;
    library_declare_prototypes();
    script_parse_formatted("%s", "void notify(int a, int b);");
    library_declare_stdio();
    script_parse_formatted("%s", "int score, lives, over, timer, i; double x, y, speed, angle;"
                                 "int slots[4]; char message[64];");
    interpreter_checkpoint();
}

// Compiles each text as an action: capture on, nothing run.
void compile_actions(const std::vector<std::string> &texts, benchmark::State &state) {
    for (const std::string &text : texts) {
        code_capture_begin();
        int compiled = script_compile_text(text.c_str());
        code_capture_end();
        if (!compiled) {
            state.SkipWithError(("does not compile: " + text).c_str());
            return;
        }
    }
}

void BM_GameLoadActions(benchmark::State &state) {
    std::vector<std::string> texts = action_texts(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        start_interpreter();
        state.ResumeTiming();
        compile_actions(texts, state);
        state.PauseTiming();
        interpreter_shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

const char *const kLuaBodies[] = {
    "score = score + 1",
    "if lives > 0 then lives = lives - 1 else over = 1 end",
    "x = x + speed * math.cos(angle) y = y - speed * math.sin(angle)",
    "notify(score, lives)",
    "if timer > 10 then timer = 0 else timer = timer + 1 end",
    "for i = 1, 4 do slots[i] = slots[i] * 2 end",
    "message = \"well done\"",
    "if x > 640 or x < 0 then speed = -speed end",
};

std::vector<std::string> lua_functions(int64_t count) {
    std::vector<std::string> texts;
    for (int64_t n = 0; n < count; n++)
        texts.push_back("function ex" + std::to_string(n) + "()\n" + kLuaBodies[n % std::size(kLuaBodies)] + "\nend\n");
    return texts;
}

// Loads and runs each chunk in a fresh Lua state (its set-up not timed).
void lua_load(benchmark::State &state, const std::vector<std::string> &chunks) {
    for (auto _ : state) {
        state.PauseTiming();
        lua_State *lua = luaL_newstate();
        luaL_openlibs(lua);
        state.ResumeTiming();
        for (const std::string &chunk : chunks) {
            if (luaL_loadstring(lua, chunk.c_str()) != LUA_OK || lua_pcall(lua, 0, 0, 0) != LUA_OK) {
                state.SkipWithError(lua_tostring(lua, -1));
                break;
            }
        }
        state.PauseTiming();
        lua_close(lua);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The N functions in one script, as a Lua programmer writes them.
void BM_LuaLoadScript(benchmark::State &state) {
    std::string script;
    for (const std::string &function : lua_functions(state.range(0)))
        script += function;
    lua_load(state, {script});
}

// The N functions, each a chunk of its own.
void BM_LuaLoadFunctions(benchmark::State &state) {
    lua_load(state, lua_functions(state.range(0)));
}

void register_game_loads() {
    for (int texts : {1000, 10000, 30000}) {
        benchmark::RegisterBenchmark("BM_GameLoadActions", BM_GameLoadActions)
            ->Arg(texts)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LuaLoadScript", BM_LuaLoadScript)->Arg(texts)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LuaLoadFunctions", BM_LuaLoadFunctions)
            ->Arg(texts)->Unit(benchmark::kMillisecond);
    }
}

// One compile of a one-line text into an interpreter that holds 1,000
// actions: state.range(0) 0 compiles only (execute flag 0), 1 runs it too.
void BM_OneCompile(benchmark::State &state) {
    start_interpreter();
    compile_actions(action_texts(1000), state);
    script_execute_flag = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(script_compile_text("score = score + 1;"));
    interpreter_shutdown();
}
BENCHMARK(BM_OneCompile)->Arg(0)->Arg(1);

// One action compiled as the binding does and its function removed again
// (a script compiled anew), into the same interpreter.
void BM_OneActionCompileAndRemove(benchmark::State &state) {
    start_interpreter();
    compile_actions(action_texts(1000), state);
    for (auto _ : state) {
        code_capture_begin();
        script_compile_text("void exAgain() {\nif (x > 640 || x < 0) speed = -speed;\n}");
        code_capture_end();
        script_parse_formatted("%s", ":rm exAgain");
    }
    interpreter_shutdown();
}
BENCHMARK(BM_OneActionCompileAndRemove);

// Clearing a game: every script's function removed with the rm command, as
// the binding removes them; per removal.
void BM_RemoveActions(benchmark::State &state) {
    std::vector<std::string> texts = action_texts(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        start_interpreter();
        compile_actions(texts, state);
        state.ResumeTiming();
        for (int n = 0; n < state.range(0); n++)
            script_parse_formatted(":rm ex%d", n);
        state.PauseTiming();
        interpreter_shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RemoveActions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LuaLoadOneChunk(benchmark::State &state) {
    lua_State *lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, "score = 0");
    for (auto _ : state) {
        luaL_loadstring(lua, "score = score + 1");
        lua_pcall(lua, 0, 0, 0);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaLoadOneChunk);

}  // namespace

int main(int argc, char **argv) {
    register_game_loads();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
