#!/usr/bin/env bash
# One changed byte in a signed page of the arm64 slice must fail the file
# checks, and fail them on that page's hash: a copy of the universal module
# with one bit flipped in the first instruction of the slice's code.  (The
# x86_64 slice is unsigned: nothing in it could tell.)
#   tamper.sh CHECK FAT M_PD_H EXPORTS WORKDIR
set -euo pipefail
check=$1 fat=$2 mpd=$3 exports=$4 work=$5
mkdir -p -- "$work"
"$check" "$fat" "$mpd" "$exports" >"$work/intact.log" || {
  cat "$work/intact.log"
  echo "FAIL: the untouched module fails its checks already"
  exit 1
}
for arch in arm64; do
  tampered=$work/velkor~.$arch.d_fat
  cp -- "$fat" "$tampered"
  at=$("$check" --text-offset "$fat" "$arch")
  byte=$(od -An -tu1 -j "$at" -N1 "$tampered" | tr -d ' ')
  # shellcheck disable=SC2059
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$tampered" bs=1 seek="$at" conv=notrunc status=none
  cmp -s -- "$fat" "$tampered" && { echo "FAIL: the copy did not change"; exit 1; }
  if "$check" "$tampered" "$mpd" "$exports" >"$work/$arch.log"; then
    cat "$work/$arch.log"
    echo "FAIL: a byte changed in the $arch slice (file offset $at) passes the checks"
    exit 1
  fi
  grep "^FAIL $arch: code signature: SHA-256 page [0-9]* does not match its hash" "$work/$arch.log" || {
    cat "$work/$arch.log"
    echo "FAIL: the change in the $arch slice is not found by its page hash"
    exit 1
  }
done
