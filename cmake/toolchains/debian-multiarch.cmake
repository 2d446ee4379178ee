# What every ARM cross build shares: Debian's multiarch tree as the target's
# system root, and user-mode QEMU to run the programs it builds.
#
# The including toolchain file sets GLOWTIDE_TARGET_TRIPLE (the compilers'
# prefix and the multiarch folder, /usr/lib/<triple>) and GLOWTIDE_QEMU_NAME
# (qemu-arm or qemu-aarch64) before it includes this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${GLOWTIDE_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GLOWTIDE_TARGET_TRIPLE}-g++)
set(CMAKE_STRIP ${GLOWTIDE_TARGET_TRIPLE}-strip CACHE FILEPATH "strip for the target")
set(CMAKE_LIBRARY_ARCHITECTURE ${GLOWTIDE_TARGET_TRIPLE})

# Libraries, packages and pkg-config files of the target come from the
# multiarch paths only, so that none of the build machine's is taken by
# accident; headers may also come from /usr/include, which Debian shares
# between architectures. Programs that run during the build are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${GLOWTIDE_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Target programs (the tests, the icon drawer, the benchmarks) run under
# user-mode QEMU with the target's dynamic loader and libraries found below /.
find_program(GLOWTIDE_QEMU NAMES ${GLOWTIDE_QEMU_NAME}-static ${GLOWTIDE_QEMU_NAME})
if(GLOWTIDE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GLOWTIDE_QEMU} -L /)
endif()
