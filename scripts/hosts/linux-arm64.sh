# Debian's Pd for 64-bit ARM Linux, under qemu-user.
qemu_arch=arm64 qemu=qemu-aarch64-static
# shellcheck source=linux-qemu.inc
. "$(dirname "${BASH_SOURCE[0]}")/linux-qemu.inc"
