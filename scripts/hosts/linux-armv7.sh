# Debian's Pd for 32-bit ARMv7 hard-float Linux (armhf), under qemu-user.
qemu_arch=armhf qemu=qemu-arm-static
# shellcheck source=linux-qemu.inc
. "$(dirname "${BASH_SOURCE[0]}")/linux-qemu.inc"
