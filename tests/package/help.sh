#!/usr/bin/env bash
# Opens the help patch in Pd (found beside the module in HELP_DIR), proves
# that every object and connection in it is made with nothing but Pd itself
# (no search path, no extra/: a user's Pd of any release has it all), that
# it is heard through [dac~] after a level of its own, and that the graph's
# curve is the reference transfer of the example's knee and cut on the ramp.
#   help.sh PD HELP_DIR PDCHECK WORK_DIR VERSION KNEE CUT
# PD is Pd's executable, or host:NAME for a Pd run by scripts/host-pd.
set -euo pipefail
pd=$1 dir=$2 pdcheck=$3 work=$4 version=$5 knee=$6 cut=$7
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../pd/pd-command.inc
. "$here/pd/pd-command.inc"
pd_command "$pd"
# VELKOR_PD_ROOT: where Pd's / is on this machine (a chrooted Pd's root)
help=${VELKOR_PD_ROOT:-}$dir/velkor~-help.pd
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$help" ] || fail "no help patch at $help"
grep -q "^#X text [0-9]* [0-9]* VERSION $version;" "$help" || fail "META does not give version $version"
grep -q "^#X restore [0-9]* [0-9]* pd reference;" "$help" || fail "no [pd reference]"
grep -q "^#X restore [0-9]* [0-9]* pd multichannel;" "$help" || fail "no [pd multichannel]"
grep -q "^#X obj [0-9]* [0-9]* dac~;" "$help" || fail "no [dac~] to listen through"
grep -q "^#X obj [0-9]* [0-9]* \*~;" "$help" || fail "no [*~] for the level"
for see in "clip~" "expr~"; do
  grep -q "^#X obj [0-9]* [0-9]* $see;" "$help" || fail "no [$see] under see also"
done

rm -rf "$work" && mkdir -p "$work"
# Pd parses the folder name as a message: reach it through a link by a
# plain name, absolute (Pd for Windows cannot load a module by a relative path)
link=$(mktemp -d /tmp/velkor-help.XXXXXX)
trap 'rm -rf -- "$link"' EXIT
ln -s "$dir" "$link/helpdir"
sed "s|HELP_DIR|$link/helpdir|" "$here/pd/help-open.pd" > "$work/help-open.pd"
status=0
run_pd "$work" 60 -batch -nrt -noprefs -nostdpath -noaudio -nomidi -open help-open.pd || status=1
grep -v '^ALSA' "$work/pd.log" || true
[ "$status" -eq 0 ] || fail "the help patch does not load cleanly: $pd_failure"
grep -q '^velkor~ by ' "$work/pd.log" || fail "velkor~ was not loaded"
"$pdcheck" transfer "$work/curve.wav" ramp "$knee" "$cut"
