#!/usr/bin/env bash
# Installs, as root on Debian 12, what the project needs: every package list
# lives here, so that CI, the README and the cross build name the same ones.
#   scripts/install-deps.sh           the build, the tests, the demo and the benchmarks
#   scripts/install-deps.sh clang     clang and its runtime, for the fuzzers
#   scripts/install-deps.sh armhf     the 32-bit ARM cross toolchain (the ARMv6 and ARMv7 builds),
#                                     armhf libraries and QEMU
#   scripts/install-deps.sh arm64     the 64-bit ARM cross toolchain, arm64 libraries and QEMU
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

main_packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libpng-dev
  python3 python3-numpy libfftw3-dev libsndfile1-dev libtinyxml2-dev libmbedtls-dev
  libavahi-core-dev
  fluidsynth fluid-soundfont-gm aubio-tools valgrind
  hydrogen python3-mido mma planetblupi-music-midi
  kodi kodi-addons-dev xvfb pulseaudio sqlite3 imagemagick
  pulseaudio-utils libasound2-plugins
  unzip binutils iproute2 util-linux git clang-format
)
# clang and its runtime for libFuzzer; llvm for readable stacks.
clang_packages=(clang libclang-rt-14-dev llvm)
# The ARM cross builds: a cross compiler, QEMU to run what it builds, and the
# target's -dev packages, which Debian ships Multi-Arch: same, so they install
# beside the build machine's own (kodi-addons-dev:<arch> included: its
# KodiConfig.cmake below /usr/lib/<triple> is how the build knows the target
# has the media centre's headers).
cross_tools=(qemu-user-static cmake pkg-config python3 python3-numpy unzip util-linux iproute2)
target_packages=(
  libc6-dev libstdc++6
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libpng-dev libcpp-httplib-dev libmbedtls-dev libtinyxml2-dev
  libavahi-core-dev
  kodi-addons-dev libbenchmark-dev libfftw3-dev libsndfile1-dev
)
# Every target package for architecture $1.
for_target() { printf '%s\n' "${target_packages[@]/%/:$1}"; }
mapfile -t armhf_packages < <(for_target armhf)
armhf_packages+=(g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf "${cross_tools[@]}")
mapfile -t arm64_packages < <(for_target arm64)
arm64_packages+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu "${cross_tools[@]}")

case "${1:-main}" in
  main) packages=("${main_packages[@]}") ;;
  clang) packages=("${clang_packages[@]}") ;;
  armhf | arm64)
    dpkg --add-architecture "$1"
    if [ "$1" = armhf ]; then packages=("${armhf_packages[@]}"); else packages=("${arm64_packages[@]}"); fi
    ;;
  *)
    echo "usage: scripts/install-deps.sh [main|clang|armhf|arm64]" >&2
    exit 2
    ;;
esac
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
