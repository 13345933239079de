#!/usr/bin/env bash
# Every function a Windows build of the module takes from pd.dll, and every
# entry of our import library's list (cmake/pd.def), is exported by the
# pd.dll it runs with.
#   windows-imports.sh DLL PD_DLL PD_DEF
set -euo pipefail
dll=$1 pd_dll=$2 def=$3
objdump=x86_64-w64-mingw32-objdump
fail() { echo "FAIL: $*"; exit 1; }
exports=$("$objdump" -p "$pd_dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort -u)
[ -n "$exports" ] || fail "no exports read from $pd_dll"
taken=$("$objdump" -p "$dll" | sed -n '/DLL Name: pd.dll/,/^$/p' |
  awk 'NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' | LC_ALL=C sort -u)
listed=$(sed -n 's/^ \{1,\}\([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' "$def" | LC_ALL=C sort -u)
[ -n "$taken" ] && [ -n "$listed" ] || fail "no imports or no $def entries read"
missing=$(LC_ALL=C comm -23 <(printf '%s\n' "$taken" "$listed" | LC_ALL=C sort -u) <(printf '%s\n' "$exports"))
[ -z "$missing" ] || fail "not exported by Pd's pd.dll: $missing"
echo "imports: all $(wc -l <<<"$taken") functions taken from pd.dll and all $(wc -l <<<"$listed") of $(basename "$def") are among its $(wc -l <<<"$exports") exports"
