# Cross build of velkor~.pd_linux for 64-bit ARM Linux (Debian's arm64) with
# Debian's cross compiler; tests run under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(velkor_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
