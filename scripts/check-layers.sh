#!/usr/bin/env bash
# Fails when a source under src/ includes a header of a layer above its own.
# The layers, bottom first, and what each may include besides itself:
#   protocol, transport, analysis   nothing of ours
#   lights                          analysis, transport, protocol
#   display                         nothing of ours
#   addon                           everything below
#   kodi                            everything below, addon included
#   scripts/check-layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(dirname "$0")/../src}

declare -A allowed=(
  [protocol]="protocol"
  [transport]="transport"
  [analysis]="analysis"
  [lights]="lights analysis transport protocol"
  [display]="display"
  [addon]="addon lights display analysis transport protocol"
  [kodi]="kodi addon lights display analysis transport protocol"
)

status=0
while IFS= read -r -d '' file; do
  layer=${file#"$src"/}
  layer=${layer%%/*}
  if [ -z "${allowed[$layer]+set}" ]; then
    continue
  fi
  while IFS= read -r line; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
    target=${header%%/*}
    # Only our own layers' headers are judged; "Name.h" without a folder is
    # not one of them.
    [ -n "${allowed[$target]+set}" ] || continue
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "${file#"$src"/}: includes \"$header\", a layer above $layer"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ $status = 0 ]; then
  echo "layers: every include points down"
fi
exit $status
