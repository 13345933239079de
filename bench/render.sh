#!/usr/bin/env bash
# scripts/render's wall time beside a plain [readsf~] -> [writesf~] copy of
# the same file in the same Pd (bench/copy.pd): SECONDS of stereo float at
# 48 kHz, the least of RUNS runs of each.  Goal: at most 1.3 x the copy.
#   render.sh BUILD_DIR          (builds velkor-render, velkor-wavtool and pdcheck there)
# The file is pdcheck's pattern (special values all through).
# Environment: VELKOR_BENCH_RENDER_SECONDS (1800), VELKOR_BENCH_RUNS (5), PD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd) pdcheck=$1/tests/pdcheck
cmake --build "$build" --target velkor_module velkor-render velkor-wavtool pdcheck >/dev/null
seconds=${VELKOR_BENCH_RENDER_SECONDS:-1800}
runs=${VELKOR_BENCH_RUNS:-5}
pd=${PD:-pd}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pdcheck" pattern "$work/in.wav" $((seconds * 48000)) 2 48000 1
now() { echo "${EPOCHREALTIME/[.,]/}"; }
# the copy must be complete, or it would be quick for the wrong reason
frames() { "$build/velkor-wavtool" info "$1" | cut -d' ' -f2; }
best_render=0 best_copy=0
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1 PD=$pd "$root/scripts/render" "$work/in.wav" "$work/out.wav" >/dev/null
  t1=$(now)
  rm -f "$work/copy.wav"
  timeout 600 "$pd" -batch -nrt -noprefs -nostdpath -noaudio -nomidi -r 48000 -open "$root/bench/copy.pd" \
    -send "copy-in open $work/in.wav" -send "copy-out open -bytes 4 $work/copy.wav" \
    -send "copy-scratch symbol $work/scratch.wav" -send "copy-start bang" >/dev/null 2>&1
  t2=$(now)
  [ "$(frames "$work/copy.wav")" -ge $((seconds * 48000)) ] || echo "note: the copy lost frames ($(frames "$work/copy.wav"))"
  r=$((t1 - t0)) c=$((t2 - t1))
  [ "$best_render" -ne 0 ] && [ "$r" -ge "$best_render" ] || best_render=$r
  [ "$best_copy" -ne 0 ] && [ "$c" -ge "$best_copy" ] || best_copy=$c
  rm -f "$work/out.wav"
done
echo
echo "## scripts/render beside a plain [readsf~] -> [writesf~] copy (least of $runs runs)"
awk -v r="$best_render" -v c="$best_copy" -v s="$seconds" 'BEGIN {
  printf "%-44s %8.3f s\n", "scripts/render, " s " s of stereo at 48 kHz", r / 1e6
  printf "%-44s %8.3f s\n", "copy of the same file in the same Pd", c / 1e6
  printf "%-44s %8.2f x   (goal <= 1.3)\n", "ratio", r / c
}'
