# Cross build for 32-bit ARM systems of the ARMv7-A generation (Debian's armhf
# baseline: the Raspberry Pi 2 and 3, and the 32-bit systems of the Pi 4),
# using Debian's arm-linux-gnueabihf compilers and the armhf multiarch
# libraries installed beside the build machine's own.
#
#   cmake --preset armhf        (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# ARMv7-A in Thumb-2, VFPv3-D16 with floats passed in VFP registers: the same
# as Debian's own armhf packages, so the toolchain's start files and the
# board's libraries match our objects. No NEON: GCC puts single-precision
# arithmetic on NEON only under -funsafe-math-optimizations (NEON flushes
# denormals to zero), which the analysis may never have, so NEON would only
# narrow the boards the module runs on.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(GLOWTIDE_PLATFORM armhf)
set(GLOWTIDE_DEBIAN_ARCH armhf)
set(GLOWTIDE_TARGET_TRIPLE arm-linux-gnueabihf)
set(GLOWTIDE_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)

set(GLOWTIDE_ARMV7_FLAGS "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_C_FLAGS_INIT "${GLOWTIDE_ARMV7_FLAGS}")
# GCC notes every standard-library call whose argument passing changed in
# GCC 7.1; nothing here links code built by an older compiler.
set(CMAKE_CXX_FLAGS_INIT "${GLOWTIDE_ARMV7_FLAGS} -Wno-psabi")
