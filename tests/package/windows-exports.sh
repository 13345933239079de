#!/usr/bin/env bash
# The interface of a Windows build of the module: exactly the eight
# functions exported, and nothing imported but pd.dll and the system, so the
# DLL runs without any MinGW runtime beside it.
#   windows-exports.sh DLL
set -euo pipefail
dll=$1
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
