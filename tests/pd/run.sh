#!/usr/bin/env bash
# Runs one in-Pd test of run.sh's kinds (kinds.txt): copies the patch into a
# fresh work folder (with the block size asked for) beside the abstractions
# it uses (KIND-*.pd), draws its inputs, runs Pd headless on it under a
# timeout, and judges the run by Pd's exit code, its log and the files the
# patch wrote.
#   run.sh PD MODULE_DIR PDCHECK WORKDIR KIND BLOCK
# PD is Pd's executable, or host:NAME for a Pd run by scripts/host-pd.
# VELKOR_TIMEOUT_SCALE multiplies the time limit (for emulated hosts).
set -euo pipefail
pd=$1 module_dir=$2 pdcheck=$3 work=$4 kind=$5 block=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pd-command.inc
. "$here/pd-command.inc"
pd_command "$pd"
fail() { echo "FAIL: $*"; exit 1; }

# the kind's line of the table, its fields trimmed
row=$(awk -F'|' -v k="$kind" '{ name = $1; gsub(/ /, "", name) } !/^#/ && name == k && $2 ~ /pd\/run\.sh/' \
  "$here/kinds.txt")
[ -n "$row" ] || fail "run.sh runs no test '$kind' (tests/pd/kinds.txt)"
field() { awk -F'|' -v i="$1" '{ gsub(/^ +| +$/, "", $i); print $i }' <<<"$row"; }
inputs=$(field 4) says=$(field 6)

rm -rf "$work"
mkdir -p "$work"
sed "s/block~ 64;/block~ $block;/" "$here/$kind.pd" > "$work/$kind.pd"
grep -q "block~ $block;" "$work/$kind.pd"
for a in "$here/$kind"-*.pd; do
  [ ! -f "$a" ] || cp "$a" "$work/"
done

# a different signal, knee and cut on each channel (or voice)
channels=0
case $inputs in
work) "$pdcheck" gen "$work" 16384 "$block" ;;
-) ;;
*)
  channels=$inputs
  for ((c = 0; c < channels; c++)); do
    mkdir "$work/ch$c"
    "$pdcheck" gen "$work/ch$c" 16384 $((block + 1000 * c))
  done
  ;;
esac

status=0
pd_search "$module_dir"
run_pd "$work" 120 -batch -nrt -noprefs "${search[@]}" -noaudio -nomidi -open "$kind.pd" ||
  status=1
grep -v '^ALSA' "$work/pd.log" || true
[ "$status" -eq 0 ] || fail "$pd_failure"
banners=$(grep -c '^velkor~ by ' "$work/pd.log" || true)
[ "$banners" -eq 1 ] || fail "banner posted $banners times, expected once"
[ "$says" = - ] || grep -qF -- "$says" "$work/pd.log" || fail "Pd did not say \"$says\""

# what a kind's recordings must be, beyond the exact transfer of each channel
check_shape() {
  "$pdcheck" shape "$work"
}
check_mute() {
  # Pd delivers messages between its 64-sample ticks, so below 64 a mute
  # lands on the first block of the next tick
  local geometry=$(( block < 64 ? 64 : block )) values
  values=$(sed -n 's/.*list store \(.*\);$/\1/p' "$work/mute.pd")
  # shellcheck disable=SC2086
  "$pdcheck" mute "$work" "$geometry" 4 $values
}
check_nested() {
  # Each voice played 16384 samples in 64-sample blocks: in [clone] 256 of
  # Pd's ticks, overlapped 4 times a quarter of that, at half the rate
  # twice that (a tick or so either way for where the end falls); and the
  # downsampled subpatch runs at half the rate.
  value() { sed -n "s/^nested-$1: \([0-9.e+-]*\)$/\1/p" "$work/pd.log"; }
  local top down times
  top=$(value top) down=$(value down)
  times=$(for v in 0 1 2 3 4 5; do value "time-$v"; done | paste -sd' ')
  echo "sample rates: $top, under [switch~ 64 1 0.5] $down; playing took (ms): $times"
  awk -v t="$top" -v d="$down" -v times="$times" 'BEGIN {
    n = split(times, ms, " "); tick = 64000 / t
    if (n != 6 || !(t > 0 && 2 * d == t)) exit 1
    want[1] = want[2] = want[3] = want[4] = 256; want[5] = 64; want[6] = 512
    for (v = 1; v <= 6; v++) if (ms[v] < (want[v] - 1.5) * tick || ms[v] > (want[v] + 1.5) * tick) exit 1
  }' || fail "velkor~ did not run 4 times overlapped and at half the rate where the patch says"
}
if declare -F "check_$kind" >/dev/null; then "check_$kind"; fi
for ((c = 0; c < channels; c++)); do
  "$pdcheck" transfer "$work/out$c.wav" "$work/ch$c/in.wav" "$work/ch$c/knee.wav" "$work/ch$c/cut.wav" ||
    fail "channel $c is not shaped exactly"
done
