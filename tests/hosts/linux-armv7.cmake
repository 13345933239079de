include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)
velkor_qemu_host(linux-armv7 arm-linux-gnueabihf.cmake)
