#!/usr/bin/env bash
# Prints the date every file of a release carries, in seconds since 1970:
# $SOURCE_DATE_EPOCH where it is set (as Debian's package builds set it),
# else the time of the checkout's last commit, else, in a source tree
# without git (the source tarball of the web build), the date that tarball
# was made with, from its file SOURCE_DATE_EPOCH.  Never the clock: two
# builds of one commit must give the same bytes.
#   source-date.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  epoch=$(git -C "$root" log -1 --format=%ct)
elif [ -f "$root/SOURCE_DATE_EPOCH" ]; then
  epoch=$(cat "$root/SOURCE_DATE_EPOCH")
else
  echo "source-date.sh: $root is no git checkout and has no file SOURCE_DATE_EPOCH: set SOURCE_DATE_EPOCH" >&2
  exit 1
fi
[[ $epoch =~ ^[0-9]+$ ]] || { echo "source-date.sh: '$epoch' is no count of seconds" >&2; exit 1; }
echo "$epoch"
