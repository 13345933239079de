#!/usr/bin/env bash
# Writes a deken package: velkor~[vVERSION](ARCH).dek, a zip whose one top
# folder is velkor~/ (the same bytes for the same files, tools/zip-folder.sh),
# with its .dek.sha256 and the .dek.txt object list,
# which takes each object's description from the META of its help patch.
#   deken.sh OUTDIR VERSION ARCH FILE...
# ARCH may name several architectures, separated by spaces, for a package
# that holds the module of each: velkor~[vVERSION](ARCH1)(ARCH2)....dek
set -euo pipefail
out=$1 version=$2 arch=$3
shift 3
# shellcheck disable=SC2086
name="velkor~[v$version]$(printf '(%s)' $arch).dek"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir "$stage/velkor~"
cp -- "$@" "$stage/velkor~/"
"$(dirname "$0")/zip-folder.sh" "$stage/$name" "$stage/velkor~"
: > "$stage/$name.txt"
for help in "$stage"/velkor~/*-help.pd; do
  description=$(sed -n 's/^#X text [0-9]* [0-9]* DESCRIPTION \(.*\);$/\1/p' "$help" | sed 's/ \\,/,/g')
  [ -n "$description" ] || { echo "$help: no DESCRIPTION in its META" >&2; exit 1; }
  echo "$(basename "$help" -help.pd) $description" >> "$stage/$name.txt"
done
(cd "$stage" && sha256sum "$name" | cut -d' ' -f1 > "$name.sha256")
mkdir -p -- "$out"
mv -- "$stage/$name" "$stage/$name.sha256" "$stage/$name.txt" "$out/"
echo "wrote $out/$name"
