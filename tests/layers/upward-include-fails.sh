#!/usr/bin/env bash
# The layer check must fail on a tree with each kind of include it exists to
# refuse, and name the file; otherwise it proves nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name | file that gets the line | the line | what the check must say
cases=(
  'upward|src/analysis/FFT.h|#include "session/Session.h"|src/analysis/FFT.h: includes "session/Session.h", a layer above analysis'
  'relative|src/analysis/FFT.h|#include "../session/Session.h"|src/analysis/FFT.h: includes "../session/Session.h": a relative path'
  'angle brackets|src/analysis/FFT.h|#include <session/Session.h>|src/analysis/FFT.h: includes <session/...>'
  'sibling front-end|src/kodi20/AudioShaper.h|#include "legacy/HostHelper.h"|src/kodi20/AudioShaper.h: includes "legacy/HostHelper.h", a layer above kodi20 or beside it'
  'stand-in inside src|src/lights/Glowtide.h|#include "HueEmulator.h"|src/lights/Glowtide.h: includes "HueEmulator.h", which is not part of src/'
  'tool reads a benchmark|tools/glowtide-host/main.cpp|#include "BeatTrack.h"|tools/glowtide-host/main.cpp: includes "BeatTrack.h" of'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name file line expected <<<"$entry"
  rm -rf "$scratch/tree"
  mkdir "$scratch/tree"
  for top in src support tools bench fuzz tests; do cp -r "$root/$top" "$scratch/tree/$top"; done
  echo "$line" >>"$scratch/tree/$file"
  if output=$("$root/scripts/check-layers.sh" "$scratch/tree"); then
    echo "$name: the layer check passed a tree with $line in $file"
    failures=$((failures + 1))
  elif ! grep -qF "$expected" <<<"$output"; then
    echo "$name: the layer check failed without naming the include: $output"
    failures=$((failures + 1))
  else
    echo "$name: caught"
  fi
done
exit $((failures > 0))
