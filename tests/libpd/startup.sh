#!/usr/bin/env bash
# What pd carries out at startup, in the libpd host's runner: a message of
# -send (Pd quits with 7), and a patch of -open-with-args, which quits with
# its argument (9).  Each run must end with that status.
#   startup.sh HOST_PD PATCH_DIR      (VELKOR_LIBPD picks the libpd)
set -uo pipefail
host_pd=$1 dir=$2
failed=0
expect() {
  local want=$1 status=0
  shift
  (cd "$dir" && timeout 60 "$host_pd" libpd -nostdpath "$@") >/dev/null 2>&1 || status=$?
  [ "$status" -eq "$want" ] || { echo "FAIL: libpd $* exits with $status, not $want"; failed=1; }
}
expect 7 -send "pd quit 7"
expect 9 -open-with-args quit-with.pd 9
[ "$failed" -eq 0 ] && echo "startup flags carried out"
exit "$failed"
