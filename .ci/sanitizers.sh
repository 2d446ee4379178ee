#!/usr/bin/env bash
# The sanitizer jobs: the whole test suite under AddressSanitizer +
# UndefinedBehaviorSanitizer (LeakSanitizer on) and under ThreadSanitizer, then
# every libFuzzer target for a bounded time. Exits non-zero on any failure.
#
#   .ci/sanitizers.sh                 as CI runs it, after the main tests
#   FUZZ_SECONDS=300 .ci/sanitizers.sh   longer fuzzing
#
# The sanitizer presets skip the benchmarks and tools, so that both trees fit
# beside the main build on a machine of two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
began=$(date +%s)
phase_began=$began

phase() {
  local now
  now=$(date +%s)
  echo "sanitizers: $1 took $((now - phase_began)) s (total $((now - began)) s)"
  phase_began=$now
}

if [ "$(id -u)" = 0 ]; then
  bash scripts/install-deps.sh clang
  phase "installing clang"
fi

# The same options as scripts/run-tests.sh gives the suites, for the build
# (gtest discovery runs the test binaries) and the fuzzers.
source scripts/sanitizer-options.sh

# Configure and build both trees at once.
configure_and_build() {
  local preset=$1
  cmake --preset "$preset" >"build-$preset.log" 2>&1 &&
    cmake --build "build-$preset" -j "$jobs" >>"build-$preset.log" 2>&1
}
status=0
configure_and_build asan & asan_pid=$!
configure_and_build tsan & tsan_pid=$!
wait $asan_pid || { echo "sanitizers: the asan build failed"; tail -n 60 build-asan.log; status=1; }
wait $tsan_pid || { echo "sanitizers: the tsan build failed"; tail -n 60 build-tsan.log; status=1; }
rm -f build-asan.log build-tsan.log
[ $status = 0 ] || exit 1
phase "building the asan and tsan trees"

# One suite after the other: the time-outs of the bridge tests are loose, but
# two sanitized suites on two cores would stretch them for nothing.
scripts/run-tests.sh build-asan
phase "the suite under ASan+UBSan+LSan"
scripts/run-tests.sh build-tsan
phase "the suite under TSan"

cmake --preset fuzz >build-fuzz.log 2>&1 &&
  cmake --build build-fuzz -j "$jobs" --target glowtide_fuzzers >>build-fuzz.log 2>&1 ||
  { echo "sanitizers: the fuzz build failed"; tail -n 60 build-fuzz.log; exit 1; }
rm -f build-fuzz.log
phase "building the fuzzers"

# Every target at once for the same bounded time, each from a scratch copy of
# its seeds and in a private network namespace, so that nothing the fuzzed
# inputs name can leave the machine. A crash leaves its input under
# build-fuzz/findings/<target>.
findings="$root/build-fuzz/findings"
rm -rf "$findings"
# The targets are the directories with a seed corpus, as fuzz/CMakeLists.txt
# lays them out: a new one is fuzzed without a change here.
targets=()
for corpus in fuzz/*/corpus; do
  [ -d "$corpus" ] || continue
  target=${corpus#fuzz/}
  targets+=("${target%/corpus}")
done
[ "${#targets[@]}" -gt 0 ] || { echo "sanitizers: no fuzz/*/corpus directories"; exit 1; }
declare -A fuzz_pid
for target in "${targets[@]}"; do
  mkdir -p "$findings/$target/corpus"
  scripts/isolated.sh "build-fuzz/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -max_len=65536 \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/$target/" "$findings/$target/corpus" "fuzz/$target/corpus" \
    >"$findings/$target.log" 2>&1 &
  fuzz_pid[$target]=$!
done
for target in "${targets[@]}"; do
  if wait "${fuzz_pid[$target]}"; then
    echo "fuzz $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$findings/$target.log" | tail -n 1)"
  else
    echo "sanitizers: fuzz target $target failed:"
    grep -E -A40 'ERROR|check failed|runtime error' "$findings/$target.log" | head -n 80
    ls "$findings/$target"
    status=1
  fi
done
phase "fuzzing, $fuzz_seconds s a target"

exit $status
