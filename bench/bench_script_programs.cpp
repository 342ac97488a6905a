// Peers: Lua 5.4 running the same algorithms as a Lua programmer writes them
// (local functions, tables, string.byte), and C built by `gcc -O0`, timed in
// the same run.
//
// Run time of compiled script programs: a recursive fib(27), a sieve of
// 100,000 numbers, a string loop (copying and summing a sentence 20,000
// times), an update loop over an array of 1,000 structs and an n-body
// simulation of five bodies (doubles read and updated through struct
// pointers). The script programs are compiled by the interpreter's compiler
// and their code fused as the compile driver fuses every function. Each row
// checks its result. For ratios on a busy machine, pin a core and alternate
// the rows: taskset -c N bench_script_programs --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true.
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

struct body {
    double x, y, z, vx, vy, vz, mass;
};

struct body bodies[5];

void set_body(int i, double x, double y, double z, double vx, double vy, double vz, double mass) {
    bodies[i].x = x;
    bodies[i].y = y;
    bodies[i].z = z;
    bodies[i].vx = vx;
    bodies[i].vy = vy;
    bodies[i].vz = vz;
    bodies[i].mass = mass;
}

int bench_nbody(void) {
    int step, i, j;
    double e;
    set_body(0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 39.47);
    set_body(1, 4.84, -1.16, -0.10, 0.606, 2.81, -0.025, 0.0377);
    set_body(2, 8.34, 4.12, -0.40, -1.01, 1.82, 0.0084, 0.0113);
    set_body(3, 12.89, -15.11, -0.22, 1.08, 0.868, -0.0108, 0.0017);
    set_body(4, 15.38, -25.92, 0.18, 0.979, 0.595, -0.0347, 0.0020);
    for (step = 0; step < 1000; step++) {
        for (i = 0; i < 5; i++) {
            struct body *a = &bodies[i];
            for (j = i + 1; j < 5; j++) {
                struct body *b = &bodies[j];
                double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
                double d2 = dx * dx + dy * dy + dz * dz;
                double magnitude = 0.01 / (d2 * d2);
                double am = a->mass * magnitude, bm = b->mass * magnitude;
                a->vx -= dx * bm;
                a->vy -= dy * bm;
                a->vz -= dz * bm;
                b->vx += dx * am;
                b->vy += dy * am;
                b->vz += dz * am;
            }
        }
        for (i = 0; i < 5; i++) {
            struct body *a = &bodies[i];
            a->x += 0.01 * a->vx;
            a->y += 0.01 * a->vy;
            a->z += 0.01 * a->vz;
        }
    }
    e = 0.0;
    for (i = 0; i < 5; i++)
        e += bodies[i].mass * (bodies[i].vx * bodies[i].vx + bodies[i].vy * bodies[i].vy);
    return (int)(e * 1000.0);
}
)";

const char *const kLuaPrograms = R"(
local function fib(n)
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

local byte = string.byte
local buffer = {}
function bench_strings()
    local source = "the quick brown fox jumps over the lazy dog"
    local n = #source
    local sum = 0
    for round = 0, 19999 do
        for i = 1, n do buffer[i] = byte(source, i) end
        local factor = round & 7
        for i = 1, n do sum = sum + buffer[i] * factor end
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

local function body(x, y, z, vx, vy, vz, mass)
    return {x = x, y = y, z = z, vx = vx, vy = vy, vz = vz, mass = mass}
end
function bench_nbody()
    local bodies = {
        body(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 39.47),
        body(4.84, -1.16, -0.10, 0.606, 2.81, -0.025, 0.0377),
        body(8.34, 4.12, -0.40, -1.01, 1.82, 0.0084, 0.0113),
        body(12.89, -15.11, -0.22, 1.08, 0.868, -0.0108, 0.0017),
        body(15.38, -25.92, 0.18, 0.979, 0.595, -0.0347, 0.0020),
    }
    for step = 1, 1000 do
        for i = 1, 5 do
            local a = bodies[i]
            local ax, ay, az, amass = a.x, a.y, a.z, a.mass
            local avx, avy, avz = a.vx, a.vy, a.vz
            for j = i + 1, 5 do
                local b = bodies[j]
                local dx, dy, dz = ax - b.x, ay - b.y, az - b.z
                local d2 = dx * dx + dy * dy + dz * dz
                local magnitude = 0.01 / (d2 * d2)
                local am, bm = amass * magnitude, b.mass * magnitude
                avx = avx - dx * bm
                avy = avy - dy * bm
                avz = avz - dz * bm
                b.vx = b.vx + dx * am
                b.vy = b.vy + dy * am
                b.vz = b.vz + dz * am
            end
            a.vx, a.vy, a.vz = avx, avy, avz
        end
        for i = 1, 5 do
            local a = bodies[i]
            a.x = a.x + 0.01 * a.vx
            a.y = a.y + 0.01 * a.vy
            a.z = a.z + 0.01 * a.vz
        end
    end
    local e = 0.0
    for i = 1, 5 do
        local b = bodies[i]
        e = e + b.mass * (b.vx * b.vx + b.vy * b.vy)
    end
    local scaled = e * 1000.0
    return scaled >= 0 and math.floor(scaled) or math.ceil(scaled)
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
    TIME(bench_nbody, 200);
    return 0;
}
)";

const char *const kPrograms[] = {"bench_fib", "bench_sieve", "bench_strings", "bench_particles", "bench_nbody"};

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
                    fuse_code(code->instructions, code->count);  // as the driver does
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

BENCHMARK(BM_ScriptProgram)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaProgram)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GccO0Program)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
