#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, AddressSanitizer and UBSan) and runs
# every fuzz target, at most ZT_FUZZ_PARALLEL (default 6) at once:
#   scripts/fuzz.sh [--no-build] [--scratch] [--coverage] [SECONDS]
# SECONDS is each target's time (default 60). A target starts from its
# committed seeds (fuzz/corpus/<target>) and keeps what it learns in
# build/fuzz/corpus/<target> (--scratch: in a folder thrown away afterwards).
# The first finding stops a target; it is kept in build/fuzz/findings/<target>.
# Prints executions and findings per target; the last line is
# "N passed, N failed" (targets without and with a finding), and the exit
# status is non-zero when any target found something or did not run.
# --coverage builds the targets in a tree of their own (build/fuzz-coverage)
# with clang's source-based coverage, runs them, replays their corpora and
# prints the line and branch coverage of each folder of src/ and of the PC/SC
# driver (pcsc/), and the export names that no target called.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

BUILD=1
SCRATCH=0
COVERAGE=0
SECONDS_EACH=60
USAGE="usage: scripts/fuzz.sh [--no-build] [--scratch] [--coverage] [SECONDS]"
while (($#)); do
    case $1 in
        --no-build) BUILD=0 ;;
        --scratch) SCRATCH=1 ;;
        --coverage) COVERAGE=1 ;;
        [0-9]*) SECONDS_EACH=$1 ;;
        *) echo "$USAGE" >&2; exit 2 ;;
    esac
    shift
done
PARALLEL=${ZT_FUZZ_PARALLEL:-6}
TREE=$ROOT/build/fuzz
CMAKE_OPTIONS=("${ZT_FUZZ_CMAKE_OPTIONS[@]}")
if ((COVERAGE)); then
    TREE=$ROOT/build/fuzz-coverage
    COVERAGE_FLAGS="-fprofile-instr-generate -fcoverage-mapping"
    CMAKE_OPTIONS+=(-DCMAKE_C_FLAGS="$COVERAGE_FLAGS" -DCMAKE_CXX_FLAGS="$COVERAGE_FLAGS"
                    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate)
fi
PROFILES=$TREE/profiles

# clang's fuzzer runtime comes in a package of its own (libclang-rt-N-dev on
# Debian), named after clang's major version.
ensure_fuzz_toolchain() {
    # libpcsclite-dev: the headers of the PC/SC driver's target.
    zt_ensure_packages clang cmake ninja-build pkg-config libhidapi-dev libpcsclite-dev || return 1
    # llvm-profdata and llvm-cov of the coverage report.
    ((COVERAGE)) && { zt_ensure_packages llvm-14 || return 1; }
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
    cmake -S "$ROOT" -B "$TREE" -G Ninja "${CMAKE_OPTIONS[@]}" >/dev/null &&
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
    LLVM_PROFILE_FILE="$PROFILES/$target-run.profraw" "$TREE/fuzz/$program" -max_total_time="$SECONDS_EACH" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$ROOT/fuzz/corpus/$target" >"$LOGS/$target.log" 2>&1
    echo $? >"$LOGS/$target.rc"
}

llvm_tool() { command -v "$1-14" || command -v "$1"; }

# Every target over its whole corpus once more, with the export names it
# calls written down.
replay_corpora() {
    local program target
    rm -f "$TREE/called.txt"
    for program in "${TARGETS[@]}"; do
        target=${program%_fuzz}
        mkdir -p "$WORK/$target"
        LLVM_PROFILE_FILE="$PROFILES/$target-replay.profraw" ZT_FUZZ_CALLED="$TREE/called.txt" \
            "$TREE/fuzz/$program" -runs=0 -timeout=20 "$WORK/$target" "$ROOT/fuzz/corpus/$target" \
            >"$LOGS/$target.replay.log" 2>&1 ||
            echo "fuzz.sh: the replay of $target failed (log: ${LOGS#"$ROOT"/}/$target.replay.log)" >&2
    done
}

# Lines and branches of each folder of src/ from llvm-cov's per-file table
# (its last six columns: lines, missed, cover, branches, missed, cover), of
# src/ without src/platform, whose serial and HID files the targets replace
# by simulated ports, and of the PC/SC driver beside src/.
print_folder_coverage() {
    awk '
        function add(key) { lines[key] += $(NF-5); lmiss[key] += $(NF-4); br[key] += $(NF-2); bmiss[key] += $(NF-1) }
        function pct(all, missed) { return all == 0 ? "-" : sprintf("%.1f %%", 100 * (all - missed) / all) }
        function row(name, key) {
            printf "%-12s %8d %8d %9s %8d %8d %9s\n", name, lines[key], lmiss[key], pct(lines[key], lmiss[key]), br[key], bmiss[key], pct(br[key], bmiss[key])
        }
        # llvm-cov names the files relative to the folder they all share.
        NF >= 13 && $1 != "Filename" && $1 != "TOTAL" && $1 !~ /^-/ && $1 ~ /(^|\/)pcsc\/[^\/]+$/ { add("pcsc"); next }
        NF >= 13 && $1 != "Filename" && $1 != "TOTAL" && $1 !~ /^-/ {
            path = $1; sub(/^(.*\/)?src\//, "", path)
            folder = path ~ /\// ? substr(path, 1, index(path, "/") - 1) : "."
            if (!(folder in lines)) order[++n] = folder
            add(folder); add("all")
            if (folder != "platform") add("outside")
        }
        END {
            printf "\n%-12s %8s %8s %9s %8s %8s %9s\n", "src/", "lines", "missed", "cover", "branches", "missed", "cover"
            for (i = 2; i <= n; ++i)  # folders in alphabetical order
                for (j = i; j > 1 && order[j - 1] > order[j]; --j) { t = order[j]; order[j] = order[j - 1]; order[j - 1] = t }
            for (i = 1; i <= n; ++i) row(order[i], order[i])
            row("all", "all")
            row("no platform", "outside")
            printf "\n"
            row("pcsc/", "pcsc")
        }'
}

# The names of the export list (an alias by its own name) that no target called.
print_uncalled_exports() {
    local uncalled
    uncalled=$(sed -e 's/#.*//' -e 's/=.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$ROOT/src/api/exports.list" | sort -u |
        comm -23 - <(sort -u "$TREE/called.txt" 2>/dev/null))
    if [ -z "$uncalled" ]; then
        echo "every export name was called by a target"
    else
        echo "export names no target called ($(wc -l <<<"$uncalled")):"
        fmt -w 110 <<<"$uncalled" | sed 's/^/    /'
    fi
}

coverage_report() {
    zt_log "[fuzz] replay of the corpora"
    replay_corpora
    local profdata cov merged=$TREE/merged.profdata objects=("$TREE/fuzz/${TARGETS[0]}") program
    profdata=$(llvm_tool llvm-profdata) && cov=$(llvm_tool llvm-cov) ||
        { echo "fuzz.sh: llvm-profdata or llvm-cov is missing" >&2; FAILED=$((FAILED + 1)); return; }
    "$profdata" merge -sparse "$PROFILES"/*.profraw -o "$merged" ||
        { echo "fuzz.sh: the profiles did not merge" >&2; FAILED=$((FAILED + 1)); return; }
    for program in "${TARGETS[@]:1}"; do objects+=(-object "$TREE/fuzz/$program"); done
    "$cov" report -instr-profile="$merged" "${objects[@]}" "$ROOT/src" "$ROOT/pcsc" >"$TREE/coverage.txt" 2>"$TREE/coverage.err"
    print_folder_coverage <"$TREE/coverage.txt"
    echo "(per file: ${TREE#"$ROOT"/}/coverage.txt)"
    print_uncalled_exports
}

zt_log "[fuzz] ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $PARALLEL at once"
rm -f "$LOGS"/*.rc "$LOGS"/*.start
rm -rf "$PROFILES"
for program in "${TARGETS[@]}"; do
    while (($(jobs -rp | wc -l) >= PARALLEL)); do wait -n; done
    run_target "$program" &
done
wait

PASSED=0
FAILED=0
printf '\n%-18s %12s %8s %8s %9s  %s\n' target executions exec/s cov findings status
for program in "${TARGETS[@]}"; do
    target=${program%_fuzz}
    log=$LOGS/$target.log
    executions=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1)
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+')
    rate=$(grep -oE 'exec/s: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+')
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
    printf '%-18s %12s %8s %8s %9s  %s\n' "$target" "${executions:-?}" "${rate:-?}" "${coverage:-?}" "$findings" \
        "$status"
    if ((rc != 0 || findings > 0)); then
        grep -m 3 -E '^\*\*\* |ERROR: |runtime error' "$log" | sed 's/^/    /'
        printf '    kept: %s\n' "${found[@]}"
    fi
done
((COVERAGE)) && coverage_report
((SCRATCH)) && rm -rf "$WORK"
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
