#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, AddressSanitizer and UBSan) and runs
# every fuzz target, at most ZT_FUZZ_PARALLEL (default 6) at once:
#   scripts/fuzz.sh [--no-build] [--scratch] [SECONDS]
# SECONDS is each target's time (default 60). A target starts from its
# committed seeds (fuzz/corpus/<target>) and keeps what it learns in
# build/fuzz/corpus/<target> (--scratch: in a folder thrown away afterwards).
# The first finding stops a target; it is kept in build/fuzz/findings/<target>.
# Prints executions and findings per target; the last line is
# "N passed, N failed" (targets without and with a finding), and the exit
# status is non-zero when any target found something or did not run.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

BUILD=1
SCRATCH=0
SECONDS_EACH=60
while (($#)); do
    case $1 in
        --no-build) BUILD=0 ;;
        --scratch) SCRATCH=1 ;;
        [0-9]*) SECONDS_EACH=$1 ;;
        *) echo "usage: scripts/fuzz.sh [--no-build] [--scratch] [SECONDS]" >&2; exit 2 ;;
    esac
    shift
done
PARALLEL=${ZT_FUZZ_PARALLEL:-6}
TREE=$ROOT/build/fuzz

# clang's fuzzer runtime comes in a package of its own (libclang-rt-N-dev on
# Debian), named after clang's major version.
ensure_fuzz_toolchain() {
    zt_ensure_packages clang cmake ninja-build pkg-config libhidapi-dev || return 1
    local probe
    probe=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/t.cpp"
    if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/t.cpp" -o "$probe/t" 2>/dev/null; then
        local major
        major=$(clang++ -dumpversion | cut -d. -f1)
        zt_ensure_packages "libclang-rt-$major-dev" || { rm -rf "$probe"; return 1; }
    fi
    rm -rf "$probe"
}

if ((BUILD)); then
    ensure_fuzz_toolchain || { echo "fuzz.sh: clang's fuzzer runtime is missing" >&2; exit 1; }
    zt_log "[fuzz] configure and build"
    cmake -S "$ROOT" -B "$TREE" -G Ninja "${ZT_FUZZ_CMAKE_OPTIONS[@]}" >/dev/null &&
        cmake --build "$TREE" --parallel "$(zt_jobs)" -- --quiet ||
        { echo "fuzz.sh: the fuzz tree did not build" >&2; exit 1; }
fi

mapfile -t TARGETS < <(find "$TREE/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x -printf '%f\n' | sort)
if ((${#TARGETS[@]} == 0)); then
    echo "fuzz.sh: no fuzz targets in $TREE/fuzz" >&2
    echo "0 passed, 1 failed"
    exit 1
fi

WORK=$TREE/corpus
((SCRATCH)) && WORK=$(mktemp -d "$TREE/scratch.XXXXXX")
LOGS=$TREE/logs
mkdir -p "$LOGS"

# One target: $1 its program name (<target>_fuzz).
run_target() {
    local program=$1 target=${1%_fuzz}
    local corpus=$WORK/$target findings=$TREE/findings/$target
    mkdir -p "$corpus" "$findings"
    touch "$LOGS/$target.start"
    # A device answer may take the reader up to its time-out, never longer.
    "$TREE/fuzz/$program" -max_total_time="$SECONDS_EACH" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$ROOT/fuzz/corpus/$target" >"$LOGS/$target.log" 2>&1
    echo $? >"$LOGS/$target.rc"
}

zt_log "[fuzz] ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $PARALLEL at once"
rm -f "$LOGS"/*.rc "$LOGS"/*.start
for program in "${TARGETS[@]}"; do
    while (($(jobs -rp | wc -l) >= PARALLEL)); do wait -n; done
    run_target "$program" &
done
wait

PASSED=0
FAILED=0
printf '\n%-18s %12s %8s %9s  %s\n' target executions cov findings status
for program in "${TARGETS[@]}"; do
    target=${program%_fuzz}
    log=$LOGS/$target.log
    executions=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1)
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+')
    mapfile -t found < <(find "$TREE/findings/$target" -type f -newer "$LOGS/$target.start" 2>/dev/null)
    findings=${#found[@]}
    rc=$(cat "$LOGS/$target.rc" 2>/dev/null || echo 1)
    status=clean
    if ((rc != 0 || findings > 0)); then
        status="FOUND (log: ${log#"$ROOT"/})"
        FAILED=$((FAILED + 1))
    else
        PASSED=$((PASSED + 1))
    fi
    printf '%-18s %12s %8s %9s  %s\n' "$target" "${executions:-?}" "${coverage:-?}" "$findings" "$status"
    if ((rc != 0 || findings > 0)); then
        grep -m 3 -E '^\*\*\* |ERROR: |runtime error' "$log" | sed 's/^/    /'
        printf '    kept: %s\n' "${found[@]}"
    fi
done
((SCRATCH)) && rm -rf "$WORK"
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
