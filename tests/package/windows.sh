#!/usr/bin/env bash
# Cross-builds velkor~.dll with MinGW-w64 and checks its interface: exactly
# the eight functions exported, and nothing imported but pd.dll and the
# system, so the DLL runs without any MinGW runtime beside it.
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
dll=$work/velkor~.dll
dump=$(x86_64-w64-mingw32-objdump -p "$dll")

want=$(LC_ALL=C sort "$(dirname "$0")/../module-exports.txt" | tr '\n' ' ' | sed 's/ $//')
got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$dump" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
echo "exports: $got"
[ "$got" = "$want" ] || { echo "FAIL: expected exports: $want"; exit 1; }

imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | sort -u | tr '\n' ' ')
echo "imports: $imports"
for d in $imports; do
  case ${d,,} in
  pd.dll | kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
  *) echo "FAIL: $dll needs $d"; exit 1 ;;
  esac
done
grep -q '^\s*DLL Name: pd.dll' <<<"$dump" || { echo "FAIL: pd.dll not imported"; exit 1; }
pd_calls=$(sed -n '/DLL Name: pd.dll/,/^ *[0-9a-f]\{8\}\s/p' <<<"$dump" | awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | sort | tr '\n' ' ')
echo "from pd.dll: $pd_calls"
[ -n "$pd_calls" ] || { echo "FAIL: no functions taken from pd.dll"; exit 1; }
