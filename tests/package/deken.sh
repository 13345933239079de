#!/usr/bin/env bash
# Builds the deken target and checks what it wrote: the .dek is a zip with
# the one top folder velkor~/, its .sha256 matches, the .txt lists velkor~
# with the help patch's META description, and Pd loads the object from the
# unpacked folder.
#   deken.sh PD BUILD_DIR VERSION WORK_DIR
set -euo pipefail
pd=$1 build=$2 version=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"

cmake --build "$build" --target deken >"$work/build.log" || { cat "$work/build.log"; exit 1; }
dek="$build/velkor~[v$version](Linux-amd64-32).dek"
for f in "$dek" "$dek.sha256" "$dek.txt"; do [ -s "$f" ] || fail "missing $f"; done

[ "$(cat "$dek.sha256")" = "$(sha256sum "$dek" | cut -d' ' -f1)" ] || fail "the .sha256 does not match"
listing=$(unzip -Z1 "$dek")
tops=$(cut -d/ -f1 <<<"$listing" | sort -u)
[ "$tops" = "velkor~" ] || fail "top folders in the package: $tops"
for f in "velkor~-help.pd" velkor~.pd_linux README.md LICENSE; do
  grep -qx "velkor~/$f" <<<"$listing" || fail "velkor~/$f is not in the package"
done

description=$(sed -n 's/^#X text [0-9]* [0-9]* DESCRIPTION \(.*\);$/\1/p' "$build/velkor~-help.pd" | sed 's/ \\,/,/g')
[ -n "$description" ] || fail "no DESCRIPTION in the help patch's META"
[ "$(cat "$dek.txt")" = "velkor~ $description" ] || fail "object list: $(cat "$dek.txt")"

unzip -q "$dek" -d "$work/unpacked"
"$here/load.sh" "$pd" "$work/unpacked" "$work/pd"
