# Pd 0.51.4 of Debian bullseye (as Raspberry Pi OS bullseye has it), on
# x86-64, in a root of its own (lib/debian-root).
# shellcheck shell=bash disable=SC2034
root_suite=bullseye
root_packages=puredata-core,puredata-extra
root_variant=extract
# shellcheck source=lib/debian-root
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-root"
