# Debian bullseye (armhf) with its Pd installed, into which the tests install the
# pd-velkor package with apt (lib/debian-installed).
# shellcheck shell=bash disable=SC2034
root_suite=bullseye
root_arch=armhf
# shellcheck source=lib/debian-installed
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-installed"
