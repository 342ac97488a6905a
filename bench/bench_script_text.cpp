// Throughput of the script text front end on a large generated game-like
// text: cleaning, preprocessing, and preprocessing with lexing, in MB/s, in
// this process, at 1x, 4x and 16x sizes; a flat rate means linear cost (the
// complexity fit says the same). Against gcc's `cpp -P` both run as whole
// processes on the same file: this program started again as a child that
// reads, cleans and preprocesses it, and cpp writing its output beside it;
// a row's time is the child's CPU less that of the same child on an empty
// file (its start-up).
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. As whole processes, clean and
// preprocess against cpp -P: 1 MiB 52 ms [48 - 80] against 195 ms
// [112 - 234], 0.27 times cpp's time; 4 MiB 197 ms [132 - 285] against 1.06 s
// [0.77 - 1.20], 0.19; 16 MiB 0.92 s [0.78 - 1.31] against 4.0 s [3.6 - 6.2],
// 0.23. In process, preprocessing alone: 60 ms [13 - 110], 280 ms [52 - 289]
// and 1.1 s [0.91 - 1.74].
//
// Macro rows (BM_RunawayMacro, BM_HeavyMacro, BM_EdgeMacro): each text of
// tests/interpreter/text/runaway_macros.h read in a child of its own, as
// the preprocessor's tests read it. A row's time is the reading's processor
// time; peak_MiB is what the reading added to the child's resident peak,
// over the text itself. The aim: every runaway refused within 0.3 s of
// processor time on a quiet core and 64 MB over its text, however long the
// rest of the text; every heavy text expanded whole; at each budget's edge,
// the text it lets through expanded whole and the one just past refused.
//
// Measured pinned to one core, 5 repetitions, at a load average of 10.1 to
// 10.2, sources of this commit (the budgets of a line's output 16 MiB, its
// work 36 MiB, a text's output 64 MiB, the expansions in progress 4 MiB of
// records, arguments nested as deep as the stack allows); median
// [min - max] ms and the peak in MiB. Then the code before (5e10058: output
// 4 MiB, work 16 MiB, 256 expansions in progress or nested arguments; five
// interleaved repetitions, load 8.9 to 11.1) for comparison. A fresh page
// costs this virtual machine up to 20 us under that load, which is most of
// the time of the rows that hold megabytes.
//   runaway                             now                          before
//   rescanned_kilobyte                  19.7 [18.5 - 21.0], 0.1      6.7 [6.5 - 9.1], 0.1
//   rescanned_names                     48.5 [48.0 - 48.9], 12.1     84 [53 - 129], 12
//   exponential_stringizing             100 [93.3 - 104], 20.6       130 [118 - 150], 17.5
//   quadratic_arguments                 40.3 [38.4 - 43.9], 2.0      24 [16 - 38], 1.9
//   nested_calls_around_a_long_argument 96.8 [90.1 - 104], 21.2      63 [51 - 114], 10.7
//   doubling_function_like              71.7 [68.9 - 87.3], 13.5     106 [60 - 198], 13.4
//   doubling_paste                      99.3 [76.6 - 114], 19.4      162 [124 - 201], 19.3
//   doubling_output                     236 [232 - 245], 13.1        154 [116 - 168], 6.3
//   dotted_output                       194 [186 - 196], 6.1         95 [71 - 107], 3.0
//   kilobyte_behind_1_mib               20.6 [17.1 - 21.4], 0.1      7.1 [6.8 - 7.2], 0.1
//   kilobyte_behind_10_mib              30.4 [29.9 - 31.1], 0.1      11.7 [10.8 - 15.8], 0.1
//   stringizing_behind_10_mib           115 [107 - 126], 20.6        146 [87 - 190], 17.5
//   doubling_behind_10_mib              76.3 [75.1 - 88.6], 13.4     81 [66 - 112], 13.3
//   repeated_nests                      59.0 [50.3 - 61.6], 1.0      49 [44 - 52], 1.0
//   heavy (expanded whole)
//   deep_nest                           8.4 [8.1 - 8.7], 0.9         10.0 [7.5 - 12.0], 0.7
//   four_deep_nests                     25.6 [23.2 - 26.6], 1.0      25 [22 - 38], 0.9
//   twelve_mb_of_lines                  116 [112 - 124], 0.1         76 [71 - 84], 0.0
//   twelve_mb_on_one_line               270 [255 - 303], 33.2        361 [188 - 445], 33
//   long_game_text                      336 [325 - 339], 0.2         204 [196 - 223], 0.1
//   edges (whole, or refused just past the bound)
//   doubling_nest_2_20                  137 [129 - 139], 6.9         refused
//   doubling_nest_2_21, refused         194 [184 - 197], 11.6        refused
//   line_under_16_mib                   246 [229 - 293], 39.9        refused
//   line_over_16_mib, refused           176 [162 - 230], 26.3        refused
//   text_under_64_mib                   300 [290 - 322], 39.9        refused
//   text_over_64_mib, refused           307 [305 - 321], 39.9        refused
//   kilobytes_used_a_thousand_times     2.0 [1.9 - 2.5], 0.1         refused
//   repeat_head_256                     1.2 [1.2 - 2.2], 0.2         refused
//   repeat_tail_256                     1.1 [1.1 - 1.8], 0.2         refused
//   chain_of_50000                      126 [113 - 180], 13.1        refused
//   chain_of_70000, refused             167 [164 - 169], 17.2        refused
//   arguments_256_deep                  2.7 [2.5 - 3.7], 0.6         refused
//   arguments_past_the_stack, refused   105 [101 - 107], 18.0        refused
//
// Whole-compile rows (BM_WholeCompile): each program of runaway_macros.h's
// compile_shapes() compiled in a child of its own as the script runner
// compiles it, under the default cap of 128 MiB: the row's time is the
// compile's processor time (expansion, parse, roll-back; for a program
// that compiles, its top-level run too), peak_MiB what it added to the
// child's resident peak. Measured pinned to one core, 5 repetitions, at a
// load average of 3.0 to 3.5, sources of the commit that states them;
// median [min - max] ms, the peak, and the unchanged runner (8c7851a, a
// whole process, /usr/bin/time, load 25) for comparison.
//   shape                   now                                before
//   line_of_15_mib          715 [669 - 724], 133, refused      4.2 s, 1.13 GB, compiled
//   line_of_17_mib          23.8 [23.6 - 25.0], 26, refused    3.7 s, 1.2 GB, refused
//   four_lines_of_15_mib    540 [520 - 560], 133, refused      13.7 s, 2.8 GB, refused
//   plus_v_2_21             290 [200 - 292], 12, refused       1.0 s, 213 MB, refused
//   plus_one_2_20           659 [626 - 888], 113               0.9 s, 160 MB
//   largest_plus_one_line   964 [959 - 999], 165               (3 MiB of `+1`s)
// At a load of 21 to 29 (5f915ae) the same rows were 640 [589 - 757],
// 36.3, 746, 286, 814 and 983 ms.
// A refusal costs what the compile costs up to the cap: most of it the
// parse's three instructions of 24 bytes for each `+1`; the expansion of
// 15 MiB takes 40 ms of it.
//
// The work budget lets a nest of 2^20 small expansions through, so that the
// runaways of many small expansions (doubling_output, dotted_output) now
// rescan about twice as much before their refusal; a refusal at the output
// bounds costs what making that output costs (line_over_16_mib,
// text_over_64_mib), as the text just under them does. The heavy rows cost
// what they did: read beside the code before (be4cb35) by the same child,
// five times in turns on one core at load 10, their medians differ by less
// than the spread of either.
#include "ChildCpu.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "interpreter/text/clean_text.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/runaway_macros.h"
#include "support/ChildProcess.h"

namespace {

void ignore_message(const char*) {}

// A prelude of engine-like constants and helper macros, then action texts
// that use them, until the text has at least `size` bytes.
std::string game_text(size_t size) {
  std::string text;
  const char* events[] = {"EVENTCOLLISION", "EVENTKEYDOWN", "EVENTTIMER", "EVENTCREATE", "EVENTDESTROYACTOR"};
  for (int i = 0; i < 5; ++i) text += "#define " + std::string(events[i]) + " " + std::to_string(1 << (i + 8)) + "\n";
  for (int i = 0; i < 300; ++i) text += "#define KEY_" + std::to_string(i) + " " + std::to_string(i) + "\n";
  text +=
      "#define MAX(a,b) ((a)>(b)?(a):(b))\n"
      "#define MIN(a,b) ((a)<(b)?(a):(b))\n"
      "#define CLAMP(v,lo,hi) MIN(MAX(v,lo),hi)\n"
      "#define STR(x) #x\n"
      "#define FIELD(actor, f) actor.f\n"
      "#define SPEED 4.5\n";
  // Names repeat every 64 actions: each distinct name becomes a symbol, and
  // the symbol table's fixed 101 chains are not what is measured here.
  for (int n = 0; text.size() < size; ++n) {
    std::string id = std::to_string(n % 64);
    text += "/* action " + id + ": move the hero and react to keys */\n";
    text += "int counter" + id + " = 0;\n";
    text += "if (CLAMP(x, 0, KEY_" + std::to_string(n % 300) + ") > 10 && (mask & EVENTCOLLISION)) {\n";
    text += "\tChangeAnimation(\"Event Actor\", \"walk_" + id + "\", FORWARD);\n";
    text += "\tFIELD(hero, x) += SPEED * 2.0f; // step\n";
    text += "\tcounter" + id + " = MAX(counter" + id + " + 1, 0x10);\n";
    text += "\tsprintf(text, STR(score: %d), counter" + id + ");\n";
    text += "}\n";
    text += "#ifdef DEBUG_" + std::to_string(n % 7) + "\nprintf(\"debug\\n\");\n#else\nangle = 0;\n#endif\n";
  }
  return text;
}

bool ready() {
  static const bool ok = [] {
    if (!xmem_init()) return false;
    script_set_message_callback(ignore_message);
    return preproc_startup() == 1;
  }();
  return ok;
}

const std::string& text_of(int64_t size) {
  static std::string cached;
  static int64_t cached_size = -1;
  if (cached_size != size) {
    cached = game_text(static_cast<size_t>(size));
    cached_size = size;
  }
  return cached;
}

void BM_Clean(benchmark::State& state) {
  const std::string& text = text_of(state.range(0));
  std::string copy;
  for (auto _ : state) {
    copy = text;
    script_clean_text(copy.data());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

// Reads the whole text through the preprocessor (and the lexer when asked),
// then rolls it back so that every iteration defines its macros anew.
void run_text(const std::string& text, bool lex) {
  PreprocMark mark = preproc_mark();
  // A cleaned text may be shorter than its string: it ends at its NUL.
  int32_t length = static_cast<int32_t>(std::char_traits<char>::length(text.c_str()));
  preproc_push_string(text.data(), length, "STRING", SCRIPT_TEXT_GAME);
  if (lex) {
    lex_reset();
    for (int32_t code; (code = lex_next_token()) != TOK_END;) {
      if (code == TOK_STRING_LITERAL && lex_token->value.w[0])
        xmem_free("", __LINE__, script_space_pointer(lex_token->value.w[0]));
    }
  } else {
    for (const char* line = preproc_next_line();; line = preproc_next_line()) {
      size_t length = std::char_traits<char>::length(line);
      if (length && line[length - 1] == '\xFF') break;
    }
  }
  preproc_reset_to_mark(mark);
  script_error_flag = 0;
  script_message_count = 0;
  script_message_bytes = 0;
  script_recovery_flag = 0;
}

void BM_Preprocess(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("script space unavailable");
  std::string text = text_of(state.range(0));
  script_clean_text(text.data());
  for (auto _ : state) run_text(text, false);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

void BM_CleanPreprocessLex(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("script space unavailable");
  const std::string& text = text_of(state.range(0));
  std::string copy;
  for (auto _ : state) {
    copy = text;
    script_clean_text(copy.data());
    run_text(copy, true);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

// The child: reads, cleans and preprocesses a file; exit status 0.
int preprocess_child(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  if (!ready()) return 1;
  script_clean_text(text.data());
  run_text(text, false);
  return 0;
}

// A child on the text less the same child on an empty file, each iteration.
template <typename Command>
void child_rows(benchmark::State& state, Command command, const char* who) {
  auto base = std::filesystem::temp_directory_path() / ("pel_bench_" + std::to_string(getpid()));
  auto path = base.string() + "_text.c", empty = base.string() + "_empty.c";
  std::ofstream(path) << text_of(state.range(0));
  std::ofstream(empty) << "";
  for (auto _ : state) {
    double full = ChildCpuSeconds(command(path));
    double startup = ChildCpuSeconds(command(empty));
    if (full < 0 || startup < 0) {
      state.SkipWithError((std::string(who) + " is missing or failed").c_str());
      break;
    }
    state.SetIterationTime(std::max(full - startup, 1e-9));
  }
  for (const std::string& made : {path, empty, path + ".i", empty + ".i"}) std::filesystem::remove(made);
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetLabel(std::string(who) + " process less its start-up");
}

std::vector<std::string> preprocess_command(const std::string& file) {
  return {SelfPath(), "--preprocess-child", file};
}

// cpp writes its output beside the source, as tcc does in bench_compiler.
std::vector<std::string> cpp_command(const std::string& file) {
  return {"cpp", "-P", "-undef", file, "-o", file + ".i"};
}

void BM_PreprocessProcess(benchmark::State& state) { child_rows(state, preprocess_command, "clean and preprocess"); }

void BM_CppPeer(benchmark::State& state) { child_rows(state, cpp_command, "cpp -P"); }

// Hostile texts of a given size: each must cost time in proportion to its
// size (a flat rate across sizes), ending in a result or a message.
std::string hostile_text(int kind, size_t size) {
  std::string text;
  switch (kind) {
    case 0:  // one long line of macro calls
      text = "#define ONE 1\n#define ADD(a,b) a+b\n";
      while (text.size() < size) text += "ADD(ONE,x)-";
      text += "0\n";
      break;
    case 1:  // deeply nested conditionals
      while (text.size() < size / 2) text += "#if 1\n";
      text += "x\n";
      for (size_t n = text.size() / 6; n > 0; --n) text += "#endif\n";
      break;
    case 2:  // one long string literal
      text = "\"" + std::string(size, 'z') + "\"\n";
      break;
    case 3:  // definitions removed in the order they were made
      for (int i = 0; text.size() < size / 2; ++i) text += "#define U" + std::to_string(i) + " " + std::to_string(i) + "\n";
      for (int i = 0; text.size() < size; ++i) text += "#undef U" + std::to_string(i) + "\n";
      break;
    case 4:  // macros that double at every level, cut by the expansion budget
      for (int i = 0; i < 40; ++i)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
      while (text.size() < size) text += "M0\n";
      break;
    case 5:  // a long #if expression
      text = "#if 1";
      while (text.size() < size) text += " + 1";
      text += "\nx\n#endif\n";
      break;
  }
  return text;
}

void BM_HostileText(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("script space unavailable");
  std::string text = hostile_text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) run_text(text, true);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

constexpr int64_t kBase = 1 << 20;

bool saw_expansion_refusal = false;
void note_refusal(const char* text) {
  if (std::strstr(text, "Macro expansion")) saw_expansion_refusal = true;
}

using MakeText = std::string (*)();

MakeText macro_text(const char* name) {
  for (const auto* shapes : {&runaway::runaway_shapes(), &runaway::heavy_shapes()})
    for (const runaway::Shape& shape : *shapes)
      if (std::strcmp(shape.name, name) == 0) return shape.text;
  for (const runaway::Edge& edge : runaway::edge_shapes())
    if (std::strcmp(edge.name, name) == 0) return edge.text;
  return nullptr;
}

// The child of a macro row: makes the shape's text, then reads it through
// the preprocessor and writes the processor time that took (ms), the growth
// of its resident peak over the text (KiB) and whether expansion was refused.
int macro_child(const char* name) {
  MakeText make = macro_text(name);
  if (!make || !ready()) return 1;
  std::string text = make();
  script_set_message_callback(note_refusal);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  long base = StatusKiB(getpid(), "VmRSS:");
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  run_text(text, false);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  long peak = StatusKiB(getpid(), "VmHWM:");
  double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
  std::printf("%.3f %ld %d\n", ms, peak - base, saw_expansion_refusal ? 1 : 0);
  return 0;
}

// A shape's text in a child of its own (`mode` says which child), as the
// tests read it: the time is the child's processor time, peak_MiB what it
// added to the resident peak, refused whether the text was refused.
void child_row(benchmark::State& state, const char* mode, const char* name) {
  std::string command = SelfPath() + " " + mode + " " + name;
  double peak_kib = 0;
  int refused = 1;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double ms = -1;
    long kib = -1;
    int seen = 0;
    if (!pipe || std::fscanf(pipe, "%lf %ld %d", &ms, &kib, &seen) != 3 || pclose(pipe) != 0) {
      state.SkipWithError("the child failed");
      break;
    }
    state.SetIterationTime(ms * 1e-3);
    peak_kib = std::max(peak_kib, double(kib));
    refused &= seen;
  }
  state.counters["peak_MiB"] = peak_kib / 1024;
  state.counters["refused"] = refused;
  state.SetLabel(name);
}

void BM_RunawayMacro(benchmark::State& state) {
  child_row(state, "--macro-child", runaway::runaway_shapes()[static_cast<size_t>(state.range(0))].name);
}

void BM_HeavyMacro(benchmark::State& state) {
  child_row(state, "--macro-child", runaway::heavy_shapes()[static_cast<size_t>(state.range(0))].name);
}

void BM_EdgeMacro(benchmark::State& state) {
  child_row(state, "--macro-child", runaway::edge_shapes()[static_cast<size_t>(state.range(0))].name);
}

// The child of a whole-compile row: the interpreter started as the script
// runner starts it, then the shape's program compiled as the runner compiles
// it (its top-level statements run), under the default cap. Writes the
// processor time of the compile (ms), what it added to the resident peak
// (KiB) and whether it was refused.
bool saw_compile_refusal = false;
void note_compile_refusal(const char* text) {
  if (std::strstr(text, "Error")) saw_compile_refusal = true;
}

int compile_child(const char* name) {
  const runaway::CompileShape* shape = nullptr;
  for (const runaway::CompileShape& candidate : runaway::compile_shapes())
    if (std::strcmp(candidate.name, name) == 0) shape = &candidate;
  if (!shape || interpreter_init() == nullptr) return 1;
  library_register_all();
  if (library_declare_prototypes() != 0 || library_declare_stdio() != 0) return 1;
  interpreter_checkpoint();
  std::string text = shape->text();
  script_set_message_callback(note_compile_refusal);
  std::ofstream("/proc/self/clear_refs") << "5";
  long base = StatusKiB(getpid(), "VmRSS:");
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  script_compile_named(text.c_str(), "program.c");
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  long peak = StatusKiB(getpid(), "VmHWM:");
  double ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) * 1e-6;
  std::printf("%.3f %ld %d\n", ms, peak - base, saw_compile_refusal ? 1 : 0);
  return 0;
}

void BM_WholeCompile(benchmark::State& state) {
  child_row(state, "--compile-child", runaway::compile_shapes()[static_cast<size_t>(state.range(0))].name);
}

}  // namespace

BENCHMARK(BM_Clean)->Arg(kBase)->Arg(4 * kBase)->Arg(16 * kBase)->UseRealTime()->Complexity(benchmark::oN);
BENCHMARK(BM_Preprocess)->Arg(kBase)->Arg(4 * kBase)->Arg(16 * kBase)->UseRealTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_CleanPreprocessLex)->Arg(kBase)->Arg(4 * kBase)->Arg(16 * kBase)->UseRealTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PreprocessProcess)->Arg(kBase)->Arg(4 * kBase)->Arg(16 * kBase)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CppPeer)->Arg(kBase)->Arg(4 * kBase)->Arg(16 * kBase)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HostileText)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {kBase / 4, kBase, 4 * kBase}})
    ->ArgNames({"kind", "bytes"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RunawayMacro)
    ->DenseRange(0, int(runaway::runaway_shapes().size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyMacro)
    ->DenseRange(0, int(runaway::heavy_shapes().size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeMacro)
    ->DenseRange(0, int(runaway::edge_shapes().size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WholeCompile)
    ->DenseRange(0, int(runaway::compile_shapes().size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--compile-child") == 0) return compile_child(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--preprocess-child") == 0) return preprocess_child(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--macro-child") == 0) return macro_child(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
