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
