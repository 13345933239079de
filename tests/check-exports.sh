#!/usr/bin/env bash
# The module exports exactly its eight functions, with their plain C names.
set -euo pipefail
module=$1
want="velkor1_perform velkor2_perform velkor3_perform velkor_assist velkor_dsp velkor_mute velkor_new velkor_tilde_setup"
got=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TtWVDdBbRr]$/ {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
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
