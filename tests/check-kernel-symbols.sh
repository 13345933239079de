#!/bin/sh
# The kernels' library refers to nothing it does not define itself, but
# for what the compiler itself calls: the memory functions GCC and clang
# require of any environment, for the copies the code asks for.  So no
# allocator, no lock, no host function, no I/O can be reached from a
# kernel.  Not memset either, which the compiler makes of a loop that
# stores zeros (a muted block) or of a zeroed record: the kernels make
# none, so that no call ever leaves them.  Nor libgcc's CPU query
# (__cpu_model, __cpu_indicator_init): the path is chosen from cpuid
# itself, as a module linked without libgcc or compiler-rt (macOS) would
# otherwise read an unfilled table.
#   check-kernel-symbols.sh NM LIBRARY
set -eu
nm=$1 lib=$2
allowed='^(memcpy|memmove|memcmp|_GLOBAL_OFFSET_TABLE_)$'
defined=$("$nm" --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sort -u)
undefined=$("$nm" -u "$lib" | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u)
[ -n "$defined" ] || { echo "FAIL: no symbols read from $lib"; exit 1; }
outside=$(printf '%s\n' "$undefined" | grep -vxF -e "$defined" | grep -vE "$allowed" || true)
if [ -n "$outside" ]; then
  echo "FAIL: the kernels refer to symbols outside themselves:"
  printf '  %s\n' $outside
  exit 1
fi
echo "kernels: $(printf '%s\n' "$undefined" | grep -c . || true) undefined references, all inside the library or allowed"
