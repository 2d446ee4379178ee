#!/usr/bin/env bash
# The ARMv6 hard-float build, proven on its own instruction set: cross-build
# the module, the add-on zip and the whole test suite for arm-linux-gnueabihf,
# check that our objects are ARMv6 with floats passed in VFP registers, then
# run every test under user-mode QEMU: the golden-data comparisons, and the
# module test that reads the ARM module's exports (exactly the host's 19 entry
# points).
#
#   bash .ci/armv6.sh        (as root: it installs what it needs)
#
# The module and the tests link dynamically: Debian ships no static archives
# of libGLESv2/libEGL or JsonCpp, nor of libcurl's Kerberos and LDAP
# dependencies. QEMU runs them with the armhf dynamic loader and libraries of
# the multiarch tree (-L /), with its default CPU, because Debian's armhf C
# library is built for ARMv7; our own code is compiled for ARMv6.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-armv6
native=${GLOWTIDE_NATIVE_BUILD:-build}
jobs=$(nproc 2>/dev/null || echo 2)
module_name=visualization.glowtide.so.16.1

fail() {
  echo "armv6: FAILED: $*" >&2
  exit 1
}

echo "== armv6: installing the cross toolchain, the armhf libraries and QEMU"
bash scripts/install-deps.sh armhf

echo "== armv6: configure and build ($build)"
cmake --preset armv6
cmake --build --preset armv6 -j "$jobs"
cmake --build "$build" --target addon-zip -j "$jobs"

module="$build/$module_name"
[ -f "$module" ] || fail "no module at $module"

echo "== armv6: ISA attributes of our objects"
# Every object compiled from this tree: the module's subsystems and the code
# of the tests, the stand-ins and the tools that run under QEMU below.
mapfile -t objects < <(find "$build/armv6-startfiles" "$build/src" "$build/support" "$build/tests" "$build/tools" \
  -name '*.o' 2>/dev/null | sort)
[ "${#objects[@]}" -gt 0 ] || fail "no object files below $build"
bad=0
for object in "${objects[@]}"; do
  attributes=$(arm-linux-gnueabihf-readelf -A "$object")
  problems=()
  grep -Eq 'Tag_CPU_arch: v6(KZ)?$' <<<"$attributes" || problems+=("not ARMv6")
  grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" || problems+=("floats not in VFP registers")
  grep -q 'Tag_FP_arch: VFPv2' <<<"$attributes" || problems+=("not VFPv2")
  grep -q 'Tag_Advanced_SIMD_arch' <<<"$attributes" && problems+=("uses NEON")
  grep -q 'Tag_THUMB_ISA_use: Thumb-2' <<<"$attributes" && problems+=("uses Thumb-2")
  if [ "${#problems[@]}" -gt 0 ]; then
    echo "  $object: ${problems[*]}" >&2
    bad=$((bad + 1))
  fi
done
[ "$bad" -eq 0 ] || fail "$bad of ${#objects[@]} objects are not ARMv6 hard-float VFP"
echo "  all ${#objects[@]} objects: ARMv6 (ARM state), VFPv2, VFP register arguments, no NEON"
echo "  -- readelf -A $build/src/analysis/CMakeFiles/glowtide_analysis.dir/FFT.cpp.o"
arm-linux-gnueabihf-readelf -A "$build/src/analysis/CMakeFiles/glowtide_analysis.dir/FFT.cpp.o" | sed 's/^/  /'

echo "== armv6: the module"
arm-linux-gnueabihf-readelf -h "$module" | grep -E 'Class|Machine|Flags' | sed 's/^/  /'
arm-linux-gnueabihf-readelf -h "$module" | grep -q 'hard-float ABI' || fail "the module is not hard-float"
# The module as linked: our objects and our own start files, nothing else
# (the toolchain's start files are ARMv7 Thumb-2 code), so the linker's merged
# attributes must still say ARMv6, and no function may be Thumb code.
module_attributes=$(arm-linux-gnueabihf-readelf -A "$module")
grep -Eq 'Tag_CPU_arch: v6(KZ)?$' <<<"$module_attributes" || fail "the module is not tagged ARMv6"
grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$module_attributes" || fail "the module does not pass floats in VFP registers"
grep -q 'Tag_Advanced_SIMD_arch' <<<"$module_attributes" && fail "the module uses NEON"
thumb=$(arm-linux-gnueabihf-readelf -sW "$module" | python3 -c '
import sys
for line in sys.stdin:
    f = line.split()
    if len(f) >= 8 and f[3] == "FUNC" and f[6] != "UND" and int(f[1], 16) % 2 == 1:
        print(f[7])
')
[ -z "$thumb" ] || fail "Thumb functions in the module: $thumb"
sources=$(arm-linux-gnueabihf-readelf -sW "$module" | awk '$4 == "FILE" && $8 != "" { print $8 }' | sort -u | tr '\n' ' ')
echo "  linked from: $sources"
echo "  -- readelf -A $module"
sed 's/^/  /' <<<"$module_attributes"

echo "== armv6: the add-on zip"
zip=$(realpath "$build"/visualization.glowtide-*.zip)
if command -v unzip >/dev/null; then unzip -l "$zip"; else cmake -E tar tvf "$zip"; fi
packed=$(mktemp -d)
trap 'rm -rf "$packed"' EXIT
(cd "$packed" && cmake -E tar xf "$zip")
arm-linux-gnueabihf-readelf -h "$packed/visualization.glowtide/$module_name" | grep -q 'Machine:.*ARM' ||
  fail "the zip's module is not an ARM object"
if [ -f "$native/package/icon.png" ]; then
  if cmp -s "$build/package/icon.png" "$native/package/icon.png"; then
    echo "  icon drawn under QEMU is byte-identical to the x86-64 one"
  else
    echo "  icon drawn under QEMU differs from the x86-64 one (Mesa's rasteriser, not our arithmetic, may differ)"
  fi
fi

echo "== armv6: the test suite under qemu-arm"
scripts/run-tests.sh "$build"
