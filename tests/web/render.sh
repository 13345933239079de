#!/usr/bin/env bash
# scripts/web render, i.e. velkor~ in Pd compiled to WebAssembly inside the
# page's AudioWorklet, rendered by headless Chromium's OfflineAudioContext,
# with each of the two modules (the portable loop, and WebAssembly SIMD),
# against the reference on every sample that is a number (any NaN where a
# NaN is due; -0 and subnormals bit for bit): seeded in/knee/cut signals
# with special values, a pattern of the values Pd's arrays cannot hold (two
# channels, a frame count no multiple of the 128-frame quantum) under a
# table of constant knee and cut, 16-bit PCM in, mute, and a three-channel
# file that streams through many chunks and pages, a channel of 21 M
# samples, and a 24-bit OUT.  Each goes
# through the render's one front end.  Whole files, headers included, are
# byte for byte scripts/render's, for each of 16, 24 and 32 bits, from
# float, 16-bit and a 5.1 extensible input.  A render killed outright
# leaves no browser.  Then what it refuses.
#   render.sh ROOT PDCHECK WORK
set -euo pipefail
root=$1 pdcheck=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
"$pdcheck" gen "$work" 96000 19
"$pdcheck" pattern "$work/pattern.wav" 20001 2 48000 23
"$pdcheck" pcm16 "$work" 5000
# longer than several of the engine's chunks and pages (web.py's
# CHUNK_FRAMES, PAGE_CHUNKS), in three channels, ending within a chunk
"$pdcheck" pattern "$work/long.wav" 2200001 3 48000 29
# beyond what one request to the browser carried (about 20 M samples of a
# channel): once, with the page's own choice of module
"$pdcheck" pattern "$work/huge.wav" 21000001 1 48000 31

# knee, cut: the usual; zero (the output is zero); the tiny cut of the
# make-up rule; knee above cut; a subnormal knee; -0
cases='0.25 0.5
0 0
0.1 0.000001
0.6 0.2
1e-40 0.3
-0 -0.5'
# the render's front end (scripts/render) from the build of PDCHECK, as it is
build=$(cd "$(dirname "$pdcheck")/.." && pwd)
render() { VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1 "$root/scripts/web" render "$@"; }
fail=0
log=$work/render.log
: >"$log"
# one render, and its OUT against the reference: OUT IN KNEE CUT MUTE, then
# the render's arguments
shaped() {
  local out=$1 in=$2 knee=$3 cut=$4 mute=$5
  shift 5
  if ! render "$@" >>"$log" 2>&1; then
    cat "$log"; echo "FAIL: render $*"; fail=1; return
  fi
  "$pdcheck" exact "$out" "$in" "$knee" "$cut" "$mute" || { echo "FAIL: $out"; fail=1; }
}
for path in portable simd128; do
  w=$work/$path
  mkdir -p "$w"
  shaped "$w/seeded.wav" "$work/in.wav" "$work/knee.wav" "$work/cut.wav" 0 \
    --path "$path" --knee "$work/knee.wav" --cut "$work/cut.wav" -- "$work/in.wav" "$w/seeded.wav"
  i=0
  while read -r knee cut; do
    i=$((i + 1))
    shaped "$w/pattern-$i.wav" "$work/pattern.wav" "$knee" "$cut" 0 \
      --path "$path" --knee "$knee" --cut "$cut" -- "$work/pattern.wav" "$w/pattern-$i.wav"
  done <<<"$cases"
  shaped "$w/pcm.wav" "$work/pcm.wav" 0.3 0.9 0 --path "$path" --knee 0.3 --cut 0.9 "$work/pcm.wav" "$w/pcm.wav"
  shaped "$w/muted.wav" "$work/pattern.wav" 0.1 0.3 1 --path "$path" --mute "$work/pattern.wav" "$w/muted.wav"
  shaped "$w/long.wav" "$work/long.wav" 0.2 0.45 0 --path "$path" --knee 0.2 --cut 0.45 "$work/long.wav" "$w/long.wav"
  # the render's 24-bit OUT by its PCM rule, through the web engine too,
  # past full scale (1.5 at the knee)
  shaped "$w/pcm-out.wav" "$work/pcm.wav" 0.3 0.2 0 --path "$path" --knee 0.3 --cut 0.2 --bits 24 \
    "$work/pcm.wav" "$w/pcm-out.wav"
  n=$(grep -c "($path path)" "$log" || true)
  [ "$n" -eq 11 ] || { cat "$log"; echo "FAIL: $n renders took the $path path, not 11"; fail=1; }
  : >"$log"
done

shaped "$work/huge-out.wav" "$work/huge.wav" 0.3 0.6 0 --knee 0.3 --cut 0.6 "$work/huge.wav" "$work/huge-out.wav"
rm -f "$work/huge.wav" "$work/huge-out.wav"
# the web engine runs no Pd: a machine without one renders too
PD=/nonexistent/pd shaped "$work/no-pd.wav" "$work/pcm.wav" 0.3 0.9 0 --knee 0.3 --cut 0.9 "$work/pcm.wav" "$work/no-pd.wav"

# the same files as scripts/render writes, headers and all: float, 16-bit
# and a 5.1 layout (WAVE_FORMAT_EXTENSIBLE, 24-bit, mask 0x3f) in
/usr/bin/python3 - "$work/surround.wav" <<'PY'
import struct, sys
frames, channels = 3001, 6
data = b''.join(struct.pack('<i', (f * 7919 + c * 104729) % (1 << 24) - (1 << 23))[:3]
                for f in range(frames) for c in range(channels))
fmt = struct.pack('<HHIIHHHHI', 0xfffe, channels, 44100, 44100 * 3 * channels, 3 * channels, 24, 22, 24, 0x3f) + \
    b'\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
with open(sys.argv[1], 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE' + b'fmt ' +
            struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)
PY
for in in pattern pcm surround; do
  for bits in 16 24 32; do
    native=$work/native-$in-$bits.wav web=$work/web-$in-$bits.wav
    if ! VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1 "$root/scripts/render" --bits "$bits" --knee 0.3 --cut 0.45 \
      "$work/$in.wav" "$native" >>"$log" 2>&1 ||
      ! render --bits "$bits" --knee 0.3 --cut 0.45 "$work/$in.wav" "$web" >>"$log" 2>&1; then
      cat "$log"; echo "FAIL: $in.wav at $bits bits did not render"; fail=1
    elif ! cmp "$native" "$web"; then
      echo "FAIL: $in.wav at $bits bits: scripts/web render's file is not scripts/render's"; fail=1
    fi
  done
done
: >"$log"

# a render killed outright takes its driver and the browser with it
(VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1 exec "$root/scripts/web" render "$work/long.wav" "$work/killed.wav") 2>/dev/null &
pid=$! driver=
for _ in $(seq 100); do
  driver=$(pgrep -P "$pid" -f "web.py engine" || true)
  [ -n "$driver" ] && pgrep -f -g "$driver" chromium >/dev/null && break
  sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
for _ in $(seq 50); do
  pgrep -g "$driver" >/dev/null || break
  sleep 0.1
done
if [ -z "$driver" ] || pgrep -g "$driver" >/dev/null; then
  echo "FAIL: a killed render left its driver or the browser running"
  [ -z "$driver" ] || kill -KILL -- "-$driver" 2>/dev/null || true
  fail=1
fi

# refused, with nothing written, as scripts/render refuses them: a missing
# input, OUT the same file as IN, bad options, numbers Pd does not read
# (inf, nan), an unknown path
refused() {
  if render "$@" >/dev/null 2>&1; then echo "FAIL: render $* succeeded"; fail=1; fi
}
refused "$work/none.wav" "$work/x.wav"
refused "$work/in.wav" "$work/in.wav"
refused --bogus "$work/in.wav" "$work/x.wav"
refused --knee inf "$work/in.wav" "$work/x.wav"
refused --cut nan "$work/in.wav" "$work/x.wav"
refused --path avx2 "$work/in.wav" "$work/x.wav"
[ ! -e "$work/x.wav" ] || { echo "FAIL: a refused render left $work/x.wav"; fail=1; }
exit $fail
