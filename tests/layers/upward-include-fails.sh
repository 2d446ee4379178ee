#!/usr/bin/env bash
# The layer check must fail on a tree where one layer includes a header of a
# layer above it, and name the file; otherwise it proves nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/src" "$scratch/src"
echo '#include "lights/Glowtide.h"' >>"$scratch/src/transport/SocketData.h"
if output=$("$root/scripts/check-layers.sh" "$scratch/src"); then
  echo "the layer check passed a tree with an upward include"
  exit 1
fi
grep -q 'transport/SocketData.h: includes "lights/Glowtide.h"' <<<"$output" || {
  echo "the layer check failed without naming the include: $output"
  exit 1
}
echo "the upward include was caught"
