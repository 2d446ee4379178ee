#!/usr/bin/env bash
# Installs, as root on Debian 12, what the project needs: every package list
# lives here, so that CI, the README and the cross build name the same ones.
#   scripts/install-deps.sh           the build, the tests, the demo and the benchmarks
#   scripts/install-deps.sh clang     clang and its runtime, for the fuzzers
#   scripts/install-deps.sh armhf     the ARMv6 cross toolchain, armhf libraries and QEMU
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
  unzip binutils iproute2 util-linux git clang-format
)
# clang and its runtime for libFuzzer; llvm for readable stacks.
clang_packages=(clang libclang-rt-14-dev llvm)
armhf_packages=(
  g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user-static
  cmake pkg-config python3 python3-numpy unzip util-linux iproute2
  libc6-dev:armhf libstdc++6:armhf
  libcurl4-openssl-dev:armhf libssl-dev:armhf libjsoncpp-dev:armhf
  libgles-dev:armhf libegl-dev:armhf libegl-mesa0:armhf libgl1-mesa-dri:armhf
  libgtest-dev:armhf libgmock-dev:armhf libpng-dev:armhf libcpp-httplib-dev:armhf
  libmbedtls-dev:armhf
  libavahi-core-dev:armhf
)

case "${1:-main}" in
  main) packages=("${main_packages[@]}") ;;
  clang) packages=("${clang_packages[@]}") ;;
  armhf)
    dpkg --add-architecture armhf
    packages=("${armhf_packages[@]}")
    ;;
  *)
    echo "usage: scripts/install-deps.sh [main|clang|armhf]" >&2
    exit 2
    ;;
esac
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
