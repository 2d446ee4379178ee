#!/usr/bin/env bash
# Every ARM build side by side: the ARMv6 legacy module (.ci/armv6.sh), and
# both add-ons for armhf and arm64 (.ci/armhf.sh, .ci/arm64.sh), each checked
# and tested under QEMU by .ci/arm.sh; then what a second of audio costs on
# the boards (.ci/arm-cost.sh).
#
#   bash .ci/arm-boards.sh        (as root: it installs what it needs)
#
# The packages go in first, one list after the other (apt takes one at a
# time). The three jobs then share the cores: much of a test run under QEMU
# waits on loopback deadlines, so side by side they finish well before three
# in a row. Each job's output is kept whole in build-logs/ and printed after
# it ends, with the time each took.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds() { date +%s; }
started=$(seconds)
bash scripts/install-deps.sh armhf
bash scripts/install-deps.sh arm64
echo "== arm: packages installed in $(($(seconds) - started)) s"

mkdir -p build-logs
declare -A pids
for target in armv6 armhf arm64; do
  (
    job_started=$(seconds)
    status=0
    bash ".ci/$target.sh" --no-install >"build-logs/$target.log" 2>&1 || status=$?
    echo "$((status)) $(($(seconds) - job_started))" >"build-logs/$target.status"
    exit "$status"
  ) &
  pids[$target]=$!
done
failed=()
for target in armv6 armhf arm64; do
  wait "${pids[$target]}" || true
  read -r status took <"build-logs/$target.status"
  echo "==================== $target (${took} s, exit $status)"
  cat "build-logs/$target.log"
  [ "$status" -eq 0 ] || failed+=("$target")
done
echo "== arm: the three jobs side by side took $(($(seconds) - started)) s with the install"
[ "${#failed[@]}" -eq 0 ] || {
  echo "arm: FAILED: ${failed[*]}" >&2
  exit 1
}

cost_started=$(seconds)
bash .ci/arm-cost.sh
echo "== arm: the instruction counts took $(($(seconds) - cost_started)) s"
