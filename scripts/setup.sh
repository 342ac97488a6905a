#!/bin/sh
# Installs every Debian package the player, its tests and its benchmarks need.
# Run as root on a fresh Debian machine; safe to run again. qemu-user runs the
# tests' gcc -m32 oracles on kernels that run no 32-bit programs themselves;
# csmith and its runtime header (libcsmith-dev) feed the compiler's campaign
# (tests/interpreter/typedgen/campaign.py --csmith).
set -eu
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# Another apt run (an unattended upgrade, a second set-up) may hold apt's
# locks for a while: wait for dpkg's, and try again while the lists' is held.
apt() {
  tries=0
  until $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 30 ] || return 1
    echo "apt-get failed; trying again in 10 s" >&2
    sleep 10
  done
}
apt update -q
apt install -y -q --no-install-recommends \
    build-essential cmake ninja-build pkg-config lld \
    libsdl1.2-dev libsdl-mixer1.2-dev libvorbisidec-dev libmikmod-dev \
    libucl-dev liblzo2-dev libjemalloc-dev \
    libgles1 libegl1 libegl-mesa0 libgl1-mesa-dri \
    libgtest-dev libgmock-dev libbenchmark-dev \
    zlib1g-dev libgmp-dev liblua5.4-dev lua5.4 libpixman-1-dev gcc-multilib qemu-user tcc \
    clang libclang-rt-dev python3 xvfb xauth xdotool x11-apps libx11-dev imagemagick \
    sox vorbis-tools csmith libcsmith-dev
