#!/usr/bin/env bash
# scripts/render's wall time beside a plain [readsf~] -> [writesf~] copy of
# the same file in the same Pd (bench/copy.pd): SECONDS of stereo float at
# 48 kHz, the least of RUNS runs of each.  Goal: at most 1.3 x the copy.
# Unpaced, Pd 0.53's [writesf~] loses frames whenever Pd runs a buffer
# ahead of its writer thread, and a copy that loses frames is no
# yardstick: the copy is paced by credit as the render paces Pd (16 MB
# buffer, half of it ahead, a byte of credit for each 100 ms), and one that
# still comes out short fails the benchmark.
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
frames() { "$build/velkor-wavtool" info "$1" | cut -d' ' -f2; }
# The copy of IN into OUT, run and timed here (microseconds on stdout):
# Pd started, then granted credit through a FIFO as OUT grows, as many
# 100 ms periods as put it at most half the buffer ahead of what is on
# disk (the float header is 80 bytes, a stereo frame 8), until it ends.
paced_copy() {
  /usr/bin/python3 - "$pd" "$root/bench/copy.pd" "$@" <<'PY'
import os, subprocess, sys, time
pd, patch, src, out, scratch, fifo = sys.argv[1:7]
period, ahead = 4800, (16 << 20) // 2 // 8
os.mkfifo(fifo)
fd, granted = os.open(fifo, os.O_RDWR), 0
t0 = time.perf_counter()
copy = subprocess.Popen(['timeout', '600', pd, '-batch', '-nrt', '-noprefs', '-nostdpath', '-noaudio', '-nomidi',
                         '-r', '48000', '-open', patch, '-send', 'copy-in open ' + src,
                         '-send', 'copy-out open -bytes 4 ' + out, '-send', 'copy-scratch symbol ' + scratch,
                         '-send', 'copy-credit open ' + fifo, '-send', 'copy-start bang'],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while copy.poll() is None:
    try:
        made = max(0, os.stat(out).st_size - 80) // 8
    except OSError:
        made = 0
    want = (made + ahead) // period
    if want > granted:
        os.write(fd, bytes(want - granted))
        granted = want
    time.sleep(0.0002)
print(int((time.perf_counter() - t0) * 1e6))
PY
}
best_render=0 best_copy=0
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1 PD=$pd "$root/scripts/render" "$work/in.wav" "$work/out.wav" >/dev/null
  t1=$(now)
  rm -f "$work/copy.wav" "$work/credit"
  c=$(paced_copy "$work/in.wav" "$work/copy.wav" "$work/scratch.wav" "$work/credit")
  copied=$(frames "$work/copy.wav")
  if [ "$copied" -lt $((seconds * 48000)) ]; then
    echo "render.sh: the copy carried $copied of $((seconds * 48000)) frames: no yardstick" >&2
    exit 1
  fi
  r=$((t1 - t0))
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
