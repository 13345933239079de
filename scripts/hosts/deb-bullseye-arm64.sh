# Debian bullseye (arm64) with its Pd installed, into which the tests install the
# pd-velkor package with apt (lib/debian-installed).
# shellcheck shell=bash disable=SC2034
root_suite=bullseye
root_arch=arm64
# shellcheck source=lib/debian-installed
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-installed"
