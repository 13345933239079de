# Debian's Pd for 32-bit ARMv7 hard-float Linux under qemu-user (scripts/hosts/linux-armv7.sh).
include(${CMAKE_CURRENT_LIST_DIR}/lib/qemu.cmake)
velkor_qemu_host(linux-armv7 armhf ${VELKOR_SYSTEM_PD_VERSION} UNIT)
