#!/bin/sh
# Configures and builds the player, its tests and its benchmarks with warnings
# as errors into build/release; arguments go to the configuration (test.sh
# leaves the benchmarks out with -DPEL_BENCH=OFF).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEL_WERROR=ON -DPEL_BENCH=ON "$@"
cmake --build build/release
