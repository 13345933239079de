#!/usr/bin/env bash
# scripts/release into a fresh folder, and what it wrote: six packages,
# each with a matching .sha256 and its object list; the package of every
# target unpacked and used in Pd of each Linux CPU (x86-64 here, AArch64
# and ARMv7 under qemu-user), the oldest Pd users have (bullseye's 0.51) on
# each of them too, and in Pd for Windows under Wine, each of which
# must pick its own module from it, load it and shape with it; the Windows
# module's interface; that the macOS module holds both CPUs; which Pd
# Find externals offers each package to; the web build's zip, whose page
# renders in the browser as unpacked and serves from that folder alone.  Also: a file as OUTDIR is refused,
# and other files in OUTDIR stay.
# The builds are scripts/release's own, in WORK_DIR, or those of
# $VELKOR_RELEASE_BUILD_DIR (as CTest gives it: the module of every target
# as its host's tests use it).
#   release.sh SOURCE_DIR PDCHECK WORK_DIR
set -euo pipefail
src=$1 pdcheck=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
out=$work/out
version=$(sed -n 's/^project(velkor VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")

: >"$work/a file"
if "$src/scripts/release" "$work/a file" >"$work/refused.log" 2>&1; then fail "a file was taken as OUTDIR"; fi
grep -q 'not a folder' "$work/refused.log" || fail "no reason given for refusing a file: $(cat "$work/refused.log")"
[ ! -s "$work/a file" ] || fail "the file given as OUTDIR was changed"

mkdir -p "$out" && echo mine >"$out/notes.txt"
VELKOR_RELEASE_BUILD_DIR=${VELKOR_RELEASE_BUILD_DIR:-$work/builds} "$src/scripts/release" "$out" >"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; fail "scripts/release failed"; }
[ "$(cat "$out/notes.txt")" = mine ] || fail "an unrelated file in OUTDIR was touched"

# each package: its checksum, its object list, the one folder and what is in it
check_dek() {
  local dek=$out/$1 listing f
  shift
  for f in "$dek" "$dek.sha256" "$dek.txt"; do [ -s "$f" ] || fail "missing $f"; done
  [ "$(cat "$dek.sha256")" = "$(sha256sum "$dek" | cut -d' ' -f1)" ] || fail "$dek.sha256 does not match"
  grep -q '^velkor~ ' "$dek.txt" || fail "$dek.txt lists no velkor~"
  listing=$(unzip -Z1 "$dek" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
  want=$(printf 'velkor~/%s\n' "$@" velkor~-help.pd README.md LICENSE | LC_ALL=C sort | tr '\n' ' ')
  [ "$listing" = "$want" ] || fail "$1 holds: $listing; expected: $want"
}
for arch in Linux-amd64-32 Linux-arm64-32 Linux-armv7-32; do
  check_dek "velkor~[v$version]($arch).dek" velkor~.pd_linux
done
check_dek "velkor~[v$version](Windows-amd64-32).dek" velkor~.dll
check_dek "velkor~[v$version](Darwin-amd64-32)(Darwin-arm64-32).dek" velkor~.d_fat
multi="velkor~[v$version](Linux-amd64-32)(Linux-arm64-32)(Linux-armv7-32)(Windows-amd64-32)(Darwin-amd64-32)(Darwin-arm64-32).dek"
check_dek "$multi" velkor~.l_amd64 velkor~.l_arm64 velkor~.l_arm velkor~.m_amd64 velkor~.d_fat
# the Debian packages (scripts/debian; tests/hosts/debian.cmake installs them)
for arch in amd64 arm64 armhf; do
  dpkg-deb -W --showformat='${Package} ${Version} ${Architecture}' "$out/pd-velkor_${version}_$arch.deb" |
    grep -qx "pd-velkor $version $arch" || fail "no Debian package pd-velkor $version for $arch"
  deb=$out/pd-velkor_${version}_$arch.deb
  [ "$(cat "$deb.sha256")" = "$(sha256sum "$deb" | cut -d' ' -f1)" ] || fail "$deb.sha256 does not match"
done
[ "$(find "$out" -mindepth 1 -maxdepth 1 | wc -l)" -eq 27 ] || fail "OUTDIR holds: $(ls "$out")"
# Pd's own Find externals (its tcl/pd_deken.tcl) offers each package to the
# Pd of each of its tags and to no other: the macOS one to Intel Macs and
# Apple silicon alike
# shellcheck source=../../scripts/hosts/lib/puredata-source
. "$src/scripts/hosts/lib/puredata-source"
pd_source=$(puredata_source) || fail "no Pd source for its deken plugin"
tclsh "$src/tests/package/deken-match.tcl" "$pd_source/tcl/pd_deken.tcl" "$out"/*.dek ||
  fail "Find externals would offer a package to the wrong Pd"
web="velkor~-web-$version.zip"
for f in "$out/$web" "$out/$web.sha256"; do [ -s "$f" ] || fail "missing $f"; done
[ "$(cat "$out/$web.sha256")" = "$(sha256sum "$out/$web" | cut -d' ' -f1)" ] || fail "$web.sha256 does not match"
listing=$(unzip -Z1 "$out/$web" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
want=$(printf 'velkor~-web/%s\n' index.html style.css soundfile.js app.js velkor-portable-worklet.js velkor-portable.wasm \
  velkor-simd128-worklet.js velkor-simd128.wasm velkor~-src.tar.gz | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "$want" ] || fail "$web holds: $listing; expected: $want"
# the page as unpacked from the zip shapes in the browser
unzip -q "$out/$web" -d "$work/web"
"$pdcheck" pattern "$work/web/in.wav" 4000 1 48000 5
VELKOR_WEB_DIR="$work/web/velkor~-web" VELKOR_BUILD_DIR="$(cd "$(dirname "$pdcheck")/.." && pwd)" VELKOR_NO_BUILD=1 \
  "$src/scripts/web" render --knee 0.2 --cut 0.7 "$work/web/in.wav" "$work/web/out.wav" >/dev/null ||
  fail "the unpacked web build does not render"
"$pdcheck" exact "$work/web/out.wav" "$work/web/in.wav" 0.2 0.7 0 || fail "the unpacked web build shapes wrongly"
# and the page serves from that fresh folder alone: the page test, which
# also fails on any request outside the folder
/usr/bin/python3 "$src/tests/web/test_page.py" "$src" "$work/web/velkor~-web" "$work/web/page" \
  "$(cd "$(dirname "$pdcheck")/.." && pwd)/velkor-wavtool" >"$work/web/page.log" 2>&1 ||
  { grep '^FAIL' "$work/web/page.log" || tail -n 20 "$work/web/page.log"; fail "the unpacked web page fails its test"; }

unzip -q "$out/$multi" -d "$work/unpacked"
pkg=$work/unpacked
export VELKOR_TIMEOUT_SCALE=${VELKOR_TIMEOUT_SCALE:-10}
for host in "pd .l_amd64" "host:linux-arm64 .l_arm64" "host:linux-armv7 .l_arm" \
  "host:pd-0.51 .l_amd64" "host:pd-0.51-arm64 .l_arm64" "host:pd-0.51-armhf .l_arm" \
  "host:windows-x64 .m_amd64"; do
  read -r pd ext <<<"$host"
  name=${pd#host:}
  "$src/tests/package/load.sh" "$pd" "$pkg" "$work/load-$name" "$ext"
  "$src/tests/pd/run.sh" "$pd" "$pkg/velkor~" "$pdcheck" "$work/shape-$name" shape 64 \
    >"$work/shape-$name.log" 2>&1 || { cat "$work/shape-$name.log"; fail "shaping in $pd"; }
  echo "$pd: $(tail -n 1 "$work/shape-$name.log")"
done
"$src/tests/package/windows-exports.sh" "$pkg/velkor~/velkor~.m_amd64"
# the macOS module: both CPUs in one file (CTest host:macos runs them)
lipo=$(command -v llvm-lipo-14 || command -v llvm-lipo)
read -ra fat_archs < <("$lipo" -archs "$pkg/velkor~/velkor~.d_fat")
[ "${fat_archs[*]}" = "x86_64 arm64" ] || fail "velkor~.d_fat holds: ${fat_archs[*]}"
