// Peer: glibc's own functions on the same texts in host memory.
//
// Speed of the script C library against glibc in the same run: sprintf with
// %d, %s and %.2f, strcpy and strlen. The library's functions are called as
// the machine's host calls reach them, with their arguments as values (the
// host-call round trip itself is bench_vm's); glibc gets the same texts in
// host memory.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. The library against glibc: sprintf %d
// 48.6 ns [46.5 - 51.5] against 48.0 ns [45.2 - 82.0], %s 72.7 ns
// [38.6 - 76.4] against 41.5 ns [36.7 - 61.4] (1.75 times), %.2f 140 ns
// [95 - 149] against 143 ns [88 - 149], strcpy 27.6 ns [15.5 - 30.4] against
// 5.7 ns [3.2 - 6.0] (4.9 times), strlen 13.3 ns [6.8 - 14.8] against 3.6 ns
// [2.5 - 3.7] (3.7 times).
#include "interpreter/library/stdio_library.h"
#include "interpreter/library/string_library.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Script memory holding a text, and a pointer to it bounded to it.
ScriptValue script_text(const std::string& text, uint32_t size = 0) {
  if (size < text.size() + 1)
    size = uint32_t(text.size() + 1);
  char* block = static_cast<char*>(xmem_alloc("", __LINE__, size));
  std::memcpy(block, text.data(), text.size());
  uint32_t address = script_space_address(block);
  return pointer_value({address, address, address + size});
}

const char kWord[] = "Pelmora";

// Formats reach glibc through a volatile pointer, so the compiler cannot
// turn a call with a constant format into a copy.
const char* volatile format_d = "%d";
const char* volatile format_s = "%s";
const char* volatile format_2f = "%.2f";
const std::string kLine = "the quick brown fox jumps over the lazy dog, 44 characters";

void run_sprintf(benchmark::State& state, const char* format, const ScriptValue& value) {
  xmem_init();
  ScriptValue arguments[3] = {script_text("", 256), script_text(format), value};
  ScriptArguments call(arguments, 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(stdio_sprintf(call));
}

void Library_sprintf_d(benchmark::State& state) {
  ScriptValue value = {};
  value.i[0] = -1234567;
  run_sprintf(state, "%d", value);
}

void Glibc_sprintf_d(benchmark::State& state) {
  char buffer[256];
  int value = -1234567;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, format_d, value));
    benchmark::ClobberMemory();
  }
}

void Library_sprintf_s(benchmark::State& state) {
  xmem_init();
  run_sprintf(state, "%s", script_text(kWord));
}

void Glibc_sprintf_s(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, format_s, kWord));
    benchmark::ClobberMemory();
  }
}

void Library_sprintf_2f(benchmark::State& state) {
  ScriptValue value = {};
  value.d = 3.14159265;
  run_sprintf(state, "%.2f", value);
}

void Glibc_sprintf_2f(benchmark::State& state) {
  char buffer[256];
  double value = 3.14159265;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, format_2f, value));
    benchmark::ClobberMemory();
  }
}

void Library_strcpy(benchmark::State& state) {
  xmem_init();
  ScriptValue arguments[2] = {script_text("", 256), script_text(kLine)};
  ScriptArguments call(arguments, 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(string_strcpy(call));
}

void Glibc_strcpy(benchmark::State& state) {
  char buffer[256];
  const char* volatile source = kLine.c_str();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strcpy(buffer, source));
    benchmark::ClobberMemory();
  }
}

void Library_strlen(benchmark::State& state) {
  xmem_init();
  ScriptValue arguments[1] = {script_text(kLine)};
  ScriptArguments call(arguments, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(string_strlen(call));
}

void Glibc_strlen(benchmark::State& state) {
  const char* volatile source = kLine.c_str();
  for (auto _ : state)
    benchmark::DoNotOptimize(std::strlen(source));
}

BENCHMARK(Library_sprintf_d);
BENCHMARK(Glibc_sprintf_d);
BENCHMARK(Library_sprintf_s);
BENCHMARK(Glibc_sprintf_s);
BENCHMARK(Library_sprintf_2f);
BENCHMARK(Glibc_sprintf_2f);
BENCHMARK(Library_strcpy);
BENCHMARK(Glibc_strcpy);
BENCHMARK(Library_strlen);
BENCHMARK(Glibc_strlen);

}  // namespace

BENCHMARK_MAIN();
