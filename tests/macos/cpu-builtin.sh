#!/usr/bin/env bash
# A build whose CPU query falls back to the compiler runtime's silent
# __cpu_model read fails, both ways it could reach a user: our link
# (-undefined error) refuses it, and a slice linked the lax way
# (-undefined dynamic_lookup, which lets it through) fails the file checks.
#   cpu-builtin.sh CHECK SLICE_BUILD_X86_64 FAT M_PD_H EXPORTS WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
check=$1 slice=$2 fat=$3 mpd=$4 exports=$5 work=$6
mkdir -p -- "$work"
clang=$(command -v clang-14 || command -v clang)
lld=$(command -v ld64.lld-14 || command -v ld64.lld)
lipo=$(command -v llvm-lipo-14 || command -v llvm-lipo)
"$clang" --target=x86_64-apple-macos10.9 -O2 -Wall -Werror -c "$here/cpu-builtin.c" -o "$work/cpu-builtin.o"
# the module's own objects as the slice's build made them, plus the query
objects=("$slice/CMakeFiles/velkor_binding.dir/src/velkor.cpp.o" "$slice/libvelkor_kernels.a" "$work/cpu-builtin.o")
pd=()
while read -r f; do pd+=(-U "_$f"); done < <(sed -n 's/^  \([a-z_]*\)$/\1/p' "$root/cmake/pd.def")
link=("$lld" -arch x86_64 -platform_version macos 10.9 10.9 -bundle -adhoc_codesign
      "$root/cmake/darwin/libSystem.tbd" "${objects[@]}")

if "${link[@]}" -undefined error "${pd[@]}" -o "$work/strict" 2>"$work/strict.log"; then
  echo "FAIL: the link with -undefined error took the compiler runtime's CPU query"
  exit 1
fi
grep -E "undefined symbol: ___cpu_(model|indicator_init)" "$work/strict.log"

"${link[@]}" -undefined dynamic_lookup -o "$work/lax" 2>/dev/null
"$lipo" -thin arm64 "$fat" -output "$work/arm64"
"$lipo" -create "$work/lax" "$work/arm64" -output "$work/lax.d_fat"
if "$check" "$work/lax.d_fat" "$mpd" "$exports" >"$work/lax.log"; then
  cat "$work/lax.log"
  echo "FAIL: a slice importing the compiler runtime's CPU query passes the checks"
  exit 1
fi
# the table read is the silent part: no bind at all, so it must be named
grep "^FAIL x86_64: ___cpu_model is undefined but never bound" "$work/lax.log"
grep "^FAIL x86_64: ___cpu_indicator_init imported" "$work/lax.log"
