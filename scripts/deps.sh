#!/usr/bin/env bash
# What the project needs from Debian, one list per purpose; sourced by the
# scripts, each of which asks only for its own purpose:
#   ensure_deps PURPOSE...      installs what is missing (as root) or prints
#                               the exact apt-get line to run, and fails
#   ensure_built DIR TARGET...  configures DIR if it is new and builds the targets
#   missing_packages LIST       the packages of VELKOR_DEPS_LIST not installed
# Purposes: run (demo, render), test, bench, release, web, debian.  Every list but run
# builds on run.  The configure checks each part of the tests it is asked
# for (lists tests, valgrind, package, host_*) with missing_packages.

# build the module, run it in Pd, shape files
VELKOR_DEPS_run=(
  build-essential cmake                 # build
  puredata-core puredata-dev            # the host and its m_pd.h
  libsndfile1-dev                       # sound files in the render, velkor-wavtool and the tests
)
# Each part of the tests (CMake's VELKOR_TESTS, VELKOR_TEST_*, VELKOR_HOSTS),
# which the configure checks with missing_packages
VELKOR_DEPS_tests=(                     # unit tests and the system's Pd
  libgtest-dev                          # unit tests
  binutils                              # nm/objdump for the export checks
  libsimde-dev                          # the AVX-512 path's code on portable intrinsics, for the tests
  qemu-user-static                      # the kernels' path on CPUs without AVX2 (kernels.paths)
  nodejs                                # the page's transfer held to the C++ one (transfer.copies)
)
VELKOR_DEPS_valgrind=(valgrind)         # memcheck of the real host
VELKOR_DEPS_package=(
  zip unzip                             # deken packages
  gnuplot-nox                           # the transfer-curve picture
  procps                                # ps: the render test checks no process is left
  tcl                                   # Pd's deken plugin decides which Pd is offered which package
  ffmpeg                                # the render test's inputs as other programs write them
)
# scripts/debian: the Debian packages, cross-built for ARM, checked by lintian
VELKOR_DEPS_debian=(
  dpkg-dev debhelper dh-puredata        # dpkg-buildpackage, dh, ${puredata:Depends}
  crossbuild-essential-arm64 crossbuild-essential-armhf   # dpkg-buildpackage -a
  lintian
)
# a Debian release's Pd in a root of its own (scripts/hosts/lib/debian-root)
VELKOR_DEPS_host_debian_root=(mmdebstrap)
VELKOR_DEPS_host_debian_root_qemu=(mmdebstrap qemu-user-static)   # that of another CPU
VELKOR_DEPS_host_pd_055=("${VELKOR_DEPS_host_debian_root[@]}")
VELKOR_DEPS_host_pd_051=("${VELKOR_DEPS_host_debian_root[@]}")
# and the cross compiler of the module they run
VELKOR_DEPS_host_pd_051_arm64=("${VELKOR_DEPS_host_debian_root_qemu[@]}" g++-aarch64-linux-gnu)
VELKOR_DEPS_host_pd_051_armhf=("${VELKOR_DEPS_host_debian_root_qemu[@]}" g++-arm-linux-gnueabihf)
VELKOR_DEPS_host_pd_057=("${VELKOR_DEPS_host_debian_root[@]}")
# the Debian packages installed with apt into such roots, with Pd, of every
# CPU (tests/hosts/debian.cmake)
VELKOR_DEPS_host_debian=("${VELKOR_DEPS_debian[@]}" "${VELKOR_DEPS_host_debian_root_qemu[@]}")
VELKOR_DEPS_host_windows_x64=(
  mingw-w64                             # the Windows build
  wine64                                # Pd for Windows (wine64 alone: no other architectures)
  dpkg-dev                              # apt-get source: Pd's source, for Windows and libpd
)
VELKOR_DEPS_host_macos=(
  clang lld llvm                        # the macOS build (clang-14, ld64.lld, llvm-lipo) and its loader test,
  g++-aarch64-linux-gnu qemu-user-static  # whose AArch64 side runs under qemu-user
)
# Pd of another CPU under qemu-user (scripts/hosts/linux-arm64.sh and
# linux-armv7.sh): its runtime, as packages of that architecture
VELKOR_DEPS_pd_arm64=(qemu-user-static libc6:arm64 libasound2:arm64 libjack-jackd2-0:arm64 libportaudio2:arm64)
VELKOR_DEPS_pd_armhf=(qemu-user-static libc6:armhf libasound2:armhf libjack-jackd2-0:armhf libportaudio2:armhf)
VELKOR_DEPS_host_linux_arm64=(g++-aarch64-linux-gnu "${VELKOR_DEPS_pd_arm64[@]}")
VELKOR_DEPS_host_linux_armv7=(g++-arm-linux-gnueabihf "${VELKOR_DEPS_pd_armhf[@]}")
# everything scripts/test runs: every part, the sanitizers and libFuzzer
VELKOR_DEPS_test=(
  "${VELKOR_DEPS_tests[@]}" "${VELKOR_DEPS_valgrind[@]}" "${VELKOR_DEPS_package[@]}"
  "${VELKOR_DEPS_host_debian_root_qemu[@]}" "${VELKOR_DEPS_host_windows_x64[@]}"
  "${VELKOR_DEPS_host_linux_arm64[@]}" "${VELKOR_DEPS_host_linux_armv7[@]}"
  "${VELKOR_DEPS_host_macos[@]}" "${VELKOR_DEPS_host_debian[@]}"
  clang libclang-rt-dev llvm            # sanitizers and libFuzzer
)
# scripts/bench
VELKOR_DEPS_bench=(
  libbenchmark-dev                      # micro benchmarks
  util-linux                            # taskset
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf   # the ARM benchmark (bench/arm.sh): its builds,
  qemu-user                             # run under qemu-user's dynamic binaries, which load plugins,
  dpkg-dev                              # apt-get source qemu: qemu-plugin.h for the counting plugin
  llvm-16                               # llvm-mca-16 (the A53, A55, A57 and Neoverse-N2 models), llvm-objdump-16
)
# scripts/release
VELKOR_DEPS_release=(
  "${VELKOR_DEPS_debian[@]}"            # the .deb files beside the .dek files
  mingw-w64                             # the Windows build
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf   # the ARM builds
  zip unzip                             # deken packages
  binutils
  clang lld llvm                        # the macOS build: clang-14, ld64.lld, llvm-lipo, llvm-strip
)

# scripts/web: Pd in WebAssembly (build), run in headless Chromium (render)
VELKOR_DEPS_web_build=(
  emscripten node-acorn                 # the WebAssembly build (emcc's JS tools need acorn)
  dpkg-dev                              # apt-get source: Pd's source, for libpd
)
VELKOR_DEPS_web=(
  "${VELKOR_DEPS_web_build[@]}"
  chromium chromium-driver python3-selenium   # the page in a real browser
  python3                               # scripts/web serve
)
VELKOR_DEPS_test+=("${VELKOR_DEPS_web[@]}"
  ffmpeg                                # the page tests' MP3, OGG, FLAC and AAC files
)
VELKOR_DEPS_release+=("${VELKOR_DEPS_web_build[@]}")

# The packages of the given purposes, run's always among them.
velkor_packages() {
  local p list
  for p in run "$@"; do
    case $p in
    run | test | bench | release | web | debian) ;;
    *) echo "deps.sh: unknown purpose '$p'" >&2; return 2 ;;
    esac
    list="VELKOR_DEPS_$p[@]"
    printf '%s\n' "${!list}"
  done | awk '!seen[$0]++'
}

# The packages of the list VELKOR_DEPS_NAME that are not installed, one a
# line (none where dpkg is not the package manager).
missing_packages() {
  local list="VELKOR_DEPS_$1[@]" p
  declare -p "VELKOR_DEPS_$1" >/dev/null 2>&1 || { echo "deps.sh: no list '$1'" >&2; return 2; }
  command -v dpkg-query >/dev/null || return 0
  for p in "${!list}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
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
