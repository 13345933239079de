# Debian's Pd for 64-bit ARM Linux, under qemu-user.
# shellcheck shell=bash
qemu_arch=arm64
# shellcheck source=lib/linux-qemu
. "$(dirname "${BASH_SOURCE[0]}")/lib/linux-qemu"
