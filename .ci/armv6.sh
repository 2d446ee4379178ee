#!/usr/bin/env bash
# The ARMv6 hard-float build of the legacy module (Pi 1 and Zero), proven
# under qemu-arm: see .ci/arm.sh, which every ARM job shares.
#
#   bash .ci/armv6.sh [--no-install]      (as root: it installs what it needs)
exec bash "$(dirname "$0")/arm.sh" armv6 "$@"
