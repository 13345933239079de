#!/usr/bin/env bash
# An x86_64 slice signed as lld signs arm64 (-adhoc_codesign: one code
# directory, SHA-256 page hashes only, which macOS 10.9 and 10.10 cannot
# read, so dyld there refuses the module) fails the file checks on that
# rule, while the same slice unsigned passes them.
#   signature.sh CHECK SLICE_BUILD_X86_64 FAT M_PD_H EXPORTS WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$1 slice=$2 fat=$3 mpd=$4 exports=$5 work=$6
mkdir -p -- "$work"
. "$here/relink.inc"
slice_objects "$slice"
strip=$(command -v llvm-strip-14 || command -v llvm-strip)

for kind in unsigned signed; do
  flags=()
  [ "$kind" = unsigned ] || flags=(-adhoc_codesign)
  # stripped as the build strips it, after the link
  "${x86_64_link[@]}" "${flags[@]}" -undefined error "${pd_lookups[@]}" -dead_strip -S "${objects[@]}" \
    -o "$work/$kind"
  "$strip" -x "$work/$kind"
  with_arm64 "$work/$kind" "$fat" "$work/$kind.d_fat"
done

"$check" "$work/unsigned.d_fat" "$mpd" "$exports" >"$work/unsigned.log" || {
  cat "$work/unsigned.log"
  echo "FAIL: the x86_64 slice linked again, unsigned, fails the checks"
  exit 1
}
grep "^x86_64: unsigned$" "$work/unsigned.log"
if "$check" "$work/signed.d_fat" "$mpd" "$exports" >"$work/signed.log"; then
  cat "$work/signed.log"
  echo "FAIL: an x86_64 slice signed with SHA-256 page hashes only passes the checks"
  exit 1
fi
grep "^FAIL x86_64: code signature: no code directory of SHA-1 page hashes" "$work/signed.log"
