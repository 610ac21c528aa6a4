#!/usr/bin/env bash
# Builds and tests everything, on a fresh Debian 12 machine too (run as root,
# or with sudo, to install what is missing):
#   native   RelWithDebInfo, warnings as errors, benchmarks compiled (not run); its
#            ctest includes the PC/SC driver in a private pcscd (scripts/pcsc_check.sh)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer, the whole native suite
#   soak     the asan tree's PC/SC driver in a private pcscd for ZT_SOAK_SECONDS
#            (default 120): two readers, four applications, card moves and device
#            faults, every answer checked (scripts/pcsc_soak.sh; ZT_TEST_SOAK=0 skips it)
#   tsan     ThreadSanitizer, the whole native suite
#   mingw    Windows x64 DLL and tests (mingw-w64), run under Wine, plus dll_check and
#            com_check (the DLL on Wine COM ports linked to the native build's ztsim)
#   fuzz     clang's libFuzzer targets of fuzz/, each for a few seconds from its
#            committed corpus (ZT_TEST_FUZZ_SECONDS, default 4)
#   package  the Debian packages and the Windows zip of scripts/package.sh,
#            checked by scripts/package_check.sh
#   fresh    scripts/fresh_check.sh: the demo, this script's dependency install
#            and each tree's configure step in a new minimal Debian 12 root
# All tests run through ctest. Exits non-zero when any build or test fails; the
# last line is the total in the form "N passed, N failed". Around the run, the
# system directories a test could write into are listed, and a difference fails.
#   test.sh [--install-only | --configure-only]
#     --install-only    install the dependencies, nothing more
#     --configure-only  install them, then run the configure step of every tree
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

MODE=${1:-all}
case $MODE in all | --install-only | --configure-only) ;; *) sed -n 's/^#   test.sh/usage: test.sh/p' "$0" >&2; exit 2 ;; esac

JOBS=$(zt_jobs)
BUILD=$ROOT/build
WINE_SERVER=/usr/lib/wine/wineserver

PACKAGES=(cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libssl-dev libhidapi-dev g++-mingw-w64-x86-64-posix wine64 unifont clang libclang-rt-14-dev
          llvm-14 lld-14 clang-14 lintian groff-base
          python3 python3-pytest python3-setuptools python3-pip python3-mypy python3-venv nlohmann-json3-dev
          pcscd libpcsclite-dev pcsc-tools python3-pyscard opensc
          mono-mcs mono-runtime libmono-i18n-cjk4.0-cil openjdk-17-jdk-headless libjna-java
          dpkg-dev zip unzip mmdebstrap)
zt_ensure_packages "${PACKAGES[@]}" || { echo "test.sh: could not install the build dependencies" >&2; exit 1; }
[ "$MODE" = --install-only ] && exit 0

# ---- the trees and their options; the optional parts are required in them
REQUIRE=(-DZT_REQUIRE_PCSC=ON -DZT_REQUIRE_PYTHON=ON)
TREES=(native mingw asan tsan fuzz)
TREE_native=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_WARNINGS_AS_ERRORS=ON -DZT_BUILD_BENCH=ON "${REQUIRE[@]}"
             -DZT_REQUIRE_BINDINGS=ON)
TREE_mingw=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DZT_WARNINGS_AS_ERRORS=ON -DZT_ZTSIM="$BUILD/native/tools/ztsim/ztsim")
TREE_asan=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_WARNINGS_AS_ERRORS=ON -DZT_SANITIZE=ON -DZT_BUILD_BENCH=OFF
           "${REQUIRE[@]}")
TREE_tsan=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_WARNINGS_AS_ERRORS=ON -DZT_SANITIZE=thread -DZT_BUILD_BENCH=OFF
           "${REQUIRE[@]}")
TREE_fuzz=("${ZT_FUZZ_CMAKE_OPTIONS[@]}")

# ---- --configure-only: the configure step of every tree (the package
# script's two included), each in a scratch folder
if [ "$MODE" = --configure-only ]; then
    configure_failed=0
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/zt-configure.XXXXXX")
    for tree in "${TREES[@]}"; do
        declare -n options=TREE_$tree
        zt_log "[$tree] configure"
        cmake -S "$ROOT" -B "$scratch/$tree" -G Ninja "${options[@]}" >"$scratch/$tree.log" 2>&1 ||
            { cat "$scratch/$tree.log"; echo "FAILED  $tree configure"; configure_failed=$((configure_failed + 1)); }
        grep -F -- '-- ztReader:' "$scratch/$tree.log"
        unset -n options
    done
    ZT_PACKAGE_BUILD=$scratch bash scripts/package.sh --configure-only || configure_failed=$((configure_failed + 1))
    rm -rf "$scratch"
    echo "test.sh --configure-only: $configure_failed configure step(s) failed"
    exit $((configure_failed > 0))
fi

# ---- the system directories a test could write into, listed before and after
SYSTEM_DIRS=("$(pkg-config --variable=usbdropdir libpcsclite)" /etc/reader.conf.d /etc/udev/rules.d /usr/local)
list_system_dirs() {
    find "${SYSTEM_DIRS[@]}" -printf '%p %y %s %T@\n' 2>/dev/null | sort
}
mkdir -p "$BUILD"
list_system_dirs >"$BUILD/system-dirs.before"

declare -a SUMMARY=()
TOTAL_PASSED=0
TOTAL_FAILED=0
START=$SECONDS

# configure + build one tree; $1 name, $2 build dir, then cmake options
build_tree() {
    local name=$1 dir=$2
    shift 2
    local begin=$SECONDS
    zt_log "[$name] configure"
    if ! cmake -S "$ROOT" -B "$dir" -G Ninja "$@"; then
        SUMMARY+=("$(printf '%-7s configure FAILED' "$name")")
        return 1
    fi
    zt_log "[$name] build ($JOBS jobs)"
    if ! cmake --build "$dir" --parallel "$JOBS" -- --quiet; then
        SUMMARY+=("$(printf '%-7s build FAILED after %ds' "$name" $((SECONDS - begin)))")
        return 1
    fi
    BUILD_TIME[$name]=$((SECONDS - begin))
}

# ctest in one tree; counts its results into the totals
run_tests() {
    local name=$1 dir=$2
    shift 2
    local begin=$SECONDS log="$dir/ctest-summary.log"
    zt_log "[$name] ctest"
    ctest --test-dir "$dir" --parallel "$JOBS" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line passed=0 failed=0 total=0
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=${BASH_REMATCH[1]}
        total=${BASH_REMATCH[2]}
        passed=$((total - failed))
    fi
    if ((rc != 0 && failed == 0)); then
        failed=1 # ctest itself failed (no tests found, bad tree)
    fi
    TOTAL_PASSED=$((TOTAL_PASSED + passed))
    TOTAL_FAILED=$((TOTAL_FAILED + failed))
    local status=ok
    ((failed == 0 && rc == 0)) || status=FAILED
    SUMMARY+=("$(printf '%-7s build %4ss  tests %4ss  %5d passed, %d failed  %s%s' "$name" \
        "${BUILD_TIME[$name]}" $((SECONDS - begin)) "$passed" "$failed" "$status" "$(gtest_count "$dir")")")
}

# The Windows suite runs as a few ctest shards; tell how many gtest tests they held.
gtest_count() {
    local log=$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] && grep -q 'GTEST_SHARD_INDEX\|zt_tests_wine' "$log" || return 0
    local count
    count=$(grep -oE '\[==========\] [0-9]+ tests? from .* ran' "$log" | awk '{n += $2} END {print n + 0}')
    printf '  (gtest tests in the Wine shards: %s)' "$count"
}

# A script that ends with the line "N passed, N failed" (the fuzz targets, each
# a few seconds over its committed corpus; the package checks); a fuzz target
# with a finding counts as one failed test, a clean one as one passed.
run_counted() {
    local name=$1 note=$2
    shift 2
    local begin=$SECONDS log="$BUILD/$name-summary.log"
    zt_log "[$name] $*"
    bash "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]} line passed=0 failed=0
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
    if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        passed=${BASH_REMATCH[1]}
        failed=${BASH_REMATCH[2]}
    fi
    ((rc != 0 && failed == 0)) && failed=1
    TOTAL_PASSED=$((TOTAL_PASSED + passed))
    TOTAL_FAILED=$((TOTAL_FAILED + failed))
    local status=ok
    ((failed == 0 && rc == 0)) || status=FAILED
    SUMMARY+=("$(printf '%-7s build %4ss  tests %4ss  %5d passed, %d failed  %s  (%s)' "$name" \
        "${BUILD_TIME[$name]:-0}" $((SECONDS - begin)) "$passed" "$failed" "$status" "$note")")
}

declare -A BUILD_TIME=()
BUILD_FAILED=0

if build_tree native "$BUILD/native" "${TREE_native[@]}"; then
    run_tests native "$BUILD/native"
else
    BUILD_FAILED=$((BUILD_FAILED + 1))
fi

if build_tree mingw "$BUILD/mingw" "${TREE_mingw[@]}"; then
    run_tests mingw "$BUILD/mingw"
    # Let the prefix's wineserver finish before the script ends.
    [ -x "$WINE_SERVER" ] && WINEPREFIX="$BUILD/mingw/wineprefix" "$WINE_SERVER" -w 2>/dev/null
else
    BUILD_FAILED=$((BUILD_FAILED + 1))
fi

if build_tree asan "$BUILD/asan" "${TREE_asan[@]}"; then
    run_tests asan "$BUILD/asan"
    [ "${ZT_TEST_SOAK:-1}" = 1 ] && run_counted soak "PC/SC soak, ASan driver" "$ROOT/scripts/pcsc_soak.sh" "$BUILD/asan"
else
    BUILD_FAILED=$((BUILD_FAILED + 1))
fi

if build_tree tsan "$BUILD/tsan" "${TREE_tsan[@]}"; then
    run_tests tsan "$BUILD/tsan"
else
    BUILD_FAILED=$((BUILD_FAILED + 1))
fi

if build_tree fuzz "$BUILD/fuzz" "${TREE_fuzz[@]}"; then
    run_counted fuzz "fuzz targets" "$ROOT/scripts/fuzz.sh" --no-build --scratch "${ZT_TEST_FUZZ_SECONDS:-4}"
else
    BUILD_FAILED=$((BUILD_FAILED + 1))
fi

run_counted package "Debian packages, Windows zip" "$ROOT/scripts/package_check.sh"
run_counted fresh "a new Debian 12 root" "$ROOT/scripts/fresh_check.sh"

# ---- no test wrote into the system directories
zt_log "[system] ${SYSTEM_DIRS[*]} unchanged"
list_system_dirs >"$BUILD/system-dirs.after"
if diff -u "$BUILD/system-dirs.before" "$BUILD/system-dirs.after"; then
    SUMMARY+=("$(printf '%-7s %s unchanged  ok' system "${SYSTEM_DIRS[*]}")")
    TOTAL_PASSED=$((TOTAL_PASSED + 1))
else
    SUMMARY+=("$(printf '%-7s the system directories changed during the run (diff above)  FAILED' system)")
    TOTAL_FAILED=$((TOTAL_FAILED + 1))
fi

TOTAL_FAILED=$((TOTAL_FAILED + BUILD_FAILED))
echo
echo "==================== test.sh summary ($((SECONDS - START)) s, $JOBS jobs) ===================="
printf '%s\n' "${SUMMARY[@]}"
echo "native: Linux build with -Wall -Wextra -Werror; asan: -fsanitize=address,undefined;"
echo "tsan: -fsanitize=thread; mingw: Windows x64 DLL, tests and dll_check under Wine;"
echo "fuzz: clang libFuzzer targets with -fsanitize=fuzzer,address,undefined, a few seconds each;"
echo "package: the Debian packages (lintian, a scratch root) and the Windows zip (clang-cl, Wine);"
echo "fresh: the demo, the dependency install and every configure step in a new Debian 12 root."
if ((TOTAL_FAILED == 0)); then
    echo "RESULT: all builds and tests passed"
else
    echo "RESULT: FAILED ($BUILD_FAILED build(s) failed; failing tests are listed above by ctest)"
fi
echo "$TOTAL_PASSED passed, $TOTAL_FAILED failed"
((TOTAL_FAILED == 0))
