#!/usr/bin/env bash
# What the project needs from Debian, in one place; sourced by the scripts.
#   ensure_deps                 installs what is missing (as root) or says the exact command
#   ensure_built DIR TARGET...  configures DIR if it is new and builds the targets
VELKOR_PACKAGES=(
  build-essential cmake                 # build
  puredata-core puredata-dev            # the host and its m_pd.h
  puredata-extra                        # [output~] of the help patch
  libgtest-dev                          # unit tests
  libbenchmark-dev                      # micro benchmarks
  clang libclang-rt-dev llvm            # sanitizers and libFuzzer
  valgrind                              # memcheck of the real host
  mingw-w64                             # the Windows build
  zip unzip                             # deken packages
  gnuplot-nox                           # the transfer-curve picture
  binutils
)

ensure_deps() {
  local missing=() p
  for p in "${VELKOR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "missing packages: ${missing[*]} (install them with your system's package manager)" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
