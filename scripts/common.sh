# Shared by scripts/test.sh and scripts/demo.sh (sourced, not run).

zt_log() { printf '\n==> %s\n' "$*"; }

# Installs the Debian packages of the list that are not installed yet.
zt_ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$package")
    done
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    zt_log "installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "error: not root and no sudo; install these packages first: ${missing[*]}" >&2
            return 1
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" </dev/null
}

# Build jobs: every core, or ZT_JOBS when set (a positive number).
zt_jobs() {
    if [ -n "${ZT_JOBS:-}" ]; then
        if [[ $ZT_JOBS =~ ^[1-9][0-9]*$ ]]; then
            echo "$ZT_JOBS"
            return 0
        fi
        echo "warning: ZT_JOBS=$ZT_JOBS is not a positive number; using every core" >&2
    fi
    nproc 2>/dev/null || echo 2
}

# The fuzz tree: clang with libFuzzer; the library itself carries the
# fuzzer's coverage and the sanitizers (see ZT_FUZZ in CMakeLists.txt).
ZT_FUZZ_CMAKE_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                       -DZT_FUZZ=ON -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF)

# ---- minimal Debian 12 roots (scripts/fresh_check.sh, scripts/package_check.sh); as root

# The mount command (less its target) of the host's package cache as an
# overlay whose upper layer is under SCRATCH: a package the host has already
# downloaded is not fetched again, and nothing is written into the host's cache.
#   zt_apt_cache_mount_command SCRATCH
zt_apt_cache_mount_command() {
    echo "mount -t overlay zt-apt-cache -o lowerdir=/var/cache/apt/archives,upperdir=$1/cache-upper,workdir=$1/cache-work"
}

# Mounts that cache on DIR/var/cache/apt/archives: zt_mount_apt_cache DIR SCRATCH
zt_mount_apt_cache() {
    mkdir -p "$2/cache-upper" "$2/cache-work" "$1/var/cache/apt/archives" &&
        $(zt_apt_cache_mount_command "$2") "$1/var/cache/apt/archives"
}

# Makes the root DIR with mmdebstrap (variant apt) from the host's apt
# sources, so that its packages are the versions in the host's cache, which
# it reads as zt_mount_apt_cache does; further options go to mmdebstrap (its
# hooks see the cache mounted). The mounts are in a namespace of their own.
#   zt_debian_root DIR SCRATCH [MMDEBSTRAP_OPTION...]
zt_debian_root() {
    local dir=$1 scratch=$2 file sources=()
    shift 2
    for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
        [ -f "$file" ] && grep -q '^[^#[:space:]]' "$file" && sources+=("$file")
    done
    mkdir -p "$scratch/cache-upper" "$scratch/cache-work"
    local cache='"$1/var/cache/apt/archives"'
    # The cache is unmounted before mmdebstrap's clean-up, which would empty it.
    unshare --mount --propagation private mmdebstrap --variant=apt --skip=cleanup/apt/lists \
        --setup-hook="mkdir -p $cache && $(zt_apt_cache_mount_command "$scratch") $cache" "$@" \
        --customize-hook="umount $cache" bookworm "$dir" "${sources[@]}"
}
