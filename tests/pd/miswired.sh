#!/usr/bin/env bash
# A patch with a connection Pd cannot make, and so no way to quit: the
# tests' one way of running Pd must stop it at once and name the
# connection, not wait for its time limit.
#   miswired.sh PD WORK_DIR
set -euo pipefail
pd=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pd-command.inc
. "$here/pd-command.inc"
pd_command "$pd"
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
cp "$here/miswired.pd" "$work/"
if run_pd "$work" 600 -batch -nrt -noprefs -nostdpath -noaudio -nomidi -open miswired.pd; then
  fail "a miswired patch passed"
fi
echo "failed with: $pd_failure"
[[ $pd_failure == "a connection in the patch failed: "* ]] || fail "not failed for its connection"
[[ $pd_failure == *"print"* ]] || fail "the reason does not name the objects of the connection"
