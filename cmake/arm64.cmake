# Cross build for 64-bit ARM (Debian arm64: Raspberry Pi OS 64-bit) with
# Debian's cross compiler and the :arm64 multiarch libraries; the test
# programs run under qemu-user (see cmake/cross.cmake).
set(TALVENOR_CROSS_TRIPLET aarch64-linux-gnu)
set(TALVENOR_CROSS_QEMU qemu-aarch64)
set(TALVENOR_DEB_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
