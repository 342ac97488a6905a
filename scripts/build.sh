#!/bin/sh
# Configures and builds the player with warnings as errors into build/release.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEL_WERROR=ON
cmake --build build/release
