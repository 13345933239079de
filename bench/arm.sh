#!/usr/bin/env bash
# The ARM benchmark, on any x86 machine: velkor2_perform beside the floors
# of bench/floors.h (velkor_floor_knee, one for each kind of block), cross
# built for AArch64 and armhf (bench/arm_count.cpp) and run under qemu-user.
# ARM speed cannot be timed under emulation, so it prints two kinds of
# figure, neither of them a timing:
#   1. instructions executed per sample, counted by a TCG plugin
#      (bench/qemu_count.c) between two calls of a marker around each call:
#      deterministic, the same on any machine;
#   2. cycles per sample in llvm-mca's pipeline models, fed the instructions
#      the plugin recorded in that call, in the order they ran: the inner
#      loops (every instruction the call ran 3 times or more: at 64 samples
#      or more, every loop over the block, even one of 16 samples a step,
#      without the set-up, the twice-run code of the two parameters and
#      the tails) and the whole call.
#      llvm-mca models no branch prediction and no caches.
# The plugin is built against qemu-plugin.h from Debian's qemu source
# package, for Debian's qemu-user, whose dynamic binaries load plugins (the
# -static ones do not).
#   arm.sh BUILD_DIR      (its arm/ folder holds the cross builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# absolute: apt reads the relative folders it is given under /etc/apt
mkdir -p "$1/arm"
work=$(cd "$1/arm" && pwd)
# shellcheck source=scripts/hosts/lib/puredata-source
. "$root/scripts/hosts/lib/puredata-source"
mca=llvm-mca-16
# the name in the report, Debian's triplet, qemu-user, llvm-mca's triple
arches=("aarch64 aarch64-linux-gnu qemu-aarch64 aarch64"
        "armhf arm-linux-gnueabihf qemu-arm thumbv7-linux-gnueabihf")
models=(cortex-a53 cortex-a55 cortex-a57 neoverse-n2)
# llvm-mca 16 schedules AArch32 code on the A57 model alone
arm32_models=" cortex-a57 "

# qemu-plugin.h of Debian's qemu (Debian ships it in no binary package),
# kept in the build; qemu-user refuses a plugin of another API version.
plugin_header() {
  local dir=$work/qemu-plugin
  [ -f "$dir/qemu-plugin.h" ] && return 0
  rm -rf "$dir/src" && mkdir -p "$dir/src"
  debian_source_apt_opts "$dir"
  apt-get "${debian_apt_opts[@]}" update -qq >"$dir/fetch.log" 2>&1 &&
    (cd "$dir/src" && apt-get "${debian_apt_opts[@]}" source -qq qemu) >>"$dir/fetch.log" 2>&1 ||
    { cat "$dir/fetch.log" >&2; return 1; }
  cp "$dir"/src/qemu-*/include/qemu/qemu-plugin.h "$dir/"
  rm -rf "$dir/src"
}

build_plugin() {
  plugin_header
  cc -O2 -Wall -Wextra -shared -fPIC -I"$work/qemu-plugin" "$root/bench/qemu_count.c" -o "$work/qemu_count.so"
}

# The harness cross-built with the kernels, as the module is (Release).
cross_build() {
  local triplet=$1
  cmake -S "$root" -B "$work/$triplet" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELKOR_BENCH=ON >/dev/null
  cmake --build "$work/$triplet" -j "$(nproc)" --target velkor_arm_count >/dev/null
}

# Runs the harness under the plugin: $dir/labels and $dir/counts, a line
# each per window, and $dir/trace; then one assembly file per window and
# part (loops, call) from the trace and llvm-objdump's disassembly.
count() {
  local triplet=$1 qemu=$2 dir bin mark
  dir=$work/$triplet/run bin=$work/$triplet/bench/velkor_arm_count
  rm -rf "$dir" && mkdir -p "$dir"
  # a Thumb function's symbol has bit 0 set; its first instruction does not
  mark=$("$triplet-nm" "$bin" | awk '$3 == "velkor_bench_mark" { print $1 }')
  mark=$(printf '0x%x' $(( 0x$mark & ~1 )))
  "$qemu" -plugin "$work/qemu_count.so,mark=$mark,out=$dir/counts,trace=$dir/trace" "$bin" count >"$dir/labels"
  [ "$(wc -l <"$dir/labels")" -eq "$(wc -l <"$dir/counts")" ] || {
    echo "arm.sh: $triplet: the windows counted are not the calls made" >&2
    exit 1
  }
  llvm-objdump-16 -d --no-show-raw-insn "$bin" >"$dir/disassembly"
  # branch targets and literal addresses become "." (llvm-mca runs no
  # control flow); the window's instructions in order, all of them and
  # those run 3 times or more
  awk -v dir="$dir" '
    BEGIN { w = 0 }
    FNR == NR {
      if (match($0, /^ *[0-9a-f]+:[ \t]+/)) {
        a = substr($0, 1, RLENGTH); gsub(/[ :\t]/, "", a); sub(/^0+/, "", a)
        t = substr($0, RLENGTH + 1)
        sub(/[ \t]*(<[^>]*>)?[ \t]*(@|\/\/).*$/, "", t); sub(/[ \t]*<[^>]*>[ \t]*$/, "", t)
        sub(/[ \t,]0x[0-9a-f]+$/, " .", t)
        ins[a] = t
      }
      next
    }
    $1 == "end" {
      for (i = 1; i <= m; i++) {
        print ins[seq[i]] > (dir "/" w ".call.s")
        if (runs[seq[i]] >= 3) print ins[seq[i]] > (dir "/" w ".loops.s")
      }
      close(dir "/" w ".call.s"); close(dir "/" w ".loops.s")
      w++; m = 0; delete runs
      next
    }
    { a = $1; sub(/^0+/, "", a); seq[++m] = a; runs[a]++ }
  ' "$dir/disassembly" "$dir/trace"
}

# llvm-mca's cycles for one assembly file, or "-" where it has no model.
cycles() {
  local triple=$1 cpu=$2 file=$3
  [ -s "$file" ] || { echo -; return; }
  if [[ $triple == thumb* && $arm32_models != *" $cpu "* ]]; then
    echo -
    return
  fi
  "$mca" -mtriple="$triple" -mcpu="$cpu" -arm-implicit-it=always -iterations=1 "$file" 2>/dev/null |
    awk '/^Total Cycles:/ { print $3 }'
}

# One line per window: arch kind n kernel path insns/sample, then the
# cycles per sample of each model, loops then call.
figures() {
  local name=$1 triplet=$2 triple=$3 dir w=0 kernel path kind n insns part cpu c line
  dir=$work/$triplet/run
  while read -r kernel path kind n <&3 && read -r insns <&4; do
    line="$name $kind $n $kernel $path $(awk -v c="$insns" -v n="$n" 'BEGIN { printf "%.2f", c / n }')"
    for part in loops call; do
      for cpu in "${models[@]}"; do
        c=$(cycles "$triple" "$cpu" "$dir/$w.$part.s")
        line+=" $(awk -v c="$c" -v n="$n" 'BEGIN { if (c == "-") print "-"; else printf "%.2f", c / n }')"
      done
    done
    echo "$line"
    w=$((w + 1))
  done 3<"$dir/labels" 4<"$dir/counts"
}

build_plugin
all=$work/figures
: >"$all"
for a in "${arches[@]}"; do
  read -r name triplet qemu triple <<<"$a"
  cross_build "$triplet"
  "$qemu" "$work/$triplet/bench/velkor_arm_count" check >/dev/null ||
    { echo "arm.sh: $triplet: the floors are not bit-exact against velkor2_perform" >&2; exit 1; }
  count "$triplet" "$qemu"
  figures "$name" "$triplet" "$triple" >>"$all"
done

echo "## ARM: instructions per sample under qemu-user (counts, not timings)"
echo "velkor2_perform beside the floor of its kind of block (bench/floors.h, a plain"
echo "loop, bit-exact against it, vectorised by GCC where the CPU has double lanes)"
awk '
  $4 == "velkor2" { v[$1, $2, $3] = $6; path[$1] = $5 }
  $4 == "floor" { f[$1, $2, $3] = $6; if (!seen[$1, $2]++) order[++rows] = $1 SUBSEP $2 }
  function head(what,    j, line) {
    line = sprintf("%-8s %-9s %-11s %-7s |", "arch", "path", "parameters", what)
    for (j = 1; j <= sizes; j++) line = line sprintf(" %7s", "n=" size[j])
    print line
  }
  function row(a, c, what, per,    j, n, x, line) {
    line = sprintf("%-8s %-9s %-11s %-7s |", a, path[a], c, what)
    for (j = 1; j <= sizes; j++) {
      n = size[j]
      x = what == "velkor2" ? v[a, c, n] : what == "floor" ? f[a, c, n] : v[a, c, n] / f[a, c, n]
      line = line sprintf(what == "ratio" ? " %6.2fx" : per ? " %7.0f" : " %7.2f", per && what != "ratio" ? x * n : x)
    }
    print line
  }
  END {
    sizes = split("1 2 4 8 16 32 64 1024", size, " ")
    head("")
    for (i = 1; i <= rows; i++) {
      split(order[i], k, SUBSEP)
      row(k[1], k[2], "velkor2", 0); row(k[1], k[2], "floor", 0); row(k[1], k[2], "ratio", 0)
    }
    print ""
    print "instructions per call:"
    head("")
    for (i = 1; i <= rows; i++) {
      split(order[i], k, SUBSEP)
      row(k[1], k[2], "velkor2", 1); row(k[1], k[2], "floor", 1)
    }
    print ""
    # the goals: within 1.5 x the floor at n = 1, 4 and 8, 1.3 x from 16 on
    for (i = 1; i <= rows; i++) {
      split(order[i], k, SUBSEP)
      small = large = 0
      for (j = 1; j <= sizes; j++) {
        n = size[j]; r = v[k[1], k[2], n] / f[k[1], k[2], n]
        if ((n == 1 || n == 4 || n == 8) && r > small) small = r
        if (n >= 16 && r > large) large = r
      }
      printf "%-8s %-11s worst ratio %.2fx at n=1, 4, 8 (goal <= 1.5x), %.2fx from n=16 (goal <= 1.3x)\n",
        k[1], k[2], small, large
    }
  }' "$all"
echo
echo "## ARM: llvm-mca cycles per sample (pipeline models, not timings)"
echo "models: A53 (Pi 3, Pi Zero 2; in-order), A55 (in-order), A57 (out-of-order; llvm-mca 16 gives"
echo "cortex-a72, the Pi 4, and cortex-a76 the A57 model), N2 = Neoverse-N2 (stands in for the A76, Pi 5)"
echo "armv7 (armhf, Thumb-2): modelled on the A57 alone; llvm-mca has no model for armv7 on the A7 or the A53"
awk '
  function line(k, what, r, j) {
    for (j = 7; j <= 14; j++) r[j] = what == "ratio" ? ratio(val[k, "velkor2", j], val[k, "floor", j]) : val[k, what, j]
    return sprintf("%6s %6s %6s %6s | %6s %6s %6s %6s", r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14])
  }
  function ratio(x, y) { return x == "-" || y == "-" || y == 0 ? "-" : sprintf("%.2fx", x / y) }
  {
    key = $1 " " $2 " " $3
    if (!(key in seen)) { seen[key] = 1; order[++rows] = key }
    for (j = 7; j <= 14; j++) val[key, $4, j] = $j
  }
  END {
    printf "%-24s %-7s | %-27s | %s\n", "", "", "inner loops", "whole call"
    printf "%-24s %-7s | %6s %6s %6s %6s | %6s %6s %6s %6s\n", "arch parameters n", "", "A53", "A55", "A57", "N2",
      "A53", "A55", "A57", "N2"
    for (i = 1; i <= rows; i++) {
      k = order[i]
      printf "%-24s %-7s | %s\n", k, "velkor2", line(k, "velkor2")
      printf "%-24s %-7s | %s\n", "", "floor", line(k, "floor")
      printf "%-24s %-7s | %s\n", "", "ratio", line(k, "ratio")
    }
  }' "$all"
