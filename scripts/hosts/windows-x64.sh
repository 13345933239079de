# Pd for 64-bit Windows under Wine, for scripts/host-pd: vanilla Pd from
# Debian's source package, cross-built with MinGW-w64 (pd.dll and the
# console front end pd.com; dummy audio and MIDI, so no sound system is
# needed), run by Debian's wine64 in a Wine prefix of its own, headless.
# Sourced by scripts/host-pd, which sets $host_dir and holds the lock.
# shellcheck shell=bash

. "$(dirname "${BASH_SOURCE[0]}")/lib/puredata-source"

# wine64 only: the "wine" package would pull in other architectures' builds
# where those are enabled
windows_wine=/usr/lib/wine/wine64
windows_pd=$host_dir/bin/pd.com

windows_env() {
  export WINEPREFIX=$host_dir/prefix
  # else Wine's own messages land in Pd's log
  export WINEDEBUG=-all
  # no Mono or Gecko installer when the prefix is made
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
}

# Pd is made again when the source it is from changes (the file source
# names it).
host_setup() {
  local src m flags
  src=$(puredata_source)
  [ -f "$host_dir/ready" ] && [ -f "$windows_pd" ] && [ -f "$host_dir/prefix/system.reg" ] &&
    [ "$(cat "$host_dir/source" 2>/dev/null)" = "$src" ] &&
    [ "$(cat "$host_dir/extra/source" 2>/dev/null)" = "$src" ] && [ -x "$windows_wine" ] && return 0
  rm -f "$host_dir/ready"
  ensure_deps test
  [ -x "$windows_wine" ] || { echo "windows-x64: $windows_wine is missing (package wine64)" >&2; return 1; }
  if [ ! -f "$host_dir/bin/pd.com" ] || [ "$(cat "$host_dir/source" 2>/dev/null)" != "$src" ]; then
    echo "windows-x64: building Pd for Windows from $(basename "$src")"
    rm -rf "${host_dir:?}/src" "${host_dir:?}/bin" "${host_dir:?}/source"
    cp -a "$src/src" "$host_dir/src"
    m=x86_64-w64-mingw32
    # Dummy audio and MIDI in place of PortAudio, ASIO and PortMidi; the
    # dummy audio file compiles to nothing without USEAPI_DUMMY.  pthread
    # goes into pd.dll, so it needs nothing from MinGW at run time.
    flags=(-f makefile.mingw "CC=$m-gcc" "CXX=$m-g++" "WINDRES=$m-windres"
           "STRIP=$m-strip --strip-unneeded"
           PASRC= ASIOSRC= PMINCLUDE= "PMSRC=s_audio_dummy.c s_midi_dummy.c"
           "ARCH_CFLAGS=-DPD -DPD_INTERNAL -DWINVER=0x0502 -DUSEAPI_DUMMY -mms-bitfields"
           "LIBS=-lm -lws2_32 -lwinmm -lole32 -Wl,-Bstatic -lpthread -Wl,-Bdynamic -static-libgcc -static-libstdc++")
    # pd.com links against the import library made with pd.dll: the
    # makefile does not say so, so under -j the DLL goes first on its own
    if ! (cd "$host_dir/src" && make "${flags[@]}" -j4 ../bin/pd.dll && make "${flags[@]}" ../bin/pd.com) \
        >"$host_dir/build.log" 2>&1; then
      tail -30 "$host_dir/build.log" >&2
      rm -rf "${host_dir:?}/bin"
      return 1
    fi
    echo "$src" >"$host_dir/source"
  fi
  puredata_extra "$host_dir" "$src"
  windows_env
  if [ ! -f "$host_dir/prefix/system.reg" ]; then
    echo "windows-x64: making the Wine prefix"
    timeout 300 "$windows_wine" wineboot -i >"$host_dir/prefix.log" 2>&1 || {
      cat "$host_dir/prefix.log" >&2
      return 1
    }
    # the registry is written when the server ends
    timeout 60 "$(dirname "$windows_wine")/wineserver" -w || true
  fi
  if ! timeout 120 "$windows_wine" "$windows_pd" -version >"$host_dir/version" 2>&1 ||
     ! grep -q '^Pd-' "$host_dir/version"; then
    echo "windows-x64: Pd does not start under Wine: $(cat "$host_dir/version")" >&2
    return 1
  fi
  tr -d '\r' <"$host_dir/version" >"$host_dir/ready"
}

# Pd for Windows takes X:/... as absolute and Wine shows the Unix root as
# Z:, so an absolute Unix path becomes Z:/... (forward slashes are fine).
host_exec() {
  local a args=()
  for a in "$@"; do
    case $a in
    /*) args+=("Z:$a") ;;
    *) args+=("$a") ;;
    esac
  done
  windows_env
  # Wine's helper processes outlive Pd by seconds and hold on to its output:
  # into a pipe, every run would last that long.  Pd's output goes to files
  # and is given back when it ends (also when killed by a timeout), as
  # plain lines: Pd writes text mode, CR LF.
  windows_out=$(mktemp) windows_err=$(mktemp)
  trap 'tr -d "\r" <"$windows_out"; tr -d "\r" <"$windows_err" >&2; rm -f "$windows_out" "$windows_err"' EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  local status=0
  "$windows_wine" "$windows_pd" "${puredata_pd_args[@]}" "${args[@]}" >"$windows_out" 2>"$windows_err" || status=$?
  exit "$status"
}
