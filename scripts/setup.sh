#!/bin/sh
# Installs every Debian package the player, its tests and its benchmarks need.
# Run as root on a fresh Debian machine; safe to run again. qemu-user runs the
# tests' gcc -m32 oracles on kernels that run no 32-bit programs themselves.
set -eu
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
    build-essential cmake ninja-build pkg-config lld \
    libsdl1.2-dev libsdl-mixer1.2-dev libvorbisidec-dev libmikmod-dev \
    libucl-dev liblzo2-dev libjemalloc-dev \
    libgles1 libegl1 libegl-mesa0 libgl1-mesa-dri \
    libgtest-dev libgmock-dev libbenchmark-dev \
    zlib1g-dev libgmp-dev liblua5.4-dev lua5.4 libpixman-1-dev gcc-multilib qemu-user tcc \
    clang libclang-rt-dev python3 xvfb xauth xdotool x11-apps imagemagick \
    sox vorbis-tools
