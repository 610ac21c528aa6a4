#!/bin/sh
# Runs com_check.exe (or unload_check.exe or legacy_check.exe, which take the
# same arguments)
# under Wine against simulated readers on COM ports:
# starts three ztsim processes (an RP reader, a silent one, a DP reader),
# links COM5 and COM12 of the Wine prefix to the first one's pseudo-terminal,
# COM6 to the second's and COM7 to the DP reader's, runs the program, and
# removes links and simulators again.
#
#   run_com_check.sh ZTSIM COM_CHECK_EXE [DLL]
#   run_com_check.sh ZTSIM PROGRAM -- ARGUMENTS...   (any program, e.g. ztreader.exe)
#
# The Wine prefix is the one cmake/wine-run.sh uses for the program (beside
# its build tree, or ZT_WINEPREFIX).
set -eu
if [ $# -lt 2 ]; then
    echo "usage: run_com_check.sh ZTSIM COM_CHECK_EXE [DLL]" >&2
    exit 2
fi
ztsim=$1
program=$2
dll=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../cmake/wine-run.sh
. "$here/../../cmake/wine-paths.sh"
version="ZT-RP WINE V1.00"
serial="WINE000000000042"
dp_version="ZT-DP WINE V1.00"
dp_serial="WINEDP0000000042"

zt_wine_prefix "$program"

work=$(mktemp -d)
pids=""
links=""
cleanup() {
    for link in $links; do rm -f "$link"; done
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Starts ztsim with the given options in this shell (so that cleanup knows
# its process); its first line goes to the file named by $1.
start_sim() {
    out=$1
    shift
    # Bounded: a simulator must not outlive a test that was killed.
    "$ztsim" --exit-after-ms 600000 "$@" >"$out" &
    pids="$pids $!"
}

# Prints the terminal path ztsim wrote as its first line into file $1.
terminal_of() {
    tries=0
    while [ "$tries" -lt 100 ]; do
        if [ -s "$1" ] && head -n 1 "$1" | grep -q '^/'; then
            head -n 1 "$1"
            return 0
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
    echo "run_com_check: ztsim named no terminal" >&2
    return 1
}

start_sim "$work/answering" --device-version "$version" --serial "$serial" --cpu 0 --cpu 2 \
    --apdu "0:0084000008=11223344556677889000"
start_sim "$work/silent" --silent
# The DP reader's seat 1 holds the SAM that legacy applications number 1.
start_sim "$work/dp" --dp --device-version "$dp_version" --serial "$dp_serial" --cpu 0 --cpu 1 \
    --apdu "0:0084000008=11223344556677889000"
answering=$(terminal_of "$work/answering")
silent=$(terminal_of "$work/silent")
dp=$(terminal_of "$work/dp")

# Makes the prefix on first use (the program only prints its usage here).
"$wine_run" "$program" --help >/dev/null 2>&1 || true

devices=$ZT_WINEPREFIX/dosdevices
mkdir -p "$devices"
for pair in "com5:$answering" "com12:$answering" "com6:$silent" "com7:$dp"; do
    link=$devices/${pair%%:*}
    ln -sfn "${pair#*:}" "$link"
    links="$links $link"
done

status=0
if [ "$dll" = "--" ]; then
    shift 3
    "$wine_run" "$program" "$@" || status=$?
else
    "$wine_run" "$program" COM5 COM12 COM6 "$version" "$serial" "${dll:-ztReader.dll}" \
        COM7 "$dp_version" "$dp_serial" || status=$?
fi
exit "$status"
