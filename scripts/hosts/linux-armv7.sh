# Debian's Pd for 32-bit ARMv7 hard-float Linux (armhf), under qemu-user.
# shellcheck shell=bash
qemu_arch=armhf
# shellcheck source=lib/linux-qemu
. "$(dirname "${BASH_SOURCE[0]}")/lib/linux-qemu"
