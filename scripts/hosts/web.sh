# Pd in WebAssembly, for scripts/host-pd: the pd-like runner of the libpd
# host (tests/libpd/pd-runner.cpp) compiled by emscripten against the libpd
# for emscripten that the page's module uses (cached here, lib/web-libpd),
# with velkor~ of this source tree linked in (WebAssembly has no dlopen),
# and run by node on the real filesystem; Pd's exit status is node's.
# The runner is built in its own emscripten build folder of the worktree,
# ${VELKOR_WEB_BUILD_DIR:-build/web-build}-pd, with WebAssembly SIMD (the
# kernels' path the page takes in today's browsers), again whenever
# velkor~'s sources change.
# Sourced by scripts/host-pd, which sets $host_dir and $root and holds the
# lock of $host_dir.
# shellcheck shell=bash

. "$(dirname "${BASH_SOURCE[0]}")/lib/puredata-source"
. "$(dirname "${BASH_SOURCE[0]}")/lib/web-libpd"

web_pd_build=${VELKOR_WEB_BUILD_DIR:-$root/build/web-build}-pd
web_pd_runner=$web_pd_build/web-pd/bin/velkor-pd.js

host_setup() {
  local src
  ensure_packages "${VELKOR_DEPS_web_build[@]}"
  src=$(puredata_source)
  # emcc runs its JS tools with the system's node, which finds Debian's
  # node-acorn only here
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  web_libpd_build "$host_dir" "$src"
  # configured again for another source of Pd
  if ! grep -qxF "PD_INCLUDE_DIR:PATH=$src/src" "$web_pd_build/CMakeCache.txt" 2>/dev/null; then
    echo "web: configuring $web_pd_build"
    rm -rf "$web_pd_build"
    mkdir -p "$(dirname "$web_pd_build")"
    emcmake cmake -S "$root" -B "$web_pd_build" -DCMAKE_BUILD_TYPE=Release -DVELKOR_WERROR=ON \
      -DCMAKE_C_FLAGS=-msimd128 -DCMAKE_CXX_FLAGS=-msimd128 -Wno-dev \
      -DPD_INCLUDE_DIR="$src/src" -DVELKOR_WEB_LIBPD="$host_dir/build/libpd.a" >"$web_pd_build.log" 2>&1 ||
      { cat "$web_pd_build.log" >&2; rm -rf "$web_pd_build"; return 1; }
  fi
  cmake --build "$web_pd_build" -j 4 --target velkor_web_pd >"$web_pd_build.log" 2>&1 ||
    { cat "$web_pd_build.log" >&2; return 1; }
  puredata_extra "$web_pd_build/web-pd" "$src"
}

host_exec() {
  exec node "$web_pd_runner" "${puredata_pd_args[@]}" "$@"
}
