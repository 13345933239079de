#!/usr/bin/env bash
# The module built inside the trixie root of the pd-0.55 host, from a copy
# of the sources (the root sees nothing of this machine, so nothing has to
# be mounted into it), with GCC 14 against Pd 0.55's m_pd.h and warnings
# as errors, and installed there: velkor/NAME/{src,build,installed} in the
# root, NAME one for each main build, as builds may share the host.
#   pd-0.55-build.sh SOURCE_DIR MAIN_BUILD_DIR NAME
set -euo pipefail
root=$1 build=$2 name=$3
fail() { echo "FAIL: $*"; exit 1; }
hosts=${VELKOR_HOSTS_DIR:-$root/build/hosts}
# shellcheck disable=SC2034 # read by the host file
host_dir=$hosts/pd-0.55
# shellcheck source=../../scripts/hosts/pd-0.55.sh
. "$root/scripts/hosts/pd-0.55.sh"
here=/velkor/$name
root_remove "$root_dir$here"
mkdir -p "$root_dir$here/src"
# never the build folders (the root itself lies in one)
excludes=(--exclude='./build*' --exclude=./.git)
for d in "$build" "$hosts"; do
  case $d in "$root"/*) excludes+=(--exclude="./${d#"$root"/}") ;; esac
done
tar -C "$root" "${excludes[@]}" -cf - . | tar -C "$root_dir$here/src" -xf -
root_chroot timeout 900 sh -c 'cmake -S "$0/src" -B "$0/build" -DCMAKE_BUILD_TYPE=Release \
    -DVELKOR_WERROR=ON -DVELKOR_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$0/installed" >/dev/null &&
  cmake --build "$0/build" --target velkor_module -j 4 >/dev/null &&
  cmake --install "$0/build" >/dev/null' "$here" ||
  fail "velkor~ does not build in Debian $root_suite"
trixie_build=$root_dir$here/build
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER_VERSION "\(.*\)")$/\1/p' "$trixie_build/CMakeFiles/"*/CMakeCXXCompiler.cmake)
pd_h=$root_dir$(sed -n 's/^PD_INCLUDE_DIR:[A-Z]*=//p' "$trixie_build/CMakeCache.txt")/m_pd.h
grep -q -- '-Werror' "$trixie_build/CMakeFiles/velkor_kernels.dir/flags.make" || fail "the trixie build is not warnings-as-errors"
[[ $compiler == 14.* ]] || fail "the trixie build used GCC '$compiler', expected 14"
grep -q '^#define PD_MINOR_VERSION 55$' "$pd_h" || fail "the trixie build did not use Pd 0.55's m_pd.h ($pd_h)"
[ -f "$root_dir$here/installed/velkor~/velkor~.pd_linux" ] || fail "the trixie build installed no velkor~/velkor~.pd_linux"
echo "built in $root_suite with GCC $compiler against Pd 0.55's m_pd.h, warnings as errors; installed into $root_dir$here/installed"
