#!/usr/bin/env bash
# scripts/web render, i.e. velkor~ in Pd compiled to WebAssembly inside the
# page's AudioWorklet, rendered by headless Chromium's OfflineAudioContext,
# with each of the two modules (the portable loop, and WebAssembly SIMD),
# against the reference on every sample that is a number (any NaN where a
# NaN is due; -0 and subnormals bit for bit): seeded in/knee/cut signals
# with special values, a pattern of the values Pd's arrays cannot hold (two
# channels, a frame count no multiple of the 128-frame quantum) under a
# table of constant knee and cut, 16-bit PCM in, mute, and a three-channel
# file that streams through many chunks and pages.  Then what render refuses.
#   render.sh ROOT PDCHECK WORK
set -euo pipefail
root=$1 pdcheck=$2 work=$3
web=${VELKOR_WEB_DIR:-$root/build/web}
rm -rf "$work" && mkdir -p "$work"
"$pdcheck" gen "$work" 96000 19
"$pdcheck" pattern "$work/pattern.wav" 20001 2 48000 23
"$pdcheck" pcm16 "$work" 5000
# longer than several of the engine's chunks and pages (web.py's
# CHUNK_FRAMES, PAGE_CHUNKS), in three channels, ending within a chunk
"$pdcheck" pattern "$work/long.wav" 2200001 3 48000 29

# knee, cut: the usual; zero (the output is zero); the tiny cut of the
# make-up rule; knee above cut; non-numbers; a subnormal knee; -0
cases='0.25 0.5
0 0
0.1 0.000001
0.6 0.2
inf nan
1e-40 0.3
-0 -0.5'
jobs=$work/jobs checks=$work/checks
: >"$jobs"
: >"$checks"
# a job is a line of shell words (web.py splits it with shlex), a check a
# line of tab-separated fields: both keep a path with spaces whole
job() { printf '%q ' "$@" >>"$jobs" && echo >>"$jobs"; }
check() { local IFS=$'\t'; echo "$*" >>"$checks"; }
for path in portable simd128; do
  w=$work/$path
  mkdir -p "$w"
  job --path "$path" --knee "$work/knee.wav" --cut "$work/cut.wav" -- "$work/in.wav" "$w/seeded.wav"
  check "$w/seeded.wav" "$work/in.wav" "$work/knee.wav" "$work/cut.wav" 0
  i=0
  while read -r knee cut; do
    i=$((i + 1))
    job --path "$path" --knee "$knee" --cut "$cut" -- "$work/pattern.wav" "$w/pattern-$i.wav"
    check "$w/pattern-$i.wav" "$work/pattern.wav" "$knee" "$cut" 0
  done <<<"$cases"
  job --path "$path" --knee 0.3 --cut 0.9 "$work/pcm.wav" "$w/pcm.wav"
  check "$w/pcm.wav" "$work/pcm.wav" 0.3 0.9 0
  job --path "$path" --mute "$work/pattern.wav" "$w/muted.wav"
  check "$w/muted.wav" "$work/pattern.wav" 0.25 0.5 1
  job --path "$path" --knee 0.2 --cut 0.45 "$work/long.wav" "$w/long.wav"
  check "$w/long.wav" "$work/long.wav" 0.2 0.45 0
done
/usr/bin/python3 "$root/scripts/web.py" render-jobs "$web" "$jobs" >"$work/render.log" 2>&1 ||
  { cat "$work/render.log"; echo "FAIL: the renders"; exit 1; }
for path in portable simd128; do
  n=$(grep -c "($path path)" "$work/render.log" || true)
  [ "$n" -eq 11 ] || { cat "$work/render.log"; echo "FAIL: $n renders took the $path path, not 11"; exit 1; }
done
fail=0
while IFS=$'\t' read -r out in knee cut mute; do
  "$pdcheck" exact "$out" "$in" "$knee" "$cut" "$mute" || { echo "FAIL: $out"; fail=1; }
done <"$checks"

# refused, with nothing written: a missing input, OUT the same file as IN,
# bad options, an unknown path
refused() {
  if "$root/scripts/web" render "$@" >/dev/null 2>&1; then echo "FAIL: render $* succeeded"; fail=1; fi
}
refused "$work/none.wav" "$work/x.wav"
refused "$work/in.wav" "$work/in.wav"
refused --bogus "$work/in.wav" "$work/x.wav"
refused --path avx2 "$work/in.wav" "$work/x.wav"
[ ! -e "$work/x.wav" ] || { echo "FAIL: a refused render left $work/x.wav"; fail=1; }
exit $fail
