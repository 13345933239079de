#!/bin/sh
# The transfer's copies in other languages, the page's (JavaScript, under
# node) and the page test's (Python), held to the C++ one on every triple
# of the tests' special values.
#   transfer-copies.sh TABLE_PROGRAM SOURCE_ROOT WORKDIR
set -eu
table=$1 root=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p -- "$work"
"$table" > "$work/transfer.txt"
status=0
"${NODE:-node}" "$here/transfer-copies.js" "$root/web/app.js" "$work/transfer.txt" || status=1
python3 "$here/transfer-copies.py" "$root/tests/web/test_page.py" "$work/transfer.txt" || status=1
exit $status
