#!/usr/bin/env bash
# Runs one in-Pd test: copies the patch into a fresh work folder (with the
# block size asked for), runs Pd headless on it under a timeout, and judges
# the run by Pd's exit code, its log and the files the patch wrote.
#   run.sh PD MODULE_DIR PDCHECK WORKDIR shape|mute|multichannel|nested BLOCK
# multichannel needs Pd 0.54 or later ([snake~]).  nested runs velkor~
# inside [clone] and under [switch~] (with nested-voice.pd beside it).
# PD is Pd's executable, or host:NAME for a Pd run by scripts/host-pd.
# VELKOR_TIMEOUT_SCALE multiplies the time limit (for emulated hosts).
set -euo pipefail
pd=$1 module_dir=$2 pdcheck=$3 work=$4 kind=$5 block=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pd-command.inc
. "$here/pd-command.inc"
pd_command "$pd"
limit=$(scaled_limit 120)

rm -rf "$work"
mkdir -p "$work"
sed "s/block~ 64;/block~ $block;/" "$here/$kind.pd" > "$work/$kind.pd"
grep -q "block~ $block;" "$work/$kind.pd"
# the abstractions the patch uses
for a in "$here/$kind"-*.pd; do
  [ ! -f "$a" ] || cp "$a" "$work/"
done

# a different signal, knee and cut on each channel (or voice)
channels=0
case "$kind" in
multichannel) channels=2 ;;
nested) channels=6 ;;
esac
case "$kind" in
shape) "$pdcheck" gen "$work" 16384 "$block" ;;
multichannel | nested)
  for ((c = 0; c < channels; c++)); do
    mkdir "$work/ch$c"
    "$pdcheck" gen "$work/ch$c" 16384 $((block + 1000 * c))
  done
  ;;
esac

status=0
(cd "$work" && timeout "$limit" "${pd_cmd[@]}" -batch -nrt -noprefs -nostdpath -noaudio -nomidi \
   -path "$module_dir" -open "$kind.pd") > "$work/pd.log" 2>&1 || status=$?
grep -v '^ALSA' "$work/pd.log" || true
fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "pd exited with $status"
if grep -q "couldn't create" "$work/pd.log"; then fail "an object could not be created"; fi
banners=$(grep -c '^velkor~ by ' "$work/pd.log" || true)
[ "$banners" -eq 1 ] || fail "banner posted $banners times, expected once"

case "$kind" in
shape)
  grep -q "bad arguments for message 'dsp' to object 'velkor~'" "$work/pd.log" ||
    fail "Pd did not refuse the patch's \"dsp\" message"
  "$pdcheck" shape "$work"
  ;;
mute)
  # Pd delivers messages between its 64-sample ticks, so below 64 a mute
  # lands on the first block of the next tick
  geometry=$(( block < 64 ? 64 : block ))
  values=$(sed -n 's/.*list store \(.*\);$/\1/p' "$work/mute.pd")
  # shellcheck disable=SC2086
  "$pdcheck" mute "$work" "$geometry" 4 $values
  ;;
multichannel)
  grep -q "velkor~ can't take multichannel inputs" "$work/pd.log" ||
    fail "Pd did not refuse a 2-channel input to velkor~"
  ;;
nested)
  # Each voice played 16384 samples in 64-sample blocks: in [clone] 256 of
  # Pd's ticks, overlapped 4 times a quarter of that, at half the rate
  # twice that (a tick or so either way for where the end falls); and the
  # downsampled subpatch runs at half the rate.
  value() { sed -n "s/^nested-$1: \([0-9.e+-]*\)$/\1/p" "$work/pd.log"; }
  top=$(value top) down=$(value down)
  times=$(for v in 0 1 2 3 4 5; do value "time-$v"; done | paste -sd' ')
  echo "sample rates: $top, under [switch~ 64 1 0.5] $down; playing took (ms): $times"
  awk -v t="$top" -v d="$down" -v times="$times" 'BEGIN {
    n = split(times, ms, " "); tick = 64000 / t
    if (n != 6 || !(t > 0 && 2 * d == t)) exit 1
    want[1] = want[2] = want[3] = want[4] = 256; want[5] = 64; want[6] = 512
    for (v = 1; v <= 6; v++) if (ms[v] < (want[v] - 1.5) * tick || ms[v] > (want[v] + 1.5) * tick) exit 1
  }' || fail "velkor~ did not run 4 times overlapped and at half the rate where the patch says"
  ;;
esac
for ((c = 0; c < channels; c++)); do
  "$pdcheck" transfer "$work/out$c.wav" "$work/ch$c/in.wav" "$work/ch$c/knee.wav" "$work/ch$c/cut.wav" ||
    fail "channel $c is not shaped exactly"
done
