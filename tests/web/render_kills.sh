#!/usr/bin/env bash
# scripts/web render ended every way it can be leaves nothing behind: the
# render itself by TERM, INT, HUP or KILL, its driver by KILL or TERM, its
# browser by KILL or TERM, each three times at a random point of
# the render (drawn from the time one whole render takes), each with a
# TMPDIR of its own.  After each: the render's exit is the signal's (or a
# failure that names the driver, or 0 where the render was done first),
# TMPDIR is empty (no profile, none of Chromium's folders), no process
# that came from it is left, and OUT's folder holds no part of OUT, nor a
# stage folder but that of a KILLed render (which the next render removes).
# The TMPDIRs are short (Chromium's socket path must fit in 107 bytes);
# the whole render that sets the span runs in a longer one, too long for
# Chromium's folders to lie in the driver's, and leaves nothing either.
# The seed is printed; VELKOR_TEST_SEED gives it back.
#   render_kills.sh ROOT PDCHECK WORK
set -euo pipefail
root=$1 pdcheck=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
build=$(cd "$(dirname "$pdcheck")/.." && pwd)
export VELKOR_BUILD_DIR=$build VELKOR_NO_BUILD=1
"$pdcheck" pattern "$work/in.wav" 2200001 3 48000 29
ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }
fail=0

short=$(mktemp -d /tmp/vk.XXXXXX)
trap 'rm -rf "$short"' EXIT
# one whole render: the span the kill points are drawn from
longer=$short/a-tmpdir-of-forty-characters-and-more
mkdir "$longer"
t0=$(ms)
TMPDIR=$longer "$root/scripts/web" render "$work/in.wav" "$work/whole.wav" >"$work/whole.log" 2>&1 ||
  { cat "$work/whole.log"; echo "FAIL: a whole render failed"; exit 1; }
span=$(($(ms) - t0))
[ -z "$(ls -A "$longer")" ] || { echo "FAIL: a whole render left $(ls -A "$longer")"; fail=1; }
seed=${VELKOR_TEST_SEED:-$((RANDOM * 32768 + RANDOM))}
RANDOM=$seed
echo "a whole render takes $span ms; seed $seed"

# the processes that came from a render with TMPDIR TMP: every one has it
# in its environment (the browser's own TMPDIR lies inside it)
left_from() {
  local p
  for p in /proc/[0-9]*; do
    grep -aqF "TMPDIR=$1" "$p/environ" 2>/dev/null && echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null)"
  done
  return 0
}

cases='render TERM
render INT
render HUP
render KILL
driver KILL
driver TERM
browser KILL
browser TERM'
i=0
for _ in 1 2 3; do
  while read -r target sig; do
    i=$((i + 1))
    tmp=$short/$i out=$work/out-$i
    mkdir "$tmp" "$out"
    (TMPDIR=$tmp exec "$root/scripts/web" render "$work/in.wav" "$out/out.wav") >"$work/log-$i" 2>&1 &
    pid=$!
    delay=$((RANDOM % span))
    victim=$pid
    if [ "$target" != render ]; then
      # the point is drawn from when the victim is there
      victim=
      for _ in $(seq 300); do
        driver=$(pgrep -P "$pid" -f "web.py engine" || true)
        case $target in
          driver) victim=$driver ;;
          browser) [ -z "$driver" ] || victim=$(pgrep -o -g "$driver" -x chromium || true) ;;
        esac
        [ -z "$victim" ] || break
        sleep 0.02
      done
      delay=$((delay / 2))
    fi
    sleep "$((delay / 1000)).$(printf %03d $((delay % 1000)))"
    [ -z "$victim" ] || kill "-$sig" "$victim" 2>/dev/null || true
    status=0
    for _ in $(seq 600); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && { echo "FAIL: $i: the render went on 30 s after $target got $sig"; kill -KILL "$pid"; }
    wait "$pid" || status=$?
    # what the driver still does once the render is gone (a KILLed render's
    # driver is ended by the parent-death signal) is given ten seconds
    for _ in $(seq 200); do
      [ -z "$(find "$tmp" -mindepth 1 -print -quit)" ] && [ -z "$(left_from "$tmp")" ] && break
      sleep 0.05
    done
    what="$i: $target got $sig after $delay ms (render's exit $status)" was=$fail fail=0
    case $target:$status in
      render:$((128 + $(kill -l "$sig"))) | *:0 | driver:1 | browser:1) ;;
      *) cat "$work/log-$i"; echo "FAIL: $what: not the exit due"; fail=1 ;;
    esac
    if [ "$status" = 1 ] && ! grep -q "^render: .*the browser's driver" "$work/log-$i"; then
      cat "$work/log-$i"; echo "FAIL: $what: the failure does not name the browser's driver"; fail=1
    fi
    if [ -n "$(find "$tmp" -mindepth 1 -print -quit)" ]; then
      echo "FAIL: $what: left in TMPDIR: $(cd "$tmp" && find . -maxdepth 2 | head -5 | paste -sd' ')"; fail=1
    fi
    procs=$(left_from "$tmp")
    if [ -n "$procs" ]; then
      echo "FAIL: $what: left running: $(echo "$procs" | paste -sd,)"; fail=1
      echo "$procs" | while read -r p _; do kill -KILL "$p" 2>/dev/null || true; done
    fi
    kept=$(cd "$out" && ls -A)
    [ "$target:$sig" != render:KILL ] || kept=$(echo "$kept" | grep -v '^\.velkor-render\.' || true)
    if [ "$status" = 0 ] && [ "$kept" != out.wav ] || [ "$status" != 0 ] && [ -n "$kept" ]; then
      echo "FAIL: $what: OUT's folder holds '$kept'"; fail=1
    fi
    [ "$fail" = 1 ] || echo "$what: nothing left"
    fail=$((fail | was))
  done <<<"$cases"
done
exit $fail
