# Cross build of velkor~.pd_linux for 64-bit ARM Linux (Debian's arm64) with
# Debian's cross compiler; tests run under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(velkor_triplet aarch64-linux-gnu)
set(velkor_cross_package g++-aarch64-linux-gnu)
set(velkor_qemu qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
