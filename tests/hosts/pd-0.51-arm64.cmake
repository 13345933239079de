# Pd 0.51 of Debian bullseye for 64-bit ARM (scripts/hosts/pd-0.51-arm64.sh),
# under qemu-user, with the module the linux-arm64 host runs.
include(${CMAKE_CURRENT_LIST_DIR}/lib/qemu.cmake)
velkor_qemu_host(pd-0.51-arm64 arm64 0.51)
