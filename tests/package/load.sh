#!/usr/bin/env bash
# Loads velkor~ in Pd from a folder that holds velkor~/ (an install prefix or
# an unpacked package) and nothing else on Pd's path, and proves that the
# object was created from there, posted its banner once and shapes: 0.5
# with knee 0.1, cut 0.3 is 0.6.
# With EXTENSION, the module must be the file of that name (as .l_arm64 for
# Pd on AArch64, when a package holds the module of every target).
# With VELKOR_STDPATH=1 SEARCH_DIR is one of Pd's own (as /usr/lib/pd/extra,
# where a Debian package installs it) and is not passed to Pd.
#   load.sh PD SEARCH_DIR WORK_DIR [EXTENSION]
# PD is Pd's executable, or host:NAME for a Pd run by scripts/host-pd.
set -euo pipefail
pd=$1 dir=$2 work=$3 ext=${4:-}
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../pd/pd-command.inc
. "$here/pd/pd-command.inc"
pd_command "$pd"
rm -rf "$work" && mkdir -p "$work"
cp "$here/pd/load.pd" "$work/"
status=0
pd_search "$dir"
run_pd "$work" 60 -batch -nrt -noprefs "${search[@]}" -noaudio -nomidi -verbose -open load.pd || status=1
fail() { grep -v '^ALSA\|tried ' "$work/pd.log"; echo "FAIL: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "$pd_failure"
# Pd for Windows under Wine sees the Unix root as Z:
loaded=$(sed -n 's/^.*tried \(.*\/velkor~\.[a-z0-9_]*\) and succeeded$/\1/p' "$work/pd.log" | sed 's|^Z:/|/|')
echo "loaded: $loaded"
[[ $loaded == "$dir"/velkor~/* ]] || fail "velkor~ was not loaded from $dir/velkor~"
[ -z "$ext" ] || [ "$loaded" = "$dir/velkor~/velkor~$ext" ] || fail "expected velkor~$ext to be loaded"
grep -qx 'load-check: 0.6' "$work/pd.log" || fail "no 'load-check: 0.6' from the loaded object"
banners=$(grep -c '^velkor~ by ' "$work/pd.log" || true)
[ "$banners" -eq 1 ] || fail "banner posted $banners times, expected once"
grep '^velkor~ by ' "$work/pd.log"
echo "velkor~ from $dir/velkor~ creates and shapes"
