# libpd, Pd embedded as a library as plugin hosts embed it, for
# scripts/host-pd: two static libpds from Debian's Pd source (one of a
# single Pd in $host_dir/build, and one with PDINSTANCE and PDTHREADS in
# libpd-instances/ beside it: the embedding apps of tests/libpd use both),
# and our pd-like runner (tests/libpd/pd-runner.cpp) linked against each,
# which takes Pd's arguments, plays the patch (in an instance of its own,
# in the multi-instance libpd) and exits as the patch says.  The runner of
# the multi-instance libpd, what plugin hosts use, runs unless
# VELKOR_LIBPD=single asks for the other.
# Sourced by scripts/host-pd, which sets $host_dir and $root and holds the
# lock of $host_dir.
# shellcheck shell=bash

. "$(dirname "${BASH_SOURCE[0]}")/lib/puredata-source"
. "$(dirname "${BASH_SOURCE[0]}")/lib/libpd"

libpd_instances=$(dirname "$host_dir")/libpd-instances
libpd_runner=$host_dir/bin/velkor-libpd-pd

host_setup() {
  local src
  src=$(puredata_source)
  libpd_build "$host_dir" "$src"
  (
    flock 9
    libpd_build "$libpd_instances" "$src" -DPDINSTANCE -DPDTHREADS
  ) 9>"$libpd_instances.lock"
  puredata_extra "$host_dir" "$src"
  libpd_runner_build "$src" "$libpd_runner" "$libpd_instances/build/libpd.a" -DPDINSTANCE -DPDTHREADS
  libpd_runner_build "$src" "$libpd_runner-single" "$host_dir/build/libpd.a"
}

# libpd_runner_build SRC RUNNER LIBPD CPPFLAGS...: the runner, made again
# when its source, its flags or the library change.  A module loaded at run
# time takes Pd's functions from it, so it exports what it links of libpd,
# as the loading apps do.
libpd_runner_build() {
  local src=$1 runner=$2 lib=$3 source=$root/tests/libpd/pd-runner.cpp flags want stamp
  shift 3
  flags=(-std=c++17 -O2 -Wall -Wextra -Werror -ffp-contract=off -DPD "$@" -I"$src/src" "$source"
         -rdynamic "$lib" -lpthread -ldl -lm)
  want="$(sha256sum <"$source" | cut -d' ' -f1) $(stat -c %Y "$lib") ${flags[*]}"
  stamp=$runner.stamp
  [ -x "$runner" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return 0
  echo "libpd: building $(basename "$runner")"
  mkdir -p "$(dirname "$runner")"
  c++ "${flags[@]}" -o "$runner.new" || return 1
  mv -f -- "$runner.new" "$runner"
  echo "$want" >"$stamp"
}

# VELKOR_LIBPD=single: the runner of the libpd of one Pd
host_exec() {
  case ${VELKOR_LIBPD:-instances} in
  instances) exec "$libpd_runner" "${puredata_pd_args[@]}" "$@" ;;
  single) exec "$libpd_runner-single" "${puredata_pd_args[@]}" "$@" ;;
  *) echo "libpd: VELKOR_LIBPD is instances or single, not $VELKOR_LIBPD" >&2; exit 2 ;;
  esac
}
