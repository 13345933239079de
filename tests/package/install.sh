#!/usr/bin/env bash
# `cmake --install` into a temporary prefix lays out velkor~/ with the module,
# help patch, README and LICENSE, and Pd with only that prefix on its path
# creates the object.  A fresh configure defaults to the user's extra folder.
#   install.sh PD SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
pd=$1 src=$2 build=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for f in "velkor~-help.pd" README.md LICENSE; do
  [ -s "$work/prefix/velkor~/$f" ] || fail "velkor~/$f was not installed"
done
ls "$work"/prefix/velkor~/velkor~.* >/dev/null || fail "the module was not installed"
"$here/load.sh" "$pd" "$work/prefix" "$work/pd"

HOME=$work/home cmake -S "$src" -B "$work/fresh" -DVELKOR_TESTS=OFF >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$work/fresh/CMakeCache.txt")
echo "default prefix: $prefix"
[ "$prefix" = "$work/home/.local/lib/pd/extra" ] || fail "default prefix is not ~/.local/lib/pd/extra"
