// Compile time of game-like script text of 1k, 10k and 50k lines against
// `tcc -c` on the same text, in the same run; and compile time of hostile
// texts at two sizes, which must grow linearly. Items per second count
// source lines (or bytes for the hostile texts), so rows of one kind compare
// directly: equal rates at every size mean linear growth.
//
// The peer: `tcc -c` timed without its process start-up, as our compile is
// timed in process: each iteration times tcc on the text and tcc on an
// empty file, one after the other, and counts the difference. The aim: the
// interpreter within 1.5 times tcc's time a line, and as fast a line at 50k
// lines as at 10k. The rows of one size follow each other.
#include "interpreter/compiler/symbol_table.h"
#include "support/ScriptCompiler.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern char **environ;

namespace {

// One game-like unit of about 24 lines: a struct, a function with locals,
// loops, conditions, member accesses and calls.
std::string game_unit(int k) {
    std::string n = std::to_string(k);
    return "struct state" + n + " {\n"
           "    int x, y;\n"
           "    double speed;\n"
           "    int frames[4];\n"
           "};\n"
           "struct state" + n + " actor" + n + ";\n"
           "int step" + n + "(int dx, int dy) {\n"
           "    int i, total;\n"
           "    double s;\n"
           "    total = 0;\n"
           "    s = actor" + n + ".speed * 0.5 + " + n + ";\n"
           "    for (i = 0; i < 4; i++) {\n"
           "        actor" + n + ".frames[i] = i * dx + dy;\n"
           "        if (actor" + n + ".frames[i] > 10 && dx != 0)\n"
           "            total += actor" + n + ".frames[i] % 7;\n"
           "        else\n"
           "            total -= 1;\n"
           "    }\n"
           "    actor" + n + ".x += dx;\n"
           "    actor" + n + ".y = actor" + n + ".y * 2 - dy;\n"
           "    while (total > 100)\n"
           "        total = total / 2;\n"
           "    return total + (int)s;\n"
           "}\n";
}

std::string game_text(int lines) {
    std::string text;
    for (int k = 0, count = 0; count < lines; k++) {
        std::string unit = game_unit(k);
        count += int(std::count(unit.begin(), unit.end(), '\n'));
        text += unit;
    }
    return text;
}

int line_count(const std::string &text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

// Compiles a text in a fresh interpreter (set-up not timed); seconds.
double compile_once(const std::string &text, benchmark::State &state) {
    state.PauseTiming();
    auto compiler = std::make_unique<ScriptCompiler>(false);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    bool ok = compiler->compile(text, false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
        state.SkipWithError(compiler->messages().substr(0, 200).c_str());
    state.PauseTiming();
    compiler.reset();
    state.ResumeTiming();
    return seconds;
}

void BM_CompileGameText(benchmark::State &state) {
    std::string text = game_text(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(compile_once(text, state));
    state.SetItemsProcessed(int64_t(state.iterations()) * line_count(text));
    state.SetLabel(std::to_string(line_count(text)) + " lines, interpreter");
}

// Seconds of one `tcc -c` of a file, as a process; negative when tcc is
// missing or fails. The object goes beside the source: tcc removes the
// file it writes before making it anew, which would take /dev/null away
// from a root user.
double tcc_once(const std::string &source) {
    auto start = std::chrono::steady_clock::now();
    char tcc[] = "tcc", c[] = "-c", o[] = "-o";
    std::string file = source, object = source + ".o";
    char *argv[] = {tcc, c, file.data(), o, object.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "tcc", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::filesystem::path temp_source(const std::string &name, const std::string &text) {
    auto path = std::filesystem::temp_directory_path() / ("pel_bench_" + std::to_string(getpid()) + name + ".c");
    std::ofstream file(path);
    file << text;
    return path;
}

// tcc -c of the same text less tcc -c of an empty file (its start-up).
void BM_TccCompileGameText(benchmark::State &state) {
    std::string text = game_text(int(state.range(0)));
    auto path = temp_source("text", text);
    auto empty = temp_source("empty", "");
    for (auto _ : state) {
        double full = tcc_once(path.string());
        double startup = tcc_once(empty.string());
        if (full < 0 || startup < 0) {
            state.SkipWithError("tcc is not installed or failed");
            break;
        }
        state.SetIterationTime(std::max(full - startup, 1e-9));
    }
    for (const auto &made : {path, empty})
        for (const auto &file : {made, std::filesystem::path(made.string() + ".o")})
            std::filesystem::remove(file);
    state.SetItemsProcessed(int64_t(state.iterations()) * line_count(text));
    state.SetLabel(std::to_string(line_count(text)) + " lines, tcc -c less its start-up");
}

void register_game_texts() {
    for (int lines : {1000, 10000, 50000}) {
        benchmark::RegisterBenchmark("BM_CompileGameText", BM_CompileGameText)
            ->Arg(lines)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TccCompileGameText", BM_TccCompileGameText)
            ->Arg(lines)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

// Hostile texts at two sizes: items are bytes of text.
std::string hostile(int kind, int n) {
    std::string text;
    switch (kind) {
    case 0:  // a long initialiser
        text = "int values[] = {";
        for (int i = 0; i < n; i++)
            text += std::to_string(i % 97) + ",";
        text += "0};";
        break;
    case 1:  // a switch with many cases
        text = "int pick(int k) { switch (k) {";
        for (int i = 0; i < n; i++)
            text += " case " + std::to_string(i) + ": return " + std::to_string(i % 13) + ";";
        text += " } return -1; }";
        break;
    case 2:  // one long function
        text = "int big(int a) { int b; b = 0;";
        for (int i = 0; i < n; i++)
            text += " if (a > 3) { b = b + a % 7; a = a - 1; } else { a = a + 5; b++; }";
        text += " return b; }";
        break;
    default:  // a long expression
        text = "int x; x = 1; x = x";
        for (int i = 0; i < n; i++)
            text += " + x * 3";
        text += ";";
        break;
    }
    return text;
}

void BM_CompileHostileText(benchmark::State &state) {
    static const char *const names[] = {"initialiser", "switch", "function", "expression"};
    std::string text = hostile(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        state.SetIterationTime(compile_once(text, state));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(std::string(names[state.range(0)]) + ", " + std::to_string(text.size()) + " bytes");
}

BENCHMARK(BM_CompileHostileText)
    ->Args({0, 10000})->Args({0, 50000})
    ->Args({1, 400})->Args({1, 2000})
    ->Args({2, 3000})->Args({2, 15000})
    ->Args({3, 10000})->Args({3, 50000})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    register_game_texts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
