#!/usr/bin/env bash
# scripts/render from the outside: bad arguments and unsafe outputs are
# refused with a clear message and nothing touched; renders match the
# reference bit for bit in every type and depth, PCM follows its one rule,
# the speaker layout is kept (inputs made by ffmpeg as other programs write
# them); a signal or a failing write leaves no process and no file behind.
#   render.sh BUILD_DIR PDCHECK WORK_DIR
set -uo pipefail
build=$1 pdcheck=$2 work=$3
render=$(cd "$(dirname "$0")/../.." && pwd)/scripts/render
tool=$build/velkor-wavtool
export VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1
rm -rf "$work" && mkdir -p "$work/out" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$pdcheck" gen . 20000 11 || exit 1                  # in.wav knee.wav cut.wav, special values
"$pdcheck" pattern special.wav 5000 2 48000 3 || exit 1
"$pdcheck" pattern wide.wav 100 65 44100 4 || exit 1
"$pdcheck" pcm16 . 5000 || exit 1                    # pcm.wav: 16-bit stereo
"$tool" ramp short.wav 100 0 1 || exit 1
"$tool" ramp ramp.wav 20000 -1.2 1.2 || exit 1
echo "not a sound" > garbage.wav
printf 'RIFF\004\000\000\000WAVE' > empty.wav          # header and nothing else
# 8-bit PCM, which Pd does not read
printf 'RIFF\050\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\100\037\000\000\001\000\010\000data\004\000\000\000\200\200\200\200' > u8.wav
mkdir links && ln in.wav links/hard.wav && ln -s ../in.wav links/sym.wav && ln -s ../cut.wav links/cut.wav
printf 'keep me' > out/existing.wav
mkdir dir.wav && ln -s dir.wav links/dir.wav && ln -s nothing.wav links/dangling.wav && mkfifo fifo.wav
# cut short: the header still claims all 20000 frames, the file holds 10000
head -c $(($(stat -c %s in.wav) - 40000)) in.wav > trunc.wav
# a render's hidden folder as a killed render leaves it, which a later
# render removes with all in it; a read-only OUT; a name past 255 bytes
mkdir -p keep/.velkor-render.Ab12Cd && cp in.wav keep/.velkor-render.Ab12Cd/in.wav
printf 'old' > ro.wav && chmod 444 ro.wav
name256=$(printf 'n%.0s' $(seq 252)).wav


# Pd cuts a word past 1000 characters: these would read as 0 and as inf
zeros=$(printf '0%.0s' $(seq 1090))
half_long=0.${zeros}5e1100 one_long=1${zeros}e-1100

# Nothing may change on a refusal: no file made, none touched.
snapshot() { find . -path ./logs -prune -o -type d -printf '%p\n' -o -printf '%p %s %T@ %i\n' | sort; }
mkdir logs
before=$(snapshot)

# exit | expected message | arguments
refused=(
  "2|unknown option --loud (try render --help)|in.wav out/x.wav --loud"
  "2|--knee needs a value|in.wav out/x.wav --knee"
  "2|wants [IN] OUT, got 3 file names|in.wav out/x.wav out/y.wav"
  "2|--bits wants 16, 24 or 32, not '8'|in.wav out/x.wav --bits 8"
  "2|--knee wants a number or a sound file, not 'abc'|in.wav out/x.wav --knee abc"
  "2|--knee wants a number or a sound file, not '+0.5'|in.wav out/x.wav --knee +0.5"
  "2|--cut wants a number or a sound file, not '0.5x'|in.wav out/x.wav --cut 0.5x"
  "2|--knee wants a number or a sound file, not 'inf'|in.wav out/x.wav --knee inf"
  "2|--knee wants a number or a sound file, not '-inf'|in.wav out/x.wav --knee -inf"
  "2|--cut wants a number or a sound file, not 'nan'|in.wav out/x.wav --cut nan"
  "2|--cut wants a number or a sound file, not '0x10'|in.wav out/x.wav --cut 0x10"
  "2|--knee wants a number or a sound file, not '1e'|in.wav out/x.wav --knee 1e"
  "2|--knee 1e400 is beyond Pd's 32-bit floats|in.wav out/x.wav --knee 1e400"
  "2|--cut -3.5e38 is beyond Pd's 32-bit floats|in.wav out/x.wav --cut=-3.5e38"
  "2|--knee 1e-50 is too small for Pd's 32-bit floats: Pd would read 0|in.wav out/x.wav --knee 1e-50"
  "2|--cut 1e-400 is too small for Pd's 32-bit floats: Pd would read 0|in.wav out/x.wav --cut 1e-400"
  "2|characters long, but Pd reads at most 1000 as one number|in.wav out/x.wav --cut $half_long"
  "2|characters long, but Pd reads at most 1000 as one number|in.wav out/x.wav --knee=$one_long"
  "1|nope.wav: input file not found|nope.wav out/x.wav"
  "1|-: IN must be a file; the render does not read standard input|- out/x.wav"
  "1|keep/.velkor-render.Ab12Cd/x.wav: lies in a render's hidden folder (.velkor-render.*), which a later render removes; refusing to write there|in.wav keep/.velkor-render.Ab12Cd/x.wav"
  "1|keep/.velkor-render.Ab12Cd/in.wav: lies in a render's hidden folder|keep/.velkor-render.Ab12Cd/in.wav out/x.wav"
  "1|ro.wav: read-only (mode 0444); refusing to replace it|in.wav ro.wav"
  "1|: a name of 256 bytes, but its folder takes at most 255|in.wav out/$name256"
  "1|garbage.wav: not a sound file|garbage.wav out/x.wav"
  "1|empty.wav: not a sound file|empty.wav out/x.wav"
  "1|u8.wav: an 8-bit WAV file, which Pd cannot read|u8.wav out/x.wav"
  "1|trunc.wav: its header claims 20000 frames, but the file holds 10000 frames|trunc.wav out/x.wav"
  "1|trunc.wav: its header claims 20000 frames, but the file holds 10000 frames (cut short?); refusing to render the knee file|in.wav out/x.wav --knee trunc.wav"
  "1|missing.wav: knee file not found|in.wav out/x.wav --knee missing.wav"
  "1|short.wav: 100 frames, but in.wav has 20000 (a knee or cut file must be at least as long)|in.wav out/x.wav --cut short.wav"
  "1|nowhere/x.wav: its folder does not exist|in.wav nowhere/x.wav"
  "1|out/x.mp3: the render writes .wav, .aif, .aiff or .caf files|in.wav out/x.mp3"
  "1|dir.wav: OUT must be a regular file, a new name or a link to a regular file; this is a folder|in.wav dir.wav"
  "1|links/dir.wav: OUT must be a regular file|in.wav links/dir.wav"
  "1|links/dangling.wav: OUT must be a regular file|in.wav links/dangling.wav"
  "1|fifo.wav: OUT must be a regular file|in.wav fifo.wav"
  "1|/dev/null: OUT must be a regular file|in.wav /dev/null"
  "1|/dev/stdout: OUT must be a regular file|in.wav /dev/stdout"
  "1|-: OUT must be a regular file|in.wav -"
  "1|wide.wav: 65 channels, but Pd's sound files hold at most 64|wide.wav out/x.wav"
  "1|in.wav: is the same file as the input in.wav|in.wav in.wav"
  "1|links/hard.wav: is the same file as the input in.wav|in.wav links/hard.wav"
  "1|links/sym.wav: is the same file as the input in.wav|in.wav links/sym.wav"
  "1|./in.wav: is the same file as the input links/sym.wav|links/sym.wav ./in.wav"
  "1|knee.wav: is the same file as the knee file knee.wav|in.wav knee.wav --knee knee.wav"
  "1|links/cut.wav: is the same file as the cut file cut.wav|in.wav links/cut.wav --cut cut.wav"
  "1|Pd failed (exit 1) while rendering in.wav|in.wav out/existing.wav PD=false"
  "1|garbage.wav: not a sound file|garbage.wav out/existing.wav"
)
for e in "${refused[@]}"; do
  IFS='|' read -r want_rc want args <<<"$e"
  pd=${PD:-pd}
  [[ $args != *PD=* ]] || { pd=${args##*PD=}; args=${args% PD=*}; }
  # shellcheck disable=SC2086
  msg=$(PD=$pd "$render" $args 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "render $args: exit $rc, expected $want_rc ($msg)"
  grep -qF -- "$want" <<<"$msg" || fail "render $args: no '$want' in: $msg"
  [ "$(wc -l <<<"$msg")" -le 1 ] || [ "$want_rc" != 2 ] || fail "render $args: more than a one-line hint: $msg"
  ! grep -qv '^render: ' <<<"$msg" || fail "render $args: a line not marked 'render: ': $msg"
  [ "$(snapshot)" = "$before" ] || { fail "render $args changed files: $(diff <(echo "$before") <(snapshot))"; before=$(snapshot); }
done
echo "checked ${#refused[@]} refused renders"
# The render itself stopped (Ctrl-Z, SIGSTOP) for longer than Pd's time
# limit (60 s and the sound's length), then resumed, finishes; it runs
# beside the checks below and is looked at last.
cat > stop-pd <<END
#!/usr/bin/env bash
kill -STOP \$PPID
exec "${PD:-pd}" "\$@"
END
chmod +x stop-pd && mkdir resumed
PD=$work/stop-pd "$render" in.wav resumed/out.wav >logs/resumed.out 2>&1 &
resumed_pid=$!
# what stays if this test ends early: the stopped render (its Pd ends
# with it), the small disk below
mounted=
cleanup() {
  kill -KILL "$resumed_pid" 2>/dev/null
  [ -z "$mounted" ] || umount "$work/small" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 200); do [ "$(ps -o stat= -p "$resumed_pid")" = T ] && break; sleep 0.05; done
resumed_at=$SECONDS
# /dev/stdout on a pipe is named as what it is
msg=$({ "$render" in.wav /dev/stdout | cat >/dev/null; } 2>&1)
grep -qF "render: /dev/stdout: OUT must be a regular file, a new name or a link to a regular file; this is a link to a FIFO or a pipe" <<<"$msg" ||
  fail "/dev/stdout on a pipe: $msg"
# A knee or cut file that is there but cannot be opened says why (with
# ulimit -n 4 and only 0 to 2 open, the knee file takes the last descriptor)
(
  for fd in /proc/$BASHPID/fd/*; do fd=${fd##*/}; [ "$fd" -le 2 ] || eval "exec $fd>&-"; done
  ulimit -n 4
  exec "$build/velkor-render" in.wav out/x.wav --knee knee.wav --cut cut.wav
) >/dev/null 2>logs/nofile.err
rc=$?
[ "$rc" = 1 ] && grep -qx "render: cut.wav: cannot read the cut file (Too many open files)" logs/nofile.err ||
  fail "a cut file that cannot be opened: exit $rc: $(cat logs/nofile.err)"
if [ "$(id -u)" != 0 ]; then
  cp knee.wav locked.wav && chmod 000 locked.wav
  msg=$("$render" in.wav out/x.wav --knee locked.wav 2>&1)
  grep -qx "render: locked.wav: cannot read the knee file (Permission denied)" <<<"$msg" || fail "a knee file of mode 000: $msg"
  rm -f locked.wav
fi
[ ! -e out/x.wav ] || fail "a refusal left out/x.wav"

# --help: usage on stdout, exit 0, nothing else
help=$("$render" --help 2>logs/help.err); rc=$?
[ "$rc" -eq 0 ] && [ ! -s logs/help.err ] && grep -q -- '--bits B' <<<"$help" || fail "--help: exit $rc, $(cat logs/help.err)"

# Renders checked against the reference: bit for bit when float, to the
# nearest step when PCM.  name | arguments | what OUT must be (pdcheck exact)
renders=(
  "special|special.wav out/special.wav --knee 0.1 --cut 0.3|special.wav 0.1 0.3 0"
  "signals|in.wav out/signals.wav --knee knee.wav --cut cut.wav|in.wav knee.wav cut.wav 0"
  "numbers|in.wav out/numbers.wav --knee=0.2 --cut=0.9|in.wav 0.2 0.9 0"
  "muted|in.wav out/muted.wav --knee 0.2 --cut 0.9 --mute|in.wav 0.2 0.9 1"
  "pcm16-in|pcm.wav out/pcm.wav --knee 0.3 --cut 0.7|pcm.wav 0.3 0.7 0"
  "wav16|ramp.wav out/r16.wav --bits 16 --knee 0.2 --cut 0.9|ramp.wav 0.2 0.9 0"
  "wav24|ramp.wav out/r24.wav --bits 24 --knee 0.2 --cut 0.9|ramp.wav 0.2 0.9 0"
  "aiff32|special.wav out/special.aiff|special.wav 0.1 0.3 0"
  "aif16|ramp.wav out/r16.aif --bits 16 --knee 0.2 --cut 0.9|ramp.wav 0.2 0.9 0"
  "aif24|ramp.wav out/r24.AIF --bits=24 --knee 0.2 --cut 0.9|ramp.wav 0.2 0.9 0"
  "caf32|special.wav out/special.caf|special.wav 0.1 0.3 0"
  "caf16|ramp.wav out/r16.caf --bits 16 --knee 0.2 --cut 0.9|ramp.wav 0.2 0.9 0"
  "caf24|ramp.wav out/r24.caf --bits 24 --knee 0.2 --cut 0.9|ramp.wav 0.2 0.9 0"
  "caf-in|out/special.caf out/again.wav|out/special.caf 0.1 0.3 0"
  "dash|--knee 0.2 -- -dash.wav out/-dash.wav|-dash.wav 0.2 0.3 0"
)
cp in.wav ./-dash.wav
for r in "${renders[@]}"; do
  IFS='|' read -r name args check <<<"$r"
  # shellcheck disable=SC2086
  "$render" $args >"logs/$name.out" 2>"logs/$name.err" || { cat "logs/$name.err"; fail "render $name"; continue; }
  [ ! -s "logs/$name.err" ] || fail "$name: not on a terminal, yet this on stderr: $(cat "logs/$name.err")"
  grep -q "^render: [0-9]* frames, .* -> " "logs/$name.out" || fail "$name: no summary: $(cat "logs/$name.out")"
  out=${args##*out/}; out=out/${out%% *}
  # shellcheck disable=SC2086
  "$pdcheck" exact "$out" $check >/dev/null || fail "$name: $out differs from the reference"
done
# the summary names what was written
for t in "wav16:16-bit WAV" "aif24:24-bit AIFF" "caf32:32-bit float CAF" "special:2 channels, 48000 Hz, 32-bit float WAV"; do
  grep -q "${t#*:}" "logs/${t%%:*}.out" || fail "summary of ${t%%:*} does not say '${t#*:}': $(cat "logs/${t%%:*}.out")"
done
echo "checked ${#renders[@]} renders against the reference"

# the summary says "1 channel"
grep -q "20000 frames, 1 channel, 44100 Hz" logs/numbers.out || fail "summary of a mono render: $(cat logs/numbers.out)"

# PCM, one rule both ways: a code q reads as q/2^(b-1); a value x writes as
# round(x * 2^(b-1)), halves away from zero, beyond full scale the
# full-scale code of its own sign, NaN as 0.  Each PCM render is checked
# sample by sample against the float render of the same input and knee and
# cut: inputs from -2 to 2 with the special values (inf, NaN, 1e30 ...),
# and a ramp through -70000 .. 70000 that velkor~ passes unchanged.
"$pdcheck" pattern rule.wav 4000 2 44100 7 || exit 1
"$tool" ramp huge.wav 4000 -70000 70000 || exit 1
"$tool" ramp steps.wav 4000 -1.0001 1.0001 || exit 1   # many values on and near half steps
pcm_rule() {  # FLOAT PCM BITS: every PCM code as the rule gives it from the float
  paste -d' ' <("$tool" dump "$1") <("$tool" dump "$2") | awk -v b="$3" '
    function code(x, s, v) {
      if (x ~ /nan/) return 0
      if (x ~ /^inf/) return s - 1
      if (x ~ /^-inf/) return -s
      v = x * s
      if (v >= s - 0.5) return s - 1
      if (v <= -s) return -s
      return v < 0 ? -int(-v + 0.5) : int(v + 0.5)
    }
    { s = 2 ^ (b - 1); n = NF / 2
      for (i = 1; i <= n; i++) {
        want = code($i, s); got = $(i + n) * s
        if (got != want && bad++ < 5) printf "frame %d: %s gives code %d, expected %d\n", NR - 1, $i, got, want
        seen++
      } }
    END { if (!seen) print "no samples"; exit (bad || !seen) }'
}
for r in "rule.wav|" "huge.wav|--knee 100000 --cut 200000" "steps.wav|--knee 2 --cut 3"; do
  IFS='|' read -r src opts <<<"$r"
  # shellcheck disable=SC2086
  "$render" "$src" "out/f-$src" $opts >/dev/null 2>logs/rule.err || { fail "float render of $src: $(cat logs/rule.err)"; continue; }
  for b in 16 24; do
    for t in wav caf; do
      o=out/p$b-${src%.wav}.$t
      # shellcheck disable=SC2086
      "$render" "$src" "$o" --bits $b $opts >/dev/null 2>logs/rule.err || { fail "render of $o: $(cat logs/rule.err)"; continue; }
      pcm_rule "out/f-$src" "$o" $b >logs/rule.txt || fail "$o breaks the PCM rule: $(cat logs/rule.txt)"
    done
  done
done

# Lossless round trips: a 16- or 24-bit file through a render that changes
# nothing (the knee above every sample) comes back code for code, full
# scale (-1 as -32768) included.  ffmpeg writes the 24-bit ones, as WAV,
# big-endian CAF and AIFF, every code from -2^23 to 2^23-1 in steps.
ffmpeg_make() { ffmpeg -nostdin -v error -y -f lavfi -i "$1" "${@:3}" -fflags +bitexact "$2" || fail "ffmpeg could not make $2"; }
ffmpeg_make "aevalsrc=-1+2*n/4800:s=48000:d=0.1" full24.wav -c:a pcm_s24le
ffmpeg_make "aevalsrc=-1+2*n/4800|1-2*n/4800:s=48000:d=0.1" full24.caf -c:a pcm_s24be -f caf
ffmpeg_make "aevalsrc=-1+2*n/4800:s=48000:d=0.1" full16.aiff -c:a pcm_s16be
for r in "pcm.wav|16|wav" "pcm.wav|16|aiff" "full16.aiff|16|caf" "full24.wav|24|wav" "full24.caf|24|caf" "full24.caf|24|aif"; do
  IFS='|' read -r src b t <<<"$r"
  o=out/rt-$b-${src%.*}.$t
  "$render" "$src" "$o" --bits "$b" --knee 2 --cut 3 >/dev/null 2>logs/rt.err || { fail "round trip $o: $(cat logs/rt.err)"; continue; }
  cmp -s <("$tool" dump "$src") <("$tool" dump "$o") || fail "$src through a render that changes nothing: $o differs"
done
[ "$("$tool" dump full16.aiff | sed -n 1p)" = -1 ] || fail "full16.aiff does not start at -1 (-32768)"

# Files as other programs write them (ffmpeg): 7.1 WAVE_FORMAT_EXTENSIBLE
# (mask 0x63F), 2.1, AIFF-C float and big-endian CAF.  The render keeps
# every value (pdcheck) and the speaker layout (ffprobe reads it back) at
# every bit depth; a layout libsndfile cannot name in a container (7.1 in
# CAF or AIFF) is dropped with a warning.
ffmpeg_make "aevalsrc=0.1*sin(400*t)|-0.2*sin(500*t)|0.3*sin(600*t)|0.4*sin(700*t)|0.5*sin(800*t)|0.6*sin(900*t)|0.7*sin(1000*t)|-0.8*sin(1100*t):c=7.1:s=48000:d=0.2" s71.wav -c:a pcm_f32le
ffmpeg_make "aevalsrc=0.9*sin(400*t)|-0.5*sin(500*t)|0.3*sin(600*t):c=2.1:s=44100:d=0.2" s21.wav -c:a pcm_s16le
ffmpeg_make "aevalsrc=0.9*sin(400*t)|-0.5*sin(500*t):s=96000:d=0.2" aifc.aiff -c:a pcm_f32be
ffmpeg_make "aevalsrc=0.1*sin(400*t)|0.2*sin(500*t)|0.3*sin(600*t)|0.4*sin(700*t)|0.5*sin(800*t)|-0.6*sin(900*t):c=5.1(side):s=48000:d=0.2" s51.caf -c:a pcm_s24be -f caf
[ "$(od -A n -t x4 -j 40 -N 4 s71.wav | tr -d ' ')" = 0000063f ] || fail "ffmpeg's 7.1 WAV has no mask 0x63F"
[ "$(head -c 12 aifc.aiff | tail -c 4)" = AIFC ] || fail "ffmpeg's float AIFF is no AIFF-C"
layout() { ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 "$1"; }
# (AIFF-C names no layout: only its values are checked.  CAF's 5.1 names
# its surround pair as libsndfile reads it: into WAV it goes as back, not side.)
for r in "s71.wav|7.1|wav" "s21.wav|2.1|wav caf aiff" "aifc.aiff|-|wav caf aif" "s51.caf|5.1(side)|caf"; do
  IFS='|' read -r src want types <<<"$r"
  for t in $types; do
    for b in 16 24 32; do
      o=out/l$b-${src%.*}.$t
      "$render" "$src" "$o" --bits $b >logs/layout.out 2>logs/layout.err || { fail "render $o: $(cat logs/layout.err)"; continue; }
      [ "$want" = - ] || [ "$(layout "$o")" = "$want" ] || fail "$o: layout '$(layout "$o")', expected '$want' as in $src"
      [ "$b" != 32 ] || "$pdcheck" exact "$o" "$src" 0.1 0.3 0 >/dev/null || fail "$o differs from the reference"
    done
  done
done
"$render" s71.wav out/l71.caf >logs/layout.out 2>logs/layout.err || fail "7.1 into CAF: $(cat logs/layout.err)"
grep -q "^render: out/l71.caf: libsndfile cannot write the speaker layout of s71.wav into a CAF file" logs/layout.err ||
  fail "7.1 into CAF: no warning: $(cat logs/layout.err)"
"$pdcheck" exact out/l71.caf s71.wav 0.1 0.3 0 >/dev/null || fail "7.1 into CAF differs from the reference"
# a mask that names fewer speakers than channels: no file type keeps
# that layout, so no .wav is offered for it
cp s21.wav fewmask.wav && printf '\001\000\000\000' | dd of=fewmask.wav bs=1 seek=40 conv=notrunc status=none
for t in wav caf; do
  "$render" fewmask.wav out/fewmask.$t >logs/layout.out 2>logs/layout.err || fail "few speakers into .$t: $(cat logs/layout.err)"
  grep -qx "render: out/fewmask.$t: libsndfile cannot write the speaker layout of fewmask.wav into an\? [A-Z]* file; OUT has none" \
    logs/layout.err || fail "few speakers into .$t: $(cat logs/layout.err)"
done

# AIFF and AIFF-C whose SSND chunk holds an offset before the samples,
# which Pd's [readsf~] does not skip: OUT holds what the files hold, as
# libsndfile reads them (pdcheck), for IN and for knee and cut files;
# mono and stereo, 16, 24 and 32 bits, odd and even offsets.
# with_offset SRC DST N: SRC (its SSND chunk last) with N bytes of 0x7f,
# loud as samples, between SSND's header and its samples, its offset
# field saying so; an odd chunk gets its pad byte
with_offset() {
  local src=$1 dst=$2 n=$3 at size
  be32() { local i; for i in 24 16 8 0; do printf "%b" "\\x$(printf %02x $(($1 >> i & 255)))"; done; }
  at=$(grep -obUa SSND "$src" | head -1 | cut -d: -f1)
  size=$(od -An -tu1 -j $((at + 4)) -N 4 "$src" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  [ $((at + 8 + size)) = "$(stat -c %s "$src")" ] || { fail "$src: SSND is not its last chunk"; return 1; }
  size=$((size + n))
  {
    head -c 4 "$src"; be32 $((at + size + (size & 1)))
    tail -c +9 "$src" | head -c $((at - 8))
    printf SSND; be32 $size; be32 "$n"; be32 0
    head -c "$n" /dev/zero | tr '\0' '\177'
    tail -c +$((at + 17)) "$src"
    [ $((size & 1)) = 0 ] || printf '\0'
  } >"$dst"
  cmp -s <("$tool" dump "$src") <("$tool" dump "$dst") || fail "$dst: libsndfile does not read it as $src"
}
ffmpeg_make "aevalsrc=0.9*sin(400*t):s=44100:d=0.1" o-mono16.aiff -c:a pcm_s16be
ffmpeg_make "aevalsrc=0.9*sin(400*t)|-0.5*sin(500*t):s=44100:d=0.1" o-stereo16.aiff -c:a pcm_s16be
ffmpeg_make "aevalsrc=0.9*sin(400*t):s=44100:d=0.1" o-mono32.aiff -c:a pcm_f32be
ffmpeg_make "aevalsrc=0.9*sin(400*t)|-0.5*sin(500*t):s=44100:d=0.1" o-stereo32.aiff -c:a pcm_f32be
ffmpeg_make "aevalsrc=0.3+0.2*sin(40*t):s=44100:d=0.1" o-knee.aiff -c:a pcm_s24be
ffmpeg_make "aevalsrc=0.6+0.3*sin(30*t)|-1:s=44100:d=0.1" o-cut.aiff -c:a pcm_f32be
[ "$(head -c 12 o-cut.aiff | tail -c 4)" = AIFC ] && [ "$(head -c 12 o-knee.aiff | tail -c 4)" = AIFF ] ||
  fail "ffmpeg's AIFF files are not of the kinds meant"
# IN:offset | knee | cut (file:offset, or a number)
offsets=(
  "o-mono16.aiff:1|0.1|0.3"
  "o-stereo16.aiff:4|0.2|0.9"
  "o-mono32.aiff:8|o-knee.aiff:3|0.3"
  "o-stereo32.aiff:7|o-knee.aiff:2|o-cut.aiff:5"
  "o-stereo16.aiff:0|o-knee.aiff:1|o-cut.aiff:6"
)
for r in "${offsets[@]}"; do
  args=()
  for f in ${r//|/ }; do
    case $f in
    *:0) args+=("${f%:*}") ;;
    *:*) with_offset "${f%:*}" "off${f#*:}-${f%:*}" "${f#*:}"; args+=("off${f#*:}-${f%:*}") ;;
    *) args+=("$f") ;;
    esac
  done
  o=out/offset-${args[0]%.*}.wav
  "$render" "${args[0]}" "$o" --knee "${args[1]}" --cut "${args[2]}" >logs/offset.out 2>&1 || { fail "render of ${args[*]}: $(cat logs/offset.out)"; continue; }
  "$pdcheck" exact "$o" "${args[@]}" 0 >logs/offset.txt || fail "an SSND offset (${args[*]}): OUT differs: $(tail -3 logs/offset.txt)"
done
# an offset past what Pd can be told exactly (its header size is a float)
with_offset o-mono16.aiff offbig.aiff 16777300
msg=$("$render" offbig.aiff out/offbig.wav 2>&1); rc=$?
[ "$rc" = 1 ] && [ ! -e out/offbig.wav ] &&
  grep -qx "render: offbig.aiff: an AIFF whose samples start [0-9]* bytes in, after an SSND offset, which Pd cannot be told exactly (16 MB at most)" <<<"$msg" ||
  fail "an SSND offset past 16 MB: exit $rc: $msg"
rm -f offbig.aiff

# 0 frames in, 0 frames out, with IN's channels and rate
"$pdcheck" pattern zero.wav 0 3 22050 1 || exit 1
for t in wav caf aiff; do
  "$render" zero.wav "out/zero.$t" --bits 24 >logs/zero.out 2>&1 || fail "0 frames into .$t: $(cat logs/zero.out)"
  [ "$("$tool" info "out/zero.$t")" = "3 0 22050" ] || fail "0 frames into .$t: $("$tool" info "out/zero.$t")"
done

# A float AIFF of a few frames holds exactly them (libsndfile claims 24
# bytes' worth of samples, with zeros or a second SSND chunk after them)
for n in 0 1 2 3 5; do
  "$pdcheck" pattern "few$n.wav" "$n" 1 44100 2 || exit 1
  "$render" "few$n.wav" "out/few$n.aiff" >logs/few.out 2>&1 || fail "$n frames into a float AIFF: $(cat logs/few.out)"
  [ "$("$tool" info "out/few$n.aiff")" = "1 $n 44100" ] || fail "$n frames into a float AIFF: $("$tool" info "out/few$n.aiff")"
  [ "$n" = 0 ] || "$pdcheck" exact "out/few$n.aiff" "few$n.wav" 0.1 0.3 0 >/dev/null || fail "few$n.aiff differs from the reference"
done

# A symbolic link as OUT is written through: it stays, its target gets the result.
printf 'old' > out/target.wav && ln -s target.wav out/link.wav
"$render" in.wav out/link.wav >logs/link.out 2>&1 || fail "render through a link: $(cat logs/link.out)"
[ -L out/link.wav ] && [ "$(readlink out/link.wav)" = target.wav ] || fail "the link OUT was replaced"
"$pdcheck" exact out/target.wav in.wav 0.1 0.3 0 >/dev/null || fail "the link's target does not hold the render"
[ -z "$(find out -name '.*')" ] || fail "a render left $(find out -name '.*')"
# a link to another container: OUT's own name decides, for the data and the summary
printf 'old' > out/other.aiff && ln -s other.aiff out/other-link.wav
"$render" in.wav out/other-link.wav --bits 16 >logs/other.out 2>&1 || fail "render through a link to an AIFF: $(cat logs/other.out)"
[ "$(head -c 4 out/other.aiff)" = RIFF ] && grep -q "16-bit WAV" logs/other.out ||
  fail "a .wav link to an .aiff: $(head -c 12 out/other.aiff | od -An -c | head -1), $(cat logs/other.out)"
# a name as long as a folder allows (255 bytes)
long=$(printf 'n%.0s' $(seq 251)).wav
"$render" in.wav "out/$long" >logs/long-name.out 2>&1 && "$pdcheck" exact "out/$long" in.wav 0.1 0.3 0 >/dev/null ||
  fail "a 255-byte OUT name: $(cat logs/long-name.out)"
# a ':' in the build's path, which Pd's -path would split
mkdir "bu:ild" && cp "$build/velkor-render" "$build/velkor~.pd_linux" "bu:ild/"
VELKOR_BUILD_DIR=$work/bu:ild "$render" in.wav out/colon.wav >logs/colon.out 2>&1 &&
  "$pdcheck" exact out/colon.wav in.wav 0.1 0.3 0 >/dev/null || fail "a ':' in the build's path: $(cat logs/colon.out)"
msg=$(VELKOR_NO_BUILD='' VELKOR_BUILD_DIR=$work/new:build "$render" in.wav out/x.wav 2>&1); rc=$?
[ "$rc" = 1 ] && grep -q "^render: $work/new:build: a ':' in the path" <<<"$msg" && [ ! -e new:build ] ||
  fail "a ':' in a build's path to make: exit $rc: $msg"

# A folder and a file whose names Pd's messages would split or expand
odd='odd dir $1;x,y {z}'
mkdir "$odd" && cp knee.wav "$odd/knee file.wav"
"$render" in.wav "$odd/out put.caf" --knee "$odd/knee file.wav" --cut cut.wav >logs/odd.out 2>&1 &&
  "$pdcheck" exact "$odd/out put.caf" in.wav knee.wav cut.wav 0 >/dev/null || fail "render into '$odd': $(cat logs/odd.out)"
# the output gets the mode any new file gets
(umask 022 && "$render" in.wav out/mode.wav >/dev/null 2>&1) || fail "render for the mode"
[ "$(stat -c %a out/mode.wav)" = 644 ] || fail "output mode $(stat -c %a out/mode.wav) under umask 022"
# A relative Pd, by PD and by a relative or an empty entry of PATH: the
# render starts it in the stage folder
mkdir -p rel/bin && printf '#!/bin/sh\nexec "%s" "$@"\n' "$(command -v "${PD:-pd}")" >rel/bin/pd && chmod +x rel/bin/pd
for r in "rel|bin/pd|$PATH" "rel|pd|bin:$PATH" "rel/bin|pd|:$PATH"; do
  IFS='|' read -r dir pd path <<<"$r"
  (cd "$dir" && PD=$pd PATH=$path "$render" "$work/in.wav" "$work/out/rel.wav") >logs/rel.out 2>&1 &&
    "$pdcheck" exact out/rel.wav in.wav 0.1 0.3 0 >/dev/null || fail "PD=$pd in $dir, PATH=${path%%:*}...: $(cat logs/rel.out)"
  rm -f out/rel.wav
done
# Standard input, output or error closed: the files the render opens must
# not take their places, which Pd's are given
# (the program itself: scripts/render's bash fills a closed one with its own)
"$build/velkor-render" in.wav out/closed0.wav --knee knee.wav <&- >/dev/null 2>&1; rc0=$?
"$build/velkor-render" in.wav out/closed1.wav --knee knee.wav --cut cut.wav >&- 2>/dev/null; rc1=$?
"$build/velkor-render" in.wav out/closed2.wav --knee knee.wav --cut cut.wav 2>&- >/dev/null; rc2=$?
for fd in 0 1 2; do
  rc=rc$fd
  [ "${!rc}" = 0 ] || { fail "descriptor $fd closed: exit ${!rc}"; continue; }
  k=knee.wav c=cut.wav
  [ "$fd" != 0 ] || c=0.3
  "$pdcheck" exact "out/closed$fd.wav" in.wav "$k" "$c" 0 >/dev/null || fail "descriptor $fd closed: OUT differs"
done
# OUT keeps the mode of the file it replaces (in place and converted); a
# file nobody may write is refused (as above)
for r in "m600.wav|600|" "m640.aiff|640|--bits 16"; do
  IFS='|' read -r name mode opts <<<"$r"
  printf 'old' >"out/$name" && chmod "$mode" "out/$name"
  # shellcheck disable=SC2086
  "$render" in.wav "out/$name" $opts >logs/mode.out 2>&1 || fail "render onto a file of mode $mode: $(cat logs/mode.out)"
  [ "$(stat -c %a "out/$name")" = "$mode" ] || fail "OUT of mode $mode becomes $(stat -c %a "out/$name")"
done
# Another user's file in a sticky folder (/tmp) cannot be replaced: refused
# before Pd runs, not after the whole render (root may replace it, so a
# user who may not is needed)
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups test -r in.wav -a -x "$build/velkor-render"; then
  mkdir -m 1777 sticky && printf 'old' >sticky/theirs.wav && chmod 666 sticky/theirs.wav
  msg=$(PD=false setpriv --reuid=65534 --regid=65534 --clear-groups "$render" in.wav sticky/theirs.wav 2>&1); rc=$?
  [ "$rc" = 1 ] && grep -qx "render: sticky/theirs.wav: another user's file in a sticky folder, which only its owner may replace" <<<"$msg" &&
    [ "$(cat sticky/theirs.wav)" = old ] && [ "$(ls -A sticky)" = theirs.wav ] || fail "another user's file in a sticky folder: exit $rc: $msg"
else
  echo "note: not root, or no user 65534 to run as: the sticky folder's case did not run"
fi
# no input: the built-in sweep
"$render" out/sweep.wav --knee 0.25 --cut 0.5 >logs/sweep.out 2>&1 || fail "render of the sweep: $(cat logs/sweep.out)"
"$tool" sweep sweep-in.wav && "$pdcheck" exact out/sweep.wav sweep-in.wav 0.25 0.5 0 >/dev/null || fail "sweep differs"

# On a terminal: one line redrawn in place, percent and times, then the summary.
if command -v script >/dev/null; then
  "$pdcheck" pattern long.wav 2880000 2 48000 5 || exit 1   # a minute of stereo
  script -qec "'$render' long.wav out/tty.wav" /dev/null >logs/tty.txt 2>&1 || fail "render on a terminal: $(cat logs/tty.txt)"
  grep -q $'\r'"render: *[0-9]*%  [0-9]*s elapsed, " logs/tty.txt || fail "no progress line on a terminal: $(cat -v logs/tty.txt)"
  [ "$(grep -c '^render: 2880000 frames' <(tr '\r' '\n' <logs/tty.txt))" = 1 ] || fail "summary on a terminal: $(cat -v logs/tty.txt)"
  [ "$(grep -o '%' logs/tty.txt | wc -l)" -le 100 ] || fail "progress redrawn too often: $(grep -o '%' logs/tty.txt | wc -l) times"
else
  fail "no 'script' (bsdutils) to run the render on a terminal"
fi

# Interrupted or failing part-way.  Pd is held still (SIGSTOP) by a wrapper
# once it has begun the output, so the moment is certain; then every process
# the render started must end, no output and no temporary file stay, and
# the exit must tell what happened.
"$pdcheck" pattern mid.wav 5760000 2 48000 6 || exit 1     # two minutes of stereo
cat > held-pd <<END
#!/usr/bin/env bash
"${PD:-pd}" "\$@" &
pid=\$!
while kill -0 \$pid 2>/dev/null; do
  for f in "\$HELD_DIR"/.*/*.wav; do
    if [ -f "\$f" ] && [ "\$(stat -c %s "\$f")" -gt 1000000 ]; then
      kill -STOP \$pid; echo \$pid > "\$HELD_DIR.pid"; wait \$pid; exit
    fi
  done
done
wait \$pid
END
chmod +x held-pd
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }
# held DIR [IN]: the render of IN (mid.wav) into DIR/out.wav in the
# background, its process in rpid, Pd's in pd_pid once Pd holds still
held() {
  mkdir -p "$1"
  set -m  # a process group of its own, and SIGINT not ignored as in a plain background job
  HELD_DIR=$work/$1 PD=$work/held-pd "$render" "${2:-mid.wav}" "$1/out.wav" >logs/held.out 2>&1 &
  rpid=$!
  set +m
  for _ in $(seq 400); do [ -s "$1.pid" ] && break; sleep 0.05; done
  pd_pid=$(cat "$1.pid" 2>/dev/null)
}
# ended NAME EXIT MESSAGE DIR PIDS...: how it ended, and that nothing is left
ended() {
  local name=$1 want=$2 msg=$3 dir=$4 rc p
  shift 4
  wait "$rpid"; rc=$?
  [ "$rc" -eq "$want" ] || fail "$name: exit $rc, expected $want: $(cat logs/held.out)"
  [ -z "$msg" ] || grep -qF -- "$msg" logs/held.out || fail "$name: no '$msg' in: $(cat logs/held.out)"
  sleep 0.1
  for p in "$@"; do  # a zombie has ended, only its new parent has not yet seen it
    case $(ps -o stat= -p "$p") in
    '' | Z*) ;;
    *) fail "$name: process $p ($(ps -o args= -p "$p")) left"; kill -KILL "$p" ;;
    esac
  done
  [ -z "$(ls -A "$dir" 2>/dev/null)" ] || fail "$name: left $(ls -A "$dir")"
}
for sig in INT:130 TERM:143 HUP:129 XCPU:152; do
  held "sig-${sig%:*}"
  [ -n "$pd_pid" ] || { fail "SIG${sig%:*}: Pd was never held"; wait "$rpid"; continue; }
  pids=$(descendants "$rpid")
  kill -"${sig%:*}" "$rpid"
  sleep 0.2
  kill -CONT "$pd_pid" 2>/dev/null
  # shellcheck disable=SC2086
  ended "SIG${sig%:*}" "${sig#*:}" "" "sig-${sig%:*}" $pids
done
# the output's folder removed while Pd writes
held gone
if [ -n "$pd_pid" ]; then
  pids=$(descendants "$rpid")
  rm -rf gone
  kill -CONT "$pd_pid"
  # shellcheck disable=SC2086
  ended "folder gone" 1 "gone/out.wav: its folder went away" gone $pids
else
  fail "folder gone: Pd was never held"; wait "$rpid"
fi
# A failing write: with a file size limit every write past 1 MB fails as on
# a full disk (with SIGXFSZ ignored, write() returns EFBIG).
mkdir full
(trap '' XFSZ; ulimit -f 1024; exec "$render" mid.wav full/out.wav) >/dev/null 2>logs/full.err; rc=$?
[ "$rc" -eq 1 ] || fail "size limit: exit $rc: $(cat logs/full.err)"
grep -Eq "^render: full/out.wav: (Pd could not write its part of it|could not write all of it)" logs/full.err ||
  fail "size limit: $(cat logs/full.err)"
[ -z "$(ls -A full)" ] || fail "size limit: left $(ls -A full)"
# and with SIGXFSZ at its default: the render ignores it itself, in Pd
# too, so the write fails and says so; the sweep is the render's own write
# (limit in KB | arguments | the message)
for r in "1024|mid.wav full/out.wav|(Pd could not write its part of it|could not write all of it)" \
  "1024|mid.wav full/out.wav --bits 16|(Pd could not write its part of it|could not write all of it)" \
  "256|full/out.wav|cannot write the built-in sweep beside it \(File too large\)"; do
  IFS='|' read -r limit args want <<<"$r"
  # shellcheck disable=SC2086
  (ulimit -f "$limit"; exec env --default-signal=XFSZ "$render" $args) >/dev/null 2>logs/full.err; rc=$?
  [ "$rc" -eq 1 ] && grep -Eq "^render: full/out.wav: $want" logs/full.err ||
    fail "size limit, SIGXFSZ at its default ($args): exit $rc: $(cat logs/full.err)"
  [ -z "$(ls -A full)" ] || fail "size limit, SIGXFSZ at its default ($args): left $(ls -A full)"
done
# Out of memory (ulimit -v) is named as such, not blamed on velkor~ or on
# the disk: a limit where Pd cannot make [writesf~]'s buffer, and one
# where it cannot start [writesf~]'s thread
"$pdcheck" pattern big.wav 2000000 8 48000 6 || exit 1
memory=0
for v in 20000 30000; do
  (ulimit -v $v; exec "$build/velkor-render" big.wav full/big.wav) >/dev/null 2>logs/memory.err; rc=$?
  if [ "$rc" = 0 ]; then
    "$pdcheck" exact full/big.wav big.wav 0.1 0.3 0 >/dev/null || fail "ulimit -v $v: OUT differs"
    rm -f full/big.wav
  elif grep -q "memory" <(tail -1 logs/memory.err); then
    memory=$((memory + 1))
  else
    fail "ulimit -v $v: exit $rc: $(tail -1 logs/memory.err)"
  fi
  [ -z "$(ls -A full)" ] || fail "ulimit -v $v: left $(ls -A full)"
done
[ "$memory" -gt 0 ] || echo "note: Pd ran out of memory under no ulimit -v tried here"
# A disk too small for the output is refused before Pd runs; one that holds
# it (and what Pd writes beside it) is not, however small.
mkdir small
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=600k velkor-test "$work/small" 2>logs/mount.err; then
  mounted=1  # unmounted even if this test ends early
  "$render" mid.wav small/out.wav >/dev/null 2>logs/small.err; rc=$?
  [ "$rc" -eq 1 ] && grep -Eq "^render: small/out.wav: needs [0-9]+ bytes while it renders \(OUT itself 46080[0-9]*,.*, but its disk has [0-9]+ bytes free" logs/small.err ||
    fail "small disk: exit $rc: $(cat logs/small.err)"
  [ -z "$(ls -A small)" ] || fail "small disk: left $(ls -A small)"
  "$pdcheck" pattern fits.wav 4500 2 44100 8 || exit 1   # 18 KB as 16-bit stereo
  "$render" fits.wav small/fits.wav --bits 16 >/dev/null 2>logs/small.err || fail "18 KB onto 600 KB: $(cat logs/small.err)"
  [ "$(ls -A small)" = fits.wav ] || fail "small disk: $(ls -A small)"
  umount "$work/small" || fail "cannot unmount $work/small"
  # the built-in sweep, made in the stage folder, is counted too
  mount -t tmpfs -o size=1m velkor-test "$work/small" || fail "cannot mount 1 MB on $work/small"
  "$render" small/sweep.wav >/dev/null 2>logs/small.err; rc=$?
  [ "$rc" -eq 1 ] && grep -Eq "^render: small/sweep.wav: needs [0-9]+ bytes while it renders \(.* and the built-in sweep\), but its disk has" logs/small.err ||
    fail "the sweep onto 1 MB: exit $rc: $(cat logs/small.err)"
  [ -z "$(ls -A small)" ] || fail "the sweep onto 1 MB: left $(ls -A small)"
  umount "$work/small" || fail "cannot unmount $work/small"
else
  echo "note: no tmpfs to mount here ($(cat logs/mount.err 2>/dev/null)); the small-disk cases did not run"
fi
# Pd held still for longer than a write is given (10 s) is waited for,
# not taken for a full disk.
held paused
if [ -n "$pd_pid" ]; then
  sleep 11
  kill -CONT "$pd_pid"
  wait "$rpid" || fail "Pd held for 11 s: $(cat logs/held.out)"
  "$pdcheck" exact paused/out.wav mid.wav 0.1 0.3 0 >/dev/null || fail "Pd held for 11 s: OUT differs from the reference"
else
  fail "paused: Pd was never held"; wait "$rpid"
fi
# An input cut short while Pd reads it fails, naming it, and leaves nothing.
cp mid.wav cut-in.wav
held cut cut-in.wav
if [ -n "$pd_pid" ]; then
  pids=$(descendants "$rpid")
  truncate -s 2000000 cut-in.wav
  kill -CONT "$pd_pid"
  ended "input cut short" 1 "cut-in.wav: cut short while the render read it ($(stat -c %s mid.wav) bytes, now 2000000)" cut $pids
else
  fail "input cut short: Pd was never held"; wait "$rpid"
fi
# IN swapped for another file after the checks, before Pd opens it: Pd
# reads the file the render checked.
cat > swap-pd <<END
#!/usr/bin/env bash
cp "$work/special.wav" "$work/swap.new" && mv "$work/swap.new" "$work/swap.wav"
exec "${PD:-pd}" "\$@"
END
chmod +x swap-pd && cp in.wav swap.wav
PD=$work/swap-pd "$render" swap.wav out/swap.wav >logs/swap.out 2>&1 || fail "IN swapped: $(cat logs/swap.out)"
"$pdcheck" exact out/swap.wav in.wav 0.1 0.3 0 >/dev/null || fail "IN swapped before Pd opened it: Pd read the other file"

# The render stopped (SIGSTOP) while Pd waits for its credit: Pd sleeps,
# and once the render is killed (SIGKILL) Pd ends too; the folder the
# killed render left is removed by the next render beside it.
mkdir killed
PD=$work/stop-pd "$render" mid.wav killed/out.wav >logs/killed.out 2>&1 &
rpid=$!
for _ in $(seq 100); do [ "$(ps -o stat= -p "$rpid")" = T ] && break; sleep 0.05; done
sleep 1
pd_pid=$(ps -o pid= --ppid "$rpid" | tr -d ' ')
if [ -n "$pd_pid" ]; then
  ticks() { awk '{ print $14 + $15 }' "/proc/$pd_pid/stat"; }
  t0=$(ticks); sleep 1; t1=$(ticks)
  # clock ticks are 1/100 s: a spinning Pd takes about 100 in that second
  [ $((t1 - t0)) -le 20 ] || fail "Pd waiting for credit is not asleep: $((t1 - t0)) ticks of CPU in a second"
  kill -KILL "$rpid"
  for _ in $(seq 40); do kill -0 "$pd_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pd_pid" 2>/dev/null && [ "$(ps -o stat= -p "$pd_pid" | cut -c1)" != Z ]; then
    fail "Pd ($pd_pid) outlives the render killed"; kill -KILL "$pd_pid"
  fi
  [ -n "$(ls -A killed)" ] || fail "the killed render left no folder to remove"
  "$render" in.wav killed/next.wav >logs/next.out 2>&1 || fail "a render beside a killed one: $(cat logs/next.out)"
  [ "$(ls -A killed)" = next.wav ] || fail "the folder of a killed render stays: $(ls -A killed)"
else
  fail "killed: no Pd under the stopped render"; kill -KILL "$rpid"
fi
wait "$rpid" 2>/dev/null

# A closed stderr (a warning into a pipe whose reader is gone): the render
# cleans up, then exits as SIGPIPE has it.
mkdir piped
{ sleep 0.3; "$render" s71.wav piped/out.aiff; } 2>&1 >/dev/null | true
rc=${PIPESTATUS[0]}
[ "$rc" = 141 ] || fail "stderr a closed pipe: exit $rc"
[ -z "$(ls -A piped)" ] || fail "stderr a closed pipe: left $(ls -A piped)"
echo "checked interrupts, a folder gone and a full disk"

# the render stopped at the start, resumed once past Pd's time limit
while [ $((SECONDS - resumed_at)) -lt 62 ]; do sleep 1; done
kill -CONT "$resumed_pid"
wait "$resumed_pid" || fail "the render stopped for 62 s, then resumed: $(cat logs/resumed.out)"
"$pdcheck" exact resumed/out.wav in.wav 0.1 0.3 0 >/dev/null || fail "the render stopped for 62 s: OUT differs from the reference"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "render: all checks passed"
