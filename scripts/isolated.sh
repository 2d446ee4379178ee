#!/usr/bin/env bash
# Runs a command inside a private network namespace with only loopback up, so
# that nothing it does can leave the machine. That needs root; otherwise it
# says so and runs the command directly.
#   scripts/isolated.sh COMMAND [ARGS...]
set -euo pipefail
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
echo "isolated: not root (or no unshare/ip): running without a private network namespace" >&2
exec "$@"
