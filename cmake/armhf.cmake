# Cross build for 32-bit ARM, hard float (Debian armhf: Raspberry Pi OS
# 32-bit) with Debian's cross compiler and the :armhf multiarch libraries;
# the test programs run under qemu-user (see cmake/cross.cmake).
set(TALVENOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(TALVENOR_CROSS_QEMU qemu-arm)
set(TALVENOR_DEB_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
