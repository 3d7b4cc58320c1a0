# What the two ARM toolchain files share: Debian's cross compilers
# (crossbuild-essential-*), the multiarch libraries and their pkg-config
# files under /usr/lib/<triplet>, and qemu-user to run what was built (the
# tests' discovery and ctest use CMAKE_CROSSCOMPILING_EMULATOR). qemu finds
# the target's dynamic loader in /lib, where the multiarch libc puts it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TALVENOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TALVENOR_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TALVENOR_CROSS_TRIPLET})

# Only the target's pkg-config files; none of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TALVENOR_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

find_program(TALVENOR_QEMU ${TALVENOR_CROSS_QEMU})
if(TALVENOR_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVENOR_QEMU})
endif()
