#!/bin/bash
# How far eight readers on eight threads scale against one, beside what the
# machine itself gives: eight separate processes of the one-thread benchmark,
# which share nothing but the hardware. On a shared or virtual machine the
# cores' speed varies from second to second, so the three runs alternate for
# several rounds and the medians are compared.
#
#   bash scripts/bench_scaling.sh [ROUNDS] [ENCRYPTED]    (defaults 5 and 0)
#
# Builds the Release benchmark tree build/bench when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh

rounds=${1:-5}
encrypted=${2:-0}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [ROUNDS] [0|1]" >&2; exit 2; }
[[ $encrypted =~ ^[01]$ ]] || { echo "usage: $0 [ROUNDS] [0|1]" >&2; exit 2; }

bench=build/bench/bench/zt_bench
if [ ! -x "$bench" ]; then
    zt_ensure_packages cmake ninja-build g++ libbenchmark-dev libssl-dev nlohmann-json3-dev
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT_BUILD_BENCH=ON -DZT_BUILD_TESTS=OFF
    cmake --build build/bench --parallel "$(zt_jobs)" --target zt_bench
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

filter() { echo "^BM_SmartCardCommand/encrypted:$encrypted/real_time/threads:$1\$"; }
# Exchanges per second of one run, or the sum over the files given.
rate() {
    grep -ohE 'items_per_second=[0-9.]+[kMG]?' "$@" | cut -d= -f2 |
        awk '{ v = $1; s = substr(v, length(v)); m = 1
               if (s == "k") m = 1e3; else if (s == "M") m = 1e6; else if (s == "G") m = 1e9
               if (m != 1) v = substr(v, 1, length(v) - 1)
               total += v * m } END { printf "%.0f\n", total }'
}
run() { "$bench" --benchmark_filter="$(filter "$1")" --benchmark_min_time=1 >"$2" 2>&1; }

printf '%-6s %14s %14s %8s %14s %8s\n' round "1 thread" "8 threads" ratio "8 processes" ratio
for ((round = 1; round <= rounds; ++round)); do
    run 1 "$scratch/one"
    run 8 "$scratch/eight"
    pids=()
    for p in 1 2 3 4 5 6 7 8; do
        run 1 "$scratch/process$p" &
        pids+=($!)
    done
    wait "${pids[@]}"
    one=$(rate "$scratch/one")
    eight=$(rate "$scratch/eight")
    processes=$(rate "$scratch"/process?)
    if [ "$one" = 0 ] || [ "$eight" = 0 ] || [ "$processes" = 0 ]; then
        echo "error: a run reported no rate:" >&2
        cat "$scratch/one" "$scratch/eight" >&2
        exit 1
    fi
    echo "$round $one $eight $processes" | tee -a "$scratch/rounds" |
        awk '{ printf "%-6s %14.0f %14.0f %8.2f %14.0f %8.2f\n", $1, $2, $3, $3 / $2, $4, $4 / $2 }'
done

awk '
    { t[NR] = $3 / $2; p[NR] = $4 / $2; s[NR] = $3 / $4 }
    function median(a, n,   i, j, x) {
        for (i = 2; i <= n; ++i) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; --j) a[j + 1] = a[j]; a[j + 1] = x }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END {
        printf "median: 8 threads %.2fx one thread; 8 processes %.2fx; threads reach %.0f%% of processes\n",
               median(t, NR), median(p, NR), 100 * median(s, NR)
    }' "$scratch/rounds"
