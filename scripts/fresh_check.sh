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
# reads the host's package cache through an overlay: what the host has
# downloaded is not fetched again, and nothing is written into the host's
# cache. Run as root; ZT_FRESH_DIR sets the scratch folder (default
# build/fresh-check). The last line is the total, "N passed, N failed".
#   fresh_check.sh [--demo-only]
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

SUITE=bookworm
CACHE=/var/cache/apt/archives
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

# The host's apt sources, so that the root's packages are the versions in the
# host's cache.
sources=()
for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
    [ -f "$file" ] && grep -q '^[^#[:space:]]' "$file" && sources+=("$file")
done

# The host's cache below, this run's downloads in the upper layer.
mkdir -p "$WORK/cache-upper" "$WORK/cache-work"
CACHE_MOUNT="mount -t overlay zt-apt-cache -o lowerdir=$CACHE,upperdir=$WORK/cache-upper,workdir=$WORK/cache-work"

make_root() {
    # The cache is unmounted before mmdebstrap's clean-up, which would empty it.
    mmdebstrap --variant=apt --include=git,ca-certificates --skip=cleanup/apt/lists \
        --setup-hook="mkdir -p \"\$1$CACHE\" && $CACHE_MOUNT \"\$1$CACHE\"" \
        --customize-hook="umount \"\$1$CACHE\"" \
        "$SUITE" "$TARGET" "${sources[@]}"
}

prepare_root() {
    $CACHE_MOUNT "$TARGET$CACHE" &&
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
