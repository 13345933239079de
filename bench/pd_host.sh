#!/usr/bin/env bash
# Cost per sample of velkor~ inside the real Pd, beside vanilla objects.
# For each case it writes a patch with N copies of one object fed by shared
# sources ([noise~], and [sig~] or [osc~] for the parameters), runs it in
# `pd -batch -nrt` for a fixed logical time on one pinned core, takes the
# least CPU time (user + system) of a few runs, subtracts the same patch
# without the N objects, and divides by the samples the objects processed.
#   pd_host.sh MODULE_DIR [WORKDIR]
# Environment: VELKOR_BENCH_N (400), VELKOR_BENCH_SECONDS (logical, 20),
# VELKOR_BENCH_RUNS (5), VELKOR_BENCH_CPU (core to pin, the last one),
# PD (pd).
set -euo pipefail
module_dir=$(cd "$1" && pwd)
if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
pd=${PD:-pd}
n=${VELKOR_BENCH_N:-400}
seconds=${VELKOR_BENCH_SECONDS:-20}
runs=${VELKOR_BENCH_RUNS:-5}
cpu=${VELKOR_BENCH_CPU:-$(( $(nproc) - 1 ))}
sr=44100
[ -e "$module_dir/velkor~.pd_linux" ] || { echo "no velkor~.pd_linux in $module_dir" >&2; exit 1; }

# The transfer in [expr~], for comparison: knee $v2, cut $v3.
expr_body='if(abs(\$v1) < \$v2 \, \$v1 \, (\$v2 + (abs(\$v1) - \$v2) * (\$v3 - \$v2)) * if(\$v3 > 0.000001 \, 1 / \$v3 \, 1) * if(\$v1 > 0 \, 1 \, -1))'

# patch FILE PARAMS COUNT OBJECT...: objects 0-2 are the sources (input,
# knee, cut), then COUNT copies of OBJECT with input, knee and cut wired to
# inlets 0, 1 and 2 as far as the object has them (INLETS below).
patch() {
  local file=$1 params=$2 count=$3 inlets=$4 obj=$5 i
  {
    echo "#N canvas 0 0 600 400 12;"
    echo "#X obj 10 10 noise~;"
    if [ "$params" = constant ]; then
      echo "#X obj 100 10 sig~ 0.1;"
      echo "#X obj 200 10 sig~ 0.3;"
    else
      echo "#X obj 100 10 osc~ 3;"   # knee 0.1 +- 0.05, cut 0.3 +- 0.1
      echo "#X obj 200 10 osc~ 5;"
    fi
    echo "#X obj 100 40 *~ 0.05;"
    echo "#X obj 200 40 *~ 0.1;"
    echo "#X obj 100 70 +~ 0.1;"
    echo "#X obj 200 70 +~ 0.3;"
    echo "#X obj 300 10 loadbang;"
    echo "#X msg 300 40 \; pd dsp 1;"
    echo "#X obj 400 40 delay $(( seconds * 1000 ));"
    echo "#X msg 400 70 \; pd quit;"
    for ((i = 0; i < count; i++)); do echo "#X obj 10 $(( 100 + i )) $obj;"; done
    if [ "$params" = constant ]; then
      echo "#X connect 1 0 5 0;"   # sig~ straight to the +~ (the *~ idles)
      echo "#X connect 2 0 6 0;"
    else
      echo "#X connect 1 0 3 0;"
      echo "#X connect 2 0 4 0;"
      echo "#X connect 3 0 5 0;"
      echo "#X connect 4 0 6 0;"
    fi
    echo "#X connect 7 0 8 0;"
    echo "#X connect 7 0 9 0;"
    echo "#X connect 9 0 10 0;"
    for ((i = 0; i < count; i++)); do
      echo "#X connect 0 0 $(( 11 + i )) 0;"
      if [ "$inlets" -ge 2 ]; then echo "#X connect 5 0 $(( 11 + i )) 1;"; fi
      if [ "$inlets" -ge 3 ]; then echo "#X connect 6 0 $(( 11 + i )) 2;"; fi
    done
  } > "$file"
}

# Least CPU seconds of $runs runs of a patch.
cpu_seconds() {
  local file=$1 best="" t r
  for ((r = 0; r < runs; r++)); do
    t=$( { TIMEFORMAT='%U %S'; time (cd "$work" && timeout 600 taskset -c "$cpu" "$pd" -batch -nrt \
          -noprefs -nostdpath -noaudio -nomidi -path "$module_dir" -open "$file" \
          > "$file.log" 2>&1; echo $? > "$file.rc"); } 2>&1 | awk '{print $1 + $2}')
    # a run that crashed or timed out is no timing
    if [ "$(cat "$file.rc")" != 0 ]; then echo "$file: pd exited with $(cat "$file.rc")" >&2; exit 1; fi
    if grep -q "couldn't create" "$file.log"; then echo "$file: an object could not be created" >&2; exit 1; fi
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

# name params inlets count object
cases=(
  "velkor~ constant 3 $n velkor~"
  "clip~ constant 1 $n clip~ -0.5 0.5"
  "*~ constant 1 $n *~ 0.5"
  "expr~ constant 3 $(( n / 10 )) expr~ $expr_body"
  "velkor~ varying 3 $n velkor~"
  "*~ varying 2 $n *~"
  "expr~ varying 3 $(( n / 10 )) expr~ $expr_body"
)

declare -A empty
for params in constant varying; do
  patch "$work/empty-$params.pd" "$params" 0 0 ""
  empty[$params]=$(cpu_seconds "$work/empty-$params.pd")
done

samples=$(( seconds * sr ))
printf '%-9s %-9s %9s %14s %10s\n' object params instances "CPU s/1M samp" "ns/sample"
results=()
for c in "${cases[@]}"; do
  read -r name params inlets count obj <<<"$c"
  file="$work/$(echo "$name" | tr -d '~*' | sed 's/^$/mul/')-$params.pd"
  patch "$file" "$params" "$count" "$inlets" "$obj"
  t=$(cpu_seconds "$file")
  ns=$(awk -v t="$t" -v e="${empty[$params]}" -v n="$count" -v s="$samples" \
       'BEGIN{printf "%.4f", (t - e) / (n * s) * 1e9}')
  printf '%-9s %-9s %9d %14.6f %10.3f\n' "$name" "$params" "$count" "$(awk -v x="$ns" 'BEGIN{print x / 1000}')" "$ns"
  results+=("$name/$params=$ns")
done

get() { local r; for r in "${results[@]}"; do [ "${r%%=*}" = "$1" ] && echo "${r#*=}"; done; }
echo
echo "least of $runs runs, pinned to CPU $cpu, $seconds s of logical time at $sr Hz;"
echo "empty patches (subtracted): constant ${empty[constant]} s, varying ${empty[varying]} s"
awk -v v="$(get velkor~/constant)" -v c="$(get clip~/constant)" -v m="$(get '*~/constant')" \
    -v e="$(get expr~/constant)" -v vv="$(get velkor~/varying)" -v ev="$(get expr~/varying)" \
    -v mv="$(get '*~/varying')" 'BEGIN{
  printf "constant: velkor~/clip~ %.2f (target <= 1.5), velkor~/*~ %.2f, expr~/velkor~ %.1f (target >= 25)\n", v / c, v / m, e / v
  printf "varying:  velkor~/*~ %.2f, expr~/velkor~ %.1f\n", vv / mv, ev / vv }'
