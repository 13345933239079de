#!/usr/bin/env bash
# Loads velkor~ in Pd from a folder that holds velkor~/ (an install prefix or
# an unpacked package) and nothing else on Pd's path, and proves that the
# object was created from there and shapes: 0.5 with knee 0.1, cut 0.3 is 0.6.
#   load.sh PD SEARCH_DIR WORK_DIR
# PD is Pd's executable, or host:NAME for a Pd run by scripts/host-pd.
set -euo pipefail
pd=$1 dir=$2 work=$3
here=$(cd "$(dirname "$0")/.." && pwd)
if [[ $pd == host:* ]]; then
  pd_cmd=("$here/../scripts/host-pd" "${pd#host:}")
else
  pd_cmd=("$pd")
fi
rm -rf "$work" && mkdir -p "$work"
cp "$here/pd/load.pd" "$work/"
status=0
limit=$((60 * ${VELKOR_TIMEOUT_SCALE:-1}))
(cd "$work" && timeout "$limit" "${pd_cmd[@]}" -batch -nrt -noprefs -nostdpath -noaudio -nomidi -verbose \
   -path "$dir" -open load.pd) >"$work/pd.log" 2>&1 || status=$?
fail() { grep -v '^ALSA\|tried ' "$work/pd.log"; echo "FAIL: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "pd exited with $status"
if grep -q "couldn't create" "$work/pd.log"; then fail "an object could not be created"; fi
# Pd for Windows under Wine sees the Unix root as Z:
loaded=$(sed -n 's/^.*tried \(.*\/velkor~\.[a-z_]*\) and succeeded$/\1/p' "$work/pd.log" | sed 's|^Z:/|/|')
echo "loaded: $loaded"
[[ $loaded == "$dir"/velkor~/* ]] || fail "velkor~ was not loaded from $dir/velkor~"
grep -qx 'load-check: 0.6' "$work/pd.log" || fail "no 'load-check: 0.6' from the loaded object"
echo "velkor~ from $dir/velkor~ creates and shapes"
