#!/usr/bin/env bash
# The module built for another CPU and tested there under qemu-user: the
# cross build with warnings as errors, its unit tests under CTest (each run
# by CMAKE_CROSSCOMPILING_EMULATOR), then the in-Pd tests at the block sizes
# the main build's CTest uses, and loading from an install, all in Debian's
# Pd of that CPU.  pdcheck is the main build's (native); only Pd is emulated.
#   emulated.sh TOOLCHAIN HOST MAIN_BUILD_DIR CROSS_BUILD_DIR
# TOOLCHAIN is a file in cmake/, HOST a host of scripts/host-pd.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/$1 host=$2 main=$3 build=$4
jobs=$(nproc 2>/dev/null || echo 2)
fail() { echo "FAIL: $*" >&2; exit 1; }
pdcheck=$main/tests/pdcheck
[ -x "$pdcheck" ] || fail "no $pdcheck: build the main folder first (scripts/test does)"

mkdir -p "$build"
# without its emulator the configure stops and says what to install
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DVELKOR_WERROR=ON -DVELKOR_TESTS=ON >"$build/emulated-configure.log" 2>&1 ||
  { cat "$build/emulated-configure.log"; fail "configuring the cross build failed"; }
qemu=$(sed -n 's/^velkor_qemu_path:FILEPATH=//p' "$build/CMakeCache.txt")
cmake --build "$build" -j "$jobs" >"$build/emulated-build.log" 2>&1 ||
  { cat "$build/emulated-build.log"; fail "the cross build failed"; }
echo "-- unit tests in $(basename "$build"), under $qemu"
(cd "$build" && ctest --no-tests=error -j "$jobs" --output-on-failure) >"$build/emulated-ctest.log" 2>&1 ||
  { cat "$build/emulated-ctest.log"; fail "unit tests of the cross build"; }
grep 'tests passed' "$build/emulated-ctest.log"

# the same in-Pd tests as the main build's CTest has, by name
work=$build/emulated-work
rm -rf "$work" && mkdir -p "$work"
export VELKOR_TIMEOUT_SCALE=${VELKOR_TIMEOUT_SCALE:-10}
version=$("$root/scripts/host-pd" "$host" -version 2>&1) || { echo "$version"; fail "the $host Pd does not start"; }
echo "-- in $(tail -n1 <<<"$version"), under qemu"
runs=""
for kind in shape mute; do
  blocks=$("$root/tests/pd/ctest-blocks.sh" "$main" "$kind") || fail "no block sizes for $kind"
  for b in $blocks; do runs+="$kind $b"$'\n'; done
done
while read -r kind block; do
  [ -n "$kind" ] || continue
  "$root/tests/pd/run.sh" "host:$host" "$build" "$pdcheck" "$work/$kind-$block" "$kind" "$block" \
    >"$work/$kind-$block.log" 2>&1 || { cat "$work/$kind-$block.log"; fail "$kind at block $block"; }
  echo "$kind, block $block: $(tail -n 1 "$work/$kind-$block.log")"
done <<<"$runs"

# installed as a user installs it, found by Pd in its folder
cmake --install "$build" --prefix "$work/prefix" >/dev/null
"$root/tests/package/load.sh" "host:$host" "$work/prefix" "$work/load" .pd_linux
