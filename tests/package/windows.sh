#!/usr/bin/env bash
# Cross-builds velkor~.dll with MinGW-w64 and checks its interface
# (windows-exports.sh).
#   windows.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
# the logs stay inside the build folder, which may sit in the checkout
mkdir -p "$work"
cmake -S "$src" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work" --target velkor_module -j 4 >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
exec "$(dirname "$0")/windows-exports.sh" "$work/velkor~.dll"
