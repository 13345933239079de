#!/usr/bin/env bash
# Churn in the real Pd: writes a random but seeded message list (churn.txt)
# that creates, connects, feeds and deletes velkor~ objects with DSP on and
# rebuilds the chain again and again, plays it with tests/pd/churn.pd, and
# checks the outcome: exit 0 (the list's last line), every object with
# usable arguments created, exactly those with a symbol as knee or cut refused,
# a fresh object after all that still shaping (churn-check: 0.6), and the
# preloaded watcher's figures (no allocation inside a kernel).  With
# "valgrind" the run is under memcheck and any error or definite leak fails
# it (Pd itself has none here); the log's summary tells which ones went
# through the module.
# PD is Pd's executable, or host:NAME for a Pd run by scripts/host-pd.  A
# WATCH_SO of "-" runs without the watcher (a Pd that is no Linux process,
# as under Wine, cannot preload it): its figures are then not checked.
#   churn.sh PD MODULE_DIR WATCH_SO|- WORKDIR ROUNDS SEED [valgrind]
# VELKOR_TIMEOUT_SCALE multiplies the time limit (for emulated hosts).
set -euo pipefail
pd=$1 module_dir=$2 watch=$3 work=$4 rounds=$5 seed=$6 mode=${7:-plain}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pd-command.inc
. "$here/pd-command.inc"
pd_command "$pd"
if [ "$mode" = valgrind ] && { [ "$watch" = - ] || [[ $pd == host:* ]]; }; then
  echo "churn.sh: valgrind needs a native Pd and the watcher" >&2
  exit 2
fi
rm -rf "$work"
mkdir -p "$work"
cp "$here/churn.pd" "$work/"

# objects 0-6 of each round are fixed; velkor~ objects follow from 7
awk -v rounds="$rounds" -v seed="$seed" -v counts="$work/expected" '
function r(n) { return int(rand() * n) }
function value(   k) {
  k = r(14)
  if (k == 0) return "1e39"; if (k == 1) return "-1e39"; if (k == 2) return "-0"
  if (k == 3) return "3e38"; if (k == 4) return "1e-40"; if (k == 5) return "1e-30"
  if (k == 6) return "0";    if (k == 7) return "70000"
  return sprintf("%.4g", rand() * 3 - 1)
}
BEGIN {
  srand(seed); made = 0; refused = 0
  print "pd dsp 1;"
  for (round = 0; round < rounds; round++) {
    print "0 pd-churn clear;"
    print "pd-churn obj 10 10 noise~;";   print "pd-churn obj 10 40 r churn-k;"
    print "pd-churn obj 10 70 r churn-c;"; print "pd-churn obj 10 100 r churn-m;"
    print "pd-churn obj 10 130 osc~ 7;";  print "pd-churn obj 10 160 env~ 256;"
    print "pd-churn obj 10 190 r churn-f;"
    m = 4 + r(24); prev = -1
    for (i = 7; i < 7 + m; i++) {
      nargs = r(5); args = ""
      for (a = 0; a < nargs; a++) args = args " " value()
      # a symbol among the first two arguments is refused by Pd; later
      # arguments, of any type, it drops
      sym = r(25) == 0
      if (sym) args = args " knee"
      bad = sym && nargs < 2
      printf "pd-churn obj %d %d velkor~%s;\n", 100 + 40 * (i % 10), 20 * i, args
      if (bad) { refused++; continue }
      made++
      src = r(3)
      if (src == 0) print "pd-churn connect 0 0 " i " 0;"
      else if (src == 1 && prev >= 0) print "pd-churn connect " prev " 0 " i " 0;"
      else print "pd-churn connect 6 0 " i " 0;"
      print "pd-churn connect 3 0 " i " 0;"
      k = r(3)
      if (k == 0) print "pd-churn connect 4 0 " i " 1;"; else if (k == 1) print "pd-churn connect 1 0 " i " 1;"
      c = r(3)
      if (c == 0) print "pd-churn connect 0 0 " i " 2;"; else if (c == 1) print "pd-churn connect 2 0 " i " 2;"
      print "pd-churn connect " i " 0 5 0;"
      prev = i
    }
    for (s = 0; s < 8; s++) {
      printf "%d churn-k %s;\nchurn-c %s;\nchurn-f %s;\n", 1 + r(4), value(), value(), value()
      if (r(2)) printf "churn-m mute %s;\n", r(3) ? value() : "0"
      if (r(6) == 0) print "pd dsp 0;\npd dsp 1;"
    }
  }
  # one more object, on its own after all the churn, must still shape:
  # 0.5 with knee 0.1 and cut 0.3 is 0.6
  print "0 pd-churn clear;"
  print "pd-churn obj 10 10 sig~ 0.5;"; print "pd-churn obj 100 10 sig~ 0.1;"
  print "pd-churn obj 190 10 sig~ 0.3;"; print "pd-churn obj 10 40 velkor~;"
  print "pd-churn obj 10 70 snapshot~;"; print "pd-churn obj 10 100 print churn-check;"
  print "pd-churn obj 100 70 r churn-probe;"
  print "pd-churn connect 0 0 3 0;"; print "pd-churn connect 1 0 3 1;"
  print "pd-churn connect 2 0 3 2;"; print "pd-churn connect 3 0 4 0;"
  print "pd-churn connect 4 0 5 0;"; print "pd-churn connect 6 0 4 0;"
  made++
  print "5 churn-probe bang;"
  print "5 pd quit 0;"
  print made, refused > counts
}' > "$work/churn.txt"
read -r made refused < "$work/expected"

pd_wrap=()
if [ "$mode" = valgrind ]; then
  pd_wrap=(valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite
           --errors-for-leak-kinds=definite --num-callers=30 --log-file="$work/valgrind.log")
fi
# LD_PRELOAD splits at spaces, LD_LIBRARY_PATH only at colons: preload the
# watcher by its bare name and let the loader find it in its folder
pd_env=()
if [ "$watch" != - ]; then
  case $watch in *:*) echo "FAIL: the watcher's path holds a colon: $watch"; exit 1 ;; esac
  pd_env=(env VELKOR_WATCH_OUT="$work/watch.txt" LD_PRELOAD="$(basename "$watch")"
          LD_LIBRARY_PATH="$(dirname "$watch")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
fi
# exactly the objects with a symbol as knee or cut are refused
pd_refusals=$refused
failure=
pd_search "$module_dir"
run_pd "$work" 1200 -batch -nrt -noprefs "${search[@]}" -noaudio -nomidi -open churn.pd ||
  failure=$pd_failure

fail() { echo "FAIL: $*"; tail -20 "$work/pd.log"; exit 1; }
figure() { sed -n "s/^$1 //p" "$work/watch.txt"; }
couldnt=$(grep -c "couldn't create" "$work/pd.log" || true)
if [ "$watch" = - ]; then
  echo "churn (unwatched): $couldnt refused for a symbol as knee or cut ($refused expected)"
  [ -z "$failure" ] || fail "$failure"
  grep -qx 'churn-check: 0.6' "$work/pd.log" || fail "no 'churn-check: 0.6' from the object made after the churn"
  echo "churn (unwatched): passed"
  exit 0
fi
[ -s "$work/watch.txt" ] || fail "the watcher wrote no figures (${failure:-status 0})"
echo "churn ($mode): $(figure instances) instances created ($made expected), $couldnt refused for a symbol as knee or cut ($refused expected)"
# valgrind replaces the allocator wholesale, so the watcher's counter sees
# nothing there: allocations are counted in the plain run only
if [ "$mode" = valgrind ]; then
  allocs="allocations not counted under valgrind"
else
  allocs="$(figure kernel_allocations) allocations and $(figure kernel_frees) frees inside kernels"
fi
echo "churn ($mode): $(figure dsp_calls) dsp calls, $(figure blocks) blocks ($(figure samples) samples) processed, $allocs"
if [ "$mode" = valgrind ]; then
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$work/valgrind.log" | tail -1)
  lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$work/valgrind.log" | tr -d , | tail -1)
  # an error or loss record is a paragraph of the log; it is ours if its
  # stack goes through the module
  ours=$(awk 'BEGIN { RS = "==[0-9]+== \n" } /velkor/ && /(Invalid|uninitialised|Mismatched|overlap|definitely lost|Syscall)/ { n++ } END { print n + 0 }' "$work/valgrind.log")
  ours_lost=$(awk 'BEGIN { RS = "==[0-9]+== \n" } /velkor/ && /definitely lost/ { match($0, /[0-9,]+ bytes/); s = substr($0, RSTART, RLENGTH); gsub(/[, a-z]/, "", s); n += s } END { print n + 0 }' "$work/valgrind.log")
  echo "churn (valgrind): ${errors:-?} errors in all, ${lost:-0} bytes definitely lost in all; in the module: $ours errors, $ours_lost bytes definitely lost"
  [ "$ours" -eq 0 ] || fail "memcheck found errors in velkor~ (see $work/valgrind.log)"
  [ "$ours_lost" -eq 0 ] || fail "memcheck found memory lost by velkor~"
fi
[ -z "$failure" ] || fail "$failure"
[ "$(figure instances)" -eq "$made" ] || fail "instances created differ from the list"
[ "$(figure blocks)" -gt 0 ] || fail "no kernel ran"
grep -qx 'churn-check: 0.6' "$work/pd.log" || fail "no 'churn-check: 0.6' from the object made after the churn"
if [ "$mode" != valgrind ]; then
  [ "$(figure kernel_allocations)" -eq 0 ] || fail "a kernel allocated memory"
  [ "$(figure kernel_frees)" -eq 0 ] || fail "a kernel freed memory"
fi
echo "churn ($mode): passed"
