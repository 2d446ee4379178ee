# Cross build for ARMv6 boards with a VFP unit and the hard-float calling
# convention (the ARM1176JZF-S of the first Raspberry Pi generation and the
# Zero), using Debian's arm-linux-gnueabihf compilers and the armhf multiarch
# libraries installed beside the build machine's own.
#
#   cmake --preset armv6        (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# Our code is compiled for ARMv6 in ARM state: single-precision VFP, floats
# passed in VFP registers, no NEON and no Thumb-2. Debian's armhf C and C++
# libraries are built for ARMv7; the module links them dynamically, so on the
# device it uses the board's own, and its start code is our own (below), so
# that nothing of the toolchain's ARMv7 code ends up inside it.
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(GLOWTIDE_PLATFORM armv6)
set(GLOWTIDE_DEBIAN_ARCH armhf)
set(GLOWTIDE_TARGET_TRIPLE arm-linux-gnueabihf)
# QEMU's default CPU runs the ARMv7 system libraries as well as our ARMv6 code.
set(GLOWTIDE_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)

set(GLOWTIDE_ARMV6_FLAGS "-mcpu=arm1176jzf-s -mfpu=vfp -mfloat-abi=hard -marm")
set(CMAKE_C_FLAGS_INIT "${GLOWTIDE_ARMV6_FLAGS}")
# GCC notes every standard-library call whose argument passing changed in
# GCC 7.1; nothing here links code built by an older compiler.
set(CMAKE_CXX_FLAGS_INIT "${GLOWTIDE_ARMV6_FLAGS} -Wno-psabi")

# Shared objects link with start files of our own, built here for ARMv6 (see
# armv6-startfiles.c): -B puts them ahead of the toolchain's.
set(GLOWTIDE_ARMV6_STARTFILES ${CMAKE_BINARY_DIR}/armv6-startfiles)
set(glowtide_startfile_source ${CMAKE_CURRENT_LIST_DIR}/armv6-startfiles.c)
if(NOT EXISTS ${GLOWTIDE_ARMV6_STARTFILES}/crtbeginS.o OR
   ${glowtide_startfile_source} IS_NEWER_THAN ${GLOWTIDE_ARMV6_STARTFILES}/crtbeginS.o)
  file(MAKE_DIRECTORY ${GLOWTIDE_ARMV6_STARTFILES})
  separate_arguments(glowtide_flags UNIX_COMMAND "${GLOWTIDE_ARMV6_FLAGS}")
  set(glowtide_compile ${CMAKE_C_COMPILER} ${glowtide_flags} -O2 -fPIC -Wall -Wextra -c)
  execute_process(
    COMMAND ${glowtide_compile} ${glowtide_startfile_source} -o ${GLOWTIDE_ARMV6_STARTFILES}/crtbeginS.o
    RESULT_VARIABLE glowtide_failed)
  foreach(empty crti crtn crtendS)
    if(NOT glowtide_failed)
      execute_process(
        COMMAND ${glowtide_compile} -x c /dev/null -o ${GLOWTIDE_ARMV6_STARTFILES}/${empty}.o
        RESULT_VARIABLE glowtide_failed)
    endif()
  endforeach()
  if(glowtide_failed)
    file(REMOVE ${GLOWTIDE_ARMV6_STARTFILES}/crtbeginS.o)
    message(FATAL_ERROR "could not compile the ARMv6 start files with ${CMAKE_C_COMPILER}")
  endif()
endif()
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-B${GLOWTIDE_ARMV6_STARTFILES}/")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-B${GLOWTIDE_ARMV6_STARTFILES}/")
