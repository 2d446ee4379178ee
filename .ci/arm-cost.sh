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
