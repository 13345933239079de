#!/usr/bin/env bash
# scripts/release twice, from two copies of the source in folders of other
# names and depths, each with build folders of its own, under another
# umask, time zone, locale and count of cores, and a while apart: every
# file of the two releases must be the same bytes.  The second also builds
# the web build's libpd anew, in a folder of its own, and finds one of its
# build folders configured before with other settings (a Debug build, as
# an older tree or a developer may leave it), which must not reach it.
# Each copy is a clone of SOURCE_DIR's commit with SOURCE_DIR's tracked
# files over it, so what is checked is the tree as it is, committed or not.
#   reproducible.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"

copy() {
  local dest=$1
  mkdir -p "$(dirname "$dest")"
  git init -q "$dest"
  git -C "$dest" fetch -q "$src" HEAD
  git -C "$dest" checkout -q --detach FETCH_HEAD
  (cd "$src" && git ls-files -z | tar --null --ignore-failed-read -T - -cf -) | tar -C "$dest" -xf -
  git -C "$dest" add -A
}
# a release of COPY into OUT, its log beside OUT
release() {
  local copy=$1 out=$2
  shift 2
  env "$@" "$copy/scripts/release" "$out" >"$out.log" 2>&1 || { cat "$out.log"; fail "scripts/release in $copy failed"; }
}

a=$work/a/velkor b="$work/b/one more/level/velkor~ src"
(umask 022 && copy "$a")
(umask 077 && copy "$b")
cmake -S "$b" -B "$b/build/release-builds/linux-amd64" -DCMAKE_BUILD_TYPE=Debug -DVELKOR_WERROR=ON \
  >"$work/stale.log" 2>&1 || { cat "$work/stale.log"; fail "the stale build folder was not configured"; }
# one core against all this machine gives: lld's output once followed the
# count of its threads
first_cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
(umask 022 && release "$a" "$work/a-out" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  taskset -c "$first_cpu")
(umask 077 && release "$b" "$work/b-out" TZ=America/Los_Angeles LC_ALL=C LANG=C \
  VELKOR_WEB_CACHE="$work/b-web")

(cd "$work/a-out" && find . -type f | LC_ALL=C sort) >"$work/a.files"
(cd "$work/b-out" && find . -type f | LC_ALL=C sort) >"$work/b.files"
diff -u "$work/a.files" "$work/b.files" || fail "the two releases hold other files"
[ -s "$work/a.files" ] || fail "the releases are empty"
differ=()
while read -r f; do
  cmp -s "$work/a-out/$f" "$work/b-out/$f" || differ+=("${f#./}")
done <"$work/a.files"
[ ${#differ[@]} -eq 0 ] || fail "${#differ[@]} of $(wc -l <"$work/a.files") files differ: ${differ[*]}"
echo "the same bytes, all $(wc -l <"$work/a.files") files:"
(cd "$work/a-out" && LC_ALL=C sha256sum -- *)
