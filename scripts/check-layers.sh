#!/usr/bin/env bash
# Fails when an include points where it must not. The build already refuses an
# upward "layer/Name.h" (each layer's include root holds only its own
# headers); this also catches what a compiler would let through.
#
# Under src/, bottom first, what each layer may include besides itself:
#   protocol, analysis, display              nothing of ours
#   transport                                protocol
#   lights                                   analysis, transport, protocol
#   session                                  everything below
#   legacy, kodi20                           session and below, never each other
# Nowhere: "../" paths, or a layer's header in angle brackets.
# support/, tools/, bench/, fuzz/ and tests/ may include any layer of src/ and
# the stand-ins of support/, but not each other's files; tests/ may include
# the tools' own parts, which it tests.
#   scripts/check-layers.sh [ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
root=$(cd "$root" && pwd)

declare -A allowed=(
  [protocol]="protocol"
  [transport]="transport protocol"
  [analysis]="analysis"
  [display]="display"
  [lights]="lights analysis transport protocol"
  [session]="session lights display analysis transport protocol"
  [legacy]="legacy session lights display analysis transport protocol"
  [kodi20]="kodi20 session lights display analysis transport protocol"
)
outside=(support tools bench fuzz tests)

# Every header of support/, by its bare name: what the others may include.
declare -A support_headers=()
while IFS= read -r -d '' header; do
  support_headers[$(basename "$header")]=1
done < <(find "$root/support" -type f -name '*.h' -print0 2>/dev/null)
# Every header of tools/, bench/, fuzz/ and tests/, by bare name: the top
# folders that have one of that name.
declare -A owned_headers=()
for top in tools bench fuzz tests; do
  while IFS= read -r -d '' header; do
    owned_headers[$(basename "$header")]+=" $top"
  done < <(find "$root/$top" -type f -name '*.h' -print0 2>/dev/null)
done

status=0
refuse() {
  echo "$1: $2"
  status=1
}

check_file() {
  local file=$1 rel top layer="" dir=${1%/*}
  rel=${file#"$root"/}
  top=${rel%%/*}
  if [ "$top" = src ]; then
    layer=${rel#src/}
    layer=${layer%%/*}
    [ -n "${allowed[$layer]+set}" ] || return 0
  fi
  local line header first
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^/\>]+)/ ]]; then
      if [ -n "${allowed[${BASH_REMATCH[1]}]+set}" ]; then
        refuse "$rel" "includes <${BASH_REMATCH[1]}/...>: our headers are included in quotes"
      fi
      continue
    fi
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
    header=${BASH_REMATCH[1]}
    if [[ $header == ../* || $header == */../* || $header == ./* ]]; then
      refuse "$rel" "includes \"$header\": a relative path hides which layer it reaches"
      continue
    fi
    first=${header%%/*}
    if [[ $header == */* ]]; then
      if [ -n "${allowed[$first]+set}" ]; then
        if [ -n "$layer" ] && [[ " ${allowed[$layer]} " != *" $first "* ]]; then
          refuse "$rel" "includes \"$header\", a layer above $layer or beside it"
        fi
      elif [ "$first" = tests ] && [ "$top" != tests ]; then
        refuse "$rel" "includes \"$header\": only the tests include the tests' files"
      fi
      continue
    fi
    # A bare name: the file's own folder, or (outside src/) a stand-in of support/.
    [ -e "$dir/$header" ] && continue
    if [ -n "$layer" ]; then
      if [ -n "${support_headers[$header]+set}" ] || [ -n "${owned_headers[$header]+set}" ]; then
        refuse "$rel" "includes \"$header\", which is not part of src/"
      fi
      continue
    fi
    [ -n "${support_headers[$header]+set}" ] && continue
    [ -n "${owned_headers[$header]+set}" ] || continue
    local owners=" ${owned_headers[$header]} "
    [[ $owners == *" $top "* ]] && continue
    [ "$top" = tests ] && [[ $owners == *" tools "* ]] && continue
    refuse "$rel" "includes \"$header\" of${owned_headers[$header]}/: share it through support/"
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
}

while IFS= read -r -d '' file; do
  check_file "$file"
done < <(find "$root/src" "${outside[@]/#/$root/}" -type f \( -name '*.h' -o -name '*.cpp' \) \
           -print0 2>/dev/null | sort -z)

if [ $status = 0 ]; then
  echo "layers: every include points down"
fi
exit $status
