#!/usr/bin/env bash
# A host's fixture: sets the host up (once; scripts/host-pd caches it) and
# proves that the Pd it runs is version VERSION (major.minor).
#   setup.sh HOST VERSION
set -euo pipefail
host=$1 version=$2
status=0
out=$("$(dirname "$0")/../../scripts/host-pd" "$host" -version 2>&1) || status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "FAIL: the $host host could not be set up or its Pd does not start (status $status)"; exit 1; }
grep -q "^Pd-${version//./\\.}\\." <<<"$out" || { echo "FAIL: the $host host's Pd is not Pd $version"; exit 1; }
