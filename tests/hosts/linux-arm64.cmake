include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)
velkor_qemu_host(linux-arm64 aarch64-linux-gnu.cmake)
