#!/usr/bin/env bash
# The Debian package in a fresh Debian root with Pd (scripts/hosts/deb-*.sh).
#   installed.sh install HOST DEB VERSION
#       copies the host's root afresh, notes its files, installs DEB with
#       apt and proves that dpkg has pd-velkor VERSION installed, with the
#       module and help patch in /usr/lib/pd/extra/velkor~ and the README
#       and copyright in /usr/share/doc/pd-velkor, and that it depends on
#       the root's Pd
#   installed.sh remove HOST
#       removes it with apt and proves that the root holds exactly the
#       files it held before
# shellcheck disable=SC2154,SC2016  # the host file sets root_*; dpkg-query formats
set -euo pipefail
mode=$1 name=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
host_dir=${VELKOR_HOSTS_DIR:-$top/build/hosts}/$name
# shellcheck source=../../scripts/deps.sh
. "$top/scripts/deps.sh"
# shellcheck source=/dev/null
. "$top/scripts/hosts/$name.sh"
fail() { echo "FAIL: $*"; exit 1; }
exec 9>"$host_dir.lock"
flock 9
host_setup

# every path of the root with its type and mode; apt's and dpkg's own
# books and caches change with any install and are read by query instead
files() {
  (cd "$run_dir" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./mnt -o -path ./run \
    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/dpkg -o -path ./var/lib/apt \) -prune \
    -o -printf '%y %m %p\n') | LC_ALL=C sort
}
in_root() { root_chrooted "$run_dir" / - env DEBIAN_FRONTEND=noninteractive "$@"; }
status() { in_root dpkg-query -W -f='${Version} ${db:Status-Status}' pd-velkor 2>/dev/null || true; }

case $mode in
install)
  deb=$3 version=$4
  [ -f "$deb" ] || fail "no package $deb"
  root_remove "$run_dir"
  mkdir -p -- "$(dirname "$run_dir")"
  cp -a -- "$root_dir" "$run_dir"
  files >"$run_dir.before"
  cp -- "$deb" "$run_dir/tmp/"
  in_root apt-get install -y "/tmp/$(basename "$deb")" || fail "apt could not install $(basename "$deb")"
  rm -f -- "$run_dir/tmp/$(basename "$deb")"
  got=$(status)
  [ "$got" = "$version installed" ] || fail "dpkg has pd-velkor as '$got', not '$version installed'"
  listed=$(in_root dpkg -L pd-velkor)
  for f in /usr/lib/pd/extra/velkor~/velkor~.pd_linux /usr/lib/pd/extra/velkor~/velkor~-help.pd \
           /usr/share/doc/pd-velkor/README.md.gz /usr/share/doc/pd-velkor/copyright; do
    grep -qxF "$f" <<<"$listed" || fail "the package does not install $f"
    [ -f "$run_dir$f" ] || fail "$f is not in the root"
  done
  # it needs the root's Pd: apt would take it away with Pd
  in_root apt-get remove --simulate puredata-core | grep -q '^Remv pd-velkor ' ||
    fail "pd-velkor does not depend on the root's Pd (apt would keep it without puredata-core)"
  echo "pd-velkor $version installed in $root_suite ($root_arch) with $(in_root dpkg-query -W -f='${Version}' puredata-core) of Pd"
  ;;
remove)
  in_root apt-get remove -y pd-velkor || fail "apt could not remove pd-velkor"
  got=$(status)
  case $got in "" | *" not-installed") ;; *) fail "dpkg still has pd-velkor as '$got'" ;; esac
  ! compgen -G "$run_dir/var/lib/dpkg/info/pd-velkor*" >/dev/null || fail "dpkg keeps files of pd-velkor"
  files >"$run_dir.after"
  diff -u "$run_dir.before" "$run_dir.after" || fail "apt remove left the root other than it was"
  echo "apt remove left the $(wc -l <"$run_dir.after") paths of the root as they were before the install"
  ;;
*) echo "installed.sh: install or remove, not '$mode'" >&2; exit 2 ;;
esac
