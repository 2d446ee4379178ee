#!/usr/bin/env bash
# Fails when a tracked .h or .cpp differs from what clang-format makes of it
# with the repository's .clang-format, and names each such file. Other major
# versions of clang-format lay out the same code differently, so only the one
# the tree is kept in (14, Debian 12's) may judge it.
#   scripts/check-format.sh [ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

wanted_major=14
command -v clang-format >/dev/null ||
  { echo "format: no clang-format (scripts/install-deps.sh installs it)" >&2; exit 1; }
version=$(clang-format --version)
[[ $version =~ version\ ([0-9]+)\. ]] && [ "${BASH_REMATCH[1]}" = "$wanted_major" ] ||
  { echo "format: the tree is kept in clang-format $wanted_major, this is: $version" >&2; exit 1; }

# The tracked files; outside a git checkout (an unpacked archive), every file
# below the source folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
else
  mapfile -t files < <(find src support tests tools bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi
[ "${#files[@]}" -gt 0 ] || { echo "format: no .h or .cpp files found" >&2; exit 1; }

unformatted=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  for file in "${unformatted[@]}"; do
    echo "format: $file differs from clang-format's layout (clang-format -i $file)"
  done
  echo "format: ${#unformatted[@]} of ${#files[@]} files need clang-format -i"
  exit 1
fi
echo "format: all ${#files[@]} files as clang-format $wanted_major lays them out"
