// Compile time of game-like script text of 1k, 10k and 50k lines through the
// player's compile driver (the path every game text takes: cleaning, the
// preprocessor, the compiler and the fusing of every function) against
// `tcc -c` on the same text; and the driver's compile time of hostile texts
// at two sizes, which must grow linearly. Items per second count source
// lines (or bytes for the hostile texts), so rows of one kind compare
// directly: equal rates at every size mean linear growth.
//
// Both sides of the comparison run as whole processes under the same
// conditions: this program started again as a child that starts the
// interpreter with the C library's prelude, reads the file and compiles it
// as a game text, and `tcc -c` of the same file. A row's time is the CPU
// (user + system) the child took, counted by the kernel up to its exit,
// less that of the same child on an empty file (its start-up); each
// iteration runs the text and the empty file one after the other. The rows
// "in process" time the driver inside this process, as the player runs it,
// with a fresh interpreter each iteration (its set-up not timed).
//
// The aim: the driver within 1.5 times tcc's time a line, and as fast a
// line at 50k lines as at 10k.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine at a load
// average of 4 to 5, with the compile's look at the stop request at every
// token and line. Child processes, driver against tcc: 1,008 lines 4.06 ms
// [3.87 - 4.23] against 1.33 ms [1.24 - 1.34], 3.1 times; 10,008 lines
// 30 ms [22 - 31] against 11.5 ms [11.2 - 12.2], 2.6 times; 50,016 lines
// 150 ms [109 - 151] against 47 ms [44 - 51], 3.2 times. In process (one
// run): 1.01 ms, 10.7 ms and 56.8 ms, 1.0 to 1.1 us a line. The first aim
// is not met; the second is (3.0 us a line at 10k and at 50k lines).
//
// The stop aim, which the stop tests of the script runner and the player
// record (properties stop_cpu_ms_SHAPE_POINT of
// ScriptRunner.AStopSignalEndsACompileOfEveryShapeAtAnyPoint and
// PlayerExit.AStopSignalEndsACompileOfGlobalCodeOfEveryShapeAtAnyPoint):
// SIGTERM at any point of any compile shape ends the runner and the player
// within 100 ms of processor time on a quiet core, so that the tests' 500 ms
// holds under load. Measured with every long step in pieces (texts read,
// copied and measured a MiB at a time and moved rather than copied, long
// literals grown in pieces and kept unshared, the walks over a body's
// instructions and their work arrays a stride at a time) and the roll-back
// or teardown after a stop keeping the pages it frees, pinned to two cores
// with three busy loops on each (and the machine's load average at 26 to
// 34 from other builds), min / median / max over the points, in ms. Runner
// (three runs of the test, 18 points a shape): operator chains 2 / 18 / 31,
// nested parentheses and braces 10 / 42 / 88, long initialisers
// 6 / 13 / 61, macro-heavy text 5 / 21 / 34, one long function 11 / 18 / 24,
// a deep conditional nest 4 / 13 / 26, a function of 400,000 statements
// 11 / 29 / 69, a 40 MB string 13 / 23 / 35, 60,000 functions 7 / 47 / 117,
// deeply nested parentheses 12 / 25 / 64, long sums 6 / 12 / 20 (one earlier
// run, before the runner's teardown kept its pages, had a point at 801 ms
// in 60,000 functions). Player (one run, 5 points a shape): operator chains
// 26 / 39 / 55, nested parentheses and braces 20 / 41 / 157, long
// initialisers 14 / 28 / 63, macro-heavy text 17 / 40 / 44, one long
// function 26 / 38 / 49, a deep conditional nest 18 / 40 / 54, a function
// of 400,000 statements 49 / 82 / 197, a 40 MB string 25 / 35 / 57, 60,000
// functions 18 / 76 / 114, deeply nested parentheses 19 / 26 / 44, long
// sums 15 / 28 / 45. What was left was mostly the roll-back of a stopped
// text, about 1 to 3 us a function it made.
//
// Since then a stop, which ends both hosts, leaves a text it cuts short to
// the process's end instead of undoing it symbol by symbol; a failed text's
// roll-back looks at the stop every 4,096 symbols and gives way to it; the
// runner's end and the player's quit leave what the compiles made to the
// process's end; and the symbol index puts off a long growth while a stop is
// requested. The shapes gained one enum (1,000,000 enumerators for the
// runner, 600,000 in the player, whose default memory cap refuses the
// 800,000th). Measured by the same tests, unpinned, at a load average of 6
// to 16 (three runs of the runner's, 18 points a shape; one of the
// player's, 5 or 6 points), min / median / max in ms. Runner: operator
// chains 5 / 8 / 13, nested parentheses and braces 7 / 17 / 45, long
// initialisers 5 / 12 / 84, macro-heavy text 2 / 4 / 13, one long function
// 5 / 11 / 52, a deep conditional nest 3 / 7 / 10, a function of 400,000
// statements 6 / 19 / 66, a 40 MB string 11 / 22 / 37, 60,000 functions
// 3 / 11 / 26, deeply nested parentheses 7 / 15 / 23, long sums 4 / 8 / 13,
// the enum 7 / 20 / 41; its end after a compile that came through (main
// returns at once; properties exit_cpu_ms_SHAPE) 6 to 59. Player: operator
// chains 14 / 18 / 18, nested parentheses and braces 22 / 27 / 40, long
// initialisers 13 / 19 / 26, macro-heavy text 9 / 12 / 19, one long
// function 15 / 21 / 27, a deep conditional nest 12 / 17 / 28, a function
// of 400,000 statements 20 / 36 / 60, a 40 MB string 22 / 27 / 34, 60,000
// functions 17 / 18 / 23, deeply nested parentheses 14 / 26 / 39, long sums
// 18 / 22 / 27, the enum 21 / 28 / 34; a quit once the enum or the 60,000
// functions compiled (PlayerExit.AQuitAfterALargeCompileEndsAtOnce) 28 to
// 40, against 227 before for the enum.
//
// A 16 MB text of one enum of 1,000,000 enumerators run by pelmora-script
// pinned to one core, SIGTERM at 12 points of its compile, processor time of
// the whole process from the signal to its end (wait4, kernel time
// included): before, 18 / 178 / 343 ms (unpinned, load 15), and 367 ms from
// the end of the compile to the exit; now 8 / 23 / 50 over 33 points in
// three runs (load 10 to 12), and 26 to 32 ms to the exit. What is left
// grows with the compile only as the end of the process unmaps its memory
// (220 MB at the end of the enum). The player on the same text as global
// code, whose compile the cap refuses at the 800,000th enumerator and rolls
// back, stopped at 23 points from 0.1 to 3.5 s of processor time into the
// compile and roll-back: 26 / 44 / 76 ms (load 16 to 21). The roll-back of a
// failed text whose process goes on still frees its symbols one by one,
// about 0.3 us a symbol, most of it their removal from the name index.
//
// Texts of many items of one kind (tests/support/CompileShapes.h) at n and 4n
// items, BM_CompileShape: the processor time of the compile in process, the
// earlier text of a shape compiled first (untimed), 5 repetitions, min /
// median / max in ms, at a load average of 2.0 to 2.4 on the 8-core machine.
// Before, one repetition at a load of 15 to 24: a walk of the function's
// labels, the struct's members or the chain's symbols for each one, and the
// literals, statics and initialiser images grown one entry at a time.
//
//   shape                       n      at n                 at 4n               before: n, 4n
//   labels                      8000   19.8 / 20.4 / 33.1   91.5 / 96.7 / 150   408, 4135
//   gotos                       8000   42.9 / 43.8 / 44.2   189 / 201 / 206     413, 4415
//   duplicate labels            8000   14.1 / 15.2 / 16.1   61.2 / 62.2 / 64.3  153, 2391
//   cases                       6000   6.2 / 6.5 / 7.6      26.8 / 27.9 / 29.9  23, 84
//   members                     4000   27.4 / 28.4 / 34.4   125 / 131 / 139     236, 2328
//   member initialiser          6000   9.3 / 9.6 / 11.5     48.5 / 50.4 / 54.2  88, 1760
//   struct copies               8000   22.2 / 22.9 / 29.3   95.9 / 96.9 / 107   234, 5174
//   duplicate members           6000   8.8 / 9.1 / 10.9     41.9 / 43.9 / 44.6  37, 555
//   block enumerators           20000  36.8 / 40.7 / 43.6   160 / 164 / 256     88, 2313
//   string literals             3000   14.0 / 18.3 / 21.2   58.1 / 58.5 / 67.3  2997, 56862
//   statics                     3000   10.4 / 11.0 / 12.2   45.4 / 46.8 / 48.4  43, 5912
//   char arrays                 3000   17.6 / 17.9 / 19.6   71.2 / 72.3 / 73.7  33, 18950
//   macros                      20000  59.7 / 61.8 / 70.2   259 / 276 / 373     123, 700
//   definitions after
//     prototypes                8000   80.9 / 81.9 / 91.9   323 / 330 / 380     134, 2151
//   prototypes of an earlier
//     text                      8000   15.0 / 15.5 / 29.1   69.8 / 73.3 / 129   135, 4822
//   definitions of prototypes
//     of an earlier text        8000   69.7 / 70.5 / 71.0   286 / 298 / 329     698, 15068
//   typedefs of an earlier text 20000  16.3 / 17.7 / 19.0   75.6 / 78.0 / 244   238, 9415
//   failed redefinitions
//     (with the roll-back)      6000   73.7 / 75.9 / 80.4   326 / 331 / 343     2144, 50079
//
// The runner on one function of 20,000, 40,000 and 150,000 labels, whole
// process (compile only), min / median / max of 3 at a load of 2.3: 0.082 /
// 0.084 / 0.115 s, 0.150 / 0.153 / 0.218 s and 0.665 / 0.686 / 0.688 s (2.2,
// 9.6 and 145 s before, at a load of 12 to 18).
//
// Many small texts after a large one, many units, and a switch of many
// cases: processor time in ms, min / median / max of 3, the load average
// given with each. BM_CompileTexts (TextsShapes in
// tests/support/CompileShapes.h: the texts compiled one by one after the
// earlier text): "failed scripts" makes n enumerators and 1,000 globals,
// then n/16 scripts that each make a function and fail, and are rolled
// back; "statics" compiles n units that each hold a static x, then a script
// of the main source that names the global x n times. The units' figures
// are those GlobalCodeTest.ManyUnitsAreFoundAndRemovedInLinearWork records
// (each unit a global and a macro; the last 8 units and 8 names of none
// found 2,000 times each, then all removed by the clear; one run before, at
// n = 5,000 units); the switch's those of
// CompileScalingTest.ASwitchOfManyCasesFindsItsCaseWithoutAWalk (a switch
// of n cases called 12n times, compile and run). Before: the roll-back
// walked every chain and every tracked record for each failed text; a
// look-up walked past the statics of every other source; a unit was found
// by a walk of the units, and the clear walked the symbols (three times),
// the macros and the source names for each unit; the machine walked the
// cases.
//
//   shape                 n       before: at n / at 4n              load     now: at n / at 4n                load
//   failed scripts        40000   1408 / 1470 / 1477                3.1-7.1  12.1 / 12.6 / 13.2               0.6
//                                 109391 / 132162 / 140517                   53.1 / 53.4 / 53.7
//   statics               4000    228 / 245 / 263                   4.9-5.2  20.6 / 21.4 / 26.6               0.6
//                                 4491 / 4841 / 5040                         85.4 / 88.2 / 114
//   finding units         5000    208                               7.7      0.39 / 0.48 / 0.71               6.1-6.4
//                                 547                                        0.40 / 0.42 / 0.66
//   removing units        5000    932                               7.7      9.2 / 9.7 / 13.0                 6.1-6.4
//                                 20321                                      42.6 / 43.8 / 50.8
//   switch cases          3000    68 / 101 (two runs)               8.7-8.9  4.2 / 5.5 / 7.0                  7.4-9.3
//                                 932 / 1476                                 15.3 / 19.5 / 28.3
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"

#include "ChildCpu.h"
#include "support/CompileShapes.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string &driver_messages() {
    static std::string text;
    return text;
}

void collect(const char *text) {
    driver_messages() += text;
}

// The interpreter as the player starts it: the C library registered and its
// prototypes declared, nothing run at the top level of game texts.
void start_interpreter() {
    interpreter_init();
    script_set_message_callback(collect);
    library_register_all();
    script_execute_flag = 0;
    library_declare_prototypes();
    library_declare_stdio();
    interpreter_checkpoint();
}

// The child: compiles the file as a game text; exit status 0 when it compiled.
int compile_child(const char *path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    start_interpreter();
    int ok = script_compile_text(content.str().c_str());
    if (!ok)
        std::fputs(driver_messages().substr(0, 400).c_str(), stderr);
    interpreter_shutdown();
    return ok ? 0 : 1;
}

std::filesystem::path temp_source(const std::string &name, const std::string &text) {
    auto path = std::filesystem::temp_directory_path() / ("pel_bench_" + std::to_string(getpid()) + name + ".c");
    std::ofstream file(path);
    file << text;
    return path;
}

std::vector<std::string> driver_command(const std::string &file) {
    return {SelfPath(), "--compile-child", file};
}

// tcc writes its object beside the source: it removes the file it writes
// before making it anew, which would take /dev/null away from a root user.
std::vector<std::string> tcc_command(const std::string &file) {
    return {"tcc", "-c", file, "-o", file + ".o"};
}

// A child on the text less the same child on an empty file, each iteration.
template <typename Command>
void child_rows(benchmark::State &state, Command command, const char *who) {
    std::string text = game_text(int(state.range(0)));
    auto path = temp_source("text", text);
    auto empty = temp_source("empty", "");
    for (auto _ : state) {
        double full = ChildCpuSeconds(command(path.string()));
        double startup = ChildCpuSeconds(command(empty.string()));
        if (full < 0 || startup < 0) {
            state.SkipWithError((std::string(who) + " is missing or failed").c_str());
            break;
        }
        state.SetIterationTime(std::max(full - startup, 1e-9));
    }
    for (const auto &made : {path, empty})
        for (const auto &file : {made, std::filesystem::path(made.string() + ".o")})
            std::filesystem::remove(file);
    state.SetItemsProcessed(int64_t(state.iterations()) * line_count(text));
    state.SetLabel(std::to_string(line_count(text)) + " lines, " + who + " process less its start-up");
}

void BM_DriverCompileGameText(benchmark::State &state) {
    child_rows(state, driver_command, "driver");
}

void BM_TccCompileGameText(benchmark::State &state) {
    child_rows(state, tcc_command, "tcc -c");
}

// Compiles a text through the driver into a fresh interpreter (its set-up
// not timed); seconds.
double compile_in_process(const std::string &text, benchmark::State &state) {
    state.PauseTiming();
    start_interpreter();
    driver_messages().clear();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    int ok = script_compile_text(text.c_str());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
        state.SkipWithError(driver_messages().substr(0, 200).c_str());
    state.PauseTiming();
    interpreter_shutdown();
    state.ResumeTiming();
    return seconds;
}

void BM_DriverCompileInProcess(benchmark::State &state) {
    std::string text = game_text(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(compile_in_process(text, state));
    state.SetItemsProcessed(int64_t(state.iterations()) * line_count(text));
    state.SetLabel(std::to_string(line_count(text)) + " lines, driver in process");
}

void register_game_texts() {
    for (int lines : {1000, 10000, 50000}) {
        benchmark::RegisterBenchmark("BM_DriverCompileGameText", BM_DriverCompileGameText)
            ->Arg(lines)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TccCompileGameText", BM_TccCompileGameText)
            ->Arg(lines)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_DriverCompileInProcess", BM_DriverCompileInProcess)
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
        state.SetIterationTime(compile_in_process(text, state));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(std::string(names[state.range(0)]) + ", " + std::to_string(text.size()) + " bytes");
}

BENCHMARK(BM_CompileHostileText)
    ->Args({0, 10000})->Args({0, 50000})
    ->Args({1, 400})->Args({1, 2000})
    ->Args({2, 3000})->Args({2, 15000})
    ->Args({3, 10000})->Args({3, 50000})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// The shapes of many items (tests/support/CompileShapes.h) at n and 4n items,
// and the roll-back of a failed text of many redeclarations: the processor
// time of the driver's compile in this process, in a fresh interpreter with
// the shape's earlier text compiled (neither timed).
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_CompileShape(benchmark::State &state) {
    std::vector<CompileShape> shapes = CompileShapes();
    bool rollback = size_t(state.range(0)) == shapes.size();
    CompileShape shape = rollback ? CompileShape{"failed redefinitions", 6000, FailedRedefinitionsText, nullptr,
                                                 DeclarationsText, "Error", nullptr}
                                  : shapes[size_t(state.range(0))];
    int n = shape.n * int(state.range(1));
    std::string earlier = shape.earlier ? shape.earlier(n) : "";
    std::string text = shape.text(n);
    for (auto _ : state) {
        state.PauseTiming();
        start_interpreter();
        driver_messages().clear();
        if (!earlier.empty() && !script_compile_text(earlier.c_str()))
            state.SkipWithError(driver_messages().substr(0, 200).c_str());
        driver_messages().clear();
        double start = thread_seconds();
        int ok = script_compile_text(text.c_str());
        state.SetIterationTime(thread_seconds() - start);
        if (!ok && !shape.message)
            state.SkipWithError(driver_messages().substr(0, 200).c_str());
        interpreter_shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetLabel(std::string(shape.name) + ", " + std::to_string(n) + " items");
}

// The shapes of many small texts (TextsShapes) at n and 4n: the processor
// time of compiling the texts one by one after the earlier text (untimed).
void BM_CompileTexts(benchmark::State &state) {
    TextsShape shape = TextsShapes()[size_t(state.range(0))];
    int n = shape.n * int(state.range(1));
    std::string earlier = shape.earlier(n);
    std::vector<NamedText> texts = shape.texts(n);
    for (auto _ : state) {
        state.PauseTiming();
        start_interpreter();
        driver_messages().clear();
        if (!script_compile_text(earlier.c_str()))
            state.SkipWithError(driver_messages().substr(0, 200).c_str());
        double start = thread_seconds();
        for (const NamedText &text : texts)
            if (text.file.empty())
                script_compile_text(text.text.c_str());
            else
                script_compile_named(text.text.c_str(), text.file.c_str());
        state.SetIterationTime(thread_seconds() - start);
        driver_messages().clear();
        interpreter_shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
    state.SetLabel(std::string(shape.name) + ", " + std::to_string(n) + " items, " + std::to_string(texts.size()) +
                   " texts");
}

void register_shapes() {
    auto minimum = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    auto maximum = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    size_t count = CompileShapes().size() + 1;
    for (size_t shape = 0; shape < count; shape++)
        for (int times : {1, 4})
            benchmark::RegisterBenchmark("BM_CompileShape", BM_CompileShape)
                ->Args({int64_t(shape), times})
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(5)
                ->ComputeStatistics("min", minimum)
                ->ComputeStatistics("max", maximum)
                ->Unit(benchmark::kMillisecond);
    for (size_t shape = 0; shape < TextsShapes().size(); shape++)
        for (int times : {1, 4})
            benchmark::RegisterBenchmark("BM_CompileTexts", BM_CompileTexts)
                ->Args({int64_t(shape), times})
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(3)
                ->ComputeStatistics("min", minimum)
                ->ComputeStatistics("max", maximum)
                ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--compile-child") == 0)
        return compile_child(argv[2]);
    register_game_texts();
    register_shapes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
