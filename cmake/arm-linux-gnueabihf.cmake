# Cross build of velkor~.pd_linux for 32-bit ARMv7 hard-float Linux (Debian's
# armhf, as on a Raspberry Pi OS of 32 bits); tests run under qemu-user:
#   cmake -S . -B build-armv7 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(velkor_triplet arm-linux-gnueabihf)
set(velkor_cross_package g++-arm-linux-gnueabihf)
set(velkor_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
