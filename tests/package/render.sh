#!/usr/bin/env bash
# scripts/render from the outside: bad arguments are refused with a clear
# message, a non-zero exit and no output file (an existing one untouched);
# real renders match the reference sample for sample.
#   render.sh BUILD_DIR PDCHECK WORK_DIR
set -uo pipefail
build=$1 pdcheck=$2 work=$3
render=$(cd "$(dirname "$0")/../.." && pwd)/scripts/render
tool=$build/velkor-wavtool
export VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1
rm -rf "$work" && mkdir -p "$work/out" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$pdcheck" gen . 20000 11 || exit 1                  # in.wav knee.wav cut.wav
"$tool" ramp short.wav 100 0 1 || exit 1
echo "not a sound" > garbage.wav
printf 'RIFF\004\000\000\000WAVE' > empty.wav          # header and nothing else
printf 'keep me' > out/existing.wav

# expected message | arguments (OUT is out/x.wav unless given)
errors=(
  "input file not found|nope.wav out/x.wav"
  "not a WAV file|garbage.wav out/x.wav"
  "not a usable WAV file|empty.wav out/x.wav"
  "wants a number or a WAV file, not 'abc'|in.wav out/x.wav --knee abc"
  "wants a number or a WAV file, not '+0.5'|in.wav out/x.wav --knee +0.5"
  "wants a number or a WAV file, not '0.5x'|in.wav out/x.wav --cut 0.5x"
  "knee file not found|in.wav out/x.wav --knee missing.wav"
  "a knee or cut file must be at least as long|in.wav out/x.wav --cut short.wav"
  "needs a value|in.wav out/x.wav --knee"
  "unknown option --loud|in.wav out/x.wav --loud"
  "output folder does not exist|in.wav nowhere/x.wav"
  "Pd failed|in.wav out/existing.wav PD=false"
  "not a WAV file|garbage.wav out/existing.wav"
)
for e in "${errors[@]}"; do
  want=${e%%|*} args=${e#*|} pd=${PD:-pd}
  [[ $args != *PD=* ]] || { pd=${args##*PD=}; args=${args% PD=*}; }
  # shellcheck disable=SC2086
  msg=$(PD=$pd "$render" $args 2>&1 >/dev/null); rc=$?
  [ "$rc" -ne 0 ] || fail "render $args: exit 0"
  grep -qF -- "$want" <<<"$msg" || fail "render $args: no '$want' in: $msg"
  [ ! -e out/x.wav ] || { fail "render $args left out/x.wav"; rm -f out/x.wav; }
  [ "$(cat out/existing.wav)" = "keep me" ] || fail "render $args touched out/existing.wav"
  [ "$(ls -A out)" = existing.wav ] || fail "render $args left: $(ls -A out)"
done
echo "checked ${#errors[@]} refused renders"

# Renders that must equal the reference: knee and cut as signals with every
# special value pdcheck puts in, as numbers, and muted.
check() {
  local name=$1 in=$2 frames=$3 knee=$4 cut=$5 extra=${6:-}
  "$render" "$in" "out/$name.wav" --knee "$knee" --cut "$cut" $extra >"$name.log" 2>&1 ||
    { cat "$name.log"; fail "render $name"; return; }
  grep -q "samples $frames channels 1 rate 44100" "$name.log" || fail "$name: summary: $(cat "$name.log")"
  "$pdcheck" transfer "out/$name.wav" "$in" "$knee" "$cut" ${extra:+mute} || fail "$name differs"
}
check signals in.wav 20000 knee.wav cut.wav
check numbers in.wav 20000 0.2 0.9
check muted in.wav 20000 0.2 0.9 --mute
# the output gets the mode any new file gets, not the temporary file's 0600
(umask 022 && "$render" in.wav out/mode.wav --knee 0.2 --cut 0.9 >/dev/null 2>&1) || fail "render for the mode"
[ "$(stat -c %a out/mode.wav)" = 644 ] || fail "output mode $(stat -c %a out/mode.wav) under umask 022"

# 16-bit stereo: each channel shaped alone, as its float copy is
"$pdcheck" pcm16 . 5000 || exit 1
for ch in l r; do check "pcm-$ch" "pcm-$ch.wav" 5000 0.3 0.7; done
"$render" pcm.wav out/pcm.wav --knee 0.3 --cut 0.7 >pcm.log 2>&1 || { cat pcm.log; fail "render of 16-bit stereo"; }
paste -d' ' <("$tool" dump out/pcm-l.wav) <("$tool" dump out/pcm-r.wav) > pcm-want.txt
"$tool" dump out/pcm.wav > pcm-got.txt
cmp -s pcm-want.txt pcm-got.txt || fail "16-bit stereo render differs from its channels rendered alone"

# Progress: shown for a long file (31 s), not for a short one
"$tool" ramp long.wav 1367100 -1 1 || exit 1
"$render" long.wav out/long.wav --knee 0.3 --cut 0.6 >long.log 2>long.err || { cat long.err; fail "render of a long file"; }
grep -qx "rendering: 50%" long.err && grep -qx "rendering: 100%" long.err || fail "no progress line: $(cat long.err)"
! grep -q rendering numbers.log || fail "progress shown for a short file"
"$pdcheck" transfer out/long.wav long.wav 0.3 0.6 || fail "long render differs"

# No input: the built-in sweep
"$render" out/sweep.wav --knee 0.25 --cut 0.5 >sweep.log 2>&1 || { cat sweep.log; fail "render of the sweep"; }
"$tool" sweep sweep-in.wav && "$pdcheck" transfer out/sweep.wav sweep-in.wav 0.25 0.5 || fail "sweep differs"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "render: all checks passed"
