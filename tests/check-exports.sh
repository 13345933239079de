#!/usr/bin/env bash
# The module exports exactly its eight functions, with their plain C names.
set -euo pipefail
module=$1
want=$(LC_ALL=C sort "$(dirname "$0")/module-exports.txt" | tr '\n' ' ' | sed 's/ $//')
got=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TtWVDdBbRr]$/ {print $3}' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$got" != "$want" ]; then
  echo "exports of $module:"
  echo "  got:  $got"
  echo "  want: $want"
  exit 1
fi
for f in $want; do
  nm -D --defined-only "$module" | grep -q " T $f\$" || { echo "$f is not a function"; exit 1; }
done
echo "exports: $got"
