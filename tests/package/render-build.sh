#!/usr/bin/env bash
# scripts/render's build on first use: renders started together into a
# fresh build folder wait for one build and all succeed; a build that
# cannot be made is a render: message with exit 1.
#   render-build.sh PDCHECK WORK_DIR
set -uo pipefail
pdcheck=$1 work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
render=$root/scripts/render
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset VELKOR_NO_BUILD
"$pdcheck" gen . 2000 3 || exit 1

pids=()
for i in 1 2 3 4; do
  VELKOR_BUILD_DIR=$work/fresh "$render" in.wav "out$i.wav" >"log$i.txt" 2>&1 &
  pids+=($!)
done
for i in 1 2 3 4; do
  wait "${pids[$((i - 1))]}" || fail "render $i of 4 into a fresh build: $(cat "log$i.txt")"
  "$pdcheck" exact "out$i.wav" in.wav 0.1 0.3 0 >/dev/null || fail "render $i of 4: OUT differs from the reference"
done

# lines marked, exit 1: CMake cannot configure (no compiler), and no
# build folder can be made (a file in its way)
touch not-a-folder
for r in "CXX=/bin/false|$work/no-compiler|could not build velkor~ and the render in $work/no-compiler" \
         "X=|$work/not-a-folder/build|$work/not-a-folder/build: cannot make the build folder"; do
  IFS='|' read -r env dir want <<<"$r"
  msg=$(env "$env" VELKOR_BUILD_DIR="$dir" "$render" in.wav out.wav 2>&1); rc=$?
  [ "$rc" = 1 ] || fail "build in $dir: exit $rc: $msg"
  grep -qF "render: $want" <<<"$msg" || fail "build in $dir: no '$want' in: $msg"
  ! grep -qv '^render: ' <<<"$msg" || fail "build in $dir: a line not marked 'render: ': $msg"
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "render-build: all checks passed"
