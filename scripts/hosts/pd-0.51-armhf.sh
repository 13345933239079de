# Pd 0.51.4 of Debian bullseye for 32-bit ARMv7 hard-float (armhf), as Raspberry Pi OS
# bullseye has it, in a root of its own (lib/debian-root), under qemu-user.
# shellcheck shell=bash disable=SC2034
root_suite=bullseye
root_packages=puredata-core,puredata-extra
root_variant=extract
root_arch=armhf
# shellcheck source=lib/debian-root
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-root"
