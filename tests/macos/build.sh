#!/usr/bin/env bash
# The CTest fixture of the macOS tests: builds the universal module
# (tools/darwin-fat.sh), and the Mach-O loader with its reference twice with
# clang, for this machine and for AArch64 Linux (run under qemu-aarch64),
# each into its own folder under OUTDIR.
#   build.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
export VELKOR_JOBS=${VELKOR_JOBS:-4}
"$root/tools/darwin-fat.sh" "$out"
clang=$(command -v clang-14 || command -v clang)
clangxx=$(command -v clang++-14 || command -v clang++)
loader() {
  local build=$out/$1
  shift
  "$root/tools/cmake-configure.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DVELKOR_WERROR=ON -DVELKOR_MACHO_LOADER=ON \
    -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" "$@" >/dev/null
  cmake --build "$build" -j "$VELKOR_JOBS" --target velkor_macho_run velkor_macho_check >/dev/null
}
loader loader-x86_64
# clang cross: the AArch64 sysroot and libraries of g++-aarch64-linux-gnu
loader loader-arm64 -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_C_COMPILER_TARGET=aarch64-linux-gnu -DCMAKE_CXX_COMPILER_TARGET=aarch64-linux-gnu \
  -DCMAKE_FIND_ROOT_PATH=/usr/aarch64-linux-gnu -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=BOTH
