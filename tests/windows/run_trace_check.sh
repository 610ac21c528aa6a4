#!/bin/sh
# ztreader.exe under Wine with --trace on a COM port linked to ztsim: the trace
# file must hold the frames of the open.
#   run_trace_check.sh ZTSIM ZTREADER_EXE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../cmake/wine-paths.sh"
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
windows_path=$(zt_windows_path "$trace")
sh "$here/run_com_check.sh" "$1" "$2" -- --trace "$windows_path" info COM5 115200
if grep -Eq '^[0-9]+ COM5 > 8 02 00 03 00 97 ' "$trace" && grep -Eq '^[0-9]+ COM5 < [0-9]+ 02 ' "$trace"; then
    echo "trace check: the frames are in the trace"
else
    echo "trace check: FAILED, the trace holds:"
    cat "$trace"
    exit 1
fi
