#!/usr/bin/env bash
# scripts/web render, i.e. velkor~ in Pd compiled to WebAssembly inside the
# page's AudioWorklet, rendered by headless Chromium's OfflineAudioContext,
# against the reference on every sample that is a number (any NaN where a
# NaN is due): seeded in/knee/cut signals with special values, a pattern of
# the values Pd's arrays cannot hold (two channels, a frame count no
# multiple of the 128-frame quantum) under a table of constant knee and
# cut, and mute.
#   render.sh ROOT PDCHECK WORK
set -euo pipefail
root=$1 pdcheck=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
render() { "$root/scripts/web" render "$@" >>"$work/render.log" 2>&1 || { cat "$work/render.log"; exit 1; }; }
fail=0
check() { "$pdcheck" exact "$@" || { echo "FAIL: pdcheck exact $*"; fail=1; }; }

"$pdcheck" gen "$work" 96000 19
render --knee "$work/knee.wav" --cut "$work/cut.wav" -- "$work/in.wav" "$work/out.wav"
check "$work/out.wav" "$work/in.wav" "$work/knee.wav" "$work/cut.wav" 0

"$pdcheck" pattern "$work/pattern.wav" 20001 2 48000 23
# knee, cut: the usual; zero (the output is zero); the tiny cut of the
# make-up rule; knee above cut; non-numbers; a subnormal knee; -0
while read -r knee cut; do
  render --knee "$knee" --cut "$cut" -- "$work/pattern.wav" "$work/p.wav"
  check "$work/p.wav" "$work/pattern.wav" "$knee" "$cut" 0
done <<'EOF_CASES'
0.25 0.5
0 0
0.1 0.000001
0.6 0.2
inf nan
1e-40 0.3
-0 -0.5
EOF_CASES
render --mute "$work/pattern.wav" "$work/muted.wav"
check "$work/muted.wav" "$work/pattern.wav" 0.25 0.5 1

# refused: a missing input, OUT the same file as IN, bad options
for args in "$work/none.wav $work/x.wav" "$work/in.wav $work/in.wav" "--bogus $work/in.wav $work/x.wav"; do
  # shellcheck disable=SC2086
  if "$root/scripts/web" render $args >/dev/null 2>&1; then echo "FAIL: render $args succeeded"; fail=1; fi
done
[ ! -e "$work/x.wav" ] || { echo "FAIL: a refused render left $work/x.wav"; fail=1; }
exit $fail
