#!/usr/bin/env bash
# Configures the build folder BUILD of this tree with cmake's ARGUMENTS,
# run under WRAPPER where one is given (emcmake), and keeps the folder
# while nothing that decides its cache changes: the arguments, the tree's
# folder, its top CMakeLists.txt and cmake/*.cmake (a cache variable's
# default, a toolchain file's flags: both reach only a first configure).
# A folder configured otherwise (by an older tree, with other arguments) is
# made anew, so nothing of an earlier configure is ever built.
#   cmake-configure.sh BUILD [--wrapper WRAPPER] ARGUMENTS...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
wrapper=()
if [ "${1:-}" = --wrapper ]; then
  wrapper=("$2")
  shift 2
fi
stamp=$({
  printf '%s\n' "$root" "${wrapper[@]}" "$@"
  cat "$root/CMakeLists.txt" "$root"/cmake/*.cmake
} | sha256sum | cut -d' ' -f1)
[ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/configure.sha256" 2>/dev/null)" = "$stamp" ] && exit 0
rm -rf -- "$build"
"${wrapper[@]}" cmake -S "$root" -B "$build" "$@" || { rm -rf -- "$build"; exit 1; }
echo "$stamp" >"$build/configure.sha256"
