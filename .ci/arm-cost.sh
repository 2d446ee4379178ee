#!/usr/bin/env bash
# The instructions a second of audio costs on x86-64, armhf and arm64, and the
# share of a Pi 1, 3 and 4 core they take (.ci/arm-cost.py), from the builds
# in build, build-armhf and build-arm64. The targets' Valgrind comes from the
# package registry; the counting runs off the network like the tests.
#
#   bash .ci/arm-cost.sh
set -euo pipefail
cd "$(dirname "$0")/.."
python3 .ci/arm-cost.py --fetch
scripts/isolated.sh python3 .ci/arm-cost.py
# The stream through each ARM build at the music's own pace under QEMU (no
# counting): the frame rate and the beat-to-frame lag that the emulated board
# keeps.
for build in build-armhf build-arm64; do
  [ -x "$build/bench/transport/bench_stream" ] || continue
  qemu=$(sed -n 's/^GLOWTIDE_QEMU:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo "== $build: bench_stream under $(basename "$qemu")"
  scripts/isolated.sh "$qemu" -L / "$build/bench/transport/bench_stream" --seconds 5
done
