# Debian's Pd for 32-bit ARMv7 hard-float Linux under qemu-user (scripts/hosts/linux-armv7.sh).
# Its m_pd.h flushes as on x86 (__arm__): [tabwrite~] stores big, small and
# non-numbers as +0.
include(${CMAKE_CURRENT_LIST_DIR}/lib/qemu.cmake)
velkor_qemu_host(linux-armv7 arm-linux-gnueabihf.cmake flushed)
