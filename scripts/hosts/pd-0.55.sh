# Pd 0.55 of Debian trixie, in a root of its own under $host_dir/root
# (made by mmdebstrap; the host system is not touched).  Its Pd runs through
# the root's own dynamic loader and libraries: no chroot, so host paths work
# as they are and nothing is ever mounted under the build folder.  The root
# also holds trixie's compiler and Pd headers, for building the module there.
# shellcheck shell=bash

pd055_suite=trixie
pd055_packages=puredata-core,puredata-extra,puredata-dev,build-essential,cmake
pd055_root=$host_dir/root

# The Debian mirror this machine's apt uses, or $VELKOR_DEBIAN_MIRROR.
pd055_mirror() {
  local uri=${VELKOR_DEBIAN_MIRROR:-}
  # Debian's own entry first: another vendor's .sources may sort before it
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk '$1 == "URIs:" && $2 !~ /security/ { print $2; exit }')
  fi
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }')
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

# Mount points at or under DIR, deepest first, one a line (mountinfo
# writes space, tab, newline and backslash as octal escapes).
pd055_mounts() {
  awk -v d="$1" '
    function unescape(s,   out, i, c) {
      out = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "\\" && substr(s, i + 1, 3) ~ /^[0-7][0-7][0-7]$/) {
          c = sprintf("%c", (substr(s, i + 1, 1) * 64 + substr(s, i + 2, 1) * 8 + substr(s, i + 3, 1)))
          i += 3
        }
        out = out c
      }
      return out
    }
    { m = unescape($5) } m == d || index(m, d "/") == 1 { print m }' /proc/self/mountinfo | sort -r
}

# rm -rf, but never through a mount: a root left mounted into by an
# interrupted run is unmounted first, or refused.
pd055_remove() {
  local dir=$1 m
  [ -e "$dir" ] || return 0
  dir=$(realpath "$dir")
  while IFS= read -r m; do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done < <(pd055_mounts "$dir")
  if [ -n "$(pd055_mounts "$dir")" ]; then
    echo "pd-0.55: something is still mounted under $dir; not removing it" >&2
    return 1
  fi
  rm -rf -- "$dir"
}

# The root is made in root.new and renamed when mmdebstrap has succeeded;
# the stamp, written last, names what it holds.  Without a matching stamp
# whatever is there is half-made or stale and is made again.
host_setup() {
  local stamp=$host_dir/root.stamp want mirror start
  want="$pd055_suite $pd055_packages libdir-link"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -x "$pd055_root/usr/bin/puredata" ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "pd-0.55: making the Debian root needs root (mmdebstrap); run this once as root" >&2
    return 1
  fi
  command -v mmdebstrap >/dev/null || ensure_deps test
  command -v mmdebstrap >/dev/null || { echo "pd-0.55: mmdebstrap is missing" >&2; return 1; }
  rm -f "$stamp"
  pd055_remove "$pd055_root.new"
  pd055_remove "$pd055_root"
  mirror=$(pd055_mirror)
  echo "pd-0.55: making a Debian $pd055_suite root from $mirror in $pd055_root"
  start=$SECONDS
  # its own mount namespace: whatever mmdebstrap mounts inside the root
  # vanishes with it, even when it is killed
  if ! timeout 900 unshare --mount --propagation private \
      mmdebstrap --quiet --variant=minbase --include="$pd055_packages" \
      "$pd055_suite" "$pd055_root.new" "$mirror" >"$host_dir/mmdebstrap.log" 2>&1; then
    tail -n 20 "$host_dir/mmdebstrap.log" >&2
    echo "pd-0.55: mmdebstrap failed (log: $host_dir/mmdebstrap.log)" >&2
    return 1
  fi
  # Pd takes its library folder (extra/ for [declare -stdpath], doc/) from
  # the path of its running executable, here the loader in usr/lib/<triplet>:
  # two levels up, usr/lib, then lib/puredata if that exists
  mkdir -p "$pd055_root.new/usr/lib/lib"
  ln -s ../puredata "$pd055_root.new/usr/lib/lib/puredata"
  mv -- "$pd055_root.new" "$pd055_root"
  echo "$want" >"$stamp"
  echo "pd-0.55: root ready in $((SECONDS - start)) s"
}

# Runs a command of the root (for example its compiler) chrooted, in a mount
# namespace of its own with a fresh /proc that no one outside ever sees
# (so `rm -rf build` can never reach through a mount).
pd055_chroot() {
  unshare --mount --propagation private --pid --fork --mount-proc="$pd055_root/proc" \
    chroot "$pd055_root" "$@"
}

host_exec() {
  local lib=$pd055_root/lib/x86_64-linux-gnu:$pd055_root/usr/lib/x86_64-linux-gnu
  "$pd055_root/lib64/ld-linux-x86-64.so.2" --inhibit-cache --library-path "$lib" \
    "$pd055_root/usr/bin/puredata" -nogui -nosound -nomidi "$@"
}
