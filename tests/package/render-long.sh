#!/usr/bin/env bash
# A long render: SECONDS of stereo at 48 kHz (special values all through)
# must come out with every frame, exact at the start, the middle and the
# end, while the render's whole process tree stays small in memory.
#   render-long.sh BUILD_DIR PDCHECK WORK_DIR [SECONDS [MAX_MB]]
# The peak is the sum over every process of the tree of its own peak
# resident size (VmHWM), read every 50 ms: no less than the tree's true peak
# but for processes too short-lived to be seen.
set -uo pipefail
build=$1 pdcheck=$2 work=$3 seconds=${4:-600} max_mb=${5:-128}
render=$(cd "$(dirname "$0")/../.." && pwd)/scripts/render
export VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

frames=$((seconds * 48000))
"$pdcheck" pattern long.wav "$frames" 2 48000 9 || exit 1

declare -A peak
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }
sample() {
  local p kb
  for p in "$@"; do
    kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$p/status" 2>/dev/null) || continue
    [ -n "$kb" ] && [ "$kb" -gt "${peak[$p]:-0}" ] && peak[$p]=$kb
  done
}
start=${EPOCHREALTIME/[.,]/}
"$render" long.wav out.wav --knee 0.1 --cut 0.3 >render.log 2>&1 &
rpid=$!
while kill -0 "$rpid" 2>/dev/null; do
  # shellcheck disable=SC2046
  sample "$rpid" $(descendants "$rpid")
  sleep 0.05
done
wait "$rpid" || { cat render.log; echo "FAIL: the render of $seconds s failed"; exit 1; }
now=${EPOCHREALTIME/[.,]/}
wall=$(((now - start) / 1000))
total=0
for p in "${!peak[@]}"; do total=$((total + peak[$p])); done

failures=0
window=48000
"$pdcheck" exact out.wav long.wav 0.1 0.3 0 0 $window $((frames / 2 - window / 2)) $window $((frames - window)) $window ||
  { echo "FAIL: start, middle or end differs"; failures=1; }
printf 'render-long: %d s of stereo at 48 kHz in %d.%03d s; peak resident memory of the tree %d MB (%d processes seen)\n' \
  "$seconds" $((wall / 1000)) $((wall % 1000)) $((total / 1024)) ${#peak[@]}
[ "$total" -le $((max_mb * 1024)) ] || { echo "FAIL: more than $max_mb MB resident"; failures=1; }
[ "${#peak[@]}" -ge 2 ] || { echo "FAIL: saw only ${#peak[@]} processes of the render (the render and Pd)"; failures=1; }
rm -f long.wav out.wav
[ "$failures" -eq 0 ] && echo "render-long: all checks passed"
