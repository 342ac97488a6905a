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
// Macro rows (BM_RunawayMacro, BM_HeavyMacro): each text of
// tests/interpreter/text/runaway_macros.h read in a child of its own, as
// the preprocessor's tests read it. A row's time is the reading's processor
// time; peak_MiB is what the reading added to the child's resident peak,
// over the text itself. The aim: every runaway refused within 0.3 s of
// processor time on a quiet core and 64 MB over its text, however long the
// rest of the text; every heavy text expanded whole.
//
// Measured pinned to one core, 5 interleaved repetitions, at a load average
// of 8.9 to 11.1, sources of 5e10058; median [min - max] ms and the peak in
// MiB. Then the unchanged code (03bd4b5, three runs on the same core, load
// 9 to 11) for comparison. A fresh page costs this virtual machine up to
// 20 us under that load, which is most of the time of the rows that hold
// megabytes.
//   runaway                            now                          unchanged
//   rescanned_kilobyte                 6.7 [6.5 - 9.1], 0.1         230 [218 - 239], 0.3
//   rescanned_names                    84 [53 - 129], 12            6.6 s [5.8 - 7.3], 389
//   exponential_stringizing            130 [118 - 150], 17.5        4.4 s [2.6 - 6.4], 136
//   quadratic_arguments                24 [16 - 38], 1.9            1.39 s [1.29 - 1.42], 68
//   nested_calls_around_a_long_argument 63 [51 - 114], 10.7         3.4 s [3.3 - 3.6], 192, not refused
//   doubling_function_like             106 [60 - 198], 13.4         5.1 s [4.0 - 6.9], 182
//   doubling_paste                     162 [124 - 201], 19.3        6.1 s [5.7 - 6.2], 220
//   doubling_output                    154 [116 - 168], 6.3         290 [255 - 292], 11.6
//   dotted_output                      95 [71 - 107], 3.0           over 60 s
//   kilobyte_behind_1_mib              7.1 [6.8 - 7.2], 0.1         965 [951 - 970], 0.1
//   kilobyte_behind_10_mib             11.7 [10.8 - 15.8], 0.1      9.6 s [9.0 - 9.6], 6.4
//   stringizing_behind_10_mib          146 [87 - 190], 17.5         over 60 s
//   doubling_behind_10_mib             81 [66 - 112], 13.3          over 60 s
//   repeated_nests                     49 [44 - 52], 1.0            438 [421 - 468], 9.8
//   heavy (expanded whole)
//   deep_nest                          10.0 [7.5 - 12.0], 0.7       64 [56 - 64], 4.8
//   four_deep_nests                    25 [22 - 38], 0.9            125 [108 - 128], 5.8
//   twelve_mb_of_lines                 76 [71 - 84], 0.0            132 [131 - 135], 0.0
//   twelve_mb_on_one_line              361 [188 - 445], 33          391 [279 - 461], 22
//   long_game_text                     204 [196 - 223], 0.1         286 [286 - 305], 0.1
// The dotted row and the two stringizing and doubling rows behind 10 MiB did
// not end within 60 s on the unchanged code: every piece written after a run
// of names and dots looked back over the whole run, and a long text raised
// every budget of its lines. twelve_mb_on_one_line's peak is its 12 MB of
// output while the output string doubles.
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
#include "interpreter/driver/script_errors.h"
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

const runaway::Shape* macro_shape(const char* name) {
  for (const auto* shapes : {&runaway::runaway_shapes(), &runaway::heavy_shapes()})
    for (const runaway::Shape& shape : *shapes)
      if (std::strcmp(shape.name, name) == 0) return &shape;
  return nullptr;
}

// The child of a macro row: makes the shape's text, then reads it through
// the preprocessor and writes the processor time that took (ms), the growth
// of its resident peak over the text (KiB) and whether expansion was refused.
int macro_child(const char* name) {
  const runaway::Shape* shape = macro_shape(name);
  if (!shape || !ready()) return 1;
  std::string text = shape->text();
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

// A shape's text in a child of its own, as the test reads it: the time is
// the reading's processor time, peak_MiB what it added to the resident
// peak, refused whether the expansion was refused.
void macro_row(benchmark::State& state, const runaway::Shape& shape) {
  std::string command = SelfPath() + " --macro-child " + shape.name;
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
  state.SetLabel(shape.name);
}

void BM_RunawayMacro(benchmark::State& state) {
  macro_row(state, runaway::runaway_shapes()[static_cast<size_t>(state.range(0))]);
}

void BM_HeavyMacro(benchmark::State& state) {
  macro_row(state, runaway::heavy_shapes()[static_cast<size_t>(state.range(0))]);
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

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--preprocess-child") == 0) return preprocess_child(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--macro-child") == 0) return macro_child(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
