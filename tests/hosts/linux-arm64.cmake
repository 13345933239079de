# Debian's Pd for 64-bit ARM Linux under qemu-user (scripts/hosts/linux-arm64.sh).
include(${CMAKE_CURRENT_LIST_DIR}/lib/qemu.cmake)
velkor_qemu_host(linux-arm64 arm64 ${VELKOR_SYSTEM_PD_VERSION} UNIT)
