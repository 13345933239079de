#!/usr/bin/env bash
# Builds both macOS slices of velkor~ (cmake/darwin.cmake: x86_64 and arm64)
# and joins them into the universal module OUTDIR/velkor~.d_fat, the name
# Pd on macOS tries first.  Each slice's build folder is OUTDIR/darwin-ARCH,
# made anew when it was configured otherwise (tools/cmake-configure.sh:
# cmake/darwin.cmake's flags, for one, reach only a first configure).
#   darwin-fat.sh OUTDIR [CMAKE ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
shift
jobs=${VELKOR_JOBS:-4}
slices=()
for arch in x86_64 arm64; do
  build=$out/darwin-$arch
  "$root/tools/cmake-configure.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/darwin.cmake" \
    -DVELKOR_DARWIN_ARCH=$arch -DCMAKE_BUILD_TYPE=Release -DVELKOR_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs" --target velkor_module >/dev/null
  slices+=("$build/velkor~.pd_darwin")
done
lipo=$(command -v llvm-lipo-14 || command -v llvm-lipo) || {
  echo "darwin-fat.sh: llvm-lipo not found: install Debian's llvm-14" >&2
  exit 1
}
"$lipo" -create "${slices[@]}" -output "$out/velkor~.d_fat.tmp"
mv -- "$out/velkor~.d_fat.tmp" "$out/velkor~.d_fat"
