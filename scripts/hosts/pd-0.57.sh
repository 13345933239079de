# Pd 0.57.1 of Debian trixie-backports, on x86-64, in a root of its own
# (lib/debian-root).  It starts at 48 kHz; the tests' patches count time
# in samples of 44.1 kHz, as every other host runs.
# shellcheck shell=bash disable=SC2034
root_suite=trixie
root_suites=trixie-backports
root_packages=puredata-core/trixie-backports,puredata-extra/trixie-backports
root_variant=extract
root_pd_args=(-r 44100)
# shellcheck source=lib/debian-root
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-root"
