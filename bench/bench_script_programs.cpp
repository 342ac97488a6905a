// Peers: Lua 5.4 running the same algorithms as a Lua programmer writes them
// (local functions, tables, string.byte), and C built by `gcc -O0`, timed in
// the same run. Each side makes its tables or arrays once and reuses them.
//
// Run time of compiled script programs: a recursive fib(27), a sieve of
// 100,000 numbers, a string loop (copying and summing a sentence 20,000
// times), an update loop over an array of 1,000 structs and an n-body
// simulation of five bodies (doubles read and updated through struct
// pointers). The script programs are compiled as a game text by the
// player's compile driver, which fuses every function. Each row checks its
// result. The script and Lua rows run in this process; each iteration of a
// gcc -O0 row starts the C build, which times a few runs of the program
// itself (without its start-up) and reports the time of one. For ratios on
// a busy machine, pin a core and alternate the rows: bench/rows.py, or
// taskset -c N bench_script_programs --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine at a load
// average of 3 to 6, with the run limit's checks in the machine and the
// library. Interpreter against Lua and against gcc -O0: fib 9.02 ms
// [8.04 - 9.17], Lua 11.5 ms [10.7 - 12.4] (0.79 of Lua's time), gcc 1.03 ms
// [0.95 - 1.06] (8.8 times); sieve 1.42 ms [1.39 - 1.53], Lua 3.61 ms
// [3.55 - 3.70] (0.39), gcc 0.45 ms [0.44 - 0.48] (3.2 times); strings
// 21.6 ms [19.7 - 22.1], Lua 42.3 ms [38.1 - 43.9] (0.51), gcc 1.55 ms
// [1.55 - 1.59] (13.9 times); particles 7.09 ms [6.88 - 8.05], Lua 10.3 ms
// [9.0 - 10.8] (0.69), gcc 0.75 ms [0.69 - 0.78] (9.5 times); n-body
// 1.19 ms [1.08 - 1.23], Lua 1.64 ms [1.59 - 1.81] (0.73), gcc 0.14 ms
// [0.13 - 0.14] (8.9 times).
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/machine/vm.h"
#include "support/ScriptAssembler.h"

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
            double ax = a->x, ay = a->y, az = a->z, amass = a->mass;
            double avx = a->vx, avy = a->vy, avz = a->vz;
            for (j = i + 1; j < 5; j++) {
                struct body *b = &bodies[j];
                double dx = ax - b->x, dy = ay - b->y, dz = az - b->z;
                double d2 = dx * dx + dy * dy + dz * dz;
                double magnitude = 0.01 / (d2 * d2);
                double am = amass * magnitude, bm = b->mass * magnitude;
                avx -= dx * bm;
                avy -= dy * bm;
                avz -= dz * bm;
                b->vx += dx * am;
                b->vy += dy * am;
                b->vz += dz * am;
            }
            a->vx = avx;
            a->vy = avy;
            a->vz = avz;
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

local bodies = {}
for i = 1, 5 do bodies[i] = {} end
local function set_body(i, x, y, z, vx, vy, vz, mass)
    local b = bodies[i]
    b.x, b.y, b.z, b.vx, b.vy, b.vz, b.mass = x, y, z, vx, vy, vz, mass
end
function bench_nbody()
    set_body(1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 39.47)
    set_body(2, 4.84, -1.16, -0.10, 0.606, 2.81, -0.025, 0.0377)
    set_body(3, 8.34, 4.12, -0.40, -1.01, 1.82, 0.0084, 0.0113)
    set_body(4, 12.89, -15.11, -0.22, 1.08, 0.868, -0.0108, 0.0017)
    set_body(5, 15.38, -25.92, 0.18, 0.979, 0.595, -0.0347, 0.0020)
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

// The C build: `programs NAME RUNS` runs one program RUNS times and prints
// the CPU nanoseconds of one run (the process's start-up not counted) and
// its result.
const char *const kCMain = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
#define TIME(name) if (strcmp(argv[1], #name) == 0) { long long start = now(); int r = 0, k; \
    for (k = 0; k < runs; k++) r = name(); \
    printf("%lld %d\n", (now() - start) / runs, r); return 0; }
int main(int argc, char **argv) {
    int runs = argc > 2 ? atoi(argv[2]) : 1;
    if (argc < 3 || runs < 1) return 1;
    TIME(bench_fib)
    TIME(bench_sieve)
    TIME(bench_strings)
    TIME(bench_particles)
    TIME(bench_nbody)
    return 1;
}
)";

const char *const kPrograms[] = {"bench_fib", "bench_sieve", "bench_strings", "bench_particles", "bench_nbody"};

void quiet(const char *) {}

// The programs compiled by the compile driver as a game text, in an
// interpreter started with the C library as the player starts it.
struct ScriptRunner {
    std::map<std::string, uint32_t> functions;

    ScriptRunner() {
        interpreter_init();
        script_set_message_callback(quiet);
        vm_set_time_limit(0);
        library_register_all();
        script_execute_flag = 0;
        library_declare_prototypes();
        library_declare_stdio();
        interpreter_checkpoint();
        if (!script_compile_text(kScriptPrograms)) {
            std::fprintf(stderr, "the script programs do not compile\n");
            return;
        }
        for (const char *name : kPrograms)
            if (Symbol *symbol = symbol_lookup(NAME_SPACE_ORDINARY, name))
                functions[name] = symbol_handle(symbol);
    }
    ~ScriptRunner() { interpreter_shutdown(); }

    int32_t run(const std::string &name) {
        ScriptAssembler call;
        call.pointer_const(functions[name], 0, 0);
        call.bump(1);
        call.int_const(0);
        call.op(OP_CALL, 0, 1);
        call.halt();
        script_run(script_environment, call.finish());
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

// The gcc -O0 build of the programs, made once; empty when gcc failed.
const std::filesystem::path &c_build() {
    static const std::filesystem::path binary = [] {
        auto directory = std::filesystem::temp_directory_path() / ("pel_bench_c_" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        {
            std::ofstream source(directory / "programs.c");
            source << kScriptPrograms << kCMain;
        }
        auto made = directory / "programs";
        std::string build = "gcc -O0 -w " + (directory / "programs.c").string() + " -o " + made.string();
        return std::system(build.c_str()) == 0 ? made : std::filesystem::path();
    }();
    return binary;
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
    state.SetLabel(std::string(name) + ", interpreter (compile driver, fused)");
}

void BM_LuaProgram(benchmark::State &state) {
    const char *name = kPrograms[state.range(0)];
    LuaRunner &runner = lua_runner();
    for (auto _ : state)
        benchmark::DoNotOptimize(runner.run(name));
    state.SetLabel(std::string(name) + ", Lua 5.4");
}

// One process of the C build an iteration, which times `runs` runs itself.
void BM_GccO0Program(benchmark::State &state) {
    const char *name = kPrograms[state.range(0)];
    const int runs = 20;
    if (c_build().empty()) {
        state.SkipWithError("gcc could not build the C programs");
        return;
    }
    int64_t expected = lua_runner().run(name);
    std::string command = c_build().string() + " " + name + " " + std::to_string(runs);
    for (auto _ : state) {
        long long ns = -1, value = 0;
        if (FILE *pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lld %lld", &ns, &value) != 2)
                ns = -1;
            pclose(pipe);
        }
        if (ns < 0 || value != expected) {
            state.SkipWithError("the C build failed or gave a wrong result");
            break;
        }
        state.SetIterationTime(double(ns) * 1e-9);
    }
    state.SetLabel(std::string(name) + ", gcc -O0");
}

BENCHMARK(BM_ScriptProgram)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaProgram)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
// A process costs far more than a run; ten of them make a repetition.
BENCHMARK(BM_GccO0Program)->DenseRange(0, 4)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!c_build().empty())
        std::filesystem::remove_all(c_build().parent_path());
    return 0;
}
