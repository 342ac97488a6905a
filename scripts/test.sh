#!/bin/sh
# Builds and runs every test twice: a normal build with warnings as errors, and
# one under AddressSanitizer and UndefinedBehaviorSanitizer; runs the tests
# labelled threads under ThreadSanitizer; then runs each fuzz target briefly.
# The benchmarks are left out: they build with ./scripts/build.sh.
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

# CTest starts the tests that took longest first when it holds their times
# from an earlier run of the build folder; a fresh clone's folders get those
# of a run of the whole command (tests/ctest_costs.txt, from a release run on
# two loaded cores), so that no long test starts last while the other core
# has nothing left. A folder's own times, once it has them, stand.
seed_costs() {
  mkdir -p "$1/Testing/Temporary"
  [ -f "$1/Testing/Temporary/CTestCostData.txt" ] || cp tests/ctest_costs.txt "$1/Testing/Temporary/CTestCostData.txt"
}

"$(dirname "$0")/build.sh" -DPEL_BENCH=OFF
phase "release build"
seed_costs build/release
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
phase "release tests"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEL_WERROR=ON \
      -DPEL_SANITIZE=ON -DPEL_BENCH=OFF
cmake --build build/sanitize
phase "sanitizer build"
seed_costs build/sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600
phase "sanitizer tests"

# Only the executables of tests labelled threads (files *ThreadsTest.cpp).
# ThreadSanitizer needs the low address range that address randomisation
# may take on recent kernels; setarch turns it off where that is allowed.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPEL_WERROR=ON \
      -DPEL_TSAN=ON -DPEL_BENCH=OFF
cmake --build build/tsan --target pel_threads_tests
phase "thread-sanitizer build"
seed_costs build/tsan
norandom=""
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  $norandom ctest --test-dir build/tsan -L threads --output-on-failure -j "$jobs" --timeout 600
phase "thread-sanitizer tests"

if ls tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPEL_FUZZ=ON -DPEL_TESTS=OFF -DPEL_BENCH=OFF
  cmake --build build/fuzz --target pel_fuzz_targets
  phase "fuzz build"
  # Every target fuzzes for 10 s, as many at once as there are cores; a
  # target's seeds (tests/fuzz/seeds/NAME) start its corpus. An input that
  # runs for 60 s fails the run there (libFuzzer would wait 20 minutes):
  # over a minute of each target on two loaded cores, the slowest input
  # took 10.4 s run again alone (fuzz_machine); every other target's took
  # under 2 s so (up to 7 s while the machine was loaded).
  find build/fuzz/tests/fuzz -maxdepth 1 -name "fuzz_*" -type f -perm -u+x | sort | xargs -P "$jobs" -I{} sh -c '
    target={}; log=$target.log; name=$(basename "$target")
    echo "fuzzing $name for 10 s"
    corpus=""
    if [ -d "tests/fuzz/seeds/$name" ]; then
      rm -rf "build/fuzz/corpus/$name" && mkdir -p "build/fuzz/corpus/$name"
      corpus="build/fuzz/corpus/$name tests/fuzz/seeds/$name"
    fi
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$target" -max_total_time=10 -timeout=60 -rss_limit_mb=2048 -print_final_stats=0 $corpus >/dev/null 2>"$log" \
      || { cat "$log"; exit 255; }'
  phase "fuzzing"
fi
echo "all tests passed"
