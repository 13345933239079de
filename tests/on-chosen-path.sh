#!/bin/sh
# Runs COMMAND with, as its last argument, the name of the kernel path this
# CPU takes, as the path probe finds it; the probe and COMMAND each under
# RUNNER (- for none, or an emulator with its options, as one word:
# "qemu-x86_64 -cpu Nehalem"), so that both see the same CPU.
#   on-chosen-path.sh PROBE RUNNER COMMAND [ARG...]
set -eu
probe=$1 runner=$2
shift 2
[ "$runner" != - ] || runner=
# RUNNER is split into its words on purpose
# shellcheck disable=SC2086
path=$($runner "$probe" --chosen)
[ -n "$path" ] || { echo "on-chosen-path: the probe named no path" >&2; exit 1; }
# shellcheck disable=SC2086
exec $runner "$@" "$path"
