# Debian's Pd for 64-bit ARM Linux under qemu-user (scripts/hosts/linux-arm64.sh).
# Its m_pd.h tests no float on AArch64: [tabwrite~] stores every value.
include(${CMAKE_CURRENT_LIST_DIR}/lib/qemu.cmake)
velkor_qemu_host(linux-arm64 aarch64-linux-gnu.cmake stored)
