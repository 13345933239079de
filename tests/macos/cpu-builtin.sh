#!/usr/bin/env bash
# A build whose CPU query falls back to the compiler runtime's silent
# __cpu_model read fails, both ways it could reach a user: our link
# (-undefined error) refuses it, and a slice linked the lax way
# (-undefined dynamic_lookup, which lets it through) fails the file checks.
#   cpu-builtin.sh CHECK SLICE_BUILD_X86_64 FAT M_PD_H EXPORTS WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$1 slice=$2 fat=$3 mpd=$4 exports=$5 work=$6
mkdir -p -- "$work"
. "$here/relink.inc"
clang=$(command -v clang-14 || command -v clang)
"$clang" --target=x86_64-apple-macos10.9 -O2 -Wall -Werror -c "$here/cpu-builtin.c" -o "$work/cpu-builtin.o"
# the module's own objects as the slice's build made them, plus the query
slice_objects "$slice"
link=("${x86_64_link[@]}" "${objects[@]}" "$work/cpu-builtin.o")

if "${link[@]}" -undefined error "${pd_lookups[@]}" -o "$work/strict" 2>"$work/strict.log"; then
  echo "FAIL: the link with -undefined error took the compiler runtime's CPU query"
  exit 1
fi
grep -E "undefined symbol: ___cpu_(model|indicator_init)" "$work/strict.log"

"${link[@]}" -undefined dynamic_lookup -o "$work/lax" 2>/dev/null
with_arm64 "$work/lax" "$fat" "$work/lax.d_fat"
if "$check" "$work/lax.d_fat" "$mpd" "$exports" >"$work/lax.log"; then
  cat "$work/lax.log"
  echo "FAIL: a slice importing the compiler runtime's CPU query passes the checks"
  exit 1
fi
# the table read is the silent part: no bind at all, so it must be named
grep "^FAIL x86_64: ___cpu_model is undefined but never bound" "$work/lax.log"
grep "^FAIL x86_64: ___cpu_indicator_init imported" "$work/lax.log"
