# Pd 0.51 of Debian bullseye for 32-bit ARMv7 hard-float (scripts/hosts/pd-0.51-armhf.sh),
# under qemu-user, with the module the linux-armv7 host runs.
include(${CMAKE_CURRENT_LIST_DIR}/lib/qemu.cmake)
velkor_qemu_host(pd-0.51-armhf armhf 0.51)
