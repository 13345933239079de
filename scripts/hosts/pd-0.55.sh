# Pd 0.55 of Debian trixie, in a root of its own (lib/debian-root), which
# also holds trixie's compiler and Pd headers, for building the module
# there: installed, not only unpacked.
# shellcheck shell=bash disable=SC2034
root_suite=trixie
root_packages=puredata-core,puredata-extra,puredata-dev,build-essential,cmake
root_variant=minbase
# shellcheck source=lib/debian-root
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-root"

# Runs a command of the root (for example its compiler) chrooted, in a mount
# namespace of its own with a fresh /proc that no one outside ever sees
# (so `rm -rf build` can never reach through a mount).
root_chroot() {
  unshare --mount --propagation private --pid --fork --mount-proc="$root_dir/proc" \
    chroot "$root_dir" "$@"
}
