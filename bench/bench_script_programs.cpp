// Run time of compiled script programs against the same algorithms in Lua
// 5.4 and in C built by `gcc -O0`, in the same run: a recursive fib(27), a
// sieve of 100,000 numbers, a string loop (copying and summing a sentence
// 20,000 times) and an update loop over an array of 1,000 structs. The
// script programs are compiled by the interpreter's compiler and their code
// fused as the engine fuses action code. Each row checks its result.
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/vm.h"
#include "support/ScriptAssembler.h"
#include "support/ScriptCompiler.h"

#include <benchmark/benchmark.h>
#include <lua5.4/lua.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

// The programs in the script dialect, which is also C.
const char *const kScriptPrograms = R"(
int fib(int n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int bench_fib(void) {
    return fib(27);
}

char sieve_flags[100001];

int bench_sieve(void) {
    int i, j, count, n;
    n = 100000;
    count = 0;
    for (i = 2; i <= n; i++)
        sieve_flags[i] = 1;
    for (i = 2; i <= n; i++) {
        if (sieve_flags[i]) {
            count++;
            for (j = i + i; j <= n; j += i)
                sieve_flags[j] = 0;
        }
    }
    return count;
}

char text_buffer[64];

int bench_strings(void) {
    int round, i, sum;
    char *source;
    source = "the quick brown fox jumps over the lazy dog";
    sum = 0;
    for (round = 0; round < 20000; round++) {
        i = 0;
        while (source[i]) {
            text_buffer[i] = source[i];
            i++;
        }
        text_buffer[i] = 0;
        for (i = 0; text_buffer[i]; i++)
            sum += text_buffer[i] * (round & 7);
    }
    return sum;
}

struct particle {
    double x, y, vx, vy;
    int alive;
};

struct particle particles[1000];

int bench_particles(void) {
    int step, i, alive;
    for (i = 0; i < 1000; i++) {
        particles[i].x = i;
        particles[i].y = 0;
        particles[i].vx = 1.5;
        particles[i].vy = i % 7 - 3;
        particles[i].alive = 1;
    }
    for (step = 0; step < 200; step++)
        for (i = 0; i < 1000; i++) {
            particles[i].x += particles[i].vx * 0.1;
            particles[i].y += particles[i].vy * 0.1;
            if (particles[i].y < -50.0 || particles[i].y > 50.0)
                particles[i].alive = 0;
        }
    alive = 0;
    for (i = 0; i < 1000; i++)
        alive += particles[i].alive;
    return alive;
}
)";

const char *const kLuaPrograms = R"(
function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

function bench_fib() return fib(27) end

local flags = {}
function bench_sieve()
    local n, count = 100000, 0
    for i = 2, n do flags[i] = true end
    for i = 2, n do
        if flags[i] then
            count = count + 1
            for j = i + i, n, i do flags[j] = false end
        end
    end
    return count
end

local buffer = {}
function bench_strings()
    local source = "the quick brown fox jumps over the lazy dog"
    local sum = 0
    for round = 0, 19999 do
        local i = 1
        local c = source:byte(i)
        while c do
            buffer[i] = c
            i = i + 1
            c = source:byte(i)
        end
        buffer[i] = 0
        i = 1
        while buffer[i] ~= 0 do
            sum = sum + buffer[i] * (round & 7)
            i = i + 1
        end
    end
    return sum
end

local particles = {}
for i = 1, 1000 do particles[i] = {} end
function bench_particles()
    for i = 1, 1000 do
        local p = particles[i]
        p.x = i - 1; p.y = 0; p.vx = 1.5; p.vy = (i - 1) % 7 - 3; p.alive = 1
    end
    for step = 1, 200 do
        for i = 1, 1000 do
            local p = particles[i]
            p.x = p.x + p.vx * 0.1
            p.y = p.y + p.vy * 0.1
            if p.y < -50.0 or p.y > 50.0 then p.alive = 0 end
        end
    end
    local alive = 0
    for i = 1, 1000 do alive = alive + particles[i].alive end
    return alive
end
)";

// The C build: every program run `runs` times, nanoseconds per run printed.
const char *const kCMain = R"(
#include <stdio.h>
#include <time.h>
static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
#define TIME(name, runs) do { long long start = now(); int r = 0, k; \
    for (k = 0; k < runs; k++) r = name(); \
    printf("%s %lld %d\n", #name, (now() - start) / runs, r); } while (0)
int main(void) {
    TIME(bench_fib, 20);
    TIME(bench_sieve, 200);
    TIME(bench_strings, 100);
    TIME(bench_particles, 200);
    return 0;
}
)";

const char *const kPrograms[] = {"bench_fib", "bench_sieve", "bench_strings", "bench_particles"};

struct ScriptRunner {
    std::unique_ptr<ScriptCompiler> compiler;
    std::map<std::string, uint32_t> functions;

    ScriptRunner() {
        compiler = std::make_unique<ScriptCompiler>(false);
        if (!compiler->compile(kScriptPrograms, false)) {
            std::fprintf(stderr, "script programs failed:\n%s\n", compiler->messages().c_str());
            return;
        }
        for (Symbol *chain : symbol_table)
            for (Symbol *symbol = chain; symbol != nullptr; symbol = symbol->next)
                if (CodeRecord *code = code_of_function(symbol)) {
                    fuse_code(code->instructions, code->count);
                    functions[symbol->name] = symbol_handle(symbol);
                }
    }

    int32_t run(const std::string &name) {
        ScriptAssembler call;
        call.pointer_const(functions[name], 0, 0);
        call.bump(1);
        call.int_const(0);
        call.op(OP_CALL, 0, 1);
        call.halt();
        script_run(compiler->environment(), call.finish());
        return vm_result().i[0];
    }
};

ScriptRunner &script_runner() {
    static ScriptRunner runner;
    return runner;
}

struct LuaRunner {
    lua_State *lua = luaL_newstate();
    LuaRunner() {
        luaL_openlibs(lua);
        if (luaL_dostring(lua, kLuaPrograms) != LUA_OK)
            std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
    }
    ~LuaRunner() { lua_close(lua); }
    int64_t run(const char *name) {
        lua_getglobal(lua, name);
        lua_call(lua, 0, 1);
        int64_t result = lua_tointeger(lua, -1);
        lua_pop(lua, 1);
        return result;
    }
};

LuaRunner &lua_runner() {
    static LuaRunner runner;
    return runner;
}

// name -> (nanoseconds per run, result) of the gcc -O0 build.
std::map<std::string, std::pair<double, int64_t>> &c_timings() {
    static std::map<std::string, std::pair<double, int64_t>> timings = [] {
        std::map<std::string, std::pair<double, int64_t>> result;
        auto directory = std::filesystem::temp_directory_path() / ("pel_bench_c_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        {
            std::ofstream source(directory / "programs.c");
            source << kScriptPrograms << kCMain;
        }
        std::string binary = (directory / "programs").string();
        std::string build = "gcc -O0 -w " + (directory / "programs.c").string() + " -o " + binary;
        if (std::system(build.c_str()) == 0) {
            if (FILE *pipe = popen(binary.c_str(), "r")) {
                char name[64];
                long long ns;
                long long value;
                while (std::fscanf(pipe, "%63s %lld %lld", name, &ns, &value) == 3)
                    result[name] = {double(ns), value};
                pclose(pipe);
            }
        }
        std::filesystem::remove_all(directory);
        return result;
    }();
    return timings;
}

void BM_ScriptProgram(benchmark::State &state) {
    const char *name = kPrograms[state.range(0)];
    ScriptRunner &runner = script_runner();
    int64_t expected = lua_runner().run(name);
    for (auto _ : state) {
        if (runner.run(name) != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetLabel(std::string(name) + ", interpreter (fused)");
}

void BM_LuaProgram(benchmark::State &state) {
    const char *name = kPrograms[state.range(0)];
    LuaRunner &runner = lua_runner();
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.run(name));
    state.SetLabel(std::string(name) + ", Lua 5.4");
}

// The gcc -O0 build measured itself; the rows report its time per run.
void BM_GccO0Program(benchmark::State &state) {
    const char *name = kPrograms[state.range(0)];
    auto found = c_timings().find(name);
    if (found == c_timings().end()) {
        state.SkipWithError("gcc could not build the C programs");
        return;
    }
    if (found->second.second != lua_runner().run(name)) {
        state.SkipWithError("wrong result");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(found->second.first * 1e-9);
    state.SetLabel(std::string(name) + ", gcc -O0");
}

BENCHMARK(BM_ScriptProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GccO0Program)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
