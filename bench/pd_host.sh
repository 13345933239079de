#!/usr/bin/env bash
# Cost per sample of velkor~ inside the real Pd, beside vanilla objects and
# our two floor objects (bench/floors.cpp), all measured together in one Pd process:
# each case is a [switch~]ed subpatch with N copies of one object fed by its
# own sources ([noise~], and [sig~] or [osc~] for knee and cut, or floats
# given as arguments); a [qlist] switches the cases on one at a time, in
# rounds, for a fixed logical time each, and [velkor_cputime]
# (bench/floors.cpp) takes the process CPU time of each window to the
# microsecond; Pd's own [cputime] counts in 10 ms ticks, a few percent of a
# window.  A case's time in one process is its least window over the
# rounds (what other work on the machine adds is never negative); the same
# patch runs in a few Pd processes, as one process's figures stay a few
# percent off another's (where its buffers and stack fall), and the case's
# time is the median of theirs.  Its cost is that, less the same for the
# subpatch with the sources alone, divided by the samples its objects
# processed.  Pd runs `-batch -nrt` on one pinned core.
# Two tables: the 64-sample block against the floors and the goals there,
# then every block size from 1 to 64 ([switch~ N]) beside [clip~] and [*~],
# per sample and per call.
#   pd_host.sh MODULE_DIR FLOORS_DIR [WORKDIR]
# Environment: VELKOR_BENCH_N (400), VELKOR_BENCH_SECONDS (logical seconds
# a window, 30), VELKOR_BENCH_BLOCK_N (instances at every block size, 300),
# VELKOR_BENCH_BLOCK_SECONDS (logical seconds a window at N = 1, 1; a
# block of N gets sqrt(N) times that, as it costs less a sample),
# VELKOR_BENCH_ROUNDS (5), VELKOR_BENCH_PROCESSES (5), VELKOR_BENCH_CPU
# (core to pin, the last one), PD (pd).
set -euo pipefail
module_dir=$(cd "$1" && pwd)
floors_dir=$(cd "$2" && pwd)
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
pd=${PD:-pd}
n=${VELKOR_BENCH_N:-400}
seconds=${VELKOR_BENCH_SECONDS:-30}
block_n=${VELKOR_BENCH_BLOCK_N:-300}
block_seconds=${VELKOR_BENCH_BLOCK_SECONDS:-1}
rounds=${VELKOR_BENCH_ROUNDS:-5}
processes=${VELKOR_BENCH_PROCESSES:-5}
cpu=${VELKOR_BENCH_CPU:-$(( $(nproc) - 1 ))}
sr=44100
blocks=(1 2 4 8 16 32 64)
[ -e "$module_dir/velkor~.pd_linux" ] || { echo "no velkor~.pd_linux in $module_dir" >&2; exit 1; }
[ -e "$floors_dir/velkor_floors.pd_linux" ] || { echo "no velkor_floors.pd_linux in $floors_dir" >&2; exit 1; }

# The transfer in [expr~], for comparison: knee $v2, cut $v3.
expr_body='if(abs(\$v1) < \$v2 \, \$v1 \, (\$v2 + (abs(\$v1) - \$v2) * (\$v3 - \$v2)) * if(\$v3 > 0.000001 \, 1 / \$v3 \, 1) * if(\$v1 > 0 \, 1 \, -1))'

# The floors of the widest unit this CPU has: AVX-512 only where it has
# AVX-512F
avx512=0
grep -q '^flags.* avx512f' /proc/cpuinfo && avx512=1
line_floor=velkor_floor_line~ div_floor=velkor_floor_div~
[ "$avx512" = 1 ] && line_floor=velkor_floor_line512~ div_floor=velkor_floor_div512~

# name params block ms count object: params says what feeds knee and cut:
# "constant" one [sig~] pair shared (0.1, 0.3), "varying" per sample
# ([osc~]: knee 0.1 +- 0.05, cut 0.3 +- 0.1), "floats" nothing (the
# object's arguments; [clip~] and [*~] take the input alone); "empty" has
# the sources alone.  First the 64-sample cases, then each block size.
ms=$(( seconds * 1000 ))
cases=(
  "empty constant 64 $ms 0 -"
  "velkor~ constant 64 $ms $n velkor~"
  "clip~ constant 64 $ms $n clip~ -0.5 0.5"
  "floor_line constant 64 $ms $n velkor_floor_line~"
  "floor_sum constant 64 $ms $n velkor_floor_sum~"
  "expr~ constant 64 $ms $(( n / 10 )) expr~ $expr_body"
  "empty varying 64 $ms 0 -"
  "velkor~ varying 64 $ms $n velkor~"
  "floor_div varying 64 $ms $n velkor_floor_div~"
  "floor_sum varying 64 $ms $n velkor_floor_sum~"
  "expr~ varying 64 $ms $(( n / 10 )) expr~ $expr_body"
)
if [ "$avx512" = 1 ]; then
  cases+=("floor_line512 constant 64 $ms $n velkor_floor_line512~"
          "floor_div512 varying 64 $ms $n velkor_floor_div512~")
fi
first_block_case=${#cases[@]}
for b in "${blocks[@]}"; do
  bms=$(awk -v s="$block_seconds" -v b="$b" 'BEGIN { printf "%d", s * 1000 * sqrt(b) }')
  cases+=(
    "empty varying $b $bms 0 -"
    "velkor~ varying $b $bms $block_n velkor~"
    "floor_div varying $b $bms $block_n $div_floor"
    "empty constant $b $bms 0 -"
    "velkor~ constant $b $bms $block_n velkor~"
    "floor_line constant $b $bms $block_n $line_floor"
    "empty floats $b $bms 0 -"
    "velkor~ floats $b $bms $block_n velkor~ 0.1 0.3"
    "clip~ floats $b $bms $block_n clip~ -0.5 0.5"
    "*~ floats $b $bms $block_n *~ 0.5"
  )
done

# subpatch ID PARAMS BLOCK COUNT OBJECT...: objects 0-12 are the sources
# and the control (the knee and cut sources as plain [f] where PARAMS is
# floats), then COUNT copies of OBJECT with input, knee and cut on inlets
# 0, 1 and 2 (as far as it has them and they are fed)
subpatch() {
  local id=$1 params=$2 block=$3 count=$4 obj=$5 i inlets=3
  case ${obj%% *} in clip~ | "*~") inlets=1 ;; esac
  [ "$params" = floats ] && inlets=1
  echo "#N canvas 0 0 400 300 case$id 0;"
  echo "#X obj 10 10 noise~;"
  case $params in
    constant) printf '#X obj %s;\n' "100 10 sig~ 0.1" "200 10 sig~ 0.3" ;;
    varying) printf '#X obj %s;\n' "100 10 osc~ 3" "200 10 osc~ 5" ;;
    floats) printf '#X obj %s;\n' "100 10 f" "200 10 f" ;;
  esac
  if [ "$params" = floats ]; then
    printf '#X obj %s;\n' "100 40 f" "200 40 f" "100 70 f" "200 70 f"
  else
    printf '#X obj %s;\n' "100 40 *~ 0.05" "200 40 *~ 0.1" "100 70 +~ 0.1" "200 70 +~ 0.3"
  fi
  echo "#X obj 300 10 r sw$id;"
  echo "#X obj 300 40 switch~ $block;"
  echo "#X obj 300 70 r on$id;"
  echo "#X obj 300 100 r off$id;"
  echo "#X obj 300 130 velkor_cputime;"
  echo "#X obj 300 160 print cpu$id;"
  for ((i = 0; i < count; i++)); do echo "#X obj 10 $(( 100 + i )) $obj;"; done
  case $params in
    constant)   # sig~ straight to the +~ (the *~ idles)
      echo "#X connect 1 0 5 0;"
      echo "#X connect 2 0 6 0;" ;;
    varying)
      echo "#X connect 1 0 3 0;"
      echo "#X connect 2 0 4 0;"
      echo "#X connect 3 0 5 0;"
      echo "#X connect 4 0 6 0;" ;;
  esac
  echo "#X connect 7 0 8 0;"
  echo "#X connect 9 0 11 0;"
  echo "#X connect 10 0 11 1;"
  echo "#X connect 11 0 12 0;"
  for ((i = 0; i < count; i++)); do
    echo "#X connect 0 0 $(( 13 + i )) 0;"
    if [ "$inlets" -ge 3 ]; then
      echo "#X connect 5 0 $(( 13 + i )) 1;"
      echo "#X connect 6 0 $(( 13 + i )) 2;"
    fi
  done
  echo "#X restore 10 $(( 10 + 20 * id )) pd case$id;"
}

{
  echo "#N canvas 0 0 600 400 12;"
  for id in "${!cases[@]}"; do
    read -r name params block ms count obj <<<"${cases[$id]}"
    subpatch "$id" "$params" "$block" "$count" "$obj"
  done
  echo "#X obj 300 10 loadbang;"
  echo "#X msg 300 40 \; pd dsp 1 \; seq read seq.txt \; seq bang;"
  echo "#X obj 300 70 qlist;"
  echo "#X obj 300 100 r seq;"
  c=${#cases[@]}
  echo "#X connect $c 0 $(( c + 1 )) 0;"
  echo "#X connect $(( c + 3 )) 0 $(( c + 2 )) 0;"
} > "$work/bench.pd"

# the qlist: every case off, then each one alone for its window, in rounds
{
  for id in "${!cases[@]}"; do echo "sw$id 0;"; done
  for ((r = 0; r < rounds; r++)); do
    for id in "${!cases[@]}"; do
      read -r name params block ms count obj <<<"${cases[$id]}"
      echo "10 sw$id 1;"
      echo "on$id bang;"
      echo "$ms off$id bang;"
      echo "sw$id 0;"
    done
  done
  echo "10 pd quit;"
} > "$work/seq.txt"

# run P: one Pd process, its log in pd.P.log
run() {
  local log=$work/pd.$1.log status=0
  (cd "$work" && timeout 1200 taskset -c "$cpu" "$pd" -batch -nrt -noprefs -nostdpath -noaudio -nomidi \
     -path "$module_dir" -path "$floors_dir" -lib velkor_floors -open bench.pd) > "$log" 2>&1 || status=$?
  # a run that crashed or timed out is no timing
  [ "$status" -eq 0 ] || { echo "bench: pd exited with $status" >&2; cat "$log" >&2; exit 1; }
  if grep -q "couldn't create" "$log"; then
    echo "bench: an object could not be created" >&2; cat "$log" >&2; exit 1
  fi
  local windows
  windows=$(grep -c '^cpu[0-9]*: ' "$log" || true)
  [ "$windows" -eq $(( rounds * ${#cases[@]} )) ] ||
    { echo "bench: $windows timings, expected $(( rounds * ${#cases[@]} ))" >&2; cat "$log" >&2; exit 1; }
}
for ((p = 0; p < processes; p++)); do run "$p"; done

# least P ID: CPU ms of case ID's least window in process P
least() { sed -n "s/^cpu$2: //p" "$work/pd.$1.log" | sort -g | head -1; }
# CPU ms of case ID: the median over the processes
best() {
  local p
  for ((p = 0; p < processes; p++)); do least "$p" "$1"; done |
    sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
# spread A B: the least and the greatest over the processes of case A's
# cost over case B's (the sources subtracted as below: SRC_A, SRC_B)
spread() {
  local p
  for ((p = 0; p < processes; p++)); do
    echo "$(least "$p" "$1") $(least "$p" "$3") $(least "$p" "$2") $(least "$p" "$4")"
  done | awk '{r = ($1 - $2) / ($3 - $4); lo = NR == 1 || r < lo ? r : lo; hi = NR == 1 || r > hi ? r : hi}
    END {printf "%.2f-%.2f", lo, hi}'
}
# ns: ns a sample of each case, keyed name/params for the 64-sample
# cases and name/params/N for the block sizes; empty: the sources' CPU
# ms, keyed params or params/N; id_of: the case of each key
declare -A ns empty id_of
for id in "${!cases[@]}"; do
  read -r name params block ms count obj <<<"${cases[$id]}"
  key=$params
  [ "$id" -lt "$first_block_case" ] || key=$params/$block
  id_of[$name/$key]=$id
  if [ "$name" = empty ]; then
    empty[$key]=$(best "$id")
    continue
  fi
  ns[$name/$key]=$(awk -v t="$(best "$id")" -v e="${empty[$key]}" -v n="$count" \
    -v s="$(( ms * sr / 1000 ))" 'BEGIN{printf "%.4f", (t - e) / 1000 / (n * s) * 1e9}')
done

printf '%-13s %-9s %9s %10s\n' object params instances "ns/sample"
for ((id = 0; id < first_block_case; id++)); do
  read -r name params block ms count obj <<<"${cases[$id]}"
  [ "$name" = empty ] || printf '%-13s %-9s %9d %10.3f\n' "$name" "$params" "$count" "${ns[$name/$params]}"
done
echo
echo "median of $processes Pd processes of each one's least of $rounds windows of $seconds s logical time at $sr Hz, pinned to CPU $cpu;"
echo "sources alone (subtracted): constant ${empty[constant]} ms, varying ${empty[varying]} ms a window"
# The goals: constant knee and cut within 1.15 x the constant-line floor
# of the widest unit (AVX-512 where the CPU has it, else AVX2), per-sample
# knee and cut within 1.2 x the faster division floor.  [clip~] and
# [expr~] are what users compare with.
line_key=floor_line/constant line_name="floor_line (AVX2)"
div_key=floor_div/varying div_name="floor_div (AVX2)"
if [ "$avx512" = 1 ]; then
  line_key=floor_line512/constant line_name="floor_line512 (AVX-512)"
  if awk -v a="${ns[floor_div512/varying]}" -v b="${ns[$div_key]}" 'BEGIN{exit !(a < b)}'; then
    div_key=floor_div512/varying div_name="floor_div512 (AVX-512)"
  fi
else
  echo "AVX-512 floors: NOT RUN (this CPU has no AVX-512F); the goals are judged against AVX2's"
fi
line=${ns[$line_key]} div=${ns[$div_key]}
awk -v v="${ns[velkor~/constant]}" -v c="${ns[clip~/constant]}" -v l="$line" -v ln="$line_name" \
    -v e="${ns[expr~/constant]}" -v vv="${ns[velkor~/varying]}" -v d="$div" -v dn="$div_name" \
    -v ev="${ns[expr~/varying]}" 'BEGIN{
  printf "constant knee and cut: velkor~/%s %.2f (goal <= 1.15); velkor~/clip~ %.2f, expr~/velkor~ %.1f\n", ln, v / l, v / c, e / v
  printf "per-sample knee and cut: velkor~/%s %.2f (goal <= 1.2); expr~/velkor~ %.1f\n", dn, vv / d, ev / vv }'
echo "the same ratios in each process: constant $(spread "${id_of[velkor~/constant]}" "${id_of[$line_key]}" \
  "${id_of[empty/constant]}" "${id_of[empty/constant]}"), per-sample $(spread "${id_of[velkor~/varying]}" \
  "${id_of[$div_key]}" "${id_of[empty/varying]}" "${id_of[empty/varying]}")"

# Every block size: ns a sample, and a call (a sample's cost times N)
echo
echo "## Inside Pd at every block size ([switch~ N], $block_n instances a case, windows of $block_seconds s x sqrt(N)),"
echo "## ns per sample (ns per call); velkor~ with knee and cut per sample, from one [sig~] pair, or floats"
line_label=${line_floor%\~} div_label=${div_floor%\~}
printf '%-4s %16s %16s %16s %16s %16s %16s %16s | %s\n' N "velkor~ per-smp" "velkor~ sig~" "velkor~ floats" \
  "clip~" "*~ 0.5" "${div_label#velkor_}" "${line_label#velkor_}" "velkor~/clip~ (per-smp, sig~)"
for b in "${blocks[@]}"; do
  row="" cells=()
  for key in velkor~/varying velkor~/constant velkor~/floats clip~/floats "*~/floats" floor_div/varying \
             floor_line/constant; do
    cells+=("$(awk -v v="${ns[$key/$b]}" -v b="$b" 'BEGIN { printf "%.3f (%.1f)", v, v * b }')")
  done
  row=$(awk -v a="${ns[velkor~/varying/$b]}" -v s="${ns[velkor~/constant/$b]}" -v c="${ns[clip~/floats/$b]}" \
    'BEGIN { printf "%.2f, %.2f", a / c, s / c }')
  printf '%-4s %16s %16s %16s %16s %16s %16s %16s | %s\n' "$b" "${cells[@]}" "$row"
done
# The goals at small blocks: velkor~ with knee and cut as signals within
# 1.5 x [clip~] at N = 1 to 8 and 1.0 x from 16; no block dearer a call
# than a block of twice its size.
for params in varying constant; do
  worst_small=0 worst_large=0 dearer=""
  for b in "${blocks[@]}"; do
    r=$(awk -v v="${ns[velkor~/$params/$b]}" -v c="${ns[clip~/floats/$b]}" 'BEGIN { printf "%.4f", v / c }')
    if [ "$b" -le 8 ]; then
      worst_small=$(awk -v a="$worst_small" -v r="$r" 'BEGIN { print (r > a) ? r : a }')
    else
      worst_large=$(awk -v a="$worst_large" -v r="$r" 'BEGIN { print (r > a) ? r : a }')
    fi
    if [ "$b" -lt 64 ] && awk -v v="${ns[velkor~/$params/$b]}" -v w="${ns[velkor~/$params/$(( b * 2 ))]}" \
        -v b="$b" 'BEGIN { exit !(v * b > w * b * 2) }'; then
      dearer+=" $b"
    fi
  done
  awk -v p="$params" -v s="$worst_small" -v l="$worst_large" -v d="${dearer:- none}" 'BEGIN {
    printf "velkor~ (%s) / clip~: at most %.2f at N = 1-8 (goal <= 1.5), %.2f from 16 (goal <= 1.0); a call dearer than one of 2N at N =%s\n",
      p == "varying" ? "knee and cut per sample" : "one sig~ pair", s, l, d }'
done
