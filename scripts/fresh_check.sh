#!/usr/bin/env bash
# The first run on a new machine: makes a minimal Debian 12 root with Debian's
# mmdebstrap (variant apt, plus git and ca-certificates), clones the tree into
# it and runs there, as root:
#   demo       the README's first command, bash scripts/demo.sh, whole;
#   install    the dependency install of scripts/test.sh (--install-only);
#   configure  the configure step of each of test.sh's trees (--configure-only).
# The clone is a plain `git clone` of the tree's HEAD: what is checked is what
# is committed, not the uncommitted changes of the working tree.
# The root gets /proc, /dev (bound, with the ptys that ztsim opens) and a tmpfs
# /tmp, all in a mount namespace of its own, and is removed afterwards. Its apt
# reads the host's package cache through an overlay (scripts/common.sh): what
# the host has downloaded is not fetched again, and nothing is written into
# the host's cache. Run as root; ZT_FRESH_DIR sets the scratch folder (default
# build/fresh-check). The last line is the total, "N passed, N failed".
#   fresh_check.sh [--demo-only]
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

CLONE=/root/ztreader

if [ "${1:-}" != --inside ]; then
    case ${1:-} in "" | --demo-only) ;; *) echo "usage: fresh_check.sh [--demo-only]" >&2; exit 2 ;; esac
    if [ "$(id -u)" -ne 0 ]; then
        echo "fresh_check.sh: run as root (mmdebstrap's root mode, mounts, chroot)" >&2
        exit 1
    fi
    zt_ensure_packages mmdebstrap git || { echo "fresh_check.sh: could not install mmdebstrap" >&2; exit 1; }
    WORK=${ZT_FRESH_DIR:-$ROOT/build/fresh-check}
    rm -rf --one-file-system "$WORK"
    mkdir -p "$WORK"
    # Private propagation: none of the root's mounts is seen outside, so the
    # removal below, outside the namespace, meets no mount.
    unshare --mount --propagation private bash "$0" --inside "$WORK" "${1:-}"
    status=$?
    rm -rf --one-file-system "$WORK"
    exit $status
fi

WORK=$2
WANT=$3
TARGET=$WORK/root
passed=0
failed=0

# step NAME COMMAND...: runs one step, prints its output and its time.
step() {
    local name=$1 begin=$SECONDS
    shift
    zt_log "[fresh] $name"
    if "$@"; then
        printf 'ok      %s (%d s)\n' "$name" $((SECONDS - begin))
        passed=$((passed + 1))
        return 0
    fi
    printf 'FAILED  %s (%d s)\n' "$name" $((SECONDS - begin))
    failed=$((failed + 1))
    return 1
}

make_root() {
    zt_debian_root "$TARGET" "$WORK" --include=git,ca-certificates
}

prepare_root() {
    zt_mount_apt_cache "$TARGET" "$WORK" &&
        mount -t proc proc "$TARGET/proc" &&
        mount --rbind /dev "$TARGET/dev" && mount --make-rslave "$TARGET/dev" &&
        mount -t tmpfs -o mode=1777 zt-fresh-tmp "$TARGET/tmp" &&
        cp /etc/resolv.conf "$TARGET/etc/resolv.conf" &&
        # Packages start no services in the root (pcscd and the like).
        printf '#!/bin/sh\nexit 101\n' >"$TARGET/usr/sbin/policy-rc.d" && chmod 0755 "$TARGET/usr/sbin/policy-rc.d" &&
        git clone --quiet "$ROOT" "$TARGET$CLONE" && git -C "$TARGET$CLONE" log --oneline -1
}

# in_root COMMAND: a shell command run in the clone, as root, in a clean environment.
in_root() {
    chroot "$TARGET" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb ZT_JOBS="$(zt_jobs)" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd $CLONE && $1" </dev/null
}

# Stops what the steps left running in the root, by process id.
stop_leftovers() {
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$TARGET" ] && kill "${proc#/proc/}" 2>/dev/null
    done
    return 0
}

begin=$SECONDS
if step root make_root && step prepare prepare_root; then
    step demo in_root "bash scripts/demo.sh"
    if [ "$WANT" != --demo-only ]; then
        step install in_root "bash scripts/test.sh --install-only" &&
            step configure in_root "bash scripts/test.sh --configure-only"
    fi
fi
stop_leftovers
echo "fresh root: $((SECONDS - begin)) s in all; downloaded past the host's cache:" \
     "$(du -sh "$WORK/cache-upper" 2>/dev/null | cut -f1)"
echo "$passed passed, $failed failed"
((failed == 0))
