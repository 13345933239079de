#!/usr/bin/env bash
# A build folder that an older tree configured (here: a Debug build, with
# the stamp by which tools/darwin-fat.sh once judged its folders, and with
# the Pd source scripts/web once judged by) is not built as it is: the
# macOS and the web builds into such folders give the same bytes as those
# the tests' fixtures built from nothing (targets/darwin, targets/web).
#   stale-folders.sh SOURCE_DIR TARGETS_DIR WORK_DIR
set -euo pipefail
src=$1 targets=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
. "$src/scripts/hosts/lib/puredata-source"
pd_src=$(puredata_source)

# the macOS slice's folder, as darwin-fat.sh of an older tree left it
stale=$work/darwin/darwin-x86_64
cmake -S "$src" -B "$stale" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/darwin.cmake" -DVELKOR_DARWIN_ARCH=x86_64 \
  -DCMAKE_BUILD_TYPE=Debug -DVELKOR_WERROR=ON >"$work/darwin.log" 2>&1 || { cat "$work/darwin.log"; fail "configure"; }
sha256sum <"$src/cmake/darwin.cmake" | cut -d' ' -f1 >"$stale/toolchain.sha256"
"$src/tools/darwin-fat.sh" "$work/darwin" >>"$work/darwin.log" 2>&1 || { cat "$work/darwin.log"; fail "darwin-fat.sh"; }
cmp "$work/darwin/velkor~.d_fat" "$targets/darwin/velkor~.d_fat" ||
  fail "the macOS module from a stale folder differs from one built from nothing"
echo "macOS: the same $(wc -c <"$work/darwin/velkor~.d_fat") bytes"

# the web build's folder of the portable module, as an older scripts/web left it
stale=$work/web-build-portable
emcmake cmake -S "$src" -B "$stale" -DCMAKE_BUILD_TYPE=Debug -DVELKOR_WERROR=ON -Wno-dev \
  -DPD_INCLUDE_DIR="$pd_src/src" -DVELKOR_WEB_LIBPD="${VELKOR_HOSTS_DIR:-$src/build/hosts}/web/build/libpd.a" \
  >"$work/web.log" 2>&1 || { cat "$work/web.log"; fail "emcmake"; }
VELKOR_WEB_DIR=$work/web VELKOR_WEB_BUILD_DIR=$work/web-build "$src/scripts/web" build >>"$work/web.log" 2>&1 ||
  { cat "$work/web.log"; fail "scripts/web build"; }
for f in velkor-portable.wasm velkor-simd128.wasm; do
  cmp "$work/web/$f" "$targets/web/velkor~-web/$f" ||
    fail "the web build's $f from a stale folder differs from one built from nothing"
  echo "web: $f the same $(wc -c <"$work/web/$f") bytes"
done
