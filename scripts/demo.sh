#!/bin/sh
# Builds the plug-in and the stand-in host, then plays the built-in demo track
# through the plug-in against the emulated bridge on 127.0.0.1. The pictures
# land in out/ (or --out DIR); any other glowtide-host option may follow, e.g.
#   scripts/demo.sh music.flac --set beatThreshold=0.3
set -e
cd "$(dirname "$0")/.."
build=${GLOWTIDE_DEMO_BUILD:-build-demo}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLOWTIDE_TESTS=OFF -DGLOWTIDE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target glowtide-host glowtide-bridge >/dev/null
exec "$build/glowtide-host" "$@"
