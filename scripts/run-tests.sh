#!/usr/bin/env bash
# Runs the test suite of a build tree. As root it runs inside a private network
# namespace with only loopback up (scripts/isolated.sh), so that nothing a test
# does can leave the machine; otherwise it says so and runs the tests directly.
# A sanitizer build's tests run with the options of scripts/sanitizer-options.sh.
#
# A skipped test fails the run as a failed one does: a check that did not
# happen is a hole, not a pass. The one skip allowed is the real-host test
# (kodi_real_host) on a machine that lacks Kodi, Xvfb, PulseAudio or
# ImageMagick, as the README says; scripts/install-deps.sh installs them all,
# so on CI nothing may skip.
#   scripts/run-tests.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
here=$(dirname "$0")
build=${1:-build}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
source "$here/sanitizer-options.sh"

# Whether this machine has what the real-host test needs: the same programs
# its script looks for.
real_host_can_run() {
  command -v Xvfb >/dev/null && command -v pulseaudio >/dev/null && command -v import >/dev/null &&
    compgen -G '/usr/lib/*/kodi/kodi.bin' >/dev/null
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$here/isolated.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 -j "$jobs" "$@" |
  tee "$log" || status=$?

# CTest lists every test that did not run after its summary, one a line:
#   <tab> 12 - Suite.Name (Skipped)
mapfile -t unrun < <(sed -n '/^The following tests did not run:/,/^$/p' "$log" |
  sed -nE 's/^[[:space:]]+[0-9]+ - (.+) \((Skipped|Disabled)\)$/\1 (\2)/p')
holes=()
for test in "${unrun[@]}"; do
  if [ "$test" = "kodi_real_host (Skipped)" ] && ! real_host_can_run; then
    echo "run-tests: kodi_real_host skipped: this machine lacks kodi, xvfb, pulseaudio or" \
      "imagemagick (scripts/install-deps.sh)" >&2
    continue
  fi
  holes+=("$test")
done
if [ "${#holes[@]}" -gt 0 ]; then
  echo "run-tests: ${#holes[@]} tests did not run where they should:" >&2
  printf 'run-tests:   %s\n' "${holes[@]}" >&2
  [ "$status" != 0 ] || status=1
fi
exit "$status"
