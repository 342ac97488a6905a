#!/bin/sh
# Builds and runs every test twice: a normal build with warnings as errors, and
# one under AddressSanitizer and UndefinedBehaviorSanitizer; runs the tests
# labelled threads under ThreadSanitizer; then runs each fuzz target briefly.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# Each phase prints its time, so that a run's log shows where it went.
began=$(date +%s)
last=$began
phase() {
  now=$(date +%s)
  printf 'phase %s: %d:%02d (total %d:%02d)\n' "$1" $(((now - last) / 60)) $(((now - last) % 60)) \
    $(((now - began) / 60)) $(((now - began) % 60))
  last=$now
}

# The benchmarks build in the sanitizer build below, not here.
"$(dirname "$0")/build.sh" -DPEL_BENCH=OFF
phase "release build"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
phase "release tests"

# One clang build under AddressSanitizer and UndefinedBehaviorSanitizer holds
# the tests, the fuzz targets and the benchmarks, so that the libraries build
# once for all three.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DPEL_WERROR=ON -DPEL_SANITIZE=ON -DPEL_FUZZ=ON -DPEL_BENCH=ON
cmake --build build/sanitize
phase "sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600
phase "sanitizer tests"

# Each benchmark program runs every benchmark for one iteration: too short to
# measure anything, enough that a benchmark that no longer runs, checks a
# wrong result, or runs into undefined behaviour, a bad access or a leak,
# fails here and not at the next measurement. Their figures come from the
# release build (build.sh).
find build/sanitize/bench -maxdepth 1 -name "bench_*" -type f -perm -u+x | sort | xargs -P "$jobs" -I{} sh -c '
  target={}; log=$target.log
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" --benchmark_min_time=0 >"$log" 2>&1 && ! grep -q "ERROR OCCURRED" "$log" \
    || { cat "$log"; exit 255; }'
phase "benchmarks, once each"

# Only the executables of tests labelled threads (files *ThreadsTest.cpp).
# ThreadSanitizer needs the low address range that address randomisation
# may take on recent kernels; setarch turns it off where that is allowed.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEL_WERROR=ON \
      -DPEL_TSAN=ON -DPEL_BENCH=OFF
cmake --build build/tsan --target pel_threads_tests
phase "thread-sanitizer build"
norandom=""
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  $norandom ctest --test-dir build/tsan -L threads --output-on-failure -j "$jobs" --timeout 600
phase "thread-sanitizer tests"

# Every target fuzzes for 10 s, as many at once as there are cores; a
# target's seeds (tests/fuzz/seeds/NAME) start its corpus.
find build/sanitize/tests/fuzz -maxdepth 1 -name "fuzz_*" -type f -perm -u+x | sort | xargs -P "$jobs" -I{} sh -c '
  target={}; log=$target.log; name=$(basename "$target")
  echo "fuzzing $name for 10 s"
  corpus=""
  if [ -d "tests/fuzz/seeds/$name" ]; then
    rm -rf "build/sanitize/corpus/$name" && mkdir -p "build/sanitize/corpus/$name"
    corpus="build/sanitize/corpus/$name tests/fuzz/seeds/$name"
  fi
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" -max_total_time=10 -rss_limit_mb=2048 -print_final_stats=0 $corpus >/dev/null 2>"$log" \
    || { cat "$log"; exit 255; }'
phase "fuzzing"
echo "all tests passed"
