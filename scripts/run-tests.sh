#!/usr/bin/env bash
# Runs the test suite of a build tree. As root it runs inside a private network
# namespace with only loopback up (scripts/isolated.sh), so that nothing a test
# does can leave the machine; otherwise it says so and runs the tests directly.
# A sanitizer build's tests run with the options of scripts/sanitizer-options.sh.
#   scripts/run-tests.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
build=${1:-build}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
source "$(dirname "$0")/sanitizer-options.sh"
exec "$(dirname "$0")/isolated.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "$jobs" "$@"
