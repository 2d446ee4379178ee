#!/usr/bin/env bash
# Runs the test suite of a build tree. As root it runs inside a private network
# namespace with only loopback up, so that nothing a test does can leave the
# machine; otherwise it says so and runs the tests directly.
#   scripts/run-tests.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
build=${1:-build}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
ctest_cmd=(ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "$jobs" "$@")

if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "${ctest_cmd[@]}"
fi
echo "run-tests: not root (or no unshare/ip): running without a private network namespace" >&2
exec "${ctest_cmd[@]}"
