# Cross build for 64-bit ARM systems (Debian's arm64: the 64-bit systems of the
# Raspberry Pi 3, 4 and 5 and most newer media boxes), using Debian's
# aarch64-linux-gnu compilers and the arm64 multiarch libraries installed
# beside the build machine's own.
#
#   cmake --preset arm64        (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# ARMv8-A, the instruction set every such board has. AArch64 has fused
# multiply-add instructions; the project's -ffp-contract=off keeps the
# compiler from using them, so each product is rounded on its own as on x86-64
# (the ARM CI job checks our objects for them).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GLOWTIDE_PLATFORM arm64)
set(GLOWTIDE_DEBIAN_ARCH arm64)
set(GLOWTIDE_TARGET_TRIPLE aarch64-linux-gnu)
set(GLOWTIDE_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)

set(CMAKE_C_FLAGS_INIT "-march=armv8-a")
set(CMAKE_CXX_FLAGS_INIT "-march=armv8-a")
