#!/usr/bin/env bash
# Writes ZIP, holding FOLDER under its own name, the same bytes wherever and
# whenever it is made: the entries in byte order, each dated
# tools/source-date.sh (zip stores local time, so read in UTC), readable by
# all, writable by the owner, executable by all where it was executable at
# all (whatever the umask made of it), and no extra fields (zip -X: no
# owner, no further times).  FOLDER's own files are given those times and
# modes.
#   zip-folder.sh ZIP FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$(realpath -m -- "$1") folder=$2
epoch=$("$here/source-date.sh")
chmod -R u=rwX,go=rX -- "$folder"
find "$folder" -exec touch -h -d "@$epoch" {} +
rm -f -- "$zip"
(cd "$(dirname "$folder")" && find "$(basename "$folder")" | LC_ALL=C sort | LC_ALL=C TZ=UTC zip -qX -@ "$zip")
