#!/usr/bin/env bash
# One ARM cross build, proven on its own instruction set: cross-build the
# modules, the add-on zips and the whole test suite, check that every object
# of ours is of the target's instruction set and floating-point unit with no
# fused multiply-add, check each module's exports and each zip's contents,
# then run every test under user-mode QEMU (the golden-data comparisons bit
# for bit, the session, the Kodi 20 front-end, the transport tests against
# loopback doubles).
#
#   bash .ci/arm.sh armv6|armhf|arm64 [--no-install]
#
#   armv6   the legacy module for the ARM1176 (Pi 1, Zero): ARMv6, VFPv2, ARM state
#   armhf   both add-ons for ARMv7-A (Pi 2, 3, 32-bit Pi 4): Thumb-2, VFPv3-D16
#   arm64   both add-ons for ARMv8-A (64-bit Pi 3, 4, 5 and newer boxes)
#
# As root it installs what it needs first (scripts/install-deps.sh); with
# --no-install it takes the packages as they are, so that several of these
# jobs can run side by side after one install. The modules and the tests link
# dynamically: Debian ships no static archives of libGLESv2/libEGL or JsonCpp,
# nor of libcurl's Kerberos and LDAP dependencies. QEMU runs them with the
# target's dynamic loader and libraries of the multiarch tree (-L /), with its
# default CPU: Debian's armhf C library is built for ARMv7 even where our own
# code is ARMv6.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
install=yes
[ "${2:-}" = --no-install ] && install=no
build=build-$target
native=${GLOWTIDE_NATIVE_BUILD:-build}
jobs=${GLOWTIDE_JOBS:-$(nproc 2>/dev/null || echo 2)}
legacy_module=visualization.glowtide.so.16.1
kodi_module=visualization.glowtide.so.1.0.0

case "$target" in
  armv6 | armhf) triple=arm-linux-gnueabihf deps=armhf ;;
  arm64) triple=aarch64-linux-gnu deps=arm64 ;;
  *)
    echo "usage: .ci/arm.sh armv6|armhf|arm64 [--no-install]" >&2
    exit 2
    ;;
esac
readelf=$triple-readelf
objdump=$triple-objdump

say() { echo "== $target: $*"; }
fail() {
  echo "$target: FAILED: $*" >&2
  exit 1
}

# The attributes that every object of the target must carry, and those it
# must not: a list of "must|pattern|what" and "never|pattern|what" rules
# matched against `readelf -A` (32-bit ARM) or `readelf -h` (AArch64).
case "$target" in
  armv6)
    header=-A
    rules=(
      'must|Tag_CPU_arch: v6(KZ)?$|not ARMv6'
      'must|Tag_ABI_VFP_args: VFP registers|floats not in VFP registers'
      'must|Tag_FP_arch: VFPv2|not VFPv2'
      'never|Tag_Advanced_SIMD_arch|uses NEON'
      'never|Tag_THUMB_ISA_use: Thumb-2|uses Thumb-2'
    )
    described="ARMv6 (ARM state), VFPv2, VFP register arguments, no NEON"
    ;;
  armhf)
    header=-A
    rules=(
      'must|Tag_CPU_arch: v7$|not ARMv7'
      'must|Tag_CPU_arch_profile: Application|not the A profile'
      'must|Tag_ABI_VFP_args: VFP registers|floats not in VFP registers'
      'must|Tag_FP_arch: VFPv3-D16|not VFPv3-D16'
      'never|Tag_Advanced_SIMD_arch|uses NEON'
    )
    described="ARMv7-A, VFPv3-D16, VFP register arguments, no NEON"
    ;;
  arm64)
    header=-h
    rules=(
      'must|Class: +ELF64|not 64-bit'
      'must|Machine: +AArch64|not AArch64'
    )
    described="AArch64, 64-bit ELF"
    ;;
esac
# Fused multiply-add would round a product and a sum once where x86-64 rounds
# twice: none may appear in our code (-ffp-contract=off).
case "$target" in
  arm64) fused='\s(f(n)?m(add|sub)|fml[as])\s' ;;
  *) fused='\svf(n)?m[as]\.' ;;
esac

# Fails unless every object in "$@" keeps the rules above.
check_objects() {
  local bad=0 object attributes problems rule kind pattern what
  for object in "$@"; do
    attributes=$($readelf "$header" "$object")
    problems=()
    for rule in "${rules[@]}"; do
      IFS='|' read -r kind pattern what <<<"$rule"
      if [ "$kind" = must ]; then
        grep -Eq "$pattern" <<<"$attributes" || problems+=("$what")
      else
        grep -Eq "$pattern" <<<"$attributes" && problems+=("$what")
      fi
    done
    if [ "${#problems[@]}" -gt 0 ]; then
      echo "  $object: ${problems[*]}" >&2
      bad=$((bad + 1))
    fi
  done
  [ "$bad" -eq 0 ] || fail "$bad of $# objects are not $described"
}

# The names a module exports: its defined dynamic functions and data.
exports_of() {
  $readelf -W --dyn-syms "$1" | awk '$5 == "GLOBAL" && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") { print $8 }' |
    sed 's/@.*//' | sort -u
}

# The names an exports map keeps global.
exports_in_map() {
  sed -n '/global:/,/local:/p' "$1" | tr -d ' ;' | grep -Ev '^(global:|local:|)$' | sort -u
}

if [ "$install" = yes ]; then
  say "installing the cross toolchain, the $deps libraries and QEMU"
  bash scripts/install-deps.sh "$deps"
fi

say "configure and build ($build)"
cmake --preset "$target"
cmake --build --preset "$target" -j "$jobs"
cmake --build "$build" --target addon-zip -j "$jobs"

modules=("$build/$legacy_module")
[ "$target" = armv6 ] || modules+=("$build/src/kodi20/$kodi_module")
for module in "${modules[@]}"; do
  [ -f "$module" ] || fail "no module at $module"
done

say "the instruction set of our objects"
# Every object compiled from this tree: the modules' subsystems and the code
# of the tests, the stand-ins, the benchmarks and the tools that run under
# QEMU below.
mapfile -t objects < <(find "$build/armv6-startfiles" "$build/src" "$build/support" "$build/tests" \
  "$build/tools" "$build/bench" "$build/fuzz" -name '*.o' 2>/dev/null | sort)
[ "${#objects[@]}" -gt 0 ] || fail "no object files below $build"
check_objects "${objects[@]}"
echo "  all ${#objects[@]} objects: $described"
sample="$build/src/analysis/CMakeFiles/glowtide_analysis.dir/FFT.cpp.o"
echo "  -- readelf $header $sample"
$readelf "$header" "$sample" | grep -E 'Tag_|Class|Machine|Flags' | sed 's/^/  /'
mapfile -t ours < <(find "$build/src" -name '*.o' | sort)
contracted=$(for object in "${ours[@]}"; do
  $objdump -d "$object" | { grep -E "$fused" || true; } | sed "s|^|$object: |" | head -n 3
done)
[ -z "$contracted" ] || fail "fused multiply-add in our code: $contracted"
echo "  no fused multiply-add in the ${#ours[@]} objects of src/"

for module in "${modules[@]}"; do
  say "the module $(basename "$module")"
  $readelf -h "$module" | grep -E 'Class|Machine|Flags' | sed 's/^/  /'
  if [ "$target" = arm64 ]; then
    check_objects "$module"
  else
    $readelf -h "$module" | grep -q 'hard-float ABI' || fail "$module is not hard-float"
    module_attributes=$($readelf -A "$module")
    grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$module_attributes" ||
      fail "$module does not pass floats in VFP registers"
    grep -q 'Tag_Advanced_SIMD_arch' <<<"$module_attributes" && fail "$module uses NEON"
  fi
  if [ "$target" = armv6 ]; then
    # The module as linked: our objects and our own start files, nothing else
    # (the toolchain's start files are ARMv7 Thumb-2 code), so the linker's
    # merged attributes must still say ARMv6, and no function may be Thumb code.
    grep -Eq 'Tag_CPU_arch: v6(KZ)?$' <<<"$module_attributes" || fail "the module is not tagged ARMv6"
    thumb=$($readelf -sW "$module" | python3 -c '
import sys
for line in sys.stdin:
    f = line.split()
    if len(f) >= 8 and f[3] == "FUNC" and f[6] != "UND" and int(f[1], 16) % 2 == 1:
        print(f[7])
')
    [ -z "$thumb" ] || fail "Thumb functions in the module: $thumb"
    sources=$($readelf -sW "$module" | awk '$4 == "FILE" && $8 != "" { print $8 }' | sort -u | tr '\n' ' ')
    echo "  linked from: $sources"
    echo "  -- readelf -A $module"
    sed 's/^/  /' <<<"$module_attributes"
  fi
done
# The legacy module's 19 entry points are read by its own test under QEMU;
# the Kodi 20 module's are those of its exports map.
if [ "$target" != armv6 ]; then
  kodi_exports=$(exports_of "$build/src/kodi20/$kodi_module")
  [ "$kodi_exports" = "$(exports_in_map src/kodi20/exports.map)" ] ||
    fail "the Kodi 20 module exports $(tr '\n' ' ' <<<"$kodi_exports")"
  echo "  the Kodi 20 module exports exactly: $(tr '\n' ' ' <<<"$kodi_exports")"
fi

say "the add-on zips"
packed=$(mktemp -d)
trap 'rm -rf "$packed"' EXIT
zips=("$build/visualization.glowtide-$target-1.0.0.zip")
[ "$target" = armv6 ] || zips+=("$build/visualization.glowtide-kodi20-$target-1.0.0.zip")
for zip in "${zips[@]}"; do
  [ -f "$zip" ] || fail "no zip at $zip"
  echo "  $(basename "$zip"): $(stat -c %s "$zip") bytes"
  if command -v unzip >/dev/null; then unzip -l "$zip" | sed 's/^/  /'; else cmake -E tar tvf "$zip"; fi
  rm -rf "${packed:?}"/*
  zip_path=$(realpath "$zip")
  (cd "$packed" && cmake -E tar xf "$zip_path")
  mapfile -t inside < <(find "$packed/visualization.glowtide" -maxdepth 1 -name 'visualization.glowtide.so.*')
  [ "${#inside[@]}" -eq 1 ] || fail "$zip holds ${#inside[@]} modules"
  [ "$target" = arm64 ] && machine='AArch64' || machine='ARM$'
  $readelf -h "${inside[0]}" | grep -Eq "Machine: +$machine" || fail "the module in $zip is not for $target"
  library=$(sed -n 's/.*library_linux="\([^"]*\)".*/\1/p' "$packed/visualization.glowtide/addon.xml")
  [ "$library" = "$(basename "${inside[0]}")" ] || fail "$zip's addon.xml names '$library'"
  for file in icon.png LICENSE resources/settings.xml; do
    [ -f "$packed/visualization.glowtide/$file" ] || fail "$zip has no $file"
  done
done
if [ -f "$native/package/icon.png" ]; then
  if cmp -s "$build/package/icon.png" "$native/package/icon.png"; then
    echo "  icon drawn under QEMU is byte-identical to the x86-64 one"
  else
    echo "  icon drawn under QEMU differs from the x86-64 one (Mesa's rasteriser, not our arithmetic, may differ)"
  fi
fi

say "the test suite under $(basename "$(sed -n 's/^GLOWTIDE_QEMU:[A-Z]*=//p' "$build/CMakeCache.txt")")"
scripts/run-tests.sh "$build" -j "$jobs"
