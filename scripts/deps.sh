#!/usr/bin/env bash
# What the project needs from Debian, one list per purpose; sourced by the
# scripts, each of which asks only for its own purpose:
#   ensure_deps PURPOSE...      installs what is missing (as root) or prints
#                               the exact apt-get line to run, and fails
#   ensure_built DIR TARGET...  configures DIR if it is new and builds the targets
# Purposes: run (demo, render), test, bench, release.  Every list but run
# builds on run.

# build the module, run it in Pd, shape files
VELKOR_DEPS_run=(
  build-essential cmake                 # build
  puredata-core puredata-dev            # the host and its m_pd.h
  libsndfile1-dev                       # sound files in the render, velkor-wavtool and the tests
)
# everything scripts/test runs
VELKOR_DEPS_test=(
  puredata-extra                        # [output~] of the help patch
  libgtest-dev                          # unit tests
  clang libclang-rt-dev llvm            # sanitizers and libFuzzer
  valgrind                              # memcheck of the real host
  mingw-w64                             # the Windows build
  wine64                                # Pd for Windows (wine64 alone: no other architectures)
  dpkg-dev                              # apt-get source: Pd's source, for Windows and libpd
  zip unzip                             # deken packages
  gnuplot-nox                           # the transfer-curve picture
  binutils                              # nm/objdump for the export checks
  mmdebstrap                            # the Debian roots of other Pd hosts
  procps                                # ps: the render test checks no process is left
  ffmpeg                                # the render test's inputs as other programs write them
)
# Pd of another CPU under qemu-user (scripts/hosts/linux-arm64.sh and
# linux-armv7.sh): its runtime, as packages of that architecture
VELKOR_DEPS_pd_arm64=(qemu-user-static libc6:arm64 libasound2:arm64 libjack-jackd2-0:arm64 libportaudio2:arm64)
VELKOR_DEPS_pd_armhf=(qemu-user-static libc6:armhf libasound2:armhf libjack-jackd2-0:armhf libportaudio2:armhf)
VELKOR_DEPS_test+=(
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf   # the ARM builds
  "${VELKOR_DEPS_pd_arm64[@]}" "${VELKOR_DEPS_pd_armhf[@]}"
)
# scripts/bench
VELKOR_DEPS_bench=(
  libbenchmark-dev                      # micro benchmarks
  util-linux                            # taskset
)
# scripts/release
VELKOR_DEPS_release=(
  mingw-w64                             # the Windows build
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf   # the ARM builds
  zip unzip                             # deken packages
  binutils
)

# The packages of the given purposes, run's always among them.
velkor_packages() {
  local p list
  for p in run "$@"; do
    case $p in
    run | test | bench | release) ;;
    *) echo "deps.sh: unknown purpose '$p'" >&2; return 2 ;;
    esac
    list="VELKOR_DEPS_$p[@]"
    printf '%s\n' "${!list}"
  done | awk '!seen[$0]++'
}

ensure_deps() {
  local pkgs
  pkgs=$(velkor_packages "$@") || return 2
  # shellcheck disable=SC2086
  ensure_packages $pkgs
}

# The same for packages named one by one; NAME:ARCH is a package of another
# architecture, which dpkg is told about first if it does not know it yet.
ensure_packages() {
  local missing=() archs=() p arch
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  for p in "${missing[@]}"; do
    [[ $p == *:* ]] || continue
    arch=${p##*:}
    if [ "$arch" != "$(dpkg --print-architecture)" ] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
       [[ " ${archs[*]} " != *" $arch "* ]]; then
      archs+=("$arch")
    fi
  done
  if ! command -v apt-get >/dev/null; then
    echo "missing packages: ${missing[*]} (install them with your system's package manager)" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    for arch in "${archs[@]}"; do echo "  sudo dpkg --add-architecture $arch" >&2; done
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  for arch in "${archs[@]}"; do dpkg --add-architecture "$arch"; done
  # several scripts may install at once: wait for apt's lock instead of failing
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}

ensure_built() {
  local build=$1 root
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target "$@" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
}
