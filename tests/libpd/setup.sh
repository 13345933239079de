#!/usr/bin/env bash
# Sets the embedding apps up (CTest fixture "libpd"): the libpd host
# (scripts/host-pd libpd) has two static libpds built from Debian's Pd
# source, once, cached beside the other hosts (Pd's objects only, no
# extras, no -ffast-math, which would change results):
#   libpd/build/libpd.a            one Pd per process
#   libpd-instances/build/libpd.a  PDINSTANCE and PDTHREADS: several Pd
#                                  instances, each usable from its own
#                                  thread, as plugin hosts build it
# then the embedding apps of tests/libpd, compiled with velkor~ against the
# very m_pd.h the libpds were built from, in HOST_BUILD_DIR, and MODULE (the
# velkor~.pd_linux users install) alone in HOST_BUILD_DIR/modules, the one
# folder on the loading apps' search path.
#   setup.sh SOURCE_DIR HOST_BUILD_DIR MODULE
# Environment: VELKOR_HOSTS_DIR (default SOURCE_DIR/build/hosts).
set -euo pipefail
root=${1:?source folder} build=${2:?host build folder} module=${3:?velkor~.pd_linux}
hosts=${VELKOR_HOSTS_DIR:-$root/build/hosts}
start=$SECONDS
. "$root/scripts/hosts/lib/puredata-source"
src=$(puredata_source)

# the libpd host (scripts/hosts/libpd.sh) builds both libpds, once
"$root/scripts/host-pd" libpd -version >&2

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKOR_WERROR=ON -DVELKOR_TESTS=ON \
  -DPD_INCLUDE_DIR="$src/src" -DVELKOR_LIBPD_INCLUDE_DIR="$src/src" \
  -DVELKOR_LIBPD_LIBRARY="$hosts/libpd/build/libpd.a" \
  -DVELKOR_LIBPD_INSTANCES_LIBRARY="$hosts/libpd-instances/build/libpd.a" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j 4 --target velkor_libpd_static velkor_libpd_loader \
  velkor_libpd_instances_static velkor_libpd_instances_loader >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }

rm -rf "$build/modules" && mkdir -p "$build/modules"
cp "$module" "$build/modules/"
echo "libpd: four embedding apps built ($((SECONDS - start)) s)"
