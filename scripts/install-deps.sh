#!/usr/bin/env bash
# Installs, as root on Debian 12, everything the build, the tests, the demo and
# the benchmarks need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config \
  libcurl4-openssl-dev libjsoncpp-dev libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri \
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libpng-dev \
  python3 python3-numpy libfftw3-dev libsndfile1-dev libtinyxml2-dev \
  unzip binutils iproute2 util-linux
