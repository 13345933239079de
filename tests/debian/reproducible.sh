#!/usr/bin/env bash
# Builds the Debian packages again, in another folder of another depth,
# with another umask, TZ, locale and core count, and proves that every
# .deb has the bytes of the first build's (scripts/debian's OUTDIR).
#   reproducible.sh FIRST_OUTDIR WORK_DIR
set -euo pipefail
first=$1 work=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf -- "$work" && mkdir -p -- "$work/build/one/more/level"
status=0
(umask 077 && TZ=Pacific/Kiritimati LANG=C VELKOR_JOBS=1 \
  VELKOR_DEBIAN_BUILD_DIR=$work/build/one/more/level "$top/scripts/debian" "$work/out") || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the second build failed"; exit 1; }
n=0
for deb in "$first"/pd-velkor_*.deb; do
  [ -f "$deb" ] || { echo "FAIL: no package in $first"; exit 1; }
  again=$work/out/$(basename "$deb")
  cmp -- "$deb" "$again" || { echo "FAIL: $(basename "$deb") differs between the two builds"; exit 1; }
  echo "same bytes: $(sha256sum "$deb" | cut -d' ' -f1)  $(basename "$deb")"
  n=$((n + 1))
done
[ "$n" -eq 3 ] || { echo "FAIL: $n packages, expected amd64, arm64 and armhf"; exit 1; }
