# Cross build of velkor~.pd_linux for 32-bit ARMv7 hard-float Linux (Debian's
# armhf, as on a Raspberry Pi OS of 32 bits); tests run under qemu-user:
#   cmake -S . -B build-armv7 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(velkor_triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
