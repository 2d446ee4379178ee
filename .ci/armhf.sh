#!/usr/bin/env bash
# The armhf build of both add-ons, proven under QEMU: see .ci/arm.sh, which
# every ARM job shares.
#
#   bash .ci/armhf.sh [--no-install]      (as root: it installs what it needs)
exec bash "$(dirname "$0")/arm.sh" armhf "$@"
