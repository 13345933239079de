#!/usr/bin/env bash
# The block sizes at which a build's CTest runs the in-Pd test KIND (shape,
# mute), one a line, so that the stages for other hosts run the same ones;
# fails when the build has none of that kind.
#   ctest-blocks.sh BUILD_DIR KIND
set -euo pipefail
list=$(cd "$1" && ctest -N -R "^pd\\.$2\\.block[0-9]+\$" |
  sed -n "s/^ *Test *#[0-9]*: pd\\.$2\\.block\\([0-9]*\\)\$/\\1/p")
[ -n "$list" ] || { echo "no pd.$2 tests in $1 (is Pd installed?)" >&2; exit 1; }
echo "$list"
