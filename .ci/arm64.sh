#!/usr/bin/env bash
# The arm64 build of both add-ons, proven under QEMU: see .ci/arm.sh, which
# every ARM job shares.
#
#   bash .ci/arm64.sh [--no-install]      (as root: it installs what it needs)
exec bash "$(dirname "$0")/arm.sh" arm64 "$@"
